// Moving or copying imported PGN files into the database folder.

#include "app/database/after_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

using morvex::testing::read_file;
using morvex::testing::TempDir;
using morvex::testing::write_file;
namespace fs = std::filesystem;

// Checks where an imported file lands in the database folder and what happens to its source, using
// real files in temporary folders. Destination names depend on what is already on disk, so the
// files written before a call decide its result. The action returns nothing on success and
// otherwise one text holding the failures.
TEST(UniqueDestinationPath, Table) {
  TempDir temp;
  const fs::path db = temp / "db";
  fs::create_directories(db);
  for (const char* taken : {"games.pgn", "games_1.pgn", "notes", ".hidden", "a.b.pgn"}) write_file(db / taken, "");
  struct Case {
    const char* file;
    const char* expected;
  };
  // The number goes before the last extension and rises until a name is free: games.pgn and
  // games_1.pgn are taken, so games_2.pgn is next. A free name stays as it is.
  const std::vector<Case> cases = {
      {"/in/new.pgn", "new.pgn"},
      {"/in/games.pgn", "games_2.pgn"},
      {"/in/notes", "notes_1"},
      {"/in/.hidden", ".hidden_1"},  // a leading dot is no extension
      {"/in/a.b.pgn", "a.b_1.pgn"},
  };
  for (const Case& c : cases) EXPECT_EQ(unique_destination_path(c.file, db), db / c.expected) << c.file;
}

TEST(ApplyAfterImportAction, CopyMoveAndNothing) {
  TempDir temp;
  const fs::path db = temp / "db";
  fs::create_directories(db);
  write_file(db / "one.pgn", "already here");
  struct Case {
    const char* name;
    AfterImportAction action;
    bool source_kept;
    const char* destination;
  };
  // The rows share one folder and run in order: one.pgn is taken from the start, the copy takes
  // one_1.pgn, and so the move gets one_2.pgn.
  const std::vector<Case> cases = {
      {"nothing", AfterImportAction::DoNothing, true, nullptr},
      {"copy", AfterImportAction::Copy, true, "one_1.pgn"},
      {"move", AfterImportAction::Move, false, "one_2.pgn"},
  };
  for (const Case& c : cases) {
    const fs::path source = temp / "one.pgn";
    // Written anew each round with the case's name as content, so the destination shows which
    // action filled it.
    write_file(source, c.name);
    // The second file never exists; a missing source is passed over and not reported as a failure.
    const std::vector<fs::path> files = {source, temp / "gone.pgn"};
    EXPECT_FALSE(apply_after_import_action(c.action, files, db)) << c.name;
    EXPECT_EQ(fs::exists(source), c.source_kept) << c.name;
    if (c.destination) {
      EXPECT_EQ(read_file(db / c.destination), c.name);
    }
  }
  EXPECT_EQ(read_file(db / "one.pgn"), "already here");
}

TEST(ApplyAfterImportAction, FailuresAreCollectedAndJoined) {
  TempDir temp;
  // This folder is never created, which makes each transfer fail.
  const fs::path missing_db = temp / "no_such_folder";
  write_file(temp / "a.pgn", "a");
  write_file(temp / "b.pgn", "b");
  const std::vector<fs::path> files = {temp / "a.pgn", temp / "b.pgn"};
  auto copied = apply_after_import_action(AfterImportAction::Copy, files, missing_db);
  ASSERT_TRUE(copied);
  // Both files appear in the text, so the first failure does not stop the second attempt.
  EXPECT_EQ(*copied, "Failed to copy '" + (temp / "a.pgn").string() + "': No such file or directory; " +
                         "Failed to copy '" + (temp / "b.pgn").string() + "': No such file or directory");
  auto moved = apply_after_import_action(AfterImportAction::Move, files, missing_db);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->starts_with("Failed to move '" + (temp / "a.pgn").string() + "': ")) << *moved;
  EXPECT_TRUE(fs::exists(temp / "a.pgn")) << "a failed move keeps the file";
}

TEST(ApplyAfterImportAction, AMoveToAnotherFileSystemCopiesAndRemoves) {
  // /dev/shm is a memory file system on Linux: a rename from there to the
  // temporary folder fails, which a move must survive.
  struct stat shm {};
  struct stat tmp {};
  TempDir temp;
  // Different st_dev values mean different file systems; without two of them the rename would
  // simply succeed and prove nothing.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(temp.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "no second file system here";
  }
  // A writable array, because mkdtemp replaces the X characters in place with the name it made.
  char pattern[] = "/dev/shm/morvex-move-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path other(pattern);
  write_file(other / "far.pgn", "far away");
  const std::vector<fs::path> files = {other / "far.pgn"};
  EXPECT_FALSE(apply_after_import_action(AfterImportAction::Move, files, temp.path()));
  EXPECT_FALSE(fs::exists(other / "far.pgn"));
  EXPECT_EQ(read_file(temp / "far.pgn"), "far away");
  // This folder lies outside the TempDir and has to be removed by hand.
  fs::remove_all(other);
}

}  // namespace
}  // namespace morvex::app
