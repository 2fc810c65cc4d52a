/*
 * Runs one native dialog at a time on a detached thread and turns its outcome into a
 * FileDialogResult for the frame. An opener calls start, which makes a channel, hands the sender
 * to the thread and keeps the receiver in the single-path or several-paths slot; a filled slot is
 * what marks a dialog as pending. The thread shows the dialog through the shared backend, sends
 * its message and calls the wake callback. Until poll has taken that message and emptied the slot,
 * no other dialog can start.
 */
#include "app/model/file_dialogs.h"

#include <thread>

namespace morvex::app {

namespace {

using platform::NativeDialog;

// An empty path list counts as a cancel just like an absent one: both leave answer and failure
// unset. Of several paths only the first is kept.
SinglePathMessage single_message(const platform::DialogOutcome& outcome) {
  SinglePathMessage message;
  if (!outcome)
    message.failure = outcome.error();
  else if (*outcome && !(*outcome)->empty())
    message.answer = (*outcome)->front();
  return message;
}

// A dialog that fails by throwing ends its thread without an answer: the
// sender goes with it and the poll sees a closed channel (a cancel).
std::optional<platform::DialogOutcome> show_guarded(platform::FileDialogBackend& backend, NativeDialog dialog,
                                                    const std::string& title,
                                                    const std::vector<FileDialogFilter>& filters) {
  // An exception leaving a std::thread function calls std::terminate, so without this catch a
  // failing dialog would end the whole program.
  try {
    return backend.show(dialog, title, filters);
  } catch (...) {
    return std::nullopt;
  }
}

void single_path_thread(NativeDialog dialog, util::Sender<SinglePathMessage> tx, std::string title,
                        std::vector<FileDialogFilter> filters, std::shared_ptr<platform::FileDialogBackend> backend) {
  const auto outcome = show_guarded(*backend, dialog, title, filters);
  if (outcome) static_cast<void>(tx.send(single_message(*outcome)));
}

}  // namespace

void pick_file_thread(util::Sender<SinglePathMessage> tx, std::string title, std::vector<FileDialogFilter> filters,
                      std::shared_ptr<platform::FileDialogBackend> backend) {
  single_path_thread(NativeDialog::OpenFile, std::move(tx), std::move(title), std::move(filters), std::move(backend));
}

void save_file_thread(util::Sender<SinglePathMessage> tx, std::string title, std::vector<FileDialogFilter> filters,
                      std::shared_ptr<platform::FileDialogBackend> backend) {
  single_path_thread(NativeDialog::SaveFile, std::move(tx), std::move(title), std::move(filters), std::move(backend));
}

void pick_folder_thread(util::Sender<SinglePathMessage> tx, std::string title,
                        std::shared_ptr<platform::FileDialogBackend> backend) {
  single_path_thread(NativeDialog::PickFolder, std::move(tx), std::move(title), {}, std::move(backend));
}

void pick_files_thread(util::Sender<MultiPathMessage> tx, std::string title, std::vector<FileDialogFilter> filters,
                       std::shared_ptr<platform::FileDialogBackend> backend) {
  const auto shown = show_guarded(*backend, NativeDialog::OpenFiles, title, filters);
  if (!shown) return;
  const platform::DialogOutcome& outcome = *shown;
  MultiPathMessage message;
  // Three layers are peeled here: whether the dialog could be shown, whether the user answered,
  // and whether the list holds a path. Two chosen files are both sent in answer; an empty list
  // sets neither field and reads as a cancel.
  if (!outcome)
    message.failure = outcome.error();
  else if (*outcome && !(*outcome)->empty())
    message.answer = **outcome;
  static_cast<void>(tx.send(std::move(message)));
}

PendingFileDialogs::PendingFileDialogs(std::shared_ptr<platform::FileDialogBackend> backend,
                                       std::function<void()> wake)
    : backend_(std::move(backend)), wake_(std::move(wake)) {}

// The backend_ test matters after a move: a moved-from optional slot still has a value, so
// pending() stays true there, while the moved-from shared_ptr is null. The thread is not joined
// and may end after this object, keeping the backend alive through its own pointer.
PendingFileDialogs::~PendingFileDialogs() {
  if (backend_ && pending()) backend_->close_all();
}

template <typename Message, typename Body>
bool PendingFileDialogs::start(std::optional<Slot<Message>>& slot, FileDialogKind kind, Body body) {
  // Both slots are checked, not just the one passed in; otherwise a single-path and a
  // several-paths dialog could be open together.
  if (pending() || !backend_) return false;
  auto [tx, rx] = util::make_channel<Message>();
  std::thread([tx = std::move(tx), body = std::move(body), backend = backend_, wake = wake_]() mutable {
    body(std::move(tx), std::move(backend));
    // Must follow body: by now the sender given to it is destroyed, so the woken frame finds
    // either a message or a closed channel, even when the dialog threw.
    if (wake) wake();
  }).detach();
  // Filled last, so that if std::thread throws because no thread can be created, the slot stays
  // empty and later dialogs can still open.
  slot.emplace(Slot<Message>{kind, std::move(rx)});
  return true;
}

bool PendingFileDialogs::pick_file(FileDialogKind kind, std::string title, std::vector<FileDialogFilter> filters) {
  return start(single_, kind, [title = std::move(title), filters = std::move(filters)](auto tx, auto backend) mutable {
    pick_file_thread(std::move(tx), std::move(title), std::move(filters), std::move(backend));
  });
}

bool PendingFileDialogs::save_file(FileDialogKind kind, std::string title, std::vector<FileDialogFilter> filters) {
  return start(single_, kind, [title = std::move(title), filters = std::move(filters)](auto tx, auto backend) mutable {
    save_file_thread(std::move(tx), std::move(title), std::move(filters), std::move(backend));
  });
}

bool PendingFileDialogs::pick_files(FileDialogKind kind, std::string title, std::vector<FileDialogFilter> filters) {
  return start(multi_, kind, [title = std::move(title), filters = std::move(filters)](auto tx, auto backend) mutable {
    pick_files_thread(std::move(tx), std::move(title), std::move(filters), std::move(backend));
  });
}

bool PendingFileDialogs::pick_folder(FileDialogKind kind, std::string title) {
  return start(single_, kind, [title = std::move(title)](auto tx, auto backend) mutable {
    pick_folder_thread(std::move(tx), std::move(title), std::move(backend));
  });
}

std::optional<FileDialogResult> PendingFileDialogs::poll() {
  if (single_) {
    auto message = single_->rx.try_recv();
    // While the dialog is still open, try_recv reports an error other than Disconnected, and the
    // slot is kept for a later poll.
    if (message || message.error() == util::RecvError::Disconnected) {
      FileDialogResult result;
      result.kind = single_->kind;
      // Without a message path and failure both stay empty, a plain cancel. cancelled() is also
      // true when failure is set, so a caller that tells the two apart must look at failure.
      if (message) {
        result.path = std::move(message->answer);
        result.failure = std::move(message->failure);
      }
      single_.reset();
      return result;
    }
  }
  if (multi_) {
    auto message = multi_->rx.try_recv();
    if (message || message.error() == util::RecvError::Disconnected) {
      FileDialogResult result;
      result.kind = multi_->kind;
      // Makes cancelled() look at paths; without it a successful choice of several files would
      // read as cancelled, because path is empty here.
      result.several = true;
      if (message) {
        result.paths = std::move(message->answer);
        result.failure = std::move(message->failure);
      }
      multi_.reset();
      return result;
    }
  }
  return std::nullopt;
}

}  // namespace morvex::app
