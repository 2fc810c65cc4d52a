#pragma once
// The database panel's decisions, without drawing: the entries of the tab
// strip, what the strip's clicks and the tab menus do to the manager, and
// what the index-build, statistics and export sections of the selected
// database show. The panel keeps no state between frames: it reads the
// DatabaseManager, collects the frame's requests and applies them here after
// the strip is drawn. User-interface thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/database/database_manager.h"

namespace morvex::app {

// One tab of the strip, built each frame in tab order.
struct DatabaseTabEntry {
  std::string name;          // display name
  std::string path_display;  // the folder as text (hover)
  std::size_t index = 0;     // position in the manager's tabs this frame
  bool selected = false;
  bool exporting = false;  // a whole-database PGN export runs
  DatabaseDesignation designation = DatabaseDesignation::GeneralGames;
  std::optional<ExportProgress> export_progress;
  bool operator==(const DatabaseTabEntry&) const = default;
};

std::vector<DatabaseTabEntry> database_tab_entries(const std::vector<DatabaseTab>& tabs,
                                                   std::optional<std::size_t> selected);

// The export mark of an exporting tab: "⇪ 42%" once the total is known,
// else "⇪ …".
std::string tab_export_text(const DatabaseTabEntry& entry);

// The strip's requests of one frame, carried out after every tab is drawn.
struct TabStripRequests {
  std::optional<std::size_t> select;
  std::optional<std::size_t> close;
};

// Selects, then closes. Selecting another tab whose browser has no result
// page makes the automatic position search run again on the next poll, so
// the newly shown browser gets the board's hits.
void apply_tab_strip_requests(DatabaseManager& manager, const TabStripRequests& requests);

// A native file dialog the panel asks the application to open (at most one
// per frame, and only while none is pending).
enum class PanelDialog : std::uint8_t {
  OpenOrCreateDatabase,  // folder picker, "Open or Create Database"
  ImportPgnFiles,        // several files, "Import PGN Files"
  ExportDatabasePgn,     // save file, "Export Database to PGN"
};

// What a tab's context menu can do, one per click or toggle.
struct TabMenuAction {
  enum class Kind : std::uint8_t {
    Close,
    SetStatsSummary,  // `flag`: the tab's setting for the next build; nothing is saved
    RebuildIndex,
    SetDesignation,    // `designation`
    SetSearchEnabled,  // `flag`, saved in the configuration
    ExportPgn,
    ExportPackage,
    Summary,
    ImportReport,  // the last import's report, in its window
  };
  Kind kind = Kind::Close;
  bool flag = false;
  DatabaseDesignation designation = DatabaseDesignation::GeneralGames;
};

// Carries out one menu action on tab `index` (not necessarily the selected
// one). Close only records the strip's close request. ExportPgn remembers
// the tab as the PGN-export target and asks for the save dialog, unless a
// dialog is pending (then nothing happens). Returns the dialog to open.
std::optional<PanelDialog> apply_tab_menu_action(DatabaseManager& manager, std::size_t index,
                                                 const TabMenuAction& action, bool dialog_pending,
                                                 TabStripRequests& requests);

// Whether the menu of a tab offers the package export (Openings only).
bool offers_package_export(DatabaseDesignation designation);

// The index-build section of the selected database.
struct IndexSectionView {
  enum class Look : std::uint8_t { Spinner, Bar, Nothing };
  Look look = Look::Spinner;
  std::string text;              // beside the spinner, or on the bar
  float fraction = 0.0f;         // Bar: 0..1
  std::optional<std::string> elapsed;  // "Elapsed: 0:06" after 5 whole seconds
  std::optional<std::string> eta;      // "ETA: 1m 5s" from the rate of the phase so far
  bool cancelling = false;       // the cancel was asked for: disabled button, "Cancelling…"
};

// None while no build runs.
std::optional<IndexSectionView> index_section_view(const DatabaseTab& tab, ManagerClock::time_point now);
// Asks the running build to stop and shows "Cancelling…" until it ends.
void cancel_index_build(DatabaseTab& tab);

// "ℹ Summary statistics unavailable — database is operational": the index is
// ready but holds no statistics summary (never for the Openings database).
bool shows_statistics_notice(const DatabaseTab& tab);
// "Stats summary is missing. Rebuild index…": the database asked for a
// summary that was not there when it opened, and the user has not chosen
// the slower fallback for this session.
bool shows_missing_summary_prompt(const DatabaseTab& tab);
// The prompt's "Rebuild": a build with the summary; the prompt goes.
void rebuild_missing_summary(DatabaseTab& tab);

// The PGN-export section of the selected database.
struct ExportSectionView {
  enum class Look : std::uint8_t { Spinner, Bar, Message };
  Look look = Look::Spinner;
  std::string text;
  float fraction = 0.0f;  // Bar
  bool failed = false;    // Message: red when it begins with "Export failed"
};
std::optional<ExportSectionView> export_section_view(const DatabaseTab& tab);

// A fraction for a progress bar: 0 when the total is 0, at most 1.
float progress_fraction(std::uint64_t done, std::uint64_t total);

}  // namespace morvex::app
