/*
 * Follows engines shipped with the program from folder to settings. find_bundled_engines looks for
 * one executable in each subfolder of an engine folder, and merge_bundled_profiles turns the
 * engines found into profiles or refreshes the paths of existing ones. Most search cases run on an
 * in-memory file system whose listing order is the order of adding; one runs on real files. The
 * merge tests depend on whether the profile list starts empty, which marks a first start.
 */
#include "engine/detector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace morvex::engine {
namespace {

namespace fs = std::filesystem;
using settings::EngineProfile;

// A file system of folders and files given by path; files are executable
// unless listed in `plain`.
class FakeFileSystem final : public FileSystemProbe {
 public:
  // Creates the parent folders first, so one call is enough to set up a path. Files are kept apart
  // from folders, and the order of the calls becomes the listing order.
  void add_file(const std::string& path, bool executable = true) {
    fs::path p(path);
    add_dir(p.parent_path().string());
    files_[p.parent_path().string()].push_back(p);
    if (!executable) plain_.insert(path);
  }
  // Adds the folder and, by calling itself, its parents up to the root, and enters each in its
  // parent's list. For "/opt/x" that makes "/opt" and "/" as well.
  void add_dir(const std::string& path) {
    fs::path p(path);
    // A folder already known is not entered in its parent's list a second time, so adding two
    // files to one folder lists it once.
    if (dirs_.count(path)) return;
    // Creates an empty entry. Without it a folder with no subfolders would not exist for is_dir.
    dirs_[path];
    // Ends the recursion at the root, which has no relative part and is its own parent.
    if (p.has_relative_path() && p.parent_path() != p) {
      add_dir(p.parent_path().string());
      auto& siblings = dirs_[p.parent_path().string()];
      siblings.push_back(p);
    }
  }
  bool is_dir(const fs::path& path) const override { return dirs_.count(path.string()) > 0; }
  // An unknown folder gives an empty list, not an error, as the real file system class does for
  // files.
  std::vector<fs::path> list_dirs(const fs::path& folder) const override {
    auto it = dirs_.find(folder.string());
    return it == dirs_.end() ? std::vector<fs::path>{} : it->second;
  }
  std::vector<fs::path> list_files(const fs::path& folder) const override {
    auto it = files_.find(folder.string());
    return it == files_.end() ? std::vector<fs::path>{} : it->second;
  }
  // True only for a path added as a file and not listed in plain_. Folders and unknown paths give
  // false.
  bool is_executable_file(const fs::path& path) const override {
    auto it = files_.find(path.parent_path().string());
    if (it == files_.end()) return false;
    for (const auto& f : it->second) {
      if (f == path) return plain_.count(path.string()) == 0;
    }
    return false;
  }

 private:
  std::map<std::string, std::vector<fs::path>> dirs_;   // folder -> subfolders in "listing" order
  std::map<std::string, std::vector<fs::path>> files_;  // folder -> files in "listing" order
  std::set<std::string> plain_;
};

// From here the search looks in /opt/morvex/bin/engines and then, two folders up, in
// /opt/.engines.
const fs::path kProgram = "/opt/morvex/bin";

struct DetectCase {
  const char* what;
  std::function<void(FakeFileSystem&)> setup;
  std::vector<DetectedEngine> expected;
};

TEST(FindBundledEngines, Table) {
  const DetectCase cases[] = {
      {"no engine folders", [](FakeFileSystem&) {}, {}},
      {"engines beside the program win over .engines",
       [](FakeFileSystem& f) {
         // The two .engines entries would be found on their own. They are missing from the result
         // because the first folder qualifies and the two are not merged.
         f.add_file("/opt/morvex/bin/engines/stockfish-17/stockfish");
         f.add_file("/opt/.engines/berserk/berserk");
         f.add_file("/opt/.engines/lc0/lc0");
       },
       {{"stockfish-17", "/opt/morvex/bin/engines/stockfish-17/stockfish"}}},
      {"engines without subfolders falls back to .engines two folders up",
       [](FakeFileSystem& f) {
         f.add_dir("/opt/morvex/bin/engines");
         // A loose file does not make the folder qualify; only a subfolder does.
         f.add_file("/opt/morvex/bin/engines/loose-engine");
         f.add_file("/opt/.engines/berserk/berserk");
       },
       {{"berserk", "/opt/.engines/berserk/berserk"}}},
      {"an engine subfolder that is empty still makes the folder qualify",
       [](FakeFileSystem& f) {
         // One subfolder is enough to settle on this folder, even with nothing in it, so berserk
         // is not looked for and the result is empty.
         f.add_dir("/opt/morvex/bin/engines/empty");
         f.add_file("/opt/.engines/berserk/berserk");
       },
       {}},
      {"documents are skipped, the executable is chosen",
       [](FakeFileSystem& f) {
         f.add_file("/opt/morvex/bin/engines/sf/README.md");
         // The upper-case ending shows that document endings are matched without regard to case.
         // Of the two files left, the one listed first wins.
         f.add_file("/opt/morvex/bin/engines/sf/notes.JSON");
         f.add_file("/opt/morvex/bin/engines/sf/stockfish");
         f.add_file("/opt/morvex/bin/engines/sf/other");
       },
       {{"sf", "/opt/morvex/bin/engines/sf/stockfish"}}},
      {"only documents: nothing is picked",
       [](FakeFileSystem& f) {
         f.add_file("/opt/morvex/bin/engines/docs/README.md");
         f.add_file("/opt/morvex/bin/engines/docs/LICENSE.txt");
         f.add_file("/opt/morvex/bin/engines/ok/engine");
       },
       {{"ok", "/opt/morvex/bin/engines/ok/engine"}}},
      {"README, LICENSE and COPYING without extension are never engines, even executable",
       [](FakeFileSystem& f) {
         // The fake marks these three as executable, so it is their names that rule them out.
         f.add_file("/opt/morvex/bin/engines/e/README");
         f.add_file("/opt/morvex/bin/engines/e/LICENSE");
         f.add_file("/opt/morvex/bin/engines/e/COPYING");
         f.add_file("/opt/morvex/bin/engines/e/engine.EXE");
       },
       {{"e", "/opt/morvex/bin/engines/e/engine.EXE"}}},
      {"a file without the executable bit is not an engine",
       [](FakeFileSystem& f) {
         // Listed first but passed over for want of the executable bit. The subfolder x has no
         // other file and so gives no entry at all.
         f.add_file("/opt/morvex/bin/engines/e/weights.nnue", false);
         f.add_file("/opt/morvex/bin/engines/e/engine");
         f.add_file("/opt/morvex/bin/engines/x/data.bin", false);
       },
       {{"e", "/opt/morvex/bin/engines/e/engine"}}},
      {"files directly in the engine folder and deeper levels are ignored",
       [](FakeFileSystem& f) {
         f.add_file("/opt/morvex/bin/engines/top-level-engine");
         // The executable lies one level too deep, so the subfolder deep has no file of its own to
         // offer.
         f.add_file("/opt/morvex/bin/engines/deep/inner/engine");
         f.add_file("/opt/morvex/bin/engines/flat/engine");
       },
       {{"flat", "/opt/morvex/bin/engines/flat/engine"}}},
      {"listing order is kept",
       [](FakeFileSystem& f) {
         // Added against the alphabet, so a search that sorted its results would fail here.
         f.add_file("/opt/morvex/bin/engines/zeta/z");
         f.add_file("/opt/morvex/bin/engines/alpha/a");
       },
       {{"zeta", "/opt/morvex/bin/engines/zeta/z"}, {"alpha", "/opt/morvex/bin/engines/alpha/a"}}},
  };
  for (const auto& c : cases) {
    // A new file system for each case, so no folders carry over.
    FakeFileSystem fake;
    c.setup(fake);
    EXPECT_EQ(find_bundled_engines(fake, kProgram), c.expected) << c.what;
  }
}

TEST(FindBundledEngines, ProgramFolderWithoutGrandparentOrUnknown) {
  FakeFileSystem fake;
  fake.add_file("/.engines/e/engine");
  fake.add_file("/bin/engines/e/engine");
  // With the program's folder unknown there is nowhere to start, and the result is empty even
  // though engines exist.
  EXPECT_TRUE(find_bundled_engines(fake, std::nullopt).empty());
  EXPECT_EQ(find_bundled_engines(fake, fs::path("/bin")),
            (std::vector<DetectedEngine>{{"e", "/bin/engines/e/engine"}}));
  FakeFileSystem only_dot;
  only_dot.add_file("/.engines/e/engine");
  // std::filesystem gives "/" as the parent of "/", so taking parent_path twice from "/bin"
  // without a check would reach /.engines.
  EXPECT_TRUE(find_bundled_engines(only_dot, fs::path("/bin")).empty());  // "/" has no parent
  // Two folders up from /a/b is the root itself, so here /.engines does count.
  EXPECT_EQ(find_bundled_engines(only_dot, fs::path("/a/b")),
            (std::vector<DetectedEngine>{{"e", "/.engines/e/engine"}}));
}

// Uses real files. Each subfolder holds at most one acceptable file, so the result does not depend
// on the order in which the system lists them.
TEST(OsFileSystem, PicksOnlyExecutableRegularFiles) {
  testing::FakeEngines temp;  // a scratch folder removed afterwards
  const fs::path program = temp.folder() / "bin";
  const fs::path engine_dir = program / "engines" / "stockfish-17";
  fs::create_directories(engine_dir);
  fs::create_directories(program / "engines" / "docs-only");
  auto write = [](const fs::path& p, bool executable) {
    // The temporary stream closes at the end of this statement, before the permissions change.
    std::ofstream(p) << "x";
    auto perms = executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(p, perms);
  };
  write(engine_dir / "AAA-data.bin", false);
  // Has the executable bit and must be turned down by its name.
  write(engine_dir / "COPYING", true);
  write(engine_dir / "stockfish", true);
  write(program / "engines" / "docs-only" / "README.md", false);
  write(program / "engines" / "docs-only" / "LICENSE", false);
  // Folders usually carry the execute bit too, so the check has to ask for a regular file as well.
  fs::create_directories(engine_dir / "a-subfolder");
  OsFileSystem os;
  EXPECT_TRUE(os.is_dir(program / "engines"));
  EXPECT_FALSE(os.is_dir(engine_dir / "stockfish"));
  // A missing path gives false, and below an empty list, with no exception.
  EXPECT_FALSE(os.is_dir(temp.folder() / "missing"));
  EXPECT_TRUE(os.list_files(temp.folder() / "missing").empty());
  EXPECT_TRUE(os.is_executable_file(engine_dir / "stockfish"));
  EXPECT_FALSE(os.is_executable_file(engine_dir / "AAA-data.bin"));
  EXPECT_FALSE(os.is_executable_file(engine_dir / "a-subfolder"));
  EXPECT_EQ(find_bundled_engines(os, program),
            (std::vector<DetectedEngine>{{"stockfish-17", engine_dir / "stockfish"}}));
}

// Hyphens become spaces and only the very first character is put in upper case: "a-b-c" gives "A b
// c", and "-x" gives " x" because the space now comes first. Letters outside ASCII are converted
// too, and one letter may grow into two, as in the case that gives "SS".
TEST(BundledDisplayName, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"stockfish-17", "Stockfish 17"}, {"lc0", "Lc0"},           {"", ""},
      {"Berserk", "Berserk"},           {"a-b-c", "A b c"},       {"-x", " x"},
      {"\xC3\xA9tude", "\xC3\x89tude"}, {"\xC3\x9F", "SS"},       {"\xCE\xB1lpha", "\xCE\x91lpha"},
      {"\xD1\x88-1", "\xD0\xA8 1"},     {"1st", "1st"},
  };
  for (const auto& [name, display] : cases) EXPECT_EQ(bundled_display_name(name), display) << name;
}

std::vector<DetectedEngine> detected(std::initializer_list<std::pair<const char*, const char*>> items) {
  std::vector<DetectedEngine> out;
  for (auto [name, path] : items) out.push_back({name, path});
  return out;
}

// An empty profile list means a first start: each engine gets a profile named after its display
// name with " (bundled)" added. The default "Gone" names no profile and is replaced by the
// Stockfish one.
TEST(MergeBundledProfiles, FirstStartCreatesProfilesAndPicksStockfishAsDefault) {
  std::vector<EngineProfile> profiles;
  std::optional<std::string> default_profile = "Gone";
  merge_bundled_profiles(profiles, default_profile,
                         detected({{"stockfish-17", "/e/stockfish-17/sf"}, {"berserk", "/e/berserk/b"}}));
  EXPECT_EQ(profiles, (std::vector<EngineProfile>{{"Stockfish 17 (bundled)", "/e/stockfish-17/sf", {}, 1},
                                                  {"Berserk (bundled)", "/e/berserk/b", {}, 1}}));
  EXPECT_EQ(default_profile, "Stockfish 17 (bundled)");
}

// The default changes only if an engine has "stockfish" in its name, in any case and at any place.
// With several, each match overwrites the one before, so "my-stockfish" wins over "StockFish-dev".
TEST(MergeBundledProfiles, DefaultRuleOnFirstStart) {
  struct Case {
    std::vector<DetectedEngine> engines;
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {detected({{"berserk", "/b"}}), "Old", "Old"},  // no stockfish: left as it was
      {detected({{"berserk", "/b"}}), std::nullopt, std::nullopt},
      {detected({{"StockFish-dev", "/s1"}, {"x", "/x"}, {"my-stockfish", "/s2"}}), std::nullopt,
       "My stockfish (bundled)"},  // the last stockfish wins
      {{}, "Old", "Old"},
  };
  for (const auto& c : cases) {
    std::vector<EngineProfile> profiles;
    // A copy, because the merge changes the default in place.
    auto default_profile = c.before;
    merge_bundled_profiles(profiles, default_profile, c.engines);
    EXPECT_EQ(default_profile, c.after);
  }
}

// With profiles already present, the merge neither adds nor removes any and leaves the default
// alone. Only the path of a bundled profile whose engine was found again is replaced.
TEST(MergeBundledProfiles, LaterStartsOnlyRefreshBundledPaths) {
  std::vector<EngineProfile> profiles = {
      {"Stockfish 17 (bundled)", "/old/stockfish", {{"Hash", "64"}}, 4},
      {"Berserk (bundled)", "/e/berserk/b", {}, 1},
      {"Stockfish 17", "/home/me/sf", {}, 2},  // a user profile: never touched
  };
  // Copied before the merge for comparison afterwards. Its name lacks the " (bundled)" ending,
  // which is what keeps it out of the refresh.
  const auto user_profile = profiles[2];
  std::optional<std::string> default_profile = "Berserk (bundled)";
  merge_bundled_profiles(profiles, default_profile,
                         detected({{"stockfish-17", "/e/stockfish-17/sf-new"}, {"new-engine", "/e/new/n"}}));
  ASSERT_EQ(profiles.size(), 3u);  // the new subfolder adds nothing
  // Only the path is new; the option and the 4 stay as the user's settings had them.
  EXPECT_EQ(profiles[0], (EngineProfile{"Stockfish 17 (bundled)", "/e/stockfish-17/sf-new", {{"Hash", "64"}}, 4}));
  EXPECT_EQ(profiles[1].engine_path, "/e/berserk/b");  // not detected this time: unchanged
  EXPECT_EQ(profiles[2], user_profile);
  EXPECT_EQ(default_profile, "Berserk (bundled)");
}

// A profile is matched by the start of its name, and the first fitting engine in the list is
// taken. "Stockfish" begins "Stockfish 17 (bundled)" and is listed first, so its path is used
// although stockfish-17 follows. The order of the detected engines therefore matters.
TEST(MergeBundledProfiles, ProfileRefreshedFromTheFirstPrefixMatch) {
  std::vector<EngineProfile> profiles = {{"Stockfish 17 (bundled)", "/old", {}, 1}};
  std::optional<std::string> default_profile;
  merge_bundled_profiles(profiles, default_profile,
                         detected({{"stockfish", "/e/stockfish/sf"}, {"stockfish-17", "/e/stockfish-17/sf"}}));
  EXPECT_EQ(profiles[0].engine_path, "/e/stockfish/sf");
  // Stays empty although Stockfish was found, since a default is picked only when the list starts
  // out empty.
  EXPECT_FALSE(default_profile.has_value());
}

}  // namespace
}  // namespace morvex::engine

namespace morvex::engine {
namespace {

// Covers the form without a folder argument, which asks the platform for the running program's
// folder. The engine exists only in the fake, placed under that real path, so nothing is written
// to disk.
TEST(FindBundledEngines, StartsFromTheRunningProgramsFolder) {
  auto program = platform::executable_folder();
  // The folder is dereferenced below, so the test has to stop here without one.
  ASSERT_TRUE(program.has_value());
  FakeFileSystem fake;
  fake.add_file((*program / "engines" / "sf" / "stockfish").string());
  EXPECT_EQ(find_bundled_engines(fake),
            (std::vector<DetectedEngine>{{"sf", *program / "engines" / "sf" / "stockfish"}}));
}

// Covers the form that takes the settings record: it must update both the profiles and the default
// inside the record.
TEST(MergeBundledProfiles, WorksOnTheSettingsRecord) {
  settings::EngineConfig config;
  merge_bundled_profiles(config, detected({{"stockfish", "/e/stockfish/sf"}}));
  ASSERT_EQ(config.profiles.size(), 1u);
  EXPECT_EQ(config.profiles[0].name, "Stockfish (bundled)");
  EXPECT_EQ(config.default_profile, "Stockfish (bundled)");
}

}  // namespace
}  // namespace morvex::engine
