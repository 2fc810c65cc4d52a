#pragma once

// The "Export .morvex Package" dialog's state and every decision it makes,
// without ImGui: opening, closing, the range fields, the Export button and
// its overwrite question, the options and repertoire rows handed to the
// export job, and what each frame's poll of the job leaves in the dialog.
// Owned by the application object and kept between openings; used only on
// the user-interface thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "database/package/package_export.h"
#include "database/package/package_import.h"
#include "database/package/package_rows.h"

namespace morvex::app {

using database::package::PackageExportProgress;
using database::package::PackageExportResult;
using database::package::PuzzleSelection;
using database::package::RepertoireSideFilter;

struct PackageExportDialog {
  PuzzleSelection puzzle_selection = PuzzleSelection::all();
  std::optional<std::size_t> source_tab;       // the tab whose context menu asked
  std::string path_text;                       // as typed or chosen
  std::optional<std::filesystem::path> output_path;  // path_text, none while it is empty
  std::optional<PackageExportResult> result;   // shown until the dialog closes
  std::optional<PackageExportProgress> progress;  // present while an export runs
  std::uint64_t range_start = 0;
  std::uint64_t range_end = 0;
  bool open = false;
  bool include_puzzles = true;
  bool include_repertoire = true;
  bool confirm_overwrite = false;
  RepertoireSideFilter side_filter = RepertoireSideFilter::All;
};

enum class PackageDialogAction : std::uint8_t { None, Export, Close, Browse };

// The menu command: open, with no progress, result or question left.
void open_export_dialog(PackageExportDialog& dialog);
// A database tab's request: as the menu, and repertoire lines included,
// `source_tab` remembered.
void open_export_dialog_for_tab(PackageExportDialog& dialog, std::size_t tab);
// "Close", "Cancel" or the window's close button: the choices of puzzles,
// repertoire, range, side and path stay for the next opening.
void close_export_dialog(PackageExportDialog& dialog);

// After the path field: output_path follows path_text.
void sync_output_path(PackageExportDialog& dialog);
// A path chosen in the save dialog becomes the field's text and the path.
void set_package_export_path(PackageExportDialog& dialog, const std::filesystem::path& path);

// The range fields changed: end is raised to start when below it, and the
// selection becomes that range.
void set_puzzle_range(PackageExportDialog& dialog, std::uint64_t start, std::uint64_t end);
// The largest position the range fields accept: available - 1, 0 when none.
std::uint64_t puzzle_range_max(std::uint64_t puzzles_available);

// "Export" can be pressed: a path, no export running, at least one table
// chosen and no result on show.
bool export_enabled(const PackageExportDialog& dialog);
// A chosen table is still being read from its database: Export waits.
bool export_waits_for_sources(const PackageExportDialog& dialog, bool puzzles_reading, bool lines_reading);
// Neither table chosen, nothing running, no result: the dialog asks for one.
bool needs_data_type_note(const PackageExportDialog& dialog);

// A press on "Export": when something exists at the path as entered (before
// the extension rule), the overwrite question is asked and nothing starts;
// otherwise, also when the look-up fails, the action is Export.
PackageDialogAction press_export(PackageExportDialog& dialog,
                                 const std::function<bool(const std::filesystem::path&)>& exists);
// "Yes" to the overwrite question: Export; "No": back to idle.
PackageDialogAction answer_overwrite(PackageExportDialog& dialog, bool overwrite);

// The options handed to the export thread.
database::package::PackageExportOptions package_export_options(const PackageExportDialog& dialog);

// The repertoire rows of an export. None without repertoire lines chosen.
// From a tab's request: the lines only when that tab is the first Openings
// database, else an empty list (the export then reports no data). From the
// menu: the lines when an Openings database exists, else none.
std::optional<std::vector<database::package::RepertoireLine>> repertoire_rows_for_dialog(
    const PackageExportDialog& dialog, std::optional<std::size_t> openings_tab,
    std::span<const database::package::CachedRepertoireLine> lines);

// The export has started: the tab is forgotten and the progress shows the
// first stage until the thread's first message arrives.
void mark_export_started(PackageExportDialog& dialog);

// One frame's poll of the running job: the last progress replaces the
// shown one; an outcome becomes `result` and removes `progress`.
void apply_export_poll(PackageExportDialog& dialog, const database::package::PackageExportPoll& poll);

// What an export draws on, gathered from the open databases each frame.
struct PackageExportSources {
  std::optional<std::size_t> openings_tab;  // the first database designated Openings
  bool has_puzzle_database = false;
  std::vector<database::package::CachedRepertoireLine> repertoire_lines;  // of the Openings database
  std::vector<database::package::PackagePuzzle> puzzles;  // of the Puzzle database, in id order
};

// Starts the export of the dialog's choices on its own thread: the options,
// the puzzles when chosen, the repertoire rows of repertoire_rows_for_dialog;
// the dialog then shows the first stage. The returned job replaces any
// earlier one, whose outcome is then lost.
database::package::PackageExportJob start_dialog_export(PackageExportDialog& dialog,
                                                        const PackageExportSources& sources);

// The texts of the dialog's notes.
std::string puzzles_in_range_text(std::uint64_t range_start, std::uint64_t range_end);
std::string puzzles_available_text(std::uint64_t available);
std::string lines_available_text(std::uint64_t available);
// While the puzzles are read: "Reading puzzles... {} so far".
std::string puzzles_reading_text(std::uint64_t so_far);

// The status line after opening a package: "Import failed: {}" (error),
// the text the database open returned (error), or "Opened .morvex file: {}"
// followed, in parentheses, by the puzzles and lines stored (or the
// databases of an earlier import kept), the rows left out and the members
// skipped (not an error).
struct StatusText {
  std::string text;
  bool is_error = false;
  bool operator==(const StatusText&) const = default;
};
StatusText package_import_status(const std::filesystem::path& package,
                                 const database::package::PackageImportOutcome& outcome,
                                 const std::optional<std::string>& open_error);

}  // namespace morvex::app
