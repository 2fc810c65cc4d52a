// Unpacking packages, hostile archives included: nothing may land outside
// the package's folder, and every refusal has its text.

#include "database/package/package_import.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "database/package/package_paths.h"
#include "package_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::database::package {
namespace {

namespace fs = std::filesystem;
using morvex::testing::read_file;
using morvex::testing::TempDir;
using morvex::testing::write_file;
using testing::TestMember;
using testing::write_test_zip;

// Every file and folder under `root`, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
  // Directory links are listed but not entered, which is the iterator's default, so a link planted
  // by a test shows up as one name and not as the contents of its target.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(entry.path(), root).string());
  }
  // Directory iteration has no set order, so the names are sorted before they are compared with a
  // literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Neither text is a real Parquet table. import_package only unpacks members and does not read them
// as tables, so any bytes will do here.
const std::string kPuzzles = "PAR1 puzzles table PAR1";
const std::string kRepertoire = "PAR1 repertoire table PAR1";

TEST(MemberNames, Classification) {
  struct Case {
    const char* name;
    MemberKind kind;
  };
  // Two dots are unsafe only as a whole path component: "a/../../x" climbs one level above its
  // start, while "..hidden.parquet" and "sub/..x" are ordinary names. A backslash or a drive
  // letter is refused on every platform, even where it would be a legal file name. The marker's
  // name is reserved at the root only, so the same name under "sub/" is a plain file.
  const Case cases[] = {
      {"puzzles.parquet", MemberKind::File},
      {"repertoire.parquet", MemberKind::File},
      {"../puzzles.parquet", MemberKind::UnsafeName},
      {"a/../../x", MemberKind::UnsafeName},
      {"..", MemberKind::UnsafeName},
      {"/etc/passwd", MemberKind::UnsafeName},
      {"C:/Windows/x.parquet", MemberKind::UnsafeName},
      {"c:x.parquet", MemberKind::UnsafeName},
      {"..\\puzzles.parquet", MemberKind::UnsafeName},
      {"sub\\puzzles.parquet", MemberKind::UnsafeName},
      {"sub/", MemberKind::Folder},
      {"sub/deeper/", MemberKind::Folder},
      {"sub/puzzles.parquet", MemberKind::File},
      {"Puzzles.parquet", MemberKind::File},
      {"notes.txt", MemberKind::File},
      {"..hidden.parquet", MemberKind::File},
      {"sub/..x", MemberKind::File},
      {".morvex_package", MemberKind::Reserved},
      {"sub/.morvex_package", MemberKind::File},
      {"", MemberKind::Unnamed},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_member_name(c.name), c.kind) << c.name;
}

TEST(PackageImport, UnpacksTheTablesBesideThePackage) {
  TempDir tmp;
  const fs::path package = tmp / "training.morvex";
  write_test_zip(package, {{"puzzles.parquet", kPuzzles}, {"repertoire.parquet", kRepertoire}});
  std::vector<PackageImportProgress> seen;
  PackageImportOptions options;
  options.on_progress = [&](const PackageImportProgress& p) { seen.push_back(p); };
  auto imported = import_package(package, options);
  ASSERT_TRUE(imported) << imported.error().display();
  EXPECT_EQ(imported->folder, tmp / "training");
  // The names are listed in archive order, which here is also alphabetical; a later test uses an
  // order that is not.
  EXPECT_EQ(imported->extracted, (std::vector<std::string>{"puzzles.parquet", "repertoire.parquet"}));
  EXPECT_TRUE(imported->skipped.empty());
  EXPECT_EQ(read_file(tmp / "training" / "puzzles.parquet"), kPuzzles);
  EXPECT_EQ(read_file(tmp / "training" / "repertoire.parquet"), kRepertoire);
  // The third file is the marker the import leaves in its folder, by which a later import of the
  // same package knows the folder as its own.
  EXPECT_EQ(tree(tmp / "training"),
            (std::vector<std::string>{".morvex_package", "puzzles.parquet", "repertoire.parquet"}));
  ASSERT_FALSE(seen.empty());
  // Progress counts bytes over the whole package and not per member: 23 for the first table and 26
  // for the second, so the last report must say 49 of 49 while naming the second table.
  EXPECT_EQ(seen.back().done, kPuzzles.size() + kRepertoire.size());
  EXPECT_EQ(seen.back().total, kPuzzles.size() + kRepertoire.size());
  EXPECT_EQ(seen.back().member, "repertoire.parquet");
}

TEST(PackageImport, SamePackageTwiceReusesItsFolder) {
  TempDir tmp;
  const fs::path package = tmp / "training.morvex";
  write_test_zip(package, {{"puzzles.parquet", "first"}});
  ASSERT_TRUE(import_package(package));
  write_file(tmp / "training" / "user notes.txt", "mine");
  // The package is overwritten at the same path with other contents. The folder is still reused,
  // so it is matched by the package's path and not by its bytes.
  write_test_zip(package, {{"puzzles.parquet", "second"}});
  auto again = import_package(package);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->folder, tmp / "training");
  EXPECT_EQ(read_file(tmp / "training" / "puzzles.parquet"), "second");
  // Reuse replaces the members of the package and leaves other files in the folder alone; it does
  // not clear the folder first.
  EXPECT_EQ(read_file(tmp / "training" / "user notes.txt"), "mine");
}

TEST(PackageImport, LinksLeftInAnEarlierFolderAreReplacedNotFollowed) {
  TempDir tmp;
  const fs::path package = tmp / "training.morvex";
  write_test_zip(package, {{"puzzles.parquet", kPuzzles}});
  ASSERT_TRUE(import_package(package));
  write_file(tmp / "outside.txt", "keep me");
  // Links are planted at two names, the member's own and the same with ".tmp" added. If the import
  // opened either of them for writing, the bytes would land in outside.txt.
  fs::create_symlink(tmp / "outside.txt", tmp / "training" / "puzzles.parquet.tmp");
  // The unpacked file has to go first, because creating a link fails where the name is taken.
  fs::remove(tmp / "training" / "puzzles.parquet");
  fs::create_symlink(tmp / "outside.txt", tmp / "training" / "puzzles.parquet");

  auto again = import_package(package);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(read_file(tmp / "outside.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(tmp / "training" / "puzzles.parquet"));
  EXPECT_EQ(read_file(tmp / "training" / "puzzles.parquet"), kPuzzles);
  // symlink_status looks at the link itself. A plain exists(path) would follow it and also report
  // false for a link left behind with its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "training" / "puzzles.parquet.tmp")));
}

TEST(PackageImport, NeverWritesIntoAForeignFolder) {
  TempDir tmp;
  fs::create_directories(tmp / "training");
  // The folder has the name the import would pick but holds no marker, so it does not count as an
  // earlier import, even with a file in it that is named like a member.
  write_file(tmp / "training" / "puzzles.parquet", "someone else's");
  const fs::path package = tmp / "training.morvex";
  write_test_zip(package, {{"puzzles.parquet", kPuzzles}});
  auto imported = import_package(package);
  ASSERT_TRUE(imported) << imported.error().display();
  // The import moves on to the next free name instead of failing, so callers must use the returned
  // `folder` and not derive it from the package's name.
  EXPECT_EQ(imported->folder, tmp / "training (2)");
  EXPECT_EQ(read_file(tmp / "training" / "puzzles.parquet"), "someone else's");
  EXPECT_EQ(read_file(tmp / "training (2)" / "puzzles.parquet"), kPuzzles);
}

TEST(PackageImport, EveryMemberIsUnpackedFoldersToo) {
  TempDir tmp;
  const fs::path package = tmp / "course.morvex";
  write_test_zip(package, {
                              {"puzzles.parquet", kPuzzles},
                              {"notes.txt", "read me first"},
                              {"empty/", ""},
                              {"extra/", ""},
                              {"extra/deeper/more.parquet", "PAR1 more PAR1"},
                              {"later/file.txt", "a folder made for its file"},
                          });
  auto imported = import_package(package);
  ASSERT_TRUE(imported) << imported.error().display();
  EXPECT_TRUE(imported->skipped.empty());
  // Folder members are reported with their trailing slash, as they are named in the archive.
  // "later" is missing here because it has no member of its own.
  EXPECT_EQ(imported->extracted, (std::vector<std::string>{"puzzles.parquet", "notes.txt", "empty/", "extra/",
                                                           "extra/deeper/more.parquet", "later/file.txt"}));
  // The tree shows what the list above leaves out: the marker, and the folders "extra/deeper" and
  // "later", which were made only because a file needed them.
  EXPECT_EQ(tree(tmp / "course"),
            (std::vector<std::string>{".morvex_package", "empty", "extra", "extra/deeper", "extra/deeper/more.parquet",
                                      "later", "later/file.txt", "notes.txt", "puzzles.parquet"}));
  EXPECT_EQ(read_file(tmp / "course" / "notes.txt"), "read me first");
  EXPECT_EQ(read_file(tmp / "course" / "extra" / "deeper" / "more.parquet"), "PAR1 more PAR1");

  // A Parquet file inside a folder is enough for a package.
  write_test_zip(tmp / "nested.morvex", {{"data/table.parquet", "PAR1 t PAR1"}});
  auto nested = import_package(tmp / "nested.morvex");
  ASSERT_TRUE(nested) << nested.error().display();
  EXPECT_EQ(read_file(tmp / "nested" / "data" / "table.parquet"), "PAR1 t PAR1");
}

TEST(PackageImport, HostileMembersAreSkippedWithTheirReasons) {
  TempDir tmp;
  // The package lies one level down so that escapes stay in view. Its folder would be inbox/evil,
  // so "../escaped.parquet" would land in inbox and "../../escaped2.txt" in the temporary folder
  // itself, both inside the tree that is compared at the end.
  fs::create_directories(tmp / "inbox");
  const fs::path package = tmp / "inbox" / "evil.morvex";
  write_test_zip(package, {
                              {"../escaped.parquet", "x"},
                              {"../../escaped2.txt", "x"},
                              {"/tmp/absolute.parquet", "x"},
                              {"..\\back.parquet", "x"},
                              {"C:/drive.parquet", "x"},
                              {"sub/../../up.txt", "x"},
                              {"repertoire.parquet", "/etc/passwd", true},
                              {".morvex_package", "/somewhere/else.morvex\n"},
                              {"sub/", ""},
                              {"notes.txt", "x"},
                              {"puzzles.parquet", kPuzzles},
                          });
  const fs::path absolute_target = "/tmp/absolute.parquet";
  // The absolute path lies outside the temporary folder and may already exist on the machine. Its
  // state is noted first and compared afterwards, instead of being expected to be absent.
  const bool absolute_existed = fs::exists(absolute_target);
  auto imported = import_package(package);
  ASSERT_TRUE(imported) << imported.error().display();

  // Skipped members keep their names as written in the archive and come in archive order. The link
  // is refused for its attributes, as its name is a normal table name; its bytes are the target it
  // would point to.
  const std::vector<SkippedMember> expected = {
      {"../escaped.parquet", "its name leaves the package folder"},
      {"../../escaped2.txt", "its name leaves the package folder"},
      {"/tmp/absolute.parquet", "its name leaves the package folder"},
      {"..\\back.parquet", "its name leaves the package folder"},
      {"C:/drive.parquet", "its name leaves the package folder"},
      {"sub/../../up.txt", "its name leaves the package folder"},
      {"repertoire.parquet", "it is a link"},
      {".morvex_package", "its name is reserved for the import"},
  };
  EXPECT_EQ(imported->skipped, expected);
  // The refusals do not stop the import: the harmless members listed after them are still
  // unpacked.
  EXPECT_EQ(imported->extracted, (std::vector<std::string>{"sub/", "notes.txt", "puzzles.parquet"}));
  EXPECT_EQ(read_file(tmp / "inbox" / "evil" / "puzzles.parquet"), kPuzzles);
  // The marker must hold the import's own text for this package. Had the archive's member been
  // written, the folder would claim to belong to another package.
  EXPECT_EQ(read_file(tmp / "inbox" / "evil" / ".morvex_package"), import_marker_text(package));
  // Nothing anywhere else: the whole temporary folder holds only the package and its folder.
  EXPECT_EQ(tree(tmp.path()),
            (std::vector<std::string>{"inbox", "inbox/evil", "inbox/evil.morvex", "inbox/evil/.morvex_package",
                                      "inbox/evil/notes.txt", "inbox/evil/puzzles.parquet", "inbox/evil/sub"}));
  EXPECT_EQ(fs::exists(absolute_target), absolute_existed);
  // The span takes entries 6 and 7 of the list, the link and the reserved name, so the text shows
  // the plural form; a single skipped member appears in the refusal texts further down.
  EXPECT_EQ(skipped_members_text(std::span(expected).subspan(6, 2)),
            "2 members skipped: 'repertoire.parquet' (it is a link), '.morvex_package' (its name is reserved for the "
            "import)");
}

TEST(PackageImport, AFolderTurnedIntoALinkIsNotWrittenThrough) {
  TempDir tmp;
  const fs::path package = tmp / "course.morvex";
  write_test_zip(package, {{"puzzles.parquet", kPuzzles}, {"extra/notes.txt", "first"}});
  ASSERT_TRUE(import_package(package));
  // Between two imports the member's folder became a link to elsewhere.
  fs::create_directories(tmp / "elsewhere");
  // The real folder is removed with its contents so that the link can take its name. The marker
  // stays, which is why the next import goes into the same folder.
  fs::remove_all(tmp / "course" / "extra");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "course" / "extra");
  auto again = import_package(package);
  ASSERT_TRUE(again) << again.error().display();
  // A clean name is not enough: the folder on disk is checked as well. The member is skipped with
  // a reason while the rest of the package still imports.
  EXPECT_EQ(again->skipped, (std::vector<SkippedMember>{{"extra/notes.txt", "its folder is a link"}}));
  EXPECT_EQ(tree(tmp / "elsewhere"), std::vector<std::string>{});
}

TEST(PackageImport, RefusalsAndTheirTexts) {
  TempDir tmp;
  write_file(tmp / "text.morvex", "this is not a zip archive at all");
  // An archive that is valid in every other way, but has no member that is a Parquet file.
  write_test_zip(tmp / "no_tables.morvex", {{"readme.txt", "hello"}});
  write_test_zip(tmp / "only_hostile.morvex", {{"../puzzles.parquet", "x"}});
  write_test_zip(tmp / "big.morvex", {{"puzzles.parquet", std::string(64 * 1024, 'a')}});
  fs::create_directories(tmp / "folder.morvex");
  // The second name differs from the first in its last letter only. Both are 15 characters long,
  // as the renaming needs, since a change of length would shift the offsets stored in the archive.
  write_test_zip(tmp / "twice.morvex", {{"puzzles.parquet", "one"}, {"puzzles.parqueX", "two"}});
  // From inside this namespace `testing` means the package fixture's namespace and not
  // GoogleTest's.
  testing::rename_member_bytes(tmp / "twice.morvex", "puzzles.parqueX", "puzzles.parquet");
  struct Case {
    const char* file;
    PackageImportError::Kind kind;
    std::string text;
  };
  // When a package is refused for having no tables, members that were skipped are named in the
  // text; "no_tables.morvex" has none and gets the short form. The file "missing.morvex" is never
  // created, and "folder.morvex" is a directory.
  const Case cases[] = {
      {"text.morvex", PackageImportError::Kind::InvalidArchive, "Not a valid ZIP archive: Not a zip archive"},
      {"no_tables.morvex", PackageImportError::Kind::NoParquet, "Archive contains no Parquet files"},
      {"only_hostile.morvex", PackageImportError::Kind::NoParquet,
       "Archive contains no Parquet files (1 member skipped: '../puzzles.parquet' (its name leaves the package "
       "folder))"},
      {"big.morvex", PackageImportError::Kind::TooLarge,
       "Package member 'puzzles.parquet' is larger than the import limit of 16 KiB"},
      {"twice.morvex", PackageImportError::Kind::InvalidArchive, "Not a valid ZIP archive: File already exists"},
      {"missing.morvex", PackageImportError::Kind::Io, "I/O error during extraction: No such file or directory"},
      {"folder.morvex", PackageImportError::Kind::Io, "I/O error during extraction: Is a directory"},
  };
  PackageImportOptions options;
  // One limit serves all cases, but only big.morvex reaches it: its member has 64 KiB against the
  // 16 KiB allowed.
  options.size_limit = 16 * 1024;
  for (const Case& c : cases) {
    auto imported = import_package(tmp / c.file, options);
    ASSERT_FALSE(imported) << c.file;
    EXPECT_EQ(imported.error().kind, c.kind) << c.file;
    EXPECT_EQ(imported.error().display(), c.text) << c.file;
  }
  // No folder was made for any of them.
  EXPECT_EQ(tree(tmp.path()), (std::vector<std::string>{"big.morvex", "folder.morvex", "no_tables.morvex",
                                                        "only_hostile.morvex", "text.morvex",
                                                        "twice.morvex"}));
}

TEST(PackageImport, RefusedReimportKeepsTheEarlierFiles) {
  // The default limit is checked through its text alone, since exceeding it for real would take a
  // member of more than 2 GiB.
  EXPECT_EQ(PackageImportError({PackageImportError::Kind::TooLarge, "puzzles.parquet", kDefaultImportSizeLimit}).display(),
            "Package member 'puzzles.parquet' is larger than the import limit of 2 GiB");
  TempDir tmp;
  // The small member comes first on purpose. An import that replaced files one by one would
  // already have overwritten "earlier" by the time it refused the second member, which has 3 MiB
  // against a limit of 2 MiB.
  write_test_zip(tmp / "grow.morvex", {{"repertoire.parquet", "r"}, {"puzzles.parquet", std::string(3 << 20, 'z')}});
  fs::create_directories(tmp / "grow");
  // The marker is written by hand to make the folder pass as an earlier import. Without it the
  // import would choose another folder and the test would prove nothing about reuse.
  write_file(tmp / "grow" / kImportMarkerName, import_marker_text(tmp / "grow.morvex"));
  write_file(tmp / "grow" / "repertoire.parquet", "earlier");
  PackageImportOptions options;
  options.size_limit = 2 << 20;
  auto imported = import_package(tmp / "grow.morvex", options);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().kind, PackageImportError::Kind::TooLarge);
  EXPECT_EQ(read_file(tmp / "grow" / "repertoire.parquet"), "earlier");
  // A refusal leaves an existing folder in place, with no partial file in it; only a folder made
  // by the failing import itself is removed.
  EXPECT_EQ(tree(tmp / "grow"), (std::vector<std::string>{".morvex_package", "repertoire.parquet"}));
}

// Rewrites the uncompressed size of the first member in its local header and
// in the central directory, as a hostile archive would to slip past a check.
void understate_first_member_size(const fs::path& zip, std::uint32_t size) {
  std::string bytes = read_file(zip);
  // ZIP stores numbers with the lowest byte first, so a size of 100 is written as 64 00 00 00 in
  // hexadecimal.
  auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xff);
  };
  // The first local header starts at byte 0 of the file, so its field offset is also the position
  // in the file.
  put32(22);  // local header: uncompressed size
  // The first match is taken as the first central entry. That holds as long as the same four bytes
  // do not occur in the compressed data before it.
  const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  // The size has its own place in each of the two headers, 22 bytes into the local one and 24 into
  // the central one. Both are changed so that they agree with each other.
  put32(central + 24);
  write_file(zip, bytes);
}

TEST(PackageImport, MemberThatUnderstatesItsSizeIsStillCapped) {
  TempDir tmp;
  // Eight MiB of one letter deflate to very little, and the member then claims 100 bytes. Neither
  // figure comes near the 1 MiB limit, so only counting the bytes as they are unpacked can trip
  // it.
  write_test_zip(tmp / "bomb.morvex", {{"puzzles.parquet", std::string(8 << 20, 'z')}});
  understate_first_member_size(tmp / "bomb.morvex", 100);
  PackageImportOptions options;
  options.size_limit = 1 << 20;
  auto imported = import_package(tmp / "bomb.morvex", options);
  ASSERT_FALSE(imported) << "an understated member must not be written whole";
  // The reader trusts the size field; our count of the bytes stops it.
  EXPECT_EQ(imported.error().display(), "Package member 'puzzles.parquet' is larger than the import limit of 1 MiB");
  EXPECT_EQ(tree(tmp.path()), std::vector<std::string>{"bomb.morvex"});
}

TEST(PackageImport, CancelStopsAndRemovesTheNewFolder) {
  TempDir tmp;
  write_test_zip(tmp / "c.morvex", {{"puzzles.parquet", std::string(4 << 20, 'c')}});
  // The options hold only a pointer to this flag, so it has to outlive the import.
  std::atomic<bool> cancel{false};
  PackageImportOptions options;
  options.cancel = &cancel;
  // The flag is raised by the first progress report, so the import is stopped once it is under way
  // and not refused before it begins.
  options.on_progress = [&](const PackageImportProgress&) { cancel = true; };
  auto imported = import_package(tmp / "c.morvex", options);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().display(), "Import cancelled");
  // The folder was new, so it disappears together with whatever had been unpacked into it.
  EXPECT_EQ(tree(tmp.path()), std::vector<std::string>{"c.morvex"});
}

TEST(PackageImportJob, RunsOffTheCallingThreadAndDeliversOnce) {
  TempDir tmp;
  // A Parquet member that is not one of the package's tables: the job only
  // unpacks it (the tables' games are the subject of package_games_test).
  write_test_zip(tmp / "job.morvex", {{"tables/big.parquet", std::string(3 << 20, 'j')}});
  std::optional<PackageImportJob> job = start_package_import(tmp / "job.morvex");
  std::optional<PackageImportOutcome> result;
  std::optional<PackageImportProgress> last;
  // The loop waits 5 ms between polls and gives up after 2000 of them, about ten seconds, so a job
  // that never finishes fails the test instead of hanging it.
  for (int i = 0; i < 2000 && !result; ++i) {
    auto poll = poll_package_import(job);
    // A poll may bring no progress, so the last report is kept and not overwritten with nothing.
    if (poll.progress) last = poll.progress;
    result = std::move(poll.result);
    if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(result);
  // There are two layers: the outer optional says that the job has delivered, the outcome inside
  // it whether the import succeeded. Both must hold before `folder` is read.
  ASSERT_TRUE(*result) << (*result).error().display();
  EXPECT_EQ((*result)->folder, tmp / "job");
  // The only Parquet member lies in a subfolder under another name, so there is no table at the
  // root to make a database from.
  EXPECT_TRUE((*result)->databases.empty());
  // Polling takes the job by reference and empties it once the result is delivered, so the outcome
  // cannot be fetched twice.
  EXPECT_FALSE(job);
  ASSERT_TRUE(last);
  // The last report must cover the whole member, 3 MiB or 3145728 bytes, even though the work ran
  // on another thread.
  EXPECT_EQ(last->done, 3u << 20);
}

}  // namespace
}  // namespace morvex::database::package
