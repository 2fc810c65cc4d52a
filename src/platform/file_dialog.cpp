/*
 * Runs the dialogs and the browser opener as child processes and turns a dialog's exit status and
 * printed text into a DialogOutcome. ZenityDialogs::show finds the program, spawns it with the
 * arguments for the dialog kind, reads its output to the end, reaps it and splits the text into
 * paths. While a dialog is up, its process id stands in running_ under mutex_, which lets
 * close_all on another thread end it and so unblock show. open_in_browser uses the same lookup and
 * spawn but leaves the waiting to a detached thread.
 */
#include "platform/file_dialog.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "platform/process.h"

namespace morvex::platform {

namespace {

// "*.pgn *.PGN": zenity matches patterns case-sensitively.
std::string filter_patterns(const FileDialogFilter& filter) {
  std::string patterns;
  for (const auto& ext : filter.extensions) {
    std::string lower, upper;
    for (char c : ext) {
      lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    for (const std::string* p : {&lower, &upper}) {
      if (!patterns.empty()) patterns += ' ';
      patterns += "*." + *p;
      // An extension without letters, such as "123", has equal forms and gets one pattern instead
      // of the same one twice.
      if (lower == upper) break;
    }
  }
  return patterns;
}

// Reads everything until the other end closes.
std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      // A signal can interrupt the read before any data arrives; stopping here would cut the
      // output short.
      continue;
    } else {
      break;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> zenity_arguments(NativeDialog dialog, std::string_view title,
                                          std::span<const FileDialogFilter> filters) {
  std::vector<std::string> args{"--file-selection"};
  switch (dialog) {
    case NativeDialog::OpenFile: break;
    case NativeDialog::OpenFiles:
      args.emplace_back("--multiple");
      args.push_back("--separator=" + std::string(kZenitySeparator));
      break;
    case NativeDialog::SaveFile:
      args.emplace_back("--save");
      args.emplace_back("--confirm-overwrite");
      break;
    case NativeDialog::PickFolder: args.emplace_back("--directory"); break;
  }
  args.push_back("--title=" + std::string(title));
  // Filters are ignored when picking a folder.
  if (dialog != NativeDialog::PickFolder)
    for (const auto& filter : filters) args.push_back("--file-filter=" + filter.name + " | " + filter_patterns(filter));
  return args;
}

std::vector<std::filesystem::path> parse_zenity_output(std::string_view output) {
  // Only one line break goes, so a path that itself ends in one keeps it: "/a\n\n" yields "/a\n".
  if (output.ends_with('\n')) output.remove_suffix(1);
  std::vector<std::filesystem::path> paths;
  while (!output.empty()) {
    const auto cut = output.find(kZenitySeparator);
    const std::string_view piece = output.substr(0, cut);
    if (!piece.empty()) paths.emplace_back(std::string(piece));
    // Without a further separator this piece was the last; the remove_prefix below needs a real
    // position, not npos.
    if (cut == std::string_view::npos) break;
    output.remove_prefix(cut + kZenitySeparator.size());
  }
  return paths;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto usable = [](const std::filesystem::path& p) {
    // The error_code overload makes a missing or unreadable candidate count as false instead of
    // throwing. The regular-file test is needed because a searchable folder also passes X_OK.
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path p{std::string(name)};
    return usable(p) ? std::optional(p) : std::nullopt;
  }
  const char* path_env = std::getenv("PATH");
  std::string_view dirs = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto cut = dirs.find(':');
    const std::string_view dir = dirs.substr(0, cut);
    // Empty PATH entries, as in "/bin::/usr/bin", are skipped, not read as the current folder.
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(std::string(dir)) / std::string(name);
      if (usable(candidate)) return candidate;
    }
    if (cut == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(cut + 1);
  }
}

DialogOutcome ZenityDialogs::show(NativeDialog dialog, const std::string& title,
                                  const std::vector<FileDialogFilter>& filters) {
  const auto program = find_program(program_);
  if (!program)
    return std::unexpected("File dialogs need the program \"" + program_ + "\", which was not found. Install zenity.");
  auto child = ChildProcess::spawn(program->string(), zenity_arguments(dialog, title, filters));
  if (!child) return std::unexpected("The file dialog could not be started: " + child.error().message());
  {
    // Registered before the blocking read, so close_all can reach the dialog while it is open. The
    // lock is not held during the read or the wait, or close_all would block until the user had
    // answered.
    std::lock_guard lock(mutex_);
    running_.insert(child->pid());
  }
  ::close(child->take_stdin_fd());
  const int out_fd = child->take_stdout_fd();
  // Read to the end before waiting: a child blocked on a full pipe would never exit. The read
  // returns once the write ends are closed, normally when the dialog ends.
  const std::string output = read_all(out_fd);
  ::close(out_fd);
  // A dialog ended by close_all has a signal and no exit_code; an empty optional compares unequal
  // to 0, so it counts as cancelled below.
  const auto status = child->wait();
  {
    std::lock_guard lock(mutex_);
    running_.erase(child->pid());
  }
  // zenity exits 0 with a choice, 1 on cancel or close, 5 on its own timeout.
  if (!status || status->exit_code != 0) return std::optional<std::vector<std::filesystem::path>>{};
  auto paths = parse_zenity_output(output);
  // A successful exit without a path is treated as a cancel, so a returned list holds at least one
  // path.
  if (paths.empty()) return std::optional<std::vector<std::filesystem::path>>{};
  return std::optional(std::move(paths));
}

void ZenityDialogs::close_all() {
  std::lock_guard lock(mutex_);
  // Each dialog leads its own process group (ChildProcess::spawn).
  for (pid_t group : running_) ::kill(-group, SIGTERM);
}

std::expected<void, std::string> open_in_browser(const std::string& url) {
  // The match is case-sensitive, and the required prefix also keeps a text beginning with "-" from
  // reaching xdg-open as an option.
  if (!url.starts_with("https://") && !url.starts_with("http://"))
    return std::unexpected("Only web addresses are opened: " + url);
  const auto program = find_program("xdg-open");
  if (!program) return std::unexpected(std::string("Links open through xdg-open, which was not found."));
  auto child = ChildProcess::spawn(program->string(), {url});
  if (!child) return std::unexpected("xdg-open could not be started: " + child.error().message());
  ::close(child->take_stdin_fd());
  // xdg-open hands the address to the browser and ends; reap it off this thread.
  std::thread([c = std::move(*child)]() mutable {
    // Held open until the wait returns, so that xdg-open does not write into a closed pipe. The
    // thread owns the child, since destroying a ChildProcess that was not yet reaped kills it.
    const int out = c.take_stdout_fd();
    static_cast<void>(c.wait());
    ::close(out);
  }).detach();
  return {};
}

}  // namespace morvex::platform
