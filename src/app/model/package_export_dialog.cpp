/*
 * Holds the export dialog's rules as plain functions over one state struct, from opening through
 * to the outcome. A press on Export either yields the Export action at once or raises the
 * overwrite question, whose answer can yield it instead. start_dialog_export then gathers options
 * and rows and sets progress, and apply_export_poll later exchanges progress for a result.
 * Progress and result both block a further export, so the dialog must be closed or opened afresh
 * before the next one. The last part words the notes and the status line of a package import.
 */
#include "app/model/package_export_dialog.h"

#include <utility>

namespace morvex::app {

namespace pkg = database::package;

void open_export_dialog(PackageExportDialog& dialog) {
  dialog.open = true;
  dialog.progress.reset();
  // A result left from the previous export would keep export_enabled false. source_tab is not
  // touched here; closing the dialog or starting an export clears it.
  dialog.result.reset();
  dialog.confirm_overwrite = false;
}

void open_export_dialog_for_tab(PackageExportDialog& dialog, std::size_t tab) {
  open_export_dialog(dialog);
  dialog.include_repertoire = true;
  dialog.source_tab = tab;
}

void close_export_dialog(PackageExportDialog& dialog) {
  dialog.open = false;
  dialog.progress.reset();
  dialog.result.reset();
  dialog.confirm_overwrite = false;
  dialog.source_tab.reset();
}

void sync_output_path(PackageExportDialog& dialog) {
  if (dialog.path_text.empty()) {
    dialog.output_path.reset();
  } else {
    dialog.output_path = std::filesystem::path(dialog.path_text);
  }
}

void set_package_export_path(PackageExportDialog& dialog, const std::filesystem::path& path) {
  dialog.path_text = path.string();
  dialog.output_path = path;
}

void set_puzzle_range(PackageExportDialog& dialog, std::uint64_t start, std::uint64_t end) {
  dialog.range_start = start;
  // An end below the start collapses to a single position: start 10 with end 4 becomes 10 to 10.
  dialog.range_end = end < start ? start : end;
  dialog.puzzle_selection = PuzzleSelection::range(dialog.range_start, dialog.range_end);
}

std::uint64_t puzzle_range_max(std::uint64_t puzzles_available) {
  // Positions count from zero, so 500 puzzles give 499. Zero is handled apart because the unsigned
  // subtraction would wrap to the largest value.
  return puzzles_available == 0 ? 0 : puzzles_available - 1;
}

bool export_enabled(const PackageExportDialog& dialog) {
  return dialog.output_path.has_value() && !dialog.progress && (dialog.include_puzzles || dialog.include_repertoire) &&
         !dialog.result;
}

bool export_waits_for_sources(const PackageExportDialog& dialog, bool puzzles_reading, bool lines_reading) {
  return (dialog.include_puzzles && puzzles_reading) || (dialog.include_repertoire && lines_reading);
}

bool needs_data_type_note(const PackageExportDialog& dialog) {
  return !dialog.include_puzzles && !dialog.include_repertoire && !dialog.progress && !dialog.result;
}

PackageDialogAction press_export(PackageExportDialog& dialog,
                                 const std::function<bool(const std::filesystem::path&)>& exists) {
  if (!export_enabled(dialog)) return PackageDialogAction::None;
  if (exists(*dialog.output_path)) {
    // Nothing but the flag changes, so the path and choices are still in place when
    // answer_overwrite returns Export.
    dialog.confirm_overwrite = true;
    return PackageDialogAction::None;
  }
  return PackageDialogAction::Export;
}

PackageDialogAction answer_overwrite(PackageExportDialog& dialog, bool overwrite) {
  dialog.confirm_overwrite = false;
  return overwrite ? PackageDialogAction::Export : PackageDialogAction::None;
}

pkg::PackageExportOptions package_export_options(const PackageExportDialog& dialog) {
  pkg::PackageExportOptions options;
  // A table that is not chosen leaves its option unset, and start_dialog_export reads that to
  // decide whether to pass puzzles.
  if (dialog.include_puzzles) options.puzzles = dialog.puzzle_selection;
  options.output_path = dialog.output_path.value_or(std::filesystem::path());
  if (dialog.include_repertoire) options.repertoire = dialog.side_filter;
  return options;
}

std::optional<std::vector<pkg::RepertoireLine>> repertoire_rows_for_dialog(
    const PackageExportDialog& dialog, std::optional<std::size_t> openings_tab,
    std::span<const pkg::CachedRepertoireLine> lines) {
  if (!dialog.include_repertoire) return std::nullopt;
  if (dialog.source_tab) {
    // Comparing the optionals also covers the case of no Openings database: a request from tab 2
    // gets an empty list whether openings_tab is 0 or unset. An empty list means lines were asked
    // for but none apply, while nullopt means no repertoire table at all.
    if (openings_tab != dialog.source_tab) return std::vector<pkg::RepertoireLine>{};
  } else if (!openings_tab) {
    return std::nullopt;
  }
  return pkg::repertoire_lines_for_export(lines, dialog.side_filter);
}

void mark_export_started(PackageExportDialog& dialog) {
  dialog.source_tab.reset();
  dialog.progress = PackageExportProgress{0, 0, pkg::PackageExportStage::WritingPuzzles};
}

pkg::PackageExportJob start_dialog_export(PackageExportDialog& dialog, const PackageExportSources& sources) {
  pkg::PackageExportOptions options = package_export_options(dialog);
  std::optional<std::vector<pkg::PackagePuzzle>> puzzles;
  // The sources are const and gathered anew each frame, so the job gets its own copy. Without a
  // puzzle database this stays nullopt even though the option is set.
  if (options.puzzles && sources.has_puzzle_database) puzzles = sources.puzzles;
  auto lines = repertoire_rows_for_dialog(dialog, sources.openings_tab, sources.repertoire_lines);
  // Has to follow repertoire_rows_for_dialog, because it clears the source_tab that function
  // reads; the other way round, a tab's request would be treated as one from the menu.
  mark_export_started(dialog);
  return pkg::start_package_export(std::move(options), std::move(puzzles), std::move(lines));
}

void apply_export_poll(PackageExportDialog& dialog, const pkg::PackageExportPoll& poll) {
  // One poll can carry both a progress and a result. Progress is stored first so that the result
  // can clear it; in the reverse order the dialog would still appear to be running.
  if (poll.progress) dialog.progress = poll.progress;
  if (poll.result) {
    dialog.result = poll.result;
    dialog.progress.reset();
  }
}

std::string puzzles_in_range_text(std::uint64_t range_start, std::uint64_t range_end) {
  return std::to_string(pkg::selected_puzzle_count(range_start, range_end)) + " puzzles in selected range";
}

std::string puzzles_available_text(std::uint64_t available) {
  return std::to_string(available) + " puzzles available";
}

std::string puzzles_reading_text(std::uint64_t so_far) {
  return "Reading puzzles... " + std::to_string(so_far) + " so far";
}

std::string lines_available_text(std::uint64_t available) {
  return std::to_string(available) + " repertoire lines available";
}

StatusText package_import_status(const std::filesystem::path& package, const pkg::PackageImportOutcome& outcome,
                                 const std::optional<std::string>& open_error) {
  // A failed import is reported ahead of an open error, and outcome may not be dereferenced below
  // unless this test has passed.
  if (!outcome) return {"Import failed: " + outcome.error().display(), true};
  if (open_error) return {*open_error, true};
  std::string text = "Opened .morvex file: " + package.string();
  std::vector<std::string> parts;
  for (const pkg::ImportedDatabase& database : outcome->databases) {
    const bool puzzles = database.content == pkg::PackageContent::Puzzles;
    if (database.kept_existing) {
      parts.push_back(std::string(puzzles ? "puzzle" : "repertoire") + " database of an earlier import kept");
      // A kept database contributes just this note, without stored or skipped counts.
      continue;
    }
    const auto counted = [&](std::uint64_t n) {
      // The singular is used for exactly 1, so zero reads "0 puzzles".
      return std::to_string(n) + (puzzles ? " puzzle" : " repertoire line") + (n == 1 ? "" : "s");
    };
    parts.push_back(counted(database.stored));
    if (database.skipped > 0) parts.push_back(counted(database.skipped) + " left out (moves that do not replay)");
  }
  const std::string skipped = pkg::skipped_members_text(outcome->skipped);
  if (!skipped.empty()) parts.push_back(skipped);
  // Joins the parts into one bracket, for example " (12 puzzles; 1 puzzle left out (moves that do
  // not replay))". With no parts the text ends after the path, without brackets.
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? " (" : "; ") + parts[i];
  if (!parts.empty()) text += ")";
  return {std::move(text), false};
}

}  // namespace morvex::app
