/*
 * Draws the package export dialog with ImGui and reports what the user asked for as a
 * PackageDialogAction. Each frame runs through the puzzle, repertoire and output sections, then
 * the progress or result, then the buttons; the sections edit the dialog state in place, so later
 * ones already see this frame's changes. Starting an export or browsing is left to the caller,
 * while closing is carried out here as well as reported. When a PackageDialogWidgets is passed,
 * the bounds of the drawn widgets are stored in it.
 */
#include "app/ui/database/package_export_window.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/ui/widgets/tab_widgets.h"
#include "imgui.h"
#include "imgui_stdlib.h"

namespace morvex::app {

namespace {

namespace pkg = database::package;

// ImGui takes colour channels from 0 to 1, hence the division by 255: 230 becomes about 0.90.
const ImVec4 kOrange{230 / 255.0f, 160 / 255.0f, 50 / 255.0f, 1.0f};
const ImVec4 kGreen{80 / 255.0f, 200 / 255.0f, 80 / 255.0f, 1.0f};
const ImVec4 kRed{220 / 255.0f, 80 / 255.0f, 80 / 255.0f, 1.0f};
const ImVec4 kSecondary{160 / 255.0f, 160 / 255.0f, 160 / 255.0f, 1.0f};

// The bounds belong to the item submitted last, so this has to be called before the next widget is
// drawn.
Rect last_rect() {
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  return Rect{Pos2{a.x, a.y}, Pos2{b.x, b.y}};
}

// The pointer to member picks which rectangle to fill, so one helper serves the single-widget
// fields; a null `drawn` means that no bounds are wanted.
void record(PackageDialogWidgets* drawn, std::optional<Rect> PackageDialogWidgets::*field) {
  if (drawn != nullptr) drawn->*field = last_rect();
}

void section_break() {
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
}

// Something exists at the path as entered; a failed look-up counts as no.
bool path_exists(const std::filesystem::path& path) {
  // This overload reports a failure through the error code instead of throwing, so a path that
  // cannot be examined does not interrupt the frame.
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

// A table's heading and check box. Without its database the box is drawn
// disabled and unchecked with a note, and the choice is forced off. True
// when the table is chosen and its options follow.
bool section_head(const char* heading, bool available, const char* label, const char* unavailable_label,
                  const char* unavailable_note, bool& include, PackageDialogWidgets* drawn,
                  std::optional<Rect> PackageDialogWidgets::*box) {
  ImGui::TextUnformatted(heading);
  if (!available) {
    // Cleared in every frame without the database, so a tick made earlier is gone and does not
    // return by itself once a database is designated again.
    include = false;
    bool off = false;
    ImGui::BeginDisabled();
    ImGui::Checkbox(unavailable_label, &off);
    ImGui::EndDisabled();
    record(drawn, box);
    ImGui::TextColored(kSecondary, "%s", unavailable_note);
    return false;
  }
  ImGui::Checkbox(label, &include);
  record(drawn, box);
  // Read after the check box has handled its click, so the options appear or vanish in the same
  // frame.
  return include;
}

void puzzle_section(PackageExportDialog& dialog, const PackageDialogInputs& inputs, PackageDialogWidgets* drawn) {
  if (!section_head("Puzzles", inputs.has_puzzle_database, "Include puzzles in export", "Include puzzles",
                    "No Puzzle database is designated.", dialog.include_puzzles, drawn,
                    &PackageDialogWidgets::include_puzzles)) {
    return;
  }
  ImGui::Indent();
  ImGui::PushID("puzzle_options");
  // Taken once before the buttons, so both show the same state in this frame even if one of them
  // is clicked. The test further down reads the kind again and so follows the click at once.
  const bool is_range = dialog.puzzle_selection.kind == PuzzleSelection::Kind::Range;
  if (ImGui::RadioButton("All puzzles", !is_range)) dialog.puzzle_selection = PuzzleSelection::all();
  record(drawn, &PackageDialogWidgets::all_puzzles);
  ImGui::SameLine();
  if (ImGui::RadioButton("Range", is_range)) {
    // The bounds live in the dialog apart from the selection, and choosing "All puzzles" leaves
    // them alone. A range of 10 to 50 is therefore back when the user returns to "Range".
    dialog.puzzle_selection = PuzzleSelection::range(dialog.range_start, dialog.range_end);
  }
  record(drawn, &PackageDialogWidgets::range);
  if (dialog.puzzle_selection.kind == PuzzleSelection::Kind::Range) {
    const std::uint64_t low = 0;
    const std::uint64_t high = puzzle_range_max(inputs.puzzles_available);
    // The fields edit local copies, so that set_puzzle_range() receives both ends together and the
    // dialog's bounds are not changed one at a time.
    std::uint64_t start = dialog.range_start;
    std::uint64_t end = dialog.range_end;
    ImGui::TextUnformatted("Start:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100.0f);
    // AlwaysClamp holds typed values to the limits as well as dragged ones. The "##" keeps the
    // label off the screen while it still gives the field its ID.
    bool changed = ImGui::DragScalar("##range_start", ImGuiDataType_U64, &start, 1.0f, &low, &high, "%llu",
                                     ImGuiSliderFlags_AlwaysClamp);
    record(drawn, &PackageDialogWidgets::range_start);
    ImGui::SameLine();
    ImGui::TextUnformatted("End:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100.0f);
    // `|=` evaluates the call in any case; with `||` the End field would not be drawn in a frame
    // in which Start changed.
    changed |= ImGui::DragScalar("##range_end", ImGuiDataType_U64, &end, 1.0f, &low, &high, "%llu",
                                 ImGuiSliderFlags_AlwaysClamp);
    if (changed) set_puzzle_range(dialog, start, end);
    ImGui::TextColored(kSecondary, "%s", puzzles_in_range_text(dialog.range_start, dialog.range_end).c_str());
  } else if (inputs.puzzles_reading) {
    ImGui::TextColored(kSecondary, "%s", puzzles_reading_text(inputs.puzzles_available).c_str());
  } else {
    ImGui::TextColored(kSecondary, "%s", puzzles_available_text(inputs.puzzles_available).c_str());
  }
  if (inputs.puzzles_error) {
    ImGui::PushStyleColor(ImGuiCol_Text, kRed);
    ImGui::TextWrapped("%s", inputs.puzzles_error->c_str());
    ImGui::PopStyleColor();
  }
  ImGui::PopID();
  ImGui::Unindent();
}

void repertoire_section(PackageExportDialog& dialog, const PackageDialogInputs& inputs, PackageDialogWidgets* drawn) {
  if (!section_head("Repertoire", inputs.has_opening_tree_database, "Include repertoire lines in export",
                    "Include repertoire lines", "No Opening Tree database is designated.", dialog.include_repertoire,
                    drawn, &PackageDialogWidgets::include_repertoire)) {
    return;
  }
  ImGui::Indent();
  ImGui::PushID("repertoire_options");
  constexpr RepertoireSideFilter kSides[] = {RepertoireSideFilter::All, RepertoireSideFilter::White,
                                             RepertoireSideFilter::Black};
  for (std::size_t i = 0; i < std::size(kSides); ++i) {
    const std::string label(pkg::side_filter_label(kSides[i]));
    if (ImGui::RadioButton(label.c_str(), dialog.side_filter == kSides[i])) dialog.side_filter = kSides[i];
    // The side buttons share an array, so record() does not fit here; index i matches the order of
    // kSides.
    if (drawn != nullptr) drawn->sides[i] = last_rect();
  }
  // The temporary text lives until the end of this whole call, so its pointer stays valid while
  // ImGui formats it.
  ImGui::TextColored(kSecondary, "%s",
                     inputs.lines_reading ? "Reading repertoire lines..." : lines_available_text(inputs.lines_available).c_str());
  ImGui::PopID();
  ImGui::Unindent();
}

PackageDialogAction output_section(PackageExportDialog& dialog, PackageDialogWidgets* drawn) {
  PackageDialogAction action = PackageDialogAction::None;
  ImGui::TextUnformatted("Output");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Path:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(260.0f);
  ImGui::InputTextWithHint("##package_path", "Select output file...", &dialog.path_text);
  record(drawn, &PackageDialogWidgets::path_field);
  ImGui::SameLine();
  if (ImGui::Button("Browse...")) action = PackageDialogAction::Browse;
  record(drawn, &PackageDialogWidgets::browse);
  // Runs after the field may have changed the text and before confirm_overwrite is read, so the
  // question below is decided with this frame's path.
  sync_output_path(dialog);

  if (dialog.confirm_overwrite) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kOrange, "\u26A0 File already exists. Overwrite?");
    ImGui::SameLine();
    if (ImGui::Button("Yes")) action = answer_overwrite(dialog, true);
    record(drawn, &PackageDialogWidgets::overwrite_yes);
    ImGui::SameLine();
    // Declining only closes the question: there is no action to start.
    if (ImGui::Button("No")) static_cast<void>(answer_overwrite(dialog, false));
    record(drawn, &PackageDialogWidgets::overwrite_no);
  }
  return action;
}

// Progress and result are tested separately, and nothing is drawn when the dialog holds neither.
void progress_and_result(const PackageExportDialog& dialog) {
  if (dialog.progress) {
    const PackageExportProgress& progress = *dialog.progress;
    spinner();
    ImGui::SameLine();
    ImGui::TextUnformatted(pkg::stage_text(progress.stage).data());
    // A total of 0 would divide by zero, so only the spinner and the stage are shown then. With 25
    // of 100 done the bar gets 0.25 and the label "25/100".
    if (progress.total > 0) {
      const std::string label = std::to_string(progress.done) + "/" + std::to_string(progress.total);
      ImGui::ProgressBar(static_cast<float>(static_cast<double>(progress.done) / static_cast<double>(progress.total)),
                         ImVec2(-1.0f, 0.0f), label.c_str());
    }
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
  }
  if (dialog.result) {
    const PackageExportResult& result = *dialog.result;
    if (result.success) {
      ImGui::TextColored(kGreen, "\u2713 Export complete!");
      ImGui::TextWrapped("File: %s", result.output_path.string().c_str());
      ImGui::Text("Size: %llu bytes", static_cast<unsigned long long>(result.size_bytes));
      if (result.puzzles_excluded > 0) {
        ImGui::Text("%llu puzzles excluded (empty solutions)", static_cast<unsigned long long>(result.puzzles_excluded));
      }
    } else {
      ImGui::PushStyleColor(ImGuiCol_Text, kRed);
      // A failure without a text still shows the line, ending after the colon.
      ImGui::TextWrapped("\u2717 Export failed: %s", result.error.value_or("").c_str());
      ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
  }
}

}  // namespace

// Returns the action for the caller to carry out, or None. On Close the dialog state has already
// been closed by close_export_dialog().
PackageDialogAction show_export_package_dialog(PackageExportDialog& dialog, const PackageDialogInputs& inputs,
                                               PackageDialogWidgets* drawn) {
  // Reset even while the dialog is closed, so no bounds from an earlier frame remain for widgets
  // that are not drawn now.
  if (drawn != nullptr) *drawn = {};
  if (!dialog.open) return PackageDialogAction::None;

  // Equal minimum and maximum widths fix the width, while the height may grow with the content.
  ImGui::SetNextWindowSizeConstraints(ImVec2(kPackageDialogWidth, 0.0f), ImVec2(kPackageDialogWidth, FLT_MAX));
  // The pivot of 0.5 centres the window itself on the viewport's centre. Appearing applies this
  // only when the window comes up, so the user can move it afterwards.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Opaque: the dock's placeholder texts would show through the style's
  // slightly transparent window background.
  ImVec4 background = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
  background.w = 1.0f;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
  bool keep_open = true;
  // The height follows the content, so a scroll bar would only ever show
  // in the frame the content grows (a result or the overwrite question).
  const bool visible = ImGui::Begin("Export .morvex Package", &keep_open,
                                    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
  // Begin() has used the colour by now. Popping it before the early return keeps the style stack
  // balanced on both paths.
  ImGui::PopStyleColor();
  if (!visible) {
    // ImGui requires End() even when Begin() returned false.
    ImGui::End();
    if (!keep_open) {
      close_export_dialog(dialog);
      return PackageDialogAction::Close;
    }
    return PackageDialogAction::None;
  }
  if (drawn != nullptr) {
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    drawn->window = Rect{Pos2{at.x, at.y}, Pos2{at.x + size.x, at.y + size.y}};
  }

  puzzle_section(dialog, inputs, drawn);
  section_break();
  repertoire_section(dialog, inputs, drawn);
  section_break();
  // A single action leaves the frame, and later assignments replace earlier ones: the output
  // section comes first, then Export, then the Close or Cancel button, and last the window's own
  // close button.
  PackageDialogAction action = output_section(dialog, drawn);
  section_break();
  progress_and_result(dialog);

  // Evaluated after the sections, so a box ticked or a path edited in this frame already counts.
  ImGui::BeginDisabled(!export_enabled(dialog) ||
                       export_waits_for_sources(dialog, inputs.puzzles_reading, inputs.lines_reading));
  if (ImGui::Button("Export")) action = press_export(dialog, path_exists);
  ImGui::EndDisabled();
  record(drawn, &PackageDialogWidgets::export_button);
  ImGui::SameLine();
  // The label depends only on whether a result is there; both wordings lead to the same action.
  if (ImGui::Button(dialog.result ? "Close" : "Cancel")) action = PackageDialogAction::Close;
  record(drawn, &PackageDialogWidgets::close_button);
  if (needs_data_type_note(dialog)) {
    ImGui::TextColored(kSecondary, "Select at least one data type (puzzles or repertoire) to export.");
  }
  ImGui::End();

  if (!keep_open) action = PackageDialogAction::Close;
  // Done after End(), when the contents no longer read the dialog, so closing cannot alter a frame
  // that is half drawn.
  if (action == PackageDialogAction::Close) close_export_dialog(dialog);
  return action;
}

}  // namespace morvex::app
