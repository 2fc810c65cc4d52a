/*
 * Drives PendingFileDialogs against FakeDialogs, then checks the zenity backend through its
 * argument builder, its output parser and small shell scripts run in place of the program. With
 * the fake, a test opens a dialog, waits in wait_shown until the request is recorded, answers it
 * and collects the outcome with wait_result. That order matters because FakeDialogs::show blocks
 * with no timeout until an answer is queued. The last test joins both halves by running a real
 * child process behind PendingFileDialogs.
 */
#include "app/model/file_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "app/fake_dialogs.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using platform::NativeDialog;
using testing::FakeDialogs;

// Polls until a result arrives (the dialog thread needs a moment).
std::optional<FileDialogResult> wait_result(PendingFileDialogs& dialogs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // generous: a loaded machine
  while (std::chrono::steady_clock::now() < end) {
    if (auto r = dialogs.poll()) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Running out of time gives nullopt, so the caller's has_value assertion fails and the test does
  // not hang.
  return std::nullopt;
}

const std::vector<FileDialogFilter> kPgn{{"PGN files", {"pgn"}}};

TEST(PendingFileDialogs, EachKindOfDialogGivesOneOutcomeAndFreesItsSlot) {
  struct Case {
    const char* what;
    NativeDialog dialog;
    bool chosen;
  };
  // Four native dialogs, each once with a chosen path and once cancelled.
  const Case cases[] = {
      {"open, chosen", NativeDialog::OpenFile, true},  {"open, cancelled", NativeDialog::OpenFile, false},
      {"save, chosen", NativeDialog::SaveFile, true},  {"save, cancelled", NativeDialog::SaveFile, false},
      {"folder, chosen", NativeDialog::PickFolder, true}, {"folder, cancelled", NativeDialog::PickFolder, false},
      {"several, chosen", NativeDialog::OpenFiles, true}, {"several, cancelled", NativeDialog::OpenFiles, false},
  };
  for (const auto& c : cases) {
    // A fresh fake for each case keeps the request count below at exactly 1.
    auto fake = std::make_shared<FakeDialogs>();
    int wakes = 0;
    // The callback runs on the dialog thread while the test reads wakes, so both take this mutex.
    // Both variables are declared before dialogs and therefore outlive it.
    std::mutex m;
    PendingFileDialogs dialogs(fake, [&] {
      std::lock_guard lock(m);
      ++wakes;
    });
    bool opened = false;
    switch (c.dialog) {
      case NativeDialog::OpenFile: opened = dialogs.pick_file(FileDialogKind::OpenPackage, "Open", kPgn); break;
      case NativeDialog::SaveFile: opened = dialogs.save_file(FileDialogKind::SavePgn, "Save", kPgn); break;
      case NativeDialog::PickFolder: opened = dialogs.pick_folder(FileDialogKind::OpenOrCreateDatabase, "Folder"); break;
      case NativeDialog::OpenFiles: opened = dialogs.pick_files(FileDialogKind::ImportPgnFiles, "Several", kPgn); break;
    }
    ASSERT_TRUE(opened) << c.what;
    EXPECT_TRUE(dialogs.pending()) << c.what;
    // Once the request is recorded the backend is waiting for an answer, so the empty poll that
    // follows shows a dialog still open and not a thread that has yet to start.
    ASSERT_TRUE(fake->wait_shown(1)) << c.what;
    EXPECT_EQ(dialogs.poll(), std::nullopt) << c.what << ": nothing before the answer";
    if (c.chosen)
      fake->choose({"/tmp/chosen"});
    else
      fake->cancel();
    auto result = wait_result(dialogs);
    ASSERT_TRUE(result.has_value()) << c.what;
    // The flag follows the kind of dialog, even when the user cancelled and there are no paths.
    EXPECT_EQ(result->several, c.dialog == NativeDialog::OpenFiles) << c.what;
    EXPECT_EQ(result->cancelled(), !c.chosen) << c.what;
    EXPECT_FALSE(result->failure.has_value()) << c.what;
    if (c.chosen && !result->several) {
      EXPECT_EQ(result->path, fs::path("/tmp/chosen")) << c.what;
    }
    EXPECT_FALSE(dialogs.pending()) << c.what;
    EXPECT_EQ(dialogs.poll(), std::nullopt) << c.what << ": exactly one outcome";
    const auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].dialog, c.dialog);
    EXPECT_EQ(requests[0].filters.empty(), c.dialog == NativeDialog::PickFolder) << c.what;
    std::lock_guard lock(m);
    EXPECT_EQ(wakes, 1) << c.what << ": the thread wakes the frame loop after answering";
  }
}

TEST(PendingFileDialogs, ASecondRequestWhileOneIsPendingIsRefused) {
  auto fake = std::make_shared<FakeDialogs>();
  PendingFileDialogs dialogs(fake);
  ASSERT_TRUE(dialogs.save_file(FileDialogKind::SavePgn, "Save PGN", kPgn));
  // The refusal does not depend on the kind: a pending save blocks folder, multi-file and
  // single-file dialogs alike.
  EXPECT_FALSE(dialogs.pick_folder(FileDialogKind::OpenOrCreateDatabase, "Open Database"));
  EXPECT_FALSE(dialogs.pick_files(FileDialogKind::ImportPgnFiles, "Import", kPgn));
  EXPECT_FALSE(dialogs.pick_file(FileDialogKind::OpenPackage, "Open", kPgn));
  ASSERT_TRUE(fake->wait_shown(1));
  fake->cancel();
  ASSERT_TRUE(wait_result(dialogs).has_value());
  // Free again: the next dialog opens.
  EXPECT_TRUE(dialogs.pick_folder(FileDialogKind::OpenOrCreateDatabase, "Open Database"));
  // wait_shown counts all requests since the fake was made, so the second dialog needs 2; waiting
  // for 1 would return at once.
  ASSERT_TRUE(fake->wait_shown(2));
  fake->cancel();
  ASSERT_TRUE(wait_result(dialogs).has_value());
  // The save and the second folder dialog make 2, so the three refused calls never reached the
  // backend.
  EXPECT_EQ(fake->requests().size(), 2u);
}

TEST(PendingFileDialogs, AThreadEndingWithoutAnAnswerCountsAsCancelled) {
  for (bool several : {false, true}) {
    auto fake = std::make_shared<FakeDialogs>();
    PendingFileDialogs dialogs(fake);
    if (several)
      ASSERT_TRUE(dialogs.pick_files(FileDialogKind::ImportPgnFiles, "Import", kPgn));
    else
      ASSERT_TRUE(dialogs.pick_file(FileDialogKind::EngineSlotA, "Engine", {}));
    ASSERT_TRUE(fake->wait_shown(1));
    // The true makes show throw after taking this answer, so the outcome beside it is never
    // returned.
    fake->answer({{}, true});
    auto result = wait_result(dialogs);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->cancelled());
    EXPECT_EQ(result->several, several);
    // The result still names the request it belongs to, although the thread delivered nothing.
    EXPECT_EQ(result->kind, several ? FileDialogKind::ImportPgnFiles : FileDialogKind::EngineSlotA);
    EXPECT_FALSE(dialogs.pending());
  }
}

TEST(PendingFileDialogs, SeveralFilesKeepTheDialogsOrderAndAFailureIsReported) {
  auto fake = std::make_shared<FakeDialogs>();
  PendingFileDialogs dialogs(fake);
  ASSERT_TRUE(dialogs.pick_files(FileDialogKind::ImportPgnFiles, "Import PGN Files", kPgn));
  ASSERT_TRUE(fake->wait_shown(1));
  fake->choose({"/d/c.pgn", "/d/a.pgn", "/d/b.pgn"});
  auto result = wait_result(dialogs);
  ASSERT_TRUE(result && result->paths);
  // The names are out of alphabetical order on purpose: a sorted result would start with a.pgn and
  // fail here.
  EXPECT_EQ(*result->paths, (std::vector<fs::path>{"/d/c.pgn", "/d/a.pgn", "/d/b.pgn"}));

  ASSERT_TRUE(dialogs.save_file(FileDialogKind::SaveFen, "Save FEN", {}));
  ASSERT_TRUE(fake->wait_shown(2));
  // A DialogOutcome has three forms: paths, nullopt for a cancel, and an error text as here.
  fake->answer({platform::DialogOutcome(std::unexpected(std::string("no dialog program")))});
  result = wait_result(dialogs);
  ASSERT_TRUE(result.has_value());
  // A failure counts as cancelled too, so only the failure field tells the two apart.
  EXPECT_TRUE(result->cancelled());
  EXPECT_EQ(result->failure, "no dialog program");
}

TEST(ZenityArguments, KindTitleAndFiltersInOrder) {
  const std::vector<FileDialogFilter> two{{"PGN files", {"pgn"}}, {"FEN files", {"fen", "txt"}}};
  // Each extension appears in lower and upper case, so fen and txt become four patterns in one
  // filter argument.
  EXPECT_EQ(platform::zenity_arguments(NativeDialog::OpenFile, "Open .morvex File", two),
            (std::vector<std::string>{"--file-selection", "--title=Open .morvex File",
                                      "--file-filter=PGN files | *.pgn *.PGN",
                                      "--file-filter=FEN files | *.fen *.FEN *.txt *.TXT"}));
  EXPECT_EQ(platform::zenity_arguments(NativeDialog::SaveFile, "", {}),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--title="}));
  EXPECT_EQ(platform::zenity_arguments(NativeDialog::OpenFiles, "Import PGN Files", two).at(1), "--multiple");
  // The separator is the control character 0x1f, since a file name may well contain zenity's
  // default of |.
  EXPECT_EQ(platform::zenity_arguments(NativeDialog::OpenFiles, "Import PGN Files", two).at(2), "--separator=\x1f");
  // A folder dialog takes no filters; a title with quotes or blanks stays one argument.
  EXPECT_EQ(platform::zenity_arguments(NativeDialog::PickFolder, "it's \"mine\"; rm -rf ~", two),
            (std::vector<std::string>{"--file-selection", "--directory", "--title=it's \"mine\"; rm -rf ~"}));
}

TEST(ZenityOutput, PathsAreSplitAtTheSeparator) {
  using V = std::vector<fs::path>;
  EXPECT_EQ(platform::parse_zenity_output("/home/u/a game.pgn\n"), V{"/home/u/a game.pgn"});
  // The | inside the first name survives because only 0x1f splits, and the final newline is not
  // part of the last path.
  EXPECT_EQ(platform::parse_zenity_output("/a|b.pgn\x1f/c d.pgn\x1f/e.pgn\n"), (V{"/a|b.pgn", "/c d.pgn", "/e.pgn"}));
  EXPECT_EQ(platform::parse_zenity_output(""), V{});
  EXPECT_EQ(platform::parse_zenity_output("\n"), V{});
  // Two separators in a row enclose an empty piece, which is dropped and does not become an empty
  // path.
  EXPECT_EQ(platform::parse_zenity_output("/x\x1f\x1f/y"), (V{"/x", "/y"}));
}

// A stand-in for zenity: records its arguments, prints `output`, exits with `code`.
fs::path fake_zenity(const fs::path& dir, const std::string& output, int code) {
  const fs::path script = dir / "zenity";
  std::ofstream out(script);
  // The script appends each argument as a line to the file args beside it. output becomes the
  // shell printf's format string, so a \\n or \\037 in a case turns into a newline or the 0x1f
  // separator only when the script runs, and a % would be read as a conversion.
  out << "#!/bin/sh\n"
      << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << (dir / "args").string() << "'; done\n"
      << "printf '" << output << "'\n"
      << "exit " << code << "\n";
  // Closing writes out the whole script and ends the write access, which would otherwise make
  // Linux refuse to execute it.
  out.close();
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(ZenityDialogs, RunsTheProgramWithItsArgumentsAndReadsItsAnswer) {
  struct Case {
    const char* what;
    NativeDialog dialog;
    std::string output;
    int code;
    std::optional<std::vector<fs::path>> expected;
  };
  // Exit codes 1 and 5 both give no selection, and so does exit 0 with a blank line.
  const Case cases[] = {
      {"one file", NativeDialog::SaveFile, "/tmp/x y.pgn\\n", 0, std::vector<fs::path>{"/tmp/x y.pgn"}},
      {"several", NativeDialog::OpenFiles, "/a.pgn\\037/b.pgn\\n", 0, std::vector<fs::path>{"/a.pgn", "/b.pgn"}},
      {"cancelled", NativeDialog::OpenFile, "", 1, std::nullopt},
      {"timed out", NativeDialog::PickFolder, "", 5, std::nullopt},
      {"empty answer", NativeDialog::OpenFile, "\\n", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case gets its own directory because the script appends to args; a shared one would mix
    // the arguments of several runs.
    morvex::testing::TempDir dir("morvex-zenity");
    platform::ZenityDialogs zenity(fake_zenity(dir.path(), c.output, c.code).string());
    const auto outcome = zenity.show(c.dialog, "Save PGN", kPgn);
    // A cancel is still a successful outcome holding nullopt; the error side is for a program that
    // could not be run.
    ASSERT_TRUE(outcome.has_value()) << c.what;
    EXPECT_EQ(*outcome, c.expected) << c.what;
    std::ifstream args(dir / "args");
    std::string first;
    std::getline(args, first);
    EXPECT_EQ(first, "--file-selection") << c.what;
  }
}

TEST(ZenityDialogs, AMissingProgramIsAClearFailureNotAHang) {
  platform::ZenityDialogs zenity("/nonexistent/zenity");
  const auto outcome = zenity.show(NativeDialog::OpenFile, "Open", {});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_NE(outcome.error().find("zenity"), std::string::npos) << outcome.error();
  // A bare name without a slash must fail as the absolute path above does.
  platform::ZenityDialogs by_name("morvex-no-such-dialog-program");
  EXPECT_FALSE(by_name.show(NativeDialog::OpenFile, "Open", {}).has_value());
}

TEST(ZenityDialogs, CloseAllEndsADialogStillOpen) {
  morvex::testing::TempDir dir("morvex-zenity");
  const fs::path script = dir / "zenity";
  {
    std::ofstream out(script);
    // exec makes sleep take over the shell's process, so ending the started process ends the sleep
    // as well and leaves no child behind.
    out << "#!/bin/sh\nexec sleep 30\n";
  }
  ::chmod(script.c_str(), 0755);
  auto zenity = std::make_shared<platform::ZenityDialogs>(script.string());
  PendingFileDialogs dialogs(zenity);
  ASSERT_TRUE(dialogs.pick_file(FileDialogKind::OpenPackage, "Open", {}));
  // Gives the dialog thread time to start the script, so that close_all has a running process to
  // end.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(dialogs.poll(), std::nullopt);
  const auto started = std::chrono::steady_clock::now();
  zenity->close_all();
  auto result = wait_result(dialogs);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->cancelled());
  // The limit lies far below the script's 30 seconds, so the result must come from close_all.
  // Without this check wait_result, which waits up to 60 seconds, would also accept the script
  // ending by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace morvex::app
