// Settings files on disk: atomic replacement, a corrupt file kept as .bak and
// never overwritten, failures reported, and the settings folder rule.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "settings/column_widths.h"
#include "settings/engine_config.h"
#include "settings/settings_file.h"
#include "temp_folder.h"
#include "util/atomic_file.h"

namespace morvex::settings {
namespace {

using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// Counts direct entries only: a subfolder is one entry however much it holds. The tests use it to
// notice a temporary file left beside the target.
std::size_t entries_in(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

EngineConfig one_profile_config() {
  EngineConfig c;
  c.profiles.push_back(EngineProfile{"SF", "/usr/games/stockfish", {{"Hash", "64"}}, 2});
  c.default_profile = "SF";
  return c;
}

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNoTemporary) {
  TempFolder tmp;
  const auto file = tmp.path() / "a.json";
  // The old text is the longer one on purpose: writing over it in place without truncating would
  // leave its tail behind "new", and the exact comparison below would fail.
  write_text(file, "old content that is longer than the new one");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(util::write_file_atomically(file, "new").has_value());
  EXPECT_EQ(read_text(file), "new");
  EXPECT_EQ(entries_in(tmp.path()), 1u);
  // st_mode also carries the file type bits, so the mask 0777 leaves just the permissions to
  // compare with 0640.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the user's permissions are kept

  // With no earlier file there are no permissions to carry over, and empty content must still
  // count as a successful write.
  ASSERT_TRUE(util::write_file_atomically(tmp.path() / "fresh.json", "").has_value());
  EXPECT_EQ(read_text(tmp.path() / "fresh.json"), "");
}

TEST(AtomicFile, AFailedReplaceKeepsTheOldFile) {
  TempFolder tmp;
  const auto target = tmp.path() / "is_a_folder";
  std::filesystem::create_directory(target);
  write_text(target / "inside", "kept");
  // A regular file cannot be renamed onto a folder, so this fails at the last step, when the new
  // content has already been written under its temporary name. That is the moment at which a
  // leftover could remain.
  auto r = util::write_file_atomically(target, "new");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().action, "rename");
  EXPECT_EQ(read_text(target / "inside"), "kept");
  EXPECT_EQ(entries_in(tmp.path()), 1u);  // the temporary file is gone

  // The atomic write does not create parent folders; save_engine_config does that for its callers,
  // as the next test shows.
  auto missing = util::write_file_atomically(tmp.path() / "no" / "such" / "folder.json", "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().not_found());
  EXPECT_TRUE(util::read_whole_file(tmp.path() / "nothing").error().not_found());
}

TEST(EngineConfigFile, SaveThenLoad) {
  TempFolder tmp;
  const auto file = tmp.path() / "deeper" / "morvex-chess-tool" / "engine_config.json";
  std::ostringstream diag;
  ASSERT_TRUE(save_engine_config(one_profile_config(), file, diag).has_value());  // creates the folders
  EXPECT_EQ(diag.str(), "");
  // The saved JSON ends at its closing brace, with no newline after it.
  EXPECT_EQ(read_text(file).back(), '}');
  EXPECT_EQ(load_engine_config(file, diag), one_profile_config());
  EXPECT_EQ(diag.str(), "");
  EXPECT_EQ(entries_in(file.parent_path()), 1u);
}

// A missing file is the normal first start, not a fault: no diagnostic and no backup, unlike the
// corrupt files in the next test.
TEST(EngineConfigFile, MissingFileGivesDefaultsSilently) {
  TempFolder tmp;
  std::ostringstream diag;
  EXPECT_EQ(load_engine_config(tmp.path() / "engine_config.json", diag), EngineConfig::defaults());
  EXPECT_EQ(diag.str(), "");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "engine_config.json.bak"));
}

TEST(EngineConfigFile, CorruptFileIsKeptAsBakAndNotOverwritten) {
  struct Case {
    const char* name;
    std::string content;
    const char* fault;  // expected inside the diagnostic line
  };
  // Each entry fails differently: bad syntax, early end, valid JSON lacking a required key, a lone
  // byte \xE9 that is no complete UTF-8 sequence, and a file of zero bytes, which counts as
  // corrupt rather than missing. In the typo case the comma is absent after "slot_a_multi_pv": 1,
  // and column 109 is the opening quote of "slot_b_multi_pv", where the parser wanted a comma or a
  // brace.
  const Case cases[] = {
      {"typo", R"({"profiles": [{"name": "SF", "engine_path": "/sf", "uci_options": {}, "multi_pv": 1}], "slot_a_multi_pv": 1 "slot_b_multi_pv": 1})",
       "expected `,` or `}` at line 1 column 109"},
      {"cut short", "{\n  \"profiles\": [\n    {\n      \"name\": \"SF\",", "EOF while parsing an object at line 4 column 20"},
      {"missing key", R"({"profiles": [], "slot_b_multi_pv": 1})", "missing field `slot_a_multi_pv`"},
      {"not utf-8", "{\"profiles\": [], \"slot_a_multi_pv\": 1, \"slot_b_multi_pv\": 1, \"piece_set\": \"\xE9\"}",
       "not UTF-8"},
      {"empty", "", "EOF while parsing a value"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so a .bak from an earlier case cannot satisfy the checks of a
    // later one.
    TempFolder tmp;
    const auto file = tmp.path() / "engine_config.json";
    write_text(file, c.content);
    std::ostringstream diag;
    const EngineConfig loaded = load_engine_config(file, diag);
    EXPECT_EQ(loaded, EngineConfig::defaults()) << c.name;

    const std::string line = diag.str();
    const std::string lead = "[engine profiles] corrupt config at " + file.string() + ": ";
    // rfind with position 0 can match just at the start, which makes this a "starts with" test.
    EXPECT_EQ(line.rfind(lead, 0), 0u) << c.name << ": " << line;
    EXPECT_NE(line.find(c.fault), std::string::npos) << c.name << ": " << line;
    EXPECT_NE(line.find("(kept as " + file.string() + ".bak)"), std::string::npos) << line;
    // The first newline must also be the last character, so the parser's message may not bring
    // line breaks of its own.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;

    // The start-up save that follows writes the defaults; the user's text survives beside them.
    ASSERT_TRUE(save_engine_config(loaded, file, diag).has_value());
    // The suffix is appended to the full name, giving engine_config.json.bak; the extension is not
    // replaced.
    EXPECT_EQ(read_text(file.string() + ".bak"), c.content) << c.name;
    EXPECT_EQ(load_engine_config(file, diag), EngineConfig::defaults());
    // diag has collected output since the first load, so equality with the earlier copy shows that
    // neither the save nor the second load added anything.
    EXPECT_EQ(diag.str(), line) << "no second diagnostic";
  }
}

TEST(EngineConfigFile, WriteFailureIsReportedAndLeavesTheFileAlone) {
  TempFolder tmp;
  const auto blocker = tmp.path() / "not-a-folder";
  write_text(blocker, "x");
  std::ostringstream diag;
  // A regular file stands where the parent folder should be. This fails for root too, whereas a
  // folder with its write permission removed would not stop root.
  auto r = save_engine_config(one_profile_config(), blocker / "engine_config.json", diag);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(diag.str().rfind("[engine profiles] failed to write " + (blocker / "engine_config.json").string() + ": ", 0),
            0u)
      << diag.str();
  EXPECT_EQ(read_text(blocker), "x");

  std::ostringstream diag2;
  EngineConfig bad = one_profile_config();
  // JSON has no way to write NaN, so this config fails while being serialized, before the file on
  // disk is touched.
  bad.database_panel_height = std::numeric_limits<float>::quiet_NaN();
  const auto file = tmp.path() / "engine_config.json";
  // A good save comes first so that there is content to compare afterwards. It must also leave
  // diag2 empty, since the message below is expected at position 0.
  ASSERT_TRUE(save_engine_config(one_profile_config(), file, diag2).has_value());
  const std::string before = read_text(file);
  EXPECT_FALSE(save_engine_config(bad, file, diag2).has_value());
  EXPECT_EQ(diag2.str().rfind("[engine profiles] failed to serialize config: ", 0), 0u) << diag2.str();
  EXPECT_EQ(read_text(file), before);
}

// Points XDG_CONFIG_HOME at a folder for one test and puts it back afterwards.
class ScopedConfigHome {
 public:
  explicit ScopedConfigHome(const std::filesystem::path& dir) {
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ScopedConfigHome(const ScopedConfigHome&) = delete;  // restores the environment once
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;
  ~ScopedConfigHome() {
    if (old_) {
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

 private:
  // Empty when the variable was not set at all, which the destructor restores with unsetenv; a
  // variable set to "" is kept as an empty string and set again.
  std::optional<std::string> old_;
};

TEST(EngineConfigFile, DefaultPathIsInTheSettingsFolder) {
  TempFolder tmp;
  // Declared after tmp, so it is destroyed first and the variable stops naming the folder before
  // the folder is removed.
  ScopedConfigHome home(tmp.path());
  EXPECT_EQ(engine_config_path(), tmp.path() / "morvex-chess-tool" / "engine_config.json");
  save_engine_config(one_profile_config());
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "morvex-chess-tool" / "engine_config.json"));
  EXPECT_EQ(load_engine_config(), one_profile_config());
}

TEST(EngineConfigFile, NoSettingsFolderLoadsDefaultsAndSavesNothing) {
  // Both variables have to go, since the XDG rule falls back to .config under HOME. The checks
  // below are EXPECT and not ASSERT: a failed ASSERT would return early and leave later tests
  // without either variable.
  std::optional<std::string> xdg, home;
  if (const char* v = std::getenv("XDG_CONFIG_HOME")) xdg = v;
  if (const char* v = std::getenv("HOME")) home = v;
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_FALSE(engine_config_path().has_value());
  EXPECT_EQ(load_engine_config(), EngineConfig::defaults());
  save_engine_config(one_profile_config());  // nowhere to go: nothing happens
  if (xdg) ::setenv("XDG_CONFIG_HOME", xdg->c_str(), 1);
  if (home) ::setenv("HOME", home->c_str(), 1);
}

TEST(SettingsFile, OtherRecordsLoadTheSameWay) {
  TempFolder tmp;
  const auto file = tmp.path() / "column_widths.json";
  std::ostringstream diag;
  // An absent file and a corrupt one both give an empty result; the diagnostic stream tells them
  // apart.
  EXPECT_FALSE(load_settings_record<ColumnWidthState>(file, "[column widths]", diag).has_value());
  const ColumnWidthState widths{{1, 2, 3, 4}, {5, 6, 7, 8, 9}};
  ASSERT_TRUE(write_settings_file(file, widths.serialize(), "[column widths]", diag).has_value());
  EXPECT_EQ(load_settings_record<ColumnWidthState>(file, "[column widths]", diag), widths);
  EXPECT_EQ(diag.str(), "");

  // Valid JSON of the wrong shape: "openings" has three widths where the record holds four, and
  // that alone makes the file corrupt.
  write_text(file, R"({"openings": [1, 2, 3], "standard": [1, 2, 3, 4, 5]})");
  EXPECT_FALSE(load_settings_record<ColumnWidthState>(file, "[column widths]", diag).has_value());
  EXPECT_NE(diag.str().find("[column widths] corrupt config at"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(backup_path(file)));
  // The corrupt file was moved to the backup path, not copied, so its old name is free for the
  // next save.
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace morvex::settings
