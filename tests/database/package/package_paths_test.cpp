// The output path rule of an export and the folder an import unpacks into.

#include "database/package/package_paths.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::database::package {
namespace {

namespace fs = std::filesystem;
using morvex::testing::TempDir;

// An extension counts as right when the text after the last dot of the last component is morvex in
// any letter case. Otherwise the suffix is appended to the whole path and nothing is replaced, so
// "lines.pgn" keeps its pgn and becomes "lines.pgn.morvex".
TEST(PackageOutputPath, ExtensionRule) {
  struct Case {
    const char* entered;
    const char* written;
  };
  const Case cases[] = {
      {"/tmp/out/lines", "/tmp/out/lines.morvex"},            // no extension
      {"/tmp/out/lines.morvex", "/tmp/out/lines.morvex"},     // already right
      {"/tmp/out/lines.MORVEX", "/tmp/out/lines.MORVEX"},     // any case
      {"/tmp/out/lines.MorVex", "/tmp/out/lines.MorVex"},
      {"/tmp/out/lines.pgn", "/tmp/out/lines.pgn.morvex"},    // other extension stays
      {"/tmp/out/lines.", "/tmp/out/lines..morvex"},          // trailing dot
      {"/tmp/out/.morvex", "/tmp/out/.morvex.morvex"},        // a leading dot is no extension
      {"/tmp/my.dir/lines", "/tmp/my.dir/lines.morvex"},      // dots of folders do not count
      {"lines.morvex.bak", "lines.morvex.bak.morvex"},
      {"relative", "relative.morvex"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(package_output_path(c.entered), fs::path(c.written)) << c.entered;
  }
}

// The result comes without its dot, and it is empty in three different cases: no dot in the last
// component, a dot at its very start, or a dot at its very end.
TEST(PackageOutputPath, ExtensionOfLastComponent) {
  EXPECT_EQ(package_extension("a/b.c/d"), "");
  EXPECT_EQ(package_extension("a/.hidden"), "");
  EXPECT_EQ(package_extension("a/x.tar.gz"), "gz");
  EXPECT_EQ(package_extension("a/x."), "");
}

TEST(ImportFolder, StemBesideThePackage) {
  TempDir tmp;
  auto folder = choose_import_folder(tmp / "training.morvex");
  ASSERT_TRUE(folder) << folder.error().display();
  EXPECT_EQ(folder->path, tmp / "training");
  EXPECT_FALSE(folder->exists);

  // A bare file name has no parent, so the folder is given under ".". The prefix matters to the
  // comparison, because fs::path compares component by component and "./training" is not equal to
  // "training".
  auto bare = choose_import_folder("training.morvex");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->path, fs::path(".") / "training");
}

// After the trailing slash the file name is empty, so there is no stem to name a folder with. The
// call returns an error and does not fall back to a default name.
TEST(ImportFolder, PathWithoutStemIsRefused) {
  auto folder = choose_import_folder("/tmp/somewhere/");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().display(), "Not a valid ZIP archive: File has no stem");
}

TEST(ImportFolder, ForeignFolderOrFileIsNeverTheTarget) {
  TempDir tmp;
  const fs::path package = tmp / "training.morvex";
  fs::create_directories(tmp / "training");                 // someone else's folder
  morvex::testing::write_file(tmp / "training (2)", "x");   // a file of the next name
  fs::create_directories(tmp / "training (3)");
  // A marker alone does not make a folder reusable: its text must be the one for this package. The
  // candidates are tried as "training" (no marker), "(2)" (a file), "(3)" (marker of
  // other.morvex), and then "(4)", which is free.
  morvex::testing::write_file(tmp / "training (3)" / kImportMarkerName, import_marker_text(tmp / "other.morvex"));

  auto folder = choose_import_folder(package);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->path, tmp / "training (4)");
  EXPECT_FALSE(folder->exists);
}

TEST(ImportFolder, FolderOfAnEarlierImportIsReused) {
  TempDir tmp;
  const fs::path package = tmp / "training.morvex";
  fs::create_directories(tmp / "training");
  // The plain "training" folder exists without a marker, so the search has to go on past it and
  // find the marked one. Taking the first existing folder, or the first free name, would both fail
  // here.
  fs::create_directories(tmp / "training (2)");
  morvex::testing::write_file(tmp / "training (2)" / kImportMarkerName, import_marker_text(package));

  auto folder = choose_import_folder(package);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->path, tmp / "training (2)");
  // This flag is how the caller tells a reused folder from a fresh name.
  EXPECT_TRUE(folder->exists);
}

}  // namespace
}  // namespace morvex::database::package
