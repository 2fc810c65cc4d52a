/*
 * Draws one frame of the selected database's work from view records computed by the panel model,
 * in two independent parts: the load checklist and the status area. The status area lets
 * status_view choose one of three bodies, then adds the tab's failure message under whichever was
 * drawn. What the user clicks leaves by different ways: a command to the tab's worker, a call or a
 * flag on the manager, or a PanelDialog handed back to the caller. No state is kept here between
 * frames, so everything that must last lives in the tab or the manager.
 */
#include "app/ui/database/database_status_view.h"

#include <string>

#include "app/ui/widgets/tab_widgets.h"

namespace morvex::app {

namespace {

using Kind = LoadStepState::Kind;

const ImVec4 kRunningName = rgb(255, 255, 255);
const ImVec4 kDoneMark = rgb(100, 200, 100);
const ImVec4 kDoneName = rgb(150, 200, 150);

constexpr float kDetailIndent = 16.0f;

// The small lines and the bar under a step of the checklist.
void show_step_detail(const DatabaseTab& tab, int step, ManagerClock::time_point now) {
  // A failed step turns all of its lines red, not just the one with the error. The bar is left out
  // when the step has no known fraction, so a row may have text and no bar.
  const LoadStepDetail detail = load_step_detail(tab, step, now);
  for (const std::string& line : detail.lines) small_text(line, detail.failed ? kErrorRed : kSecondaryText);
  if (detail.fraction) full_width_bar(*detail.fraction, detail.bar_text);
}

// The tab is not const here because Cancel goes to its worker. Sending the command is all the
// button does: this view stays until status_view picks another body for the tab.
void show_importing(DatabaseTab& tab, DatabasePanelWidgets* widgets) {
  const ImportingView view = importing_view(tab);
  spinner();
  ImGui::SameLine();
  ImGui::TextUnformatted(view.text.c_str());
  same_line_if_fits(button_width("Cancel##import"));
  if (ImGui::Button("Cancel##import")) tab.worker.send(database::WorkerCommand::Cancel{});
  record_item(widgets, "import_cancel");
  switch (view.bar) {
    case ImportingView::Bar::Fraction: full_width_bar(view.fraction, view.bar_text); break;
    case ImportingView::Bar::Animated: animated_bar(); break;
    case ImportingView::Bar::None: break;
  }
  // record_item takes the rectangle of the last drawn item, so without this test a view with no
  // bar would store the Cancel button's place under "import_bar".
  if (view.bar != ImportingView::Bar::None) record_item(widgets, "import_bar");
  if (view.eta || view.rate) {
    if (view.eta) small_text(*view.eta);
    // The rate joins the line only when an ETA stands before it; alone it starts its own line.
    if (view.eta && view.rate) ImGui::SameLine(0.0f, 16.0f);
    if (view.rate) small_text(*view.rate);
  }
}

// Both branches use the same "Cancel##download" identifier, so to ImGui it stays one button when
// the view goes from starting to started. The click is kept in `cancel` and carried out at the
// end, after the button's place has been recorded.
void show_download(DatabaseManager& manager, const DatabaseTab& tab, DatabasePanelWidgets* widgets) {
  const DownloadView view = download_view(tab);
  bool cancel = false;
  spinner();
  ImGui::SameLine();
  if (!view.started) {
    ImGui::TextUnformatted("Starting Chess.com download\xE2\x80\xA6");
    same_line_if_fits(button_width("Cancel##download"));
    cancel = ImGui::Button("Cancel##download");
  } else {
    ImGui::TextUnformatted(view.user_line.c_str());
    // An empty item followed by a SameLine with no spacing moves the text right by exactly
    // kDetailIndent.
    ImGui::Dummy(ImVec2(kDetailIndent, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextUnformatted(view.archive_line.c_str());
    ImGui::Dummy(ImVec2(kDetailIndent, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextUnformatted(view.games_line.c_str());
    same_line_if_fits(button_width("Cancel##download"));
    cancel = ImGui::Button("Cancel##download");
  }
  record_item(widgets, "download_cancel");
  if (cancel) manager.cancel_operation();
}

// The two import buttons take different routes: the PGN one is returned as a dialog for the caller
// to open, while the Chess.com one sets the manager's flag that show_chesscom_dialog tests. The
// after-import choice is edited in place in the manager.
std::optional<PanelDialog> show_idle(DatabaseManager& manager, const DatabaseTab& tab, bool dialog_pending,
                                     DatabasePanelWidgets* widgets) {
  std::optional<PanelDialog> dialog;
  const ImportControlsClicks clicks = show_import_controls(dialog_pending, widgets);
  if (clicks.import_pgn) dialog = PanelDialog::ImportPgnFiles;
  if (clicks.chesscom) manager.chesscom_dialog_open = true;
  show_after_import_choice(manager.import_after_action);
  if (tab.import_report) {
    for (const StatusLineView& line : import_outcome_lines(*tab.import_report)) status_line(line);
    // Only the last item is recorded, so this is the place of the final outcome line, not of the
    // whole block.
    record_item(widgets, "import_outcome");
  }
  if (tab.file_operation_error) coloured_text("\xE2\x9A\xA0 File operation error: " + *tab.file_operation_error, kFailureText);
  if (tab.chesscom_outcome) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    for (const StatusLineView& line : chesscom_outcome_lines(*tab.chesscom_outcome)) status_line(line);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
  }
  return dialog;
}

}  // namespace

void show_load_step_row(const LoadStepState& state, int step, ManagerClock::time_point now) {
  const std::string name(load_step_name(step));
  switch (state.kind) {
    case Kind::Pending:
      coloured_text("\xE2\x97\x8B", kSecondaryText);  // ○
      ImGui::SameLine();
      coloured_text(name, kSecondaryText);
      break;
    case Kind::Running:
      spinner();
      ImGui::SameLine();
      coloured_text(name, kRunningName);
      // Only a running step shows a time, and only once load_step_elapsed returns one.
      if (auto elapsed = load_step_elapsed(state, now)) {
        ImGui::SameLine();
        small_text(*elapsed);
      }
      break;
    case Kind::Done:
      coloured_text("\xE2\x9C\x93", kDoneMark);  // ✓
      ImGui::SameLine();
      coloured_text(name, kDoneName);
      break;
    case Kind::Failed:
      coloured_text("\xE2\x9C\x97", kErrorRed);  // ✗
      ImGui::SameLine();
      coloured_text(name, kErrorRed);
      break;
  }
}

void show_load_progress(const DatabaseTab& tab, ManagerClock::time_point now) {
  if (!tab.load_steps) return;
  ImGui::PushItemWidth(-FLT_MIN);
  for (int step = 0; step < kLoadStepCount; ++step) {
    show_load_step_row((*tab.load_steps)[static_cast<std::size_t>(step)], step, now);
    show_step_detail(tab, step, now);
  }
  ImGui::PopItemWidth();
}

ImportControlsClicks show_import_controls(bool dialog_pending, DatabasePanelWidgets* widgets) {
  ImportControlsClicks clicks;
  ImGui::BeginDisabled(dialog_pending);
  clicks.import_pgn = ImGui::Button("\xF0\x9F\x93\xA5 Import PGN");
  record_item(widgets, "import_pgn");
  ImGui::SameLine();
  clicks.chesscom = ImGui::Button("\xE2\x98\x81 Import Chess.com");
  record_item(widgets, "import_chesscom");
  ImGui::EndDisabled();
  // Disabled buttons report no clicks already; clearing the record makes that a firm rule for
  // callers, whatever the buttons returned.
  if (dialog_pending) clicks = {};
  return clicks;
}

void show_after_import_choice(AfterImportAction& action) {
  ImGui::TextUnformatted("After import:");
  const struct {
    const char* label;
    AfterImportAction value;
  } choices[] = {{"Do Nothing", AfterImportAction::DoNothing},
                 {"Move", AfterImportAction::Move},
                 {"Copy", AfterImportAction::Copy}};
  for (const auto& choice : choices) {
    // This adds up the width of a radio button: a circle as wide as the frame is high, the inner
    // gap and the label. With 19, 4 and 28 points it needs 51, so it wraps when 50 are left.
    same_line_if_fits(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                      ImGui::CalcTextSize(choice.label).x);
    if (ImGui::RadioButton(choice.label, action == choice.value)) action = choice.value;
  }
}

std::optional<PanelDialog> show_status_area(DatabaseManager& manager, DatabaseTab& tab, bool dialog_pending,
                                            DatabasePanelWidgets* widgets) {
  // Only the idle body can ask for a dialog; during an import or a download the result stays
  // empty.
  std::optional<PanelDialog> dialog;
  switch (status_view(tab)) {
    case StatusView::Importing: show_importing(tab, widgets); break;
    case StatusView::ChessComDownload: show_download(manager, tab, widgets); break;
    case StatusView::Idle: dialog = show_idle(manager, tab, dialog_pending, widgets); break;
  }
  // The last failure on this database (a save, a delete, an import, a
  // stopped worker) stays until the user dismisses it or an import starts.
  if (tab.status_message) {
    coloured_text("\xE2\x9A\xA0 " + *tab.status_message, kFailureText);
    same_line_if_fits(button_width("\xE2\x9C\x95"));
    // The message was already drawn above, so it is still seen for this frame and is gone in the
    // next.
    if (ImGui::SmallButton("\xE2\x9C\x95##status_message")) tab.status_message.reset();
    record_item(widgets, "status_message_dismiss");
  }
  return dialog;
}

}  // namespace morvex::app
