#pragma once
// The native file dialogs of this platform: the four dialogs (open one file,
// open several, save, pick a folder) shown by the program zenity as a child
// process started with an argument vector, never through a shell. Each call
// blocks its thread until the user closes the dialog, so callers run it on a
// thread of their own.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace morvex::platform {

// One entry of a dialog's file-type list: a name shown to the user ("PGN
// files") and extensions without the dot ("pgn").
struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const FileDialogFilter&, const FileDialogFilter&) = default;
};

enum class NativeDialog : std::uint8_t { OpenFile, OpenFiles, SaveFile, PickFolder };

// What a dialog gives: the chosen paths (one, or several in the dialog's
// order), nothing when the user cancelled, or an error text when the dialog
// could not be shown at all.
using DialogOutcome = std::expected<std::optional<std::vector<std::filesystem::path>>, std::string>;

class FileDialogBackend {
 public:
  virtual ~FileDialogBackend() = default;
  // Shows the dialog and waits until it closes. Any thread may call.
  virtual DialogOutcome show(NativeDialog dialog, const std::string& title,
                             const std::vector<FileDialogFilter>& filters) = 0;
  // Ends every dialog still open (the program is closing); their calls
  // return as cancelled.
  virtual void close_all() {}
};

// zenity's arguments (without the program name) for one dialog: the kind,
// "--title=<title>" (always, an empty title too), then one "--file-filter="
// per filter in order ("PGN files | *.pgn *.PGN"). Several files are
// separated by kZenitySeparator in the output; a save dialog asks before
// overwriting.
std::vector<std::string> zenity_arguments(NativeDialog dialog, std::string_view title,
                                          std::span<const FileDialogFilter> filters);

// Separates the paths of the several-files dialog: a control character no
// file name on a sane system holds, unlike "|" or a blank.
inline constexpr std::string_view kZenitySeparator = "\x1f";

// The paths in zenity's standard output: the final line break dropped, then
// split at kZenitySeparator; empty pieces are dropped.
std::vector<std::filesystem::path> parse_zenity_output(std::string_view output);

// Looks `name` up in the folders of PATH; nothing when no executable file of
// that name is there. A name holding "/" is taken as a path as it is.
std::optional<std::filesystem::path> find_program(std::string_view name);

class ZenityDialogs final : public FileDialogBackend {
 public:
  // `program`: the zenity to run, looked up in PATH unless it holds "/".
  explicit ZenityDialogs(std::string program = "zenity") : program_(std::move(program)) {}
  DialogOutcome show(NativeDialog dialog, const std::string& title,
                     const std::vector<FileDialogFilter>& filters) override;
  void close_all() override;

 private:
  std::string program_;
  std::mutex mutex_;
  std::set<pid_t> running_;  // process groups of the dialogs still open
};

// Opens a web address in the user's browser through xdg-open (argument
// vector, no shell) and does not wait for it. Only http and https addresses
// are opened. Error text when it could not be started.
std::expected<void, std::string> open_in_browser(const std::string& url);

}  // namespace morvex::platform
