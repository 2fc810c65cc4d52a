// Display names, clipped and elided texts, and the path comparison that
// decides whether a folder is open already.

#include "app/database/display_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::app {
namespace {

TEST(DatabaseDisplayName, Table) {
  struct Case {
    const char* path;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"/data/games", "games"},
      {"/data/games/", "games"},
      {"/data/games//", "games"},
      {"games", "games"},
      {"/", "database"},
      {"", "database"},
      {"/data/..", "database"},
      {"/data/12345678901234567890", "12345678901234567890"},           // exactly 20 bytes: whole
      {"/data/abcdefghijklmnopqrstuvwxyzABCDE", "abcdefghijklmnopqrs\xE2\x80\xA6"},  // 31 bytes: 19 + "…"
      // "é" takes bytes 19 and 20: the cut goes back to its start.
      {"/data/abcdefghijklmnopqr\xC3\xA9xyz", "abcdefghijklmnopqr\xE2\x80\xA6"},
      // A four-byte character over the cut.
      {"/data/abcdefghijklmnop\xF0\x9F\x98\x80xyz", "abcdefghijklmnop\xE2\x80\xA6"},
      {"/data/bad\xFFname", "database"},
  };
  for (const Case& c : cases) EXPECT_EQ(database_display_name(c.path), c.name) << c.path;
}

TEST(ClipLongText, KeepsTwoHundredCharacters) {
  EXPECT_EQ(clip_long_text(""), "");
  EXPECT_EQ(clip_long_text(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(clip_long_text(std::string(250, 'a')), std::string(200, 'a'));
  // Characters, not bytes: 250 two-byte characters keep 200 (400 bytes).
  std::string wide;
  for (int i = 0; i < 250; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(clip_long_text(wide), wide.substr(0, 400));
}

TEST(ElideText, Table) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"short", 60, "short"},
      {std::string(60, 'x'), 60, std::string(60, 'x')},
      {std::string(61, 'x'), 60, std::string(60, 'x') + "\xE2\x80\xA6"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},
  };
  for (const Case& c : cases) EXPECT_EQ(elide_text(c.text, c.max), c.expected) << c.text;
}

TEST(SameDatabasePath, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"/data/games", "/data/games", true},
      {"/data/games", "/data//games", true},
      {"/data/games", "/data/./games/", true},
      {"/data/games", "\\data\\games", true},
      {"C:\\db\\games", "C:/db/games", true},
      {"/data/games", "/data/Games", false},
      {"/data/games", "data/games", false},
      {"/data/games", "/data/games2", false},
      {"/data/games", "/data/other/../games", false},  // ".." is a component like any other
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_database_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_database_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace morvex::app
