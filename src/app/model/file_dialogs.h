#pragma once

// The application's native file dialogs: at most one open at a time, each on
// a short-lived detached thread that shows it and sends its one outcome back
// over a channel of its own; the frame collects the outcome without waiting.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialog.h"
#include "util/channel.h"

namespace morvex::app {

using platform::FileDialogFilter;

// What a finished dialog's answer is for. The numbers are fixed; 3, 4, 8 and
// 9 are opened by nothing and are handled like OpenOrCreateDatabase, 10 and
// 11 are dropped.
enum class FileDialogKind : std::uint8_t {
  EngineSlotA = 0,
  EngineSlotB = 1,
  EngineFreeSlot = 2,
  SavePgn = 5,
  SaveFen = 6,
  OpenOrCreateDatabase = 7,
  ImportPgnFiles = 12,
  OpenPackage = 13,
  ExportPackage = 14,
  ExportDatabasePgn = 15,
};

// One message of a dialog thread: the answer (nothing = cancelled) or, when
// the dialog could not be shown at all, why (shown in the status line).
template <typename T>
struct DialogMessage {
  std::optional<T> answer;
  std::optional<std::string> failure;
};
using SinglePathMessage = DialogMessage<std::filesystem::path>;
using MultiPathMessage = DialogMessage<std::vector<std::filesystem::path>>;

// One finished dialog. `paths` is used by the several-files dialog, `path`
// by the others; both empty when cancelled.
struct FileDialogResult {
  FileDialogKind kind = FileDialogKind::SavePgn;
  bool several = false;
  std::optional<std::filesystem::path> path;
  std::optional<std::vector<std::filesystem::path>> paths;
  std::optional<std::string> failure;  // the dialog could not be shown
  bool cancelled() const { return several ? !paths.has_value() : !path.has_value(); }
};

// The thread bodies: show the dialog, send exactly one message (dropped when
// the receiver is gone), end. They own everything they are given.
void pick_file_thread(util::Sender<SinglePathMessage> tx, std::string title, std::vector<FileDialogFilter> filters,
                      std::shared_ptr<platform::FileDialogBackend> backend);
void save_file_thread(util::Sender<SinglePathMessage> tx, std::string title, std::vector<FileDialogFilter> filters,
                      std::shared_ptr<platform::FileDialogBackend> backend);
void pick_files_thread(util::Sender<MultiPathMessage> tx, std::string title, std::vector<FileDialogFilter> filters,
                       std::shared_ptr<platform::FileDialogBackend> backend);
void pick_folder_thread(util::Sender<SinglePathMessage> tx, std::string title,
                        std::shared_ptr<platform::FileDialogBackend> backend);

class PendingFileDialogs {
 public:
  // Dialogs are shown by `backend` (zenity in the program, a fake in tests);
  // `wake` (may be empty) is called from a dialog's thread once it has sent
  // its outcome, so a sleeping frame loop comes round to collect it.
  explicit PendingFileDialogs(std::shared_ptr<platform::FileDialogBackend> backend,
                              std::function<void()> wake = {});
  PendingFileDialogs(PendingFileDialogs&&) noexcept = default;
  PendingFileDialogs& operator=(PendingFileDialogs&&) noexcept = default;
  // Ends a dialog still open (the program is closing).
  ~PendingFileDialogs();

  // Each opens its dialog only while no dialog is pending; returns whether it did.
  bool pick_file(FileDialogKind kind, std::string title, std::vector<FileDialogFilter> filters);
  bool save_file(FileDialogKind kind, std::string title, std::vector<FileDialogFilter> filters);
  bool pick_files(FileDialogKind kind, std::string title, std::vector<FileDialogFilter> filters);
  bool pick_folder(FileDialogKind kind, std::string title);

  bool pending() const { return single_.has_value() || multi_.has_value(); }

  // At most one finished dialog, never waiting: the single-path slot first,
  // then the several-paths slot. A thread that ended without sending counts
  // as cancelled; either way its slot is free again. Nothing while the open
  // dialog has not answered.
  std::optional<FileDialogResult> poll();

 private:
  template <typename T>
  struct Slot {
    FileDialogKind kind;
    util::Receiver<T> rx;
  };
  // Opens a dialog whose thread runs `body(sender, backend)`, then wakes the loop.
  template <typename Message, typename Body>
  bool start(std::optional<Slot<Message>>& slot, FileDialogKind kind, Body body);

  std::shared_ptr<platform::FileDialogBackend> backend_;
  std::function<void()> wake_;
  std::optional<Slot<SinglePathMessage>> single_;
  std::optional<Slot<MultiPathMessage>> multi_;
};

}  // namespace morvex::app
