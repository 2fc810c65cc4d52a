// The database worker's replies: kinds, order and texts.
#include <gtest/gtest.h>

#include "database/kv/database_worker.h"
#include "kv_fixture.h"
#include "support/files.h"

namespace morvex::database::kv {
namespace {

using morvex::testing::TempDir;
using testing::kAfterE4Fen;
using testing::kStartFen;
using testing::make_game;

// An upper limit for one reply, not a delay: it is used up only when a reply fails to come.
constexpr auto kWait = std::chrono::seconds(30);

// Runs each test against a worker of its own. Replies carry the order of the requests, so a test
// reads one after another; a reply left unread would be taken for the answer to the next request
// and shift every check after it.
class DatabaseWorkerTest : public ::testing::Test {
 protected:
  // Takes the next reply, whatever its kind. On a timeout the failure is recorded and StatsDone is
  // returned merely to have a value, so a caller that expects StatsDone goes on, but the test has
  // already failed.
  DbResponse next() {
    auto r = worker.recv_for(kWait);
    if (!r) {
      ADD_FAILURE() << "no reply";
      return DbResponse::StatsDone{};
    }
    return std::move(*r);
  }
  // Takes the next reply and demands kind T. On another kind it records the variant index, with
  // the message if the reply is an error, and returns a default T, so that the caller's checks
  // fail on empty values instead of reading a null pointer. T must therefore be default
  // constructible.
  template <class T>
  T expect() {
    DbResponse r = next();
    const T* value = r.get_if<T>();
    if (value == nullptr) {
      const auto* e = r.get_if<DbResponse::Error>();
      ADD_FAILURE() << "unexpected reply kind " << r.value.index() << (e ? " " + e->message : "");
      return T{};
    }
    return *value;
  }
  // Checks which database the error belongs to and hands back the text, so that callers can
  // compare all of it or just the start when the rest depends on the system or the parser.
  std::string expect_error(std::optional<DatabaseId> id) {
    auto e = expect<DbResponse::Error>();
    EXPECT_EQ(e.id, id);
    return e.message;
  }
  // A late reply can only be ruled out by waiting, so a passing call costs up to this time. It
  // also catches a second reply to a request that was already answered.
  void expect_silence() { EXPECT_FALSE(worker.recv_for(std::chrono::milliseconds(200)).has_value()); }

  // Creates database `id` in a fresh folder with these games.
  void create(DatabaseId id, const std::vector<game::GameRecord>& games) {
    folders.push_back(std::make_unique<TempDir>());
    // The database goes into a subfolder that does not exist yet, which leaves the temporary
    // folder itself free for other files of a test, such as exports.
    worker.send(DbRequest::CreateDatabase{id, folders.back()->path() / "db"});
    EXPECT_EQ(expect<DbResponse::Created>().path, folders.back()->path() / "db");
    // Each save is confirmed before the next is sent, so the games get ids 1, 2 and so on in list
    // order, and no reply is left over when the helper returns.
    for (const auto& g : games) {
      worker.send(DbRequest::SaveGame{id, g});
      expect<DbResponse::GameSaved>();
    }
  }

  DatabaseWorker worker = DatabaseWorker::start();
  std::vector<std::unique_ptr<TempDir>> folders;
};

TEST_F(DatabaseWorkerTest, UnknownIdsGetTheirNotFoundTextAndCloseStillAnswers) {
  const DatabaseId id{7};
  struct Case {
    DbRequest request;
    const char* text;
  };
  // Many of these requests are empty or could not succeed anyway, yet each must report the missing
  // database. The download case gets this answer too, without an account or months that make
  // sense.
  std::vector<Case> cases;
  cases.push_back({DbRequest::BulkImport{id, {}}, "Bulk import failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::SearchMetadata{id, {}}, "Metadata search failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::SearchPosition{id, kStartFen}, "Position search failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::SearchPawnStructure{id, kStartFen},
                   "Pawn structure search failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::ListGames{id, {}}, "List games failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::LoadGame{id, 1}, "Load game failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::SaveGame{id, {}}, "Save game failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::UpdateGame{id, {}}, "Update game failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::DeleteGames{id, {1}}, "Delete games failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::ExportGames{id, {1}, "x.pgn"}, "Export games failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::ChessComDownload{id, "u", {}, {}},
                   "Chess.com download failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::ParallelBulkImport{id, {}, {}},
                   "Parallel bulk import failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::GetRandomPuzzle{id}, "Get random puzzle failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::GetPuzzleByIndex{id, 0}, "Get puzzle by index failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::ListPuzzleCount{id}, "List puzzle count failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::GetRandomOpeningLine{id},
                   "Get random opening line failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::AddToOpeningTree{id, {}}, "Add to opening tree failed: database DatabaseId(7) not found"});
  cases.push_back({DbRequest::LoadOpeningLines{id}, "Load opening lines failed: database DatabaseId(7) not found"});
  for (Case& c : cases) {
    worker.send(std::move(c.request));
    EXPECT_EQ(expect_error(id), c.text);
  }
  // Closing an id that is not registered is no error: it gets the usual Closed reply, and just
  // that one, so a caller can close without knowing whether the open succeeded.
  worker.send(DbRequest::CloseDatabase{id});
  EXPECT_EQ(expect<DbResponse::Closed>().id, id);
  expect_silence();
}

TEST_F(DatabaseWorkerTest, StatsGoPerDatabaseInListOrderThenDone) {
  create(DatabaseId{1}, {make_game("A", "B", {"e4", "e5"}, game::GameResult::WhiteWins)});
  // An empty list has no databases to report on, but the closing StatsDone still comes, so a
  // caller can always wait for it.
  worker.send(DbRequest::PositionStats{{}, kStartFen});
  expect<DbResponse::StatsDone>();
  // The unknown id 9 fails on its own and does not stop the rest. Database 1 is listed twice and
  // is answered twice, so the replies are one failure, two results and the final StatsDone.
  worker.send(DbRequest::PositionStats{{DatabaseId{9}, DatabaseId{1}, DatabaseId{1}}, kStartFen});
  EXPECT_EQ(expect<DbResponse::DatabaseStatsFailed>().message,
            "Position search failed: database DatabaseId(9) not found");
  for (int i = 0; i < 2; ++i) {
    auto stats = expect<DbResponse::DatabaseStats>();
    EXPECT_EQ(stats.id, DatabaseId{1});
    EXPECT_EQ(stats.total, 1u);
    ASSERT_TRUE(stats.move_stats.has_value());
    ASSERT_EQ(stats.move_stats->rows.size(), 1u);
    EXPECT_EQ(stats.move_stats->rows[0].san, "e4");
    EXPECT_EQ(stats.move_stats->rows[0].white_pct, 100);
  }
  expect<DbResponse::StatsDone>();
  worker.send(DbRequest::PawnStructureStats{{DatabaseId{1}}, "bad fen"});
  // Both texts are cut to 40 characters, which ends inside "Invalid FEN", so the parser's own
  // detail after it is not compared.
  EXPECT_EQ(expect<DbResponse::DatabaseStatsFailed>().message.substr(0, 40),
            std::string("Pawn structure search failed: Invalid FEN: ").substr(0, 40));
  expect<DbResponse::StatsDone>();
}

TEST_F(DatabaseWorkerTest, SearchesListAndGameOperations) {
  create(DatabaseId{1}, {make_game("Anna", "Bob", {"e4", "e5"}), make_game("Carl", "Dora", {"d4"})});
  worker.send(DbRequest::SearchPosition{DatabaseId{1}, kAfterE4Fen});
  auto found = expect<DbResponse::SearchResults>();
  EXPECT_EQ(found.total, 1u);
  ASSERT_EQ(found.games.size(), 1u);
  EXPECT_EQ(found.games[0].metadata.white, "Anna");
  ASSERT_TRUE(found.move_stats.has_value());
  EXPECT_EQ(found.move_stats->total, 1u);

  // The start position hits both games; a page of one still counts both.
  worker.send(DbRequest::SearchPosition{DatabaseId{1}, kStartFen, 1, 1});
  auto paged = expect<DbResponse::SearchResults>();
  EXPECT_EQ(paged.total, 2u);
  ASSERT_EQ(paged.games.size(), 1u);
  // The statistics cover all hits and not just the page: e4 from one game and d4 from the other.
  EXPECT_EQ(paged.move_stats->total, 2u);

  worker.send(DbRequest::SearchPosition{DatabaseId{1}, "garbage"});
  EXPECT_EQ(expect_error(DatabaseId{1}).substr(0, 36), "Position search failed: Invalid FEN:");

  worker.send(DbRequest::SearchPawnStructure{DatabaseId{1}, kAfterE4Fen});
  auto pawns = expect<DbResponse::SearchResults>();
  // A pawn structure search brings no move statistics, so readers of SearchResults must test the
  // optional before they use it.
  EXPECT_FALSE(pawns.move_stats.has_value());

  MetadataQuery query;
  // Dora has the Black pieces and is stored with a capital, so a player query looks at both sides
  // and ignores case.
  query.player = "dora";
  worker.send(DbRequest::SearchMetadata{DatabaseId{1}, query});
  auto meta = expect<DbResponse::SearchResults>();
  EXPECT_EQ(meta.total, 1u);
  EXPECT_EQ(meta.games.at(0).id, 2u);

  // Sort field 1 is the White name and the last 1 means descending, which puts Carl before Anna.
  worker.send(DbRequest::ListGames{DatabaseId{1}, ListQuery{0, 10, 1, 1}});
  auto listed = expect<DbResponse::SearchResults>();
  ASSERT_EQ(listed.games.size(), 2u);
  EXPECT_EQ(listed.games[0].metadata.white, "Carl");
  EXPECT_EQ(listed.total, 2u);

  worker.send(DbRequest::LoadGame{DatabaseId{1}, 2});
  auto loaded = expect<DbResponse::GameLoaded>();
  EXPECT_EQ(loaded.record.metadata.white, "Carl");
  EXPECT_EQ(loaded.id, DatabaseId{1});
  worker.send(DbRequest::LoadGame{DatabaseId{1}, 99});
  // The database itself treats a missing game as an empty optional; the worker turns it into an
  // error reply, so that a GameLoaded always carries a record.
  EXPECT_EQ(expect_error(DatabaseId{1}), "Load game failed: game 99 not found");

  auto changed = loaded.record;
  changed.metadata.white = "Cleo";
  worker.send(DbRequest::UpdateGame{DatabaseId{1}, changed});
  expect<DbResponse::GameUpdated>();
  // Up to here the copy kept id 2 from the load, so the first update changed Carl's game. With id
  // 50 the same record has no target, and the database's own error text is passed on behind the
  // worker's prefix.
  changed.id = 50;
  worker.send(DbRequest::UpdateGame{DatabaseId{1}, changed});
  EXPECT_EQ(expect_error(DatabaseId{1}), "Failed to update game: Storage error: Game not found: 50");

  const auto export_path = folders.back()->path() / "out.pgn";
  worker.send(DbRequest::ExportGames{DatabaseId{1}, {2, 1}, export_path});
  EXPECT_EQ(expect<DbResponse::GamesExported>().path, export_path);
  const std::string text = morvex::testing::read_file(export_path);
  EXPECT_LT(text.find("Cleo"), text.find("Anna"));
  // The export does not create missing folders. Only the prefix is compared, since what follows it
  // may depend on the system.
  worker.send(DbRequest::ExportGames{DatabaseId{1}, {1}, folders.back()->path() / "missing" / "out.pgn"});
  EXPECT_EQ(expect_error(DatabaseId{1}).substr(0, 28), "Failed to write export file:");

  worker.send(DbRequest::DeleteGames{DatabaseId{1}, {1, 77}});
  auto deleted = expect<DbResponse::GamesDeleted>();
  // The count is the number of ids in the request, not of games removed: 77 does not exist, yet 2
  // is reported. The puzzle count below shows that one game was left.
  EXPECT_EQ(deleted.count, 2u);
  worker.send(DbRequest::ListPuzzleCount{DatabaseId{1}});
  EXPECT_EQ(expect<DbResponse::PuzzleCount>().count, 1u);

  std::vector<game::GameRecord> many(3, make_game("E", "F", {"c4"}));
  worker.send(DbRequest::SaveGames{DatabaseId{1}, many});
  auto saved = expect<DbResponse::GamesSaved>();
  // Id 1 is free after the delete but is not used again; the batch starts at 3. The three records
  // are equal and all are saved, so the batch is not searched for duplicates.
  EXPECT_EQ(saved.first_game_id, 3u);
  EXPECT_EQ(saved.count, 3u);
}

TEST_F(DatabaseWorkerTest, PuzzlesNeedAFenTagAndMoves) {
  worker.send(DbRequest::CreateDatabase{DatabaseId{2}, (folders.emplace_back(std::make_unique<TempDir>()))->path()});
  expect<DbResponse::Created>();
  // In an empty database a request for one random item is an error, while loading all opening
  // lines succeeds with an empty list.
  worker.send(DbRequest::GetRandomPuzzle{DatabaseId{2}});
  EXPECT_EQ(expect_error(DatabaseId{2}), "Get random puzzle failed: puzzle database is empty");
  worker.send(DbRequest::GetRandomOpeningLine{DatabaseId{2}});
  EXPECT_EQ(expect_error(DatabaseId{2}), "Get random opening line failed: opening tree database is empty");
  worker.send(DbRequest::LoadOpeningLines{DatabaseId{2}});
  EXPECT_TRUE(expect<DbResponse::OpeningLines>().records.empty());

  auto puzzle = make_game("P", "Q", {"Qh5"});
  puzzle.metadata.extra_tags["FEN"] = "";
  // Adding to the opening tree saves an ordinary game, hence the GameSaved reply, and the puzzle
  // requests read the same games. As the only one stored, it is also the only possible random
  // pick.
  worker.send(DbRequest::AddToOpeningTree{DatabaseId{2}, puzzle});
  expect<DbResponse::GameSaved>();
  worker.send(DbRequest::GetRandomPuzzle{DatabaseId{2}});
  EXPECT_EQ(expect<DbResponse::RandomPuzzle>().record.moves, puzzle.moves);
  worker.send(DbRequest::GetPuzzleByIndex{DatabaseId{2}, 0});
  expect<DbResponse::PuzzleByIndex>();
  // Index 1 is the first one past the single game. The largest value checks that no step from
  // index to game wraps round and lands on a valid one.
  for (std::uint64_t index : {std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max()}) {
    worker.send(DbRequest::GetPuzzleByIndex{DatabaseId{2}, index});
    EXPECT_EQ(expect_error(DatabaseId{2}), "Get puzzle by index failed: no puzzle found at index " + std::to_string(index));
  }

  // Each record lacks one of the two things a puzzle needs. Every database below holds a single
  // game, so the random choice is certain to meet it. An opening line needs moves but no tag, so
  // this record fails as a puzzle and passes as a line.
  auto no_tag = make_game("R", "S", {"e4"});
  auto no_moves = make_game("T", "U", {});
  no_moves.metadata.extra_tags["FEN"] = kStartFen;
  create(DatabaseId{3}, {no_tag});
  worker.send(DbRequest::GetRandomPuzzle{DatabaseId{3}});
  EXPECT_EQ(expect_error(DatabaseId{3}),
            "Get random puzzle failed: selected puzzle is invalid (missing FEN tag or has no moves)");
  worker.send(DbRequest::GetRandomOpeningLine{DatabaseId{3}});
  EXPECT_EQ(expect<DbResponse::RandomOpeningLine>().record.metadata.white, "R");
  create(DatabaseId{4}, {no_moves});
  worker.send(DbRequest::GetPuzzleByIndex{DatabaseId{4}, 0});
  EXPECT_EQ(expect_error(DatabaseId{4}),
            "Get puzzle by index failed: selected puzzle is invalid (missing FEN tag or has no moves)");
  worker.send(DbRequest::GetRandomOpeningLine{DatabaseId{4}});
  EXPECT_EQ(expect_error(DatabaseId{4}), "Get random opening line failed: selected line has no moves");
  worker.send(DbRequest::LoadOpeningLines{DatabaseId{4}});
  // Loading all lines leaves out a game without moves, whereas the random request that picks the
  // same game reports an error.
  EXPECT_TRUE(expect<DbResponse::OpeningLines>().records.empty());
}

TEST_F(DatabaseWorkerTest, OpenFailuresAndReRegistration) {
  TempDir dir;
  worker.send(DbRequest::OpenDatabase{DatabaseId{1}, dir / "missing"});
  EXPECT_EQ(expect_error(DatabaseId{1}),
            "Failed to open database: Invalid path: Database does not exist: " + (dir / "missing").string());
  // Creating makes only the last folder of the path. Here its parent "a" is missing as well, so
  // nothing is created.
  worker.send(DbRequest::CreateDatabase{DatabaseId{1}, dir / "a" / "b"});
  EXPECT_EQ(expect_error(DatabaseId{1}),
            "Failed to create database: Invalid path: Parent directory does not exist: " + (dir / "a").string());

  // The two failures above registered nothing, so id 1 is still free to use.
  worker.send(DbRequest::CreateDatabase{DatabaseId{1}, dir / "one"});
  expect<DbResponse::Created>();
  worker.send(DbRequest::SaveGame{DatabaseId{1}, make_game("A", "B", {"e4"})});
  expect<DbResponse::GameSaved>();
  // The same folder under another id: the first registration is closed, so
  // the folder is never open twice.
  worker.send(DbRequest::OpenDatabase{DatabaseId{2}, dir / "one"});
  // The Opened reply comes directly: closing the first registration sends no reply of its own.
  // Game 1 with its two positions, ply 0 and ply 1, was kept through that close.
  auto opened = expect<DbResponse::Opened>();
  EXPECT_EQ(opened.id, DatabaseId{2});
  EXPECT_EQ(opened.info.game_count, 1u);
  EXPECT_EQ(opened.info.index.entries, 2u);
  worker.send(DbRequest::ListPuzzleCount{DatabaseId{1}});
  EXPECT_EQ(expect_error(DatabaseId{1}), "List puzzle count failed: database DatabaseId(1) not found");
  // Another database under a used id replaces it.
  worker.send(DbRequest::CreateDatabase{DatabaseId{2}, dir / "two"});
  expect<DbResponse::Created>();
  worker.send(DbRequest::ListPuzzleCount{DatabaseId{2}});
  // Zero games shows that id 2 now means folder "two", as "one" holds a game.
  EXPECT_EQ(expect<DbResponse::PuzzleCount>().count, 0u);
  // This works because replacing id 2 also closed folder "one"; its game is still there.
  worker.send(DbRequest::OpenDatabase{DatabaseId{3}, dir / "one"});
  EXPECT_EQ(expect<DbResponse::Opened>().info.game_count, 1u);
}

TEST_F(DatabaseWorkerTest, ChessComMonthChecks) {
  // The database must exist, or the not found text would come before the month checks are seen.
  create(DatabaseId{1}, {});
  struct Case {
    std::optional<YearMonth> start, end;
    const char* text;
  };
  // A month given alone is named as start or end in the message, but with both given the text just
  // says month. The range check compares year and month, writes the month with two digits and does
  // not use the download prefix.
  const std::vector<Case> cases = {
      {YearMonth{2024, 13}, std::nullopt, "Chess.com download failed: invalid start month value (must be 1-12)"},
      {std::nullopt, YearMonth{2024, 0}, "Chess.com download failed: invalid end month value (must be 1-12)"},
      {YearMonth{2024, 1}, YearMonth{2024, 13}, "Chess.com download failed: invalid month value (must be 1-12)"},
      {YearMonth{2024, 3}, YearMonth{2024, 2}, "Invalid date range: start 2024/03 is after end 2024/02"},
  };
  for (const Case& c : cases) {
    worker.send(DbRequest::ChessComDownload{DatabaseId{1}, "someone", c.start, c.end});
    EXPECT_EQ(expect_error(DatabaseId{1}), c.text);
  }
}

TEST_F(DatabaseWorkerTest, CancelAndShutdownAreNeverAnswered) {
  create(DatabaseId{1}, {make_game("A", "B", {"e4"})});
  create(DatabaseId{2}, {});
  create(DatabaseId{3}, {});
  worker.send(DbRequest::Cancel{});
  expect_silence();
  // The path of the database with a game in it, so that the check after the shutdown can tell the
  // stored data from a newly made folder.
  const auto path = folders[0]->path() / "db";
  EXPECT_TRUE(worker.shutdown(std::chrono::seconds(30)));
  // Every database was closed: the folder opens again in this process.
  auto reopened = Database::open(path);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().display();
  EXPECT_EQ((*reopened)->info().game_count, 1u);
}

TEST(NextMoveStatisticsTest, CountsPercentagesAndOrder) {
  using R = game::GameResult;
  // Hit i belongs to move i. Game 1 appears twice, at plies 0 and 4, and both times count.
  const std::vector<PositionHit> hits = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {1, 4}, {7, 0}};
  const std::vector<std::optional<HitMove>> moves = {
      HitMove{"e4", R::WhiteWins}, HitMove{"Nf3", R::Draw}, HitMove{"e4", R::BlackWins}, HitMove{"Nf3", R::Unknown},
      HitMove{"e4", R::Draw},      std::nullopt /* end of game or not loaded */,
      HitMove{"e4", R::WhiteWins}, HitMove{"d4", R::Unknown}};
  const NextMoveStats stats = next_move_statistics(hits, moves);
  ASSERT_EQ(stats.rows.size(), 3u);
  // The four e4 hits are two White wins, one draw and one Black win: 2 of 4 is 50 %, the others 25
  // % each. Game 1 stays in the id list twice, once per hit.
  EXPECT_EQ(stats.rows[0], (MoveStatRow{"e4", {1, 3, 5, 1}, 4, 50, 25, 25}));
  // Equal counts in SAN byte order: capitals first.
  EXPECT_EQ(stats.rows[1], (MoveStatRow{"Nf3", {2, 4}, 2, 0, 100, 0}));
  // Unknown results count as hits but not in the percentages. Nf3 has one draw and one unknown, so
  // 100 % draws out of 2 hits; d4 has no decided game at all and gives zeros instead of a division
  // by zero.
  EXPECT_EQ(stats.rows[2], (MoveStatRow{"d4", {7}, 1, 0, 0, 0}));
  // Eight hits went in, but the one without a move belongs to no row and is left out: 4 + 2 + 1.
  EXPECT_EQ(stats.total, 7u);
  EXPECT_EQ(next_move_statistics({}, {}), NextMoveStats{});
}

TEST(NextMoveStatisticsTest, PercentagesRoundHalvesAwayFromZero) {
  using R = game::GameResult;
  // 1 of 8 decided = 12.5 % -> 13; 7 of 8 = 87.5 % -> 88.
  std::vector<PositionHit> hits(8, PositionHit{1, 0});
  std::vector<std::optional<HitMove>> moves(8, HitMove{"e4", R::Draw});
  moves[0] = HitMove{"e4", R::WhiteWins};
  const NextMoveStats stats = next_move_statistics(hits, moves);
  // Rounding halves to the even number would give 12 here, so this value tells the two rules
  // apart. Each percentage is rounded by itself, and 13 + 88 makes 101, so a row need not add up
  // to 100.
  EXPECT_EQ(stats.rows.at(0).white_pct, 13);
  EXPECT_EQ(stats.rows.at(0).draw_pct, 88);
}

}  // namespace
}  // namespace morvex::database::kv
