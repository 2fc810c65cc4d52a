// summary.json and metadata.json: exact bytes, strict readers, safe writes.
#include "database/scalable/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/scalable/file_writers.h"
#include "store_fixture.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Pins down the text, the parsing and the error kinds of the two JSON files in a store folder. The
// reader tests put raw text into a temporary folder and load it, so the error kind is checked
// along with the message. A faulty summary gives CorruptedFile with a path and a reason, while
// faulty metadata gives Io with a text. The last tests work from date rows, and from an engine
// over real game files, to the summary built out of them. at() dereferences the parse result
// directly, so it must be given valid RFC 3339 literals.
Instant at(const char* text) { return *json::parse_rfc3339(text); }

TEST(SummaryFiles, ExactBytes) {
  // Month 13 and day 45 are deliberate: dates are plain text to the writer, which does no calendar
  // check.
  DatabaseSummary summary{5, "1999.01.01", "2024.13.45"};
  EXPECT_EQ(summary.to_json_text(),
            "{\n"
            "  \"game_count\": 5,\n"
            "  \"earliest_date\": \"1999.01.01\",\n"
            "  \"latest_date\": \"2024.13.45\"\n"
            "}");
  // Absent dates are written as null instead of being left out, so the file has the same three
  // keys for an empty store.
  EXPECT_EQ(DatabaseSummary{}.to_json_text(),
            "{\n"
            "  \"game_count\": 0,\n"
            "  \"earliest_date\": null,\n"
            "  \"latest_date\": null\n"
            "}");

  DatabaseMetadata metadata;
  // The largest 64-bit unsigned value, 2^64 - 1. A detour through a double would round it to
  // ...616, and a signed integer would turn it into -1.
  metadata.total_game_count = 18446744073709551615ull;
  // The fraction is printed in groups of three digits: .5 s becomes .500, and the whole second on
  // the next line gets no fraction at all.
  metadata.created_at = at("2025-03-01T09:15:02.5Z");
  metadata.last_modified_at = at("2025-03-01T09:15:02Z");
  EXPECT_EQ(metadata.to_json_text(),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"total_game_count\": 18446744073709551615,\n"
            "  \"created_at\": \"2025-03-01T09:15:02.500Z\",\n"
            "  \"last_modified_at\": \"2025-03-01T09:15:02Z\",\n"
            "  \"stats_summary_enabled\": false\n"
            "}");
  // One microsecond does not fit in three digits, so six are printed.
  metadata.created_at = at("2025-03-01T09:15:02.000001Z");
  // 123456780 ns needs nine digits. The final zero stays because whole groups are kept, not the
  // shortest form.
  metadata.last_modified_at = at("2025-03-01T09:15:02.123456780Z");
  metadata.stats_summary_enabled = true;
  const std::string text = metadata.to_json_text();
  EXPECT_NE(text.find("\"created_at\": \"2025-03-01T09:15:02.000001Z\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"last_modified_at\": \"2025-03-01T09:15:02.123456780Z\""), std::string::npos) << text;
  // The newline and brace belong to the searched text: they show that the flag is the last key and
  // has no comma after it.
  EXPECT_NE(text.find("\"stats_summary_enabled\": true\n}"), std::string::npos) << text;
}

TEST(SummaryFiles, SaveWritesTheTextAndLoadReadsItBack) {
  TempDir dir;
  auto none = load_summary(dir.path());
  ASSERT_TRUE(none);
  // A missing file is not an error: the load succeeds and holds an empty optional. Callers must
  // check both layers before they dereference twice.
  EXPECT_FALSE(none->has_value());
  DatabaseSummary summary{3, "2001.02.03", "2001.02.03"};
  ASSERT_TRUE(save_summary(summary, dir.path()));
  // Comparing whole texts also shows that saving adds nothing, not even a final newline.
  EXPECT_EQ(testing::read_text_file(dir.path() / "summary.json"), summary.to_json_text());
  auto loaded = load_summary(dir.path());
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ(**loaded, summary);
}

TEST(SummaryFiles, LenientFormsLoadLikeThePlainFile) {
  // Key order, unknown keys with nested values, surrounding white space and line endings do not
  // matter, and a date that is left out means the same as null. All three texts therefore give a
  // count of 7 and no dates.
  const std::string texts[] = {
      "{\"latest_date\": null, \"game_count\": 7, \"extra\": {\"nested\": [1, 2]}}\n",
      "\r\n\t {\"game_count\": 7}  \n",
      "{\"game_count\": 7, \"earliest_date\": null}",
  };
  for (const auto& text : texts) {
    auto summary = parse_summary(text);
    ASSERT_TRUE(summary) << text << ": " << summary.error().to_string();
    EXPECT_EQ(*summary, (DatabaseSummary{7, std::nullopt, std::nullopt})) << text;
  }
  // The reader takes any string as a date, even a partial one. Filtering for complete dates
  // happens when a summary is built, not when it is read.
  auto dates = parse_summary(R"({"game_count": 1, "earliest_date": "anything", "latest_date": "2024.??.??"})");
  ASSERT_TRUE(dates);
  EXPECT_EQ(dates->earliest_date, "anything");  // used unchanged
}

// One malformed file, used by both reader tests. The name only labels a failing case, and text is
// the whole content of the file.
struct Rejection {
  std::string name;
  std::string text;
  std::string fault;  // part of the reader's description
};

TEST(SummaryFiles, ReaderRejectionsAreCorruptedFileErrors) {
  // Only game_count is required, and it must be written as a plain non-negative integer: 1e3 is
  // refused although it equals 1000. The reader also goes on past the first object, so a valid
  // object followed by anything but white space is an error.
  const Rejection cases[] = {
      {"duplicate key", R"({"game_count": 1, "game_count": 2})", "duplicate field `game_count`"},
      {"trailing text", R"({"game_count": 1} x)", "trailing characters"},
      {"second object", R"({"game_count": 1}{"game_count": 2})", "trailing characters"},
      {"byte-order mark", "\xEF\xBB\xBF{\"game_count\": 1}", "line 1 column 1"},
      {"negative", R"({"game_count": -1})", "-1"},
      {"fraction", R"({"game_count": 1.5})", "1.5"},
      {"exponent", R"({"game_count": 1e3})", "1e3"},
      {"string count", R"({"game_count": "5"})", "string"},
      {"missing key", R"({"earliest_date": null})", "missing field `game_count`"},
      {"empty", "", "EOF"},
      {"cut short", "{\n  \"game_count\": 5,\n", "EOF"},
      {"date number", R"({"game_count": 1, "latest_date": 5})", "integer"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so a file from an earlier case cannot influence the result.
    TempDir dir;
    testing::write_text_file(dir.path() / "summary.json", c.text);
    auto loaded = load_summary(dir.path());
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().kind, StoreError::Kind::CorruptedFile) << c.name;
    EXPECT_EQ(loaded.error().path, dir.path() / "summary.json") << c.name;
    // The reason has three parts: this fixed prefix, the parser's description and the position in
    // the text.
    EXPECT_TRUE(loaded.error().reason.starts_with("Invalid JSON in summary file: ")) << c.name;
    EXPECT_NE(loaded.error().reason.find(c.fault), std::string::npos) << c.name << ": " << loaded.error().reason;
    EXPECT_NE(loaded.error().reason.find(" at line "), std::string::npos) << c.name << ": " << loaded.error().reason;
  }
}

TEST(MetadataFiles, ReaderRejectionsAreIoErrors) {
  // The two required times in valid form. Appending them to a case leaves the fault under test as
  // the only one in the text.
  const std::string good_tail = R"("created_at": "2025-01-01T00:00:00Z", "last_modified_at": "2025-01-01T00:00:00Z")";
  // 4294967296 is 2^32, one more than a 32-bit unsigned version can hold. The flag may be left
  // out, but an explicit null is refused, unlike the dates in the summary.
  const Rejection cases[] = {
      {"duplicate key", R"({"schema_version": 1, "schema_version": 1, "total_game_count": 0, )" + good_tail + "}",
       "duplicate field `schema_version`"},
      {"trailing text", R"({"schema_version": 1, "total_game_count": 0, )" + good_tail + "} {}", "trailing characters"},
      {"byte-order mark", "\xEF\xBB\xBF{\"schema_version\": 1, \"total_game_count\": 0, " + good_tail + "}", "line 1"},
      {"negative", R"({"schema_version": 1, "total_game_count": -1, )" + good_tail + "}", "-1"},
      {"fraction", R"({"schema_version": 1.5, "total_game_count": 0, )" + good_tail + "}", "1.5"},
      {"exponent", R"({"schema_version": 1, "total_game_count": 1e3, )" + good_tail + "}", "1e3"},
      {"version too wide", R"({"schema_version": 4294967296, "total_game_count": 0, )" + good_tail + "}",
       "4294967296"},
      {"missing created_at",
       R"({"schema_version": 1, "total_game_count": 0, "last_modified_at": "2025-01-01T00:00:00Z"})",
       "missing field `created_at`"},
      {"null flag", R"({"schema_version": 1, "total_game_count": 0, )" + good_tail + R"(, "stats_summary_enabled": null})",
       "null"},
      {"bad time", R"({"schema_version": 1, "total_game_count": 0, "created_at": "yesterday", "last_modified_at": "2025-01-01T00:00:00Z"})",
       "yesterday"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing::write_text_file(dir.path() / "metadata.json", c.text);
    auto loaded = DatabaseMetadata::load(dir.path());
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().kind, StoreError::Kind::Io) << c.name;
    EXPECT_NE(loaded.error().text.find(c.fault), std::string::npos) << c.name << ": " << loaded.error().text;
  }
}

TEST(MetadataFiles, DefaultsOffsetsAndMissingFile) {
  TempDir dir;
  auto fresh = DatabaseMetadata::load(dir.path());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->schema_version, 1u);
  EXPECT_EQ(fresh->total_game_count, 0u);
  // Both times must come from a single clock reading; two readings could differ and break this
  // equality.
  EXPECT_EQ(fresh->created_at, fresh->last_modified_at);
  EXPECT_FALSE(fresh->stats_summary_enabled);
  EXPECT_FALSE(fs::exists(dir.path() / "metadata.json"));  // nothing written

  // Schema version 7 loads without complaint and is kept as it stands, the unknown key is skipped,
  // and the flag that is left out becomes false.
  testing::write_text_file(dir.path() / "metadata.json",
                           R"({"schema_version": 7, "total_game_count": 3, "created_at": "2025-03-01T11:15:02+02:00",
                               "last_modified_at": "2025-03-01T09:15:02.25Z", "unknown": [true]})");
  auto loaded = DatabaseMetadata::load(dir.path());
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->schema_version, 7u);
  // 11:15:02 at +02:00 is 09:15:02 in UTC. The offset is applied while reading and is not
  // remembered.
  EXPECT_EQ(loaded->created_at, at("2025-03-01T09:15:02Z"));
  EXPECT_FALSE(loaded->stats_summary_enabled);
  // save() changes the object it is called on by setting a new modification time, so the old value
  // has to be copied first.
  const Instant before_save = loaded->last_modified_at;
  ASSERT_TRUE(loaded->save(dir.path()));
  EXPECT_GT(loaded->last_modified_at, before_save);
  const std::string written = testing::read_text_file(dir.path() / "metadata.json");
  // The new time is set before the text is made, so the object in memory and the file agree after
  // a save.
  EXPECT_EQ(written, loaded->to_json_text());
  EXPECT_NE(written.find("\"created_at\": \"2025-03-01T09:15:02Z\""), std::string::npos);
  auto again = DatabaseMetadata::load(dir.path());
  ASSERT_TRUE(again);
  // Full equality also covers the new modification time, so no digits of it may be lost on the way
  // through the file.
  EXPECT_EQ(*again, *loaded);

  // The byte 0xFF cannot occur in UTF-8. The load must report this as an Io error instead of
  // throwing.
  testing::write_text_file(dir.path() / "metadata.json", "{\"schema_version\": 1, \"bad\": \"\xff\"}");
  auto not_utf8 = DatabaseMetadata::load(dir.path());
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().kind, StoreError::Kind::Io);
}

// Looks for .tmp anywhere in the name, not just at the end, and only directly in the folder, not
// in its subfolders.
bool any_temporary(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".tmp") != std::string::npos) return true;
  }
  return false;
}

TEST(MetadataFiles, AFailedSaveLeavesNoTemporaryFileBehind) {
  TempDir dir;
  DatabaseMetadata metadata = DatabaseMetadata::fresh();
  ASSERT_TRUE(metadata.save(dir.path()));
  EXPECT_FALSE(any_temporary(dir.path()));
  // The file has to go first, because a folder is about to be created under the same name.
  fs::remove(dir.path() / "metadata.json");

  // The final names are taken by folders: the renames cannot replace them.
  fs::create_directories(dir.path() / "metadata.json" / "x");
  const Instant before = metadata.last_modified_at;
  auto failed = metadata.save(dir.path());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::Io);
  EXPECT_GT(metadata.last_modified_at, before);  // stamped even though the write failed
  // The folder in the way and its content must survive the failed save.
  EXPECT_TRUE(fs::is_directory(dir.path() / "metadata.json" / "x"));

  fs::create_directories(dir.path() / "summary.json" / "x");
  auto blocked = save_summary(DatabaseSummary{1, std::nullopt, std::nullopt}, dir.path());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, StoreError::Kind::Io);
  // One look covers both failed saves, since both wrote to this folder.
  EXPECT_FALSE(any_temporary(dir.path()));

  // Saving does not create the store folder; the caller has to make sure that it exists.
  auto missing_folder = save_summary(DatabaseSummary{}, dir.path() / "absent");
  ASSERT_FALSE(missing_folder);
  EXPECT_EQ(missing_folder.error().kind, StoreError::Kind::Io);
}

TEST(SummaryBuild, CompleteDatesAndExtremes) {
  // Complete means the shape dddd.dd.dd and nothing more: 0000.00.00 passes, while 2024.5.1 is too
  // short and 2024.05.011 is one character too long.
  struct DateCase {
    std::string date;
    bool complete;
  } dates[] = {{"2024.13.45", true}, {"0000.00.00", true}, {"2024.05.01", true},  {"2024.??.??", false},
               {"2024.05.??", false}, {"????.??.??", false}, {"2024.5.1", false}, {"2024-05-01", false},
               {"2024.05.011", false}, {"", false}};
  for (const auto& c : dates) EXPECT_EQ(is_complete_date(c.date), c.complete) << c.date;

  using Kind = SqlValue::Kind;
  // Only three of the seven rows count. The null, the row without columns, the partial date and
  // the integer are skipped without an error. The latest date comes first, so the result cannot
  // depend on sorted input.
  const std::vector<SqlRow> rows = {{SqlValue::make_text("2024.13.45")},
                                    {SqlValue::null()},
                                    {},
                                    {SqlValue::make_text("2024.??.??")},
                                    {SqlValue::make_signed(Kind::Int, 19990101)},
                                    {SqlValue::make_text("1999.01.01")},
                                    {SqlValue::make_text("2010.06.15")}};
  // The count of 9 is taken from the caller, not from the seven rows. With a fixed width, text
  // order is date order, so 2010.06.15 lies between the two ends.
  auto summary = build_summary(9, rows);
  EXPECT_EQ(summary, (DatabaseSummary{9, "1999.01.01", "2024.13.45"}));
  EXPECT_EQ(build_summary(4, std::vector<SqlRow>{{SqlValue::make_text("2024.??.??")}}),
            (DatabaseSummary{4, std::nullopt, std::nullopt}));
  EXPECT_EQ(build_summary(1, std::vector<SqlRow>{{SqlValue::make_text("2020.02.02")}}),
            (DatabaseSummary{1, "2020.02.02", "2020.02.02"}));
}

TEST(SummaryBuild, RefreshFromTheEngine) {
  TempDir dir;
  {
    // This engine sees a folder without games. The block ends its life before the game files are
    // written.
    auto empty = DuckDbEngine::create(dir.path(), 256);
    ASSERT_TRUE(empty);
    ASSERT_TRUE(refresh_summary_after_rebuild(*empty));
    EXPECT_EQ(**load_summary(dir.path()), (DatabaseSummary{0, std::nullopt, std::nullopt}));
  }
  auto main = MainFileWriter::create(dir.path(), 0);
  ASSERT_TRUE(main);
  // The third game adds to the count but moves neither end of the date range.
  std::vector<GameRow> games = {testing::sample_game(1), testing::sample_game(2), testing::bare_game(3)};
  games[0].date = "1999.01.01";
  games[1].date = "2024.13.45";
  ASSERT_TRUE(main->write_games_batch(games));
  // Created after the batch is written, so that it finds the new games.
  auto engine = DuckDbEngine::create(dir.path(), 256);
  ASSERT_TRUE(engine);
  ASSERT_TRUE(refresh_summary_after_rebuild(*engine));
  EXPECT_EQ(**load_summary(dir.path()), (DatabaseSummary{3, "1999.01.01", "2024.13.45"}));
}

}  // namespace
}  // namespace morvex::database
