// A game keeps what the player wrote on every road it travels: PGN read into
// each store (the columnar store the database manager serves, the key-value
// store the database worker serves), loaded onto the board, updated in the
// store and exported again. Dates stay partial, comments, side lines and
// glyphs stay where they were, both stores keep the same games, and the
// same warnings.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "app/database/game_conversion.h"
#include "app/move_list/header_fields.h"
#include "database/kv/database.h"
#include "database/kv/worker_imports.h"
#include "game/game_pgn.h"
#include "game/game_state.h"
#include "manager_fixture.h"
#include "pgn/game_record_builder.h"
#include "pgn/pgn_writer.h"

namespace morvex::app::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(MORVEX_SOURCE_DIR) / "tests" / "data" / "round_trip" / "kept_as_written.pgn";

// The games of a PGN text our writers wrote, one text each, in order: a game
// starts at its Event tag after an empty line that follows the last game's
// result (or at the text's start); a comment may hold such a line too.
std::vector<std::string> split_games(const std::string& text) {
  std::vector<std::string> games;
  std::size_t start = 0;
  const auto after_result = [&](std::size_t at) {
    const std::size_t line = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::string last = text.substr(line == std::string::npos ? 0 : line + 1, at - (line + 1));
    for (const char* result : {"1-0", "0-1", "1/2-1/2", "*"}) {
      if (last == result || last.ends_with(std::string(" ") + result)) return true;
    }
    return false;
  };
  for (std::size_t at = text.find("\n\n[Event "); at != std::string::npos; at = text.find("\n\n[Event ", at + 1)) {
    if (!after_result(at)) continue;
    games.push_back(text.substr(start, at + 1 - start));
    start = at + 2;
  }
  if (start < text.size()) games.push_back(text.substr(start));
  return games;
}

// A game's movetext with its line breaks made blanks and runs of blanks one:
// where the writer wraps a line is no part of what the player wrote.
std::string movetext(const std::string& game) {
  std::string text = game.substr(game.find("\n\n") + 2);
  std::string out;
  for (char c : text) {
    if (c == '\n') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Whether `stored` is `written` with the same moves, comments, glyphs and
// side lines; a move the file disambiguated more than it needed ("Nge2"
// where the other knight is pinned) may come back as standard SAN ("Ne2"):
// the same move. `respelled` counts such moves.
bool same_as_written(const std::string& written, const std::string& stored, std::size_t* respelled) {
  auto tokens = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string token; in >> token;) out.push_back(token);
    return out;
  };
  const std::vector<std::string> a = tokens(written);
  const std::vector<std::string> b = tokens(stored);
  if (a.size() != b.size()) return false;
  bool in_comment = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].front() == '{') in_comment = true;
    const bool comment_word = in_comment;
    if (a[i].back() == '}') in_comment = false;
    if (a[i] == b[i]) continue;
    if (comment_word) return false;  // a comment comes back word for word
    const bool piece_move = !a[i].empty() && std::string_view("NBRQK").find(a[i][0]) != std::string_view::npos;
    const std::size_t extra = a[i].size() - b[i].size();
    if (!piece_move || b[i].empty() || b[i][0] != a[i][0] || a[i].size() <= b[i].size() || extra > 2 ||
        a[i].substr(0, 1) + a[i].substr(1 + extra) != b[i]) {
      return false;
    }
    if (respelled) ++*respelled;
  }
  return true;
}

std::string date_tag(const std::string& game) {
  const std::size_t at = game.find("[Date \"");
  if (at == std::string::npos) return "(none)";
  return game.substr(at + 7, game.find('"', at + 7) - (at + 7));
}

struct Warned {
  std::uint64_t game_number;
  pgn::ImportWarningKind kind;
  std::string text;
  bool operator==(const Warned&) const = default;
};

// One store's road: what it exported, game by game, and its import warnings.
struct Road {
  std::vector<std::string> games;
  std::vector<std::string> header_dates;  // the move list's date field after loading
  std::vector<Warned> warnings;
  std::size_t refused = 0;  // games whose moves could not be played
  std::uint64_t duplicates = 0;  // games the store left out as already held
};

class KeptAsWritten : public ManagerTest {
 protected:
  // The hand-made files hold no game with an illegal move; a whole file of
  // the corpus does, and each road must then refuse the same ones.
  bool expect_no_refusals_ = true;

  // Every game of tab `index` in id order, a page of 1000 at a time.
  std::vector<database::GameRow> all_games(std::size_t index) {
    std::vector<database::GameRow> all;
    for (std::uint64_t offset = 0;; offset += 1000) {
      const OpenDatabaseId database = manager_.tabs.at(index).id;
      const std::uint64_t id = manager_.take_request_id();
      manager_.tabs[index].worker.send(Cmd::Search{database::SearchFilter{}, std::nullopt, id, offset, 1000,
                                                   std::nullopt, database::RowContent::Headers});
      std::vector<database::GameRow> page;
      pump_until([&] {
        DatabaseTab* tab = manager_.find_tab(database);
        auto event = take_first_event(tab->pending_events, [&](const Ev& e) {
          const auto* result = e.get_if<Ev::SearchResult>();
          return result && result->query_id == id;
        });
        if (!event) return false;
        const auto& result = event->get_if<Ev::SearchResult>()->result;
        EXPECT_TRUE(result) << result.error().display();
        if (result) page = result->rows;
        return true;
      });
      all.insert(all.end(), page.begin(), page.end());
      if (page.size() < 1000) return all;
    }
  }

  // The columnar store: imported through the manager, each game loaded onto
  // the board (as the browser loads it), updated in the store from the
  // board, then the whole database exported.
  Road columnar(const fs::path& pgn, const std::string& name) {
    Road road;
    const std::size_t index = open(name);
    manager_.selected = index;
    manager_.import_files(std::vector<fs::path>{pgn});
    pump_until([&] {
      const DatabaseTab& tab = manager_.tabs[index];
      return tab.import_report.has_value() && !tab.importing && !tab.index_building;
    });
    const ImportReport report = *manager_.tabs[index].import_report;
    road.refused = report.refused.size();
    road.duplicates = report.duplicates_skipped;
    if (expect_no_refusals_) {
      EXPECT_TRUE(report.refused.empty()) << refused_game_text(report.refused.front());
    }
    for (const GameWarning& w : report.warnings) road.warnings.push_back({w.game_number, w.kind, w.text});

    for (const database::GameRow& stored : all_games(index)) {
      manager_.request_game_load(index, stored.game_id);
      std::optional<LoadedGame> loaded;
      pump_until([&] { return (loaded = manager_.take_loaded_game()).has_value(); });
      game::GameState board;
      auto put = board.load_record(store_record_to_game(loaded->row));
      EXPECT_TRUE(put) << (put ? "" : put.error());
      road.header_dates.push_back(move_list::date_text(board.metadata));
      auto record = board.to_record();
      EXPECT_TRUE(record) << (record ? "" : record.error());
      EXPECT_TRUE(manager_.update_game(loaded->database, stored.game_id, game_to_store_record(*record)));
      settle();
    }
    EXPECT_TRUE(manager_.tabs[index].status_message == std::nullopt) << *manager_.tabs[index].status_message;

    const fs::path out = temp_.path() / (name + "_export.pgn");
    DatabaseTab& tab = manager_.tabs[index];
    tab.export_running = true;
    tab.worker.send(Cmd::ExportAll{out});
    pump_until([&] { return !manager_.tabs[index].export_running; });
    road.games = split_games(read_file(out));
    return road;
  }

  // The key-value store: the parallel import, each game loaded onto the
  // board and updated from it, then every game exported.
  Road key_value(const fs::path& pgn, const std::string& name) {
    Road road;
    auto db = database::kv::Database::create(temp_.path() / name);
    EXPECT_TRUE(db) << (db ? "" : db.error().display());
    if (!db) return road;
    auto [tx, rx] = util::make_channel<database::kv::DbResponse>();
    database::kv::LoaderConfig config;
    config.cancel = std::make_shared<std::atomic<bool>>(false);
    auto imported = database::kv::run_parallel_import(**db, {pgn}, config.sanitized(), tx);
    EXPECT_TRUE(imported) << (imported ? "" : imported.error().display());
    if (!imported) return road;
    road.refused = imported->errors.size();
    if (expect_no_refusals_) {
      EXPECT_TRUE(imported->errors.empty()) << imported->errors.front().message;
    }
    for (const auto& w : imported->warnings) {
      road.warnings.push_back({w.warning.game_number, w.warning.kind, w.warning.text});
    }

    std::vector<std::uint64_t> ids;
    for (const auto& summary : (*db)->list_games(database::kv::ListQuery{0, 10'000, 0, 0})) ids.push_back(summary.id);
    std::ranges::sort(ids);
    for (std::uint64_t id : ids) {
      auto stored = (*db)->load_game(id);
      EXPECT_TRUE(stored && *stored);
      game::GameState board;
      auto put = board.load_record(**stored);
      EXPECT_TRUE(put) << (put ? "" : put.error());
      road.header_dates.push_back(move_list::date_text(board.metadata));
      auto record = board.to_record();
      EXPECT_TRUE(record) << (record ? "" : record.error());
      record->id = id;
      auto updated = (*db)->update_game(*record);
      EXPECT_TRUE(updated) << (updated ? "" : updated.error().display());
    }
    auto text = (*db)->export_games(ids);
    EXPECT_TRUE(text) << (text ? "" : text.error().display());
    road.games = split_games(text ? *text + "\n" : std::string());
    EXPECT_TRUE(database::kv::Database::close(std::move(*db)));
    return road;
  }
};

// The games as the readers read them, written straight back: what every
// road must give back.
// `refused`, when given, receives the number of games refused (else none
// may be).
std::vector<std::string> read_and_written(const fs::path& pgn, std::vector<Warned>* warnings = nullptr,
                                          std::size_t* refused = nullptr) {
  std::uint64_t next_id = 1;
  pgn::ParsedPgn parsed = pgn::parse_pgn_text(read_file(pgn), next_id);
  if (refused) {
    *refused = parsed.rejected.size();
  } else {
    EXPECT_TRUE(parsed.rejected.empty()) << parsed.rejected.front().message;
  }
  if (warnings) {
    for (const auto& w : parsed.warnings) warnings->push_back({w.game_number, w.kind, w.text});
  }
  return split_games(pgn::write_records_pgn(pgn::kPgnLineWidth, parsed.games) + "\n");
}

void expect_same_games(const std::vector<std::string>& expected, const std::vector<std::string>& got,
                       const std::string& road) {
  ASSERT_EQ(got.size(), expected.size()) << road;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(movetext(got[i]), movetext(expected[i])) << road << ", game " << i + 1;
    EXPECT_EQ(date_tag(got[i]), date_tag(expected[i])) << road << ", game " << i + 1;
  }
}

TEST_F(KeptAsWritten, EveryRoadGivesBackWhatThePlayerWrote) {
  std::vector<Warned> read_warnings;
  const std::vector<std::string> expected = read_and_written(kFixture, &read_warnings);
  // Eight games and one more that its blank line and "1." begin.
  ASSERT_EQ(expected.size(), 9u);

  const Road first_columnar = columnar(kFixture, "columnar");
  const Road first_kv = key_value(kFixture, "kv");
  expect_same_games(expected, first_columnar.games, "columnar store");
  expect_same_games(expected, first_kv.games, "key-value store");
  // Both stores report the same repairs, with the games' numbers.
  EXPECT_EQ(first_columnar.warnings, read_warnings);
  EXPECT_EQ(first_kv.warnings, read_warnings);
  EXPECT_EQ(first_columnar.header_dates, first_kv.header_dates);

  // What the examples keep, in the exported text itself.
  const std::string annotated = movetext(first_columnar.games[0]);
  EXPECT_NE(annotated.find("9. h3 Nb8 ( { More active is } 9... Na5 $1 10. Bc2 c5 { with play on the queenside } ) "
                           "10. d4 Nbd7 $5 { The Breyer. }"),
            std::string::npos)
      << annotated;
  EXPECT_EQ(movetext(first_kv.games[1]).substr(0, 48), "1. e4 ( 1. d4 ) ( { Or } 1. c4 c5 ) e5 2. Nf3 ( ");
  EXPECT_EQ(movetext(first_kv.games[2]).substr(0, 30), "30... Kd8 31. Rh8+ ( 31. Kd6 {");
  EXPECT_EQ(date_tag(first_columnar.games[0]), "1993.??.??");
  EXPECT_EQ(date_tag(first_kv.games[1]), "1993.05.??");
  EXPECT_EQ(date_tag(first_columnar.games[3]), "1926.06.31");
  EXPECT_EQ(first_kv.header_dates,
            (std::vector<std::string>{"1993.??.??", "1993.05.??", "", "1926.06.31", "", "", "", "2001.02.03", ""}));
  const std::string glyphs = movetext(first_kv.games[7]);
  EXPECT_NE(glyphs.find("2. Nc3 $1 Nf6 $6 3. g3 d5 $5"), std::string::npos) << glyphs;
  EXPECT_NE(glyphs.find("7. O-O Be7 8. d3 O-O"), std::string::npos) << glyphs;
  EXPECT_EQ(std::count(first_columnar.games[8].begin(), first_columnar.games[8].end(), '('), 100);

  // A second round from the exported file changes nothing.
  const fs::path again = temp_.path() / "again.pgn";
  std::string exported;
  for (const std::string& g : first_columnar.games) exported += g;
  write_file(again, exported);
  const std::vector<std::string> expected_again = read_and_written(again);
  expect_same_games(expected, expected_again, "exported file read again");
  expect_same_games(expected, columnar(again, "columnar_again").games, "columnar store, second round");
  expect_same_games(expected, key_value(again, "kv_again").games, "key-value store, second round");
}

// The rule of the whole-file check: only a piece move's surplus file or
// rank may go; any other change is a difference.
TEST(KeptAsWrittenRule, OnlyASurplusDisambiguationMayGo) {
  struct Case {
    const char* written;
    const char* stored;
    bool same;
  };
  const Case cases[] = {
      {"6. Nge2 cxd4", "6. Nge2 cxd4", true}, {"6. Nge2 cxd4", "6. Ne2 cxd4", true},
      {"1. Qd1f3", "1. Qf3", true},           {"6. Nge2", "6. Nf2", false},
      {"6. Ne2", "6. Nge2", false},           {"1. exd5", "1. xd5", false},
      {"1. e4 { Nge2 }", "1. e4 { Ne2 }", false}, {"1. e4 e5", "1. e4", false},
      {"1. e4 $1", "1. e4 $2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_as_written(c.written, c.stored, nullptr), c.same) << c.written << " / " << c.stored;
}

// A whole PGN file on every road, run on request: MORVEX_ROUND_TRIP_PGN
// names the file (the corpus's jvr-annotated.pgn, decompressed). Prints
// what it found; fails on any game that does not come back as written.
TEST_F(KeptAsWritten, AFileOfTheCorpusOnEveryRoad) {
  const char* file = std::getenv("MORVEX_ROUND_TRIP_PGN");
  if (!file) GTEST_SKIP() << "MORVEX_ROUND_TRIP_PGN names no file to run";
  std::vector<Warned> read_warnings;
  std::size_t read_refused = 0;
  expect_no_refusals_ = false;
  const std::vector<std::string> expected = read_and_written(file, &read_warnings, &read_refused);
  const Road columnar_road = columnar(file, "columnar");
  const Road kv_road = key_value(file, "kv");
  EXPECT_EQ(columnar_road.refused, read_refused);
  EXPECT_EQ(kv_road.refused, read_refused);
  // The key-value store keeps every game; the columnar store leaves out a
  // game it already holds (same moves, players, date and result, whatever
  // its comments), so its games are the file's, in order, without those.
  std::size_t kv_equal = 0;
  std::size_t columnar_equal = 0;
  std::size_t left_out = 0;
  std::size_t respelled_games = 0;
  for (std::size_t i = 0; i < expected.size() && i < kv_road.games.size(); ++i) {
    const std::string text = movetext(expected[i]);
    std::size_t respelled = 0;
    const bool kv_same = same_as_written(text, movetext(kv_road.games[i]), &respelled) &&
                         date_tag(kv_road.games[i]) == date_tag(expected[i]);
    const std::string* columnar_game =
        columnar_equal < columnar_road.games.size() ? &columnar_road.games[columnar_equal] : nullptr;
    const bool columnar_same = columnar_game && same_as_written(text, movetext(*columnar_game), &respelled) &&
                               date_tag(*columnar_game) == date_tag(expected[i]);
    if (columnar_same) {
      ++columnar_equal;
    } else {
      ++left_out;
    }
    if (kv_same) {
      ++kv_equal;
      if (respelled != 0) ++respelled_games;
    } else {
      ADD_FAILURE() << "game " << i + 1 << " differs:\n" << expected[i] << "\nkey-value:\n" << kv_road.games[i];
    }
  }
  EXPECT_EQ(columnar_equal, columnar_road.games.size()) << "each game the columnar store holds, as written and in order";
  EXPECT_EQ(left_out, columnar_road.duplicates) << "only the games counted as duplicates are left out";
  EXPECT_EQ(kv_road.games.size(), expected.size());
  EXPECT_EQ(columnar_road.warnings, read_warnings);
  EXPECT_EQ(kv_road.warnings, read_warnings);
  std::map<std::string, std::uint64_t> kinds;
  for (const Warned& w : read_warnings) ++kinds[std::string(pgn::import_warning_kind_text(w.kind))];
  std::printf("games: read %zu (refused %zu); key-value store %zu, kept as written %zu; columnar store %zu (%llu "
              "duplicates left out), kept as written %zu; %zu games with a move disambiguated more than needed, "
              "written back as standard SAN\n",
              expected.size(), read_refused, kv_road.games.size(), kv_equal, columnar_road.games.size(),
              static_cast<unsigned long long>(columnar_road.duplicates), columnar_equal, respelled_games);
  for (const auto& [kind, count] : kinds) std::printf("warnings: %s: %llu\n", kind.c_str(), (unsigned long long)count);
}

// A whole PGN file imported into both stores, run on request: MORVEX_CORPUS_PGN
// names the file (the corpus's players.pgn, decompressed). Both stores must
// keep the same games; prints the counts and the warnings by kind.
TEST_F(KeptAsWritten, AFileOfTheCorpusInBothStores) {
  const char* file = std::getenv("MORVEX_CORPUS_PGN");
  if (!file) GTEST_SKIP() << "MORVEX_CORPUS_PGN names no file to import";
  const std::size_t index = open("columnar");
  manager_.selected = index;
  manager_.import_files(std::vector<fs::path>{file});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(2);
  while (!(manager_.tabs[index].import_report && !manager_.tabs[index].importing &&
           !manager_.tabs[index].index_building) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    frame();
  }
  ASSERT_TRUE(manager_.tabs[index].import_report);
  const ImportReport columnar_report = *manager_.tabs[index].import_report;

  auto db = database::kv::Database::create(temp_.path() / "kv");
  ASSERT_TRUE(db) << db.error().display();
  auto [tx, rx] = util::make_channel<database::kv::DbResponse>();
  database::kv::LoaderConfig config;
  config.cancel = std::make_shared<std::atomic<bool>>(false);
  auto kv_report = database::kv::run_parallel_import(**db, {fs::path(file)}, config.sanitized(), tx);
  ASSERT_TRUE(kv_report) << kv_report.error().display();
  const std::uint64_t kv_games = (*db)->info().game_count;
  ASSERT_TRUE(database::kv::Database::close(std::move(*db)));

  // The columnar store also drops duplicates (the key-value import keeps
  // them): the games read are the same in both.
  EXPECT_EQ(columnar_report.games_imported + columnar_report.duplicates_skipped, kv_games);
  EXPECT_EQ(columnar_report.refused.size(), kv_report->errors.size());
  EXPECT_EQ(columnar_report.warnings.size(), kv_report->warnings.size());
  std::printf("columnar store: %llu games imported, %llu duplicates skipped, %zu refused, %zu warnings\n",
              (unsigned long long)columnar_report.games_imported, (unsigned long long)columnar_report.duplicates_skipped,
              columnar_report.refused.size(), columnar_report.warnings.size());
  std::printf("key-value store: %llu games stored, %zu refused, %zu warnings\n", (unsigned long long)kv_games,
              kv_report->errors.size(), kv_report->warnings.size());
  for (const auto& [kind, count] : warning_counts(columnar_report.warnings)) {
    std::printf("warnings: %s: %llu\n", std::string(pgn::import_warning_kind_text(kind)).c_str(),
                (unsigned long long)count);
  }
  for (const RefusedGame& refused : columnar_report.refused) std::printf("refused: %s\n", refused_game_text(refused).c_str());
}

// The date forms on every road: both builders, both stores, the move list's
// date field, an Update, and every writer (the board's "Save PGN" included).
TEST_F(KeptAsWritten, DatesStayAsWrittenEverywhere) {
  struct DateForm {
    const char* written;
    const char* header_field;  // the move list's date field after loading
    const char* tag;           // the Date tag every writer writes
  };
  const DateForm forms[] = {
      {"2024.03.05", "2024.03.05", "2024.03.05"}, {"1993.??.??", "1993.??.??", "1993.??.??"},
      {"1993.05.??", "1993.05.??", "1993.05.??"}, {"????.??.??", "", "????.??.??"},
      {"1926.06.31", "1926.06.31", "1926.06.31"}, {"1993.5.3", "1993.05.03", "1993.05.03"},
  };
  std::string text;
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    text += "[Event \"E" + std::to_string(i) + "\"]\n[Date \"" + forms[i].written +
            "\"]\n[White \"W\"]\n[Black \"B\"]\n\n1. e4 e5 *\n\n";
  }
  const fs::path pgn = temp_.path() / "dates.pgn";
  write_file(pgn, text);

  const Road columnar_road = columnar(pgn, "columnar");
  const Road kv_road = key_value(pgn, "kv");
  const std::vector<std::string> written = read_and_written(pgn);
  ASSERT_EQ(columnar_road.games.size(), std::size(forms));
  ASSERT_EQ(kv_road.games.size(), std::size(forms));
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    SCOPED_TRACE(forms[i].written);
    EXPECT_EQ(columnar_road.header_dates[i], forms[i].header_field);
    EXPECT_EQ(kv_road.header_dates[i], forms[i].header_field);
    EXPECT_EQ(date_tag(written[i]), forms[i].tag) << "record writer";
    EXPECT_EQ(date_tag(columnar_road.games[i]), forms[i].tag) << "columnar export after an update";
    EXPECT_EQ(date_tag(kv_road.games[i]), forms[i].tag) << "key-value export after an update";
  }
  // The board's own "Save PGN" text and a date typed into the header field.
  for (const DateForm& form : forms) {
    SCOPED_TRACE(form.written);
    game::GameState board;
    std::uint64_t next_id = 1;
    const auto parsed = pgn::parse_pgn_text(std::string("[Date \"") + form.written + "\"]\n\n1. e4 *\n", next_id);
    ASSERT_EQ(parsed.games.size(), 1u);
    ASSERT_TRUE(board.load_record(parsed.games[0]));
    EXPECT_EQ(date_tag(game::export_game_pgn(board.root, board.metadata)), form.tag);
    move_list::CommittedField field{std::string(form.header_field), std::nullopt};
    move_list::commit_date(field, board.metadata);
    if (std::string_view(form.header_field) == "1926.06.31") {
      EXPECT_EQ(field.error, std::string(move_list::kDateCalendarError));  // typed, it is refused
    } else {
      EXPECT_EQ(field.error, std::nullopt);
      EXPECT_EQ(date_tag(game::export_game_pgn(board.root, board.metadata)), form.tag);
    }
  }
}

}  // namespace
}  // namespace morvex::app::testing
