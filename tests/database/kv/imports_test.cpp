// Imports into a key-value database: sequential, parallel and Chess.com.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include "chess/position.h"
#include "chess/san.h"
#include "database/chesscom/sync_record.h"
#include "database/kv/chesscom_sync_tree.h"
#include "database/kv/database_worker.h"
#include "database/kv/worker_imports.h"
#include "kv_fixture.h"
#include "support/files.h"
#include "support/loopback_http_server.h"

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;
using morvex::testing::TempDir;
using morvex::testing::write_file;
using testing::create_db;
using testing::kStartFen;

// Builds one PGN game whose Result tag is fixed at 1-0; the movetext must bring its own result
// marker. Equal arguments give equal bytes, which is how a test makes a duplicate, while another
// event name is enough to make another game.
std::string game_text(const std::string& event, const std::string& moves = "1. e4 e5 2. Nf3 Nc6 1-0",
                      const std::string& white = "White") {
  return "[Event \"" + event + "\"]\n[White \"" + white + "\"]\n[Black \"Black\"]\n[Result \"1-0\"]\n\n" + moves + "\n\n";
}

// `count` games named "<prefix> <n>" (n from 1), each padded with a comment
// to about `bytes_per_game` bytes; every `bad_every`-th game opens with a
// move that cannot be played (and lacks White, which is no reason to refuse).
std::string games_file(const std::string& prefix, int count, std::size_t bytes_per_game, int bad_every = 0) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    // The padding sits after the first move, so the text starts with the six characters "1. d4 "
    // that the refused variant cuts off.
    std::string moves = "1. d4 {" + std::string(bytes_per_game, 'x') + "} d5 1-0";
    // Zero means no bad games and is tested first, because n % 0 is undefined.
    if (bad_every != 0 && n % bad_every == 0) {
      // substr(6) drops "1. d4 ", so the movetext reads "1. d5 {xxx} d5 1-0". No white pawn
      // reaches d5 in one move, and the game fails on its first move.
      text += "[Event \"" + prefix + " " + std::to_string(n) + "\"]\n[Black \"B\"]\n\n1. d5 " + moves.substr(6) +
              "\n\n";
    } else {
      text += game_text(prefix + " " + std::to_string(n), moves);
    }
  }
  return text;
}

// Keeps both ends of one channel for the length of a test: an import writes to `sender`, the test
// reads from `receiver`.
class Progress {
 public:
  Progress() {
    // Structured bindings introduce new names and cannot assign to members, so both ends are moved
    // over afterwards.
    auto [tx, rx] = util::make_channel<DbResponse>();
    sender = std::move(tx);
    receiver = std::move(rx);
  }
  std::vector<DbResponse> drain() { return receiver.try_recv_all(); }
  util::Sender<DbResponse> sender;
  util::Receiver<DbResponse> receiver;
};

// Blocks are held between 1 MiB and 256 MiB, batches between 100 and 1,000,000 games. The last row
// sits at the edges: 1,048,575 is one byte short and is raised, 101 is one above the minimum and
// stays.
TEST(LoaderConfigTest, SizesAreBroughtIntoTheirLimits) {
  struct Case {
    std::uint64_t block, batch, block_out, batch_out;
  };
  const std::vector<Case> cases = {
      {0, 0, 1'048'576, 100},
      {300'000'000, 100, 268'435'456, 100},
      {4'000'000, 5'000'000, 4'000'000, 1'000'000},
      {1'048'575, 101, 1'048'576, 101},
  };
  for (const Case& c : cases) {
    LoaderConfig config;
    config.block_size = c.block;
    config.batch_size = c.batch;
    const LoaderConfig s = config.sanitized();
    EXPECT_EQ(s.block_size, c.block_out);
    EXPECT_EQ(s.batch_size, c.batch_out);
  }
}

// The five games account for every counter: "same" is saved once and counted once as a duplicate,
// the illegal game is an error, and the game without White and "other" are saved, so 3 + 1 + 1 =
// 5.
TEST(BulkImportTest, DuplicatesWithinOneImportAndFileErrors) {
  TempDir dir;
  auto db = create_db(dir / "db");
  ASSERT_TRUE(db);
  write_file(dir / "a.pgn", game_text("same") + game_text("same") + "[Event \"illegal\"]\n[Black \"B\"]\n\n1. e5 *\n\n" +
                                "[Event \"no white\"]\n[Black \"B\"]\n\n1. c4 *\n\n");
  write_file(dir / "b.pgn", game_text("other"));
  Progress progress;
  auto summary = run_bulk_import(*db, {dir / "a.pgn", dir / "b.pgn"}, progress.sender);
  ASSERT_TRUE(summary.has_value()) << summary.error().display();
  EXPECT_EQ(summary->games_imported, 3u);  // a game without White is kept
  EXPECT_EQ(summary->duplicates, 1u);
  ASSERT_EQ(summary->error_count, 1u);
  // The number is the game's place in its file, duplicates included: same, same, illegal gives 3.
  EXPECT_EQ(summary->errors[0].game_number, 3u);
  EXPECT_EQ(summary->errors[0].label, (dir / "a.pgn").string());
  EXPECT_FALSE(progress.drain().empty());
  // The same games again in a new import are saved again.
  auto again = run_bulk_import(*db, {dir / "b.pgn"}, progress.sender);
  ASSERT_TRUE(again.has_value());
  // Three games from the first import plus "other" a second time: duplicates are looked for within
  // one import, not against the database.
  EXPECT_EQ(db->info().game_count, 4u);
  // A file that cannot be read ends the import with an error, unlike a refused game, which is only
  // counted. It stands between two good files to show what is kept.
  auto missing = run_bulk_import(*db, {dir / "b.pgn", dir / "absent.pgn", dir / "a.pgn"}, progress.sender);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Database error: Failed to parse file " + (dir / "absent.pgn").string() +
                                           ": No such file or directory");
  EXPECT_EQ(db->info().game_count, 5u);  // b.pgn was saved, a.pgn never read
}

TEST(ParallelImportTest, IdsFollowFileOrderAcrossBlocksAndFiles) {
  TempDir dir;
  // About 2.5 MB a file: at least three blocks of 1 MiB each.
  write_file(dir / "one.pgn", games_file("one", 2500, 900, 1000));
  write_file(dir / "two.pgn", games_file("two", 2500, 900));
  auto db = create_db(dir / "db");
  ASSERT_TRUE(db);
  LoaderConfig config;
  config.block_size = 1;  // raised to 1 MiB
  // 777 does not divide 2500 (three batches leave 169 games), so full batches cannot line up with
  // the end of a file and ids have to carry on across them.
  config.batch_size = 777;
  // A flag that is present but false must not stop the run.
  config.cancel = std::make_shared<std::atomic<bool>>(false);
  Progress progress;
  auto summary = run_parallel_import(*db, {dir / "one.pgn", dir / "two.pgn"}, config, progress.sender);
  ASSERT_TRUE(summary.has_value()) << summary.error().display();
  EXPECT_EQ(summary->games_imported, 4998u);
  EXPECT_FALSE(summary->cancelled);
  ASSERT_EQ(summary->errors.size(), 2u);
  // Games are numbered within the file, not within a block: game 2000 lies well past the first MiB
  // and is still 2000.
  EXPECT_EQ(summary->errors[0].game_number, 1000u);
  EXPECT_EQ(summary->errors[1].game_number, 2000u);
  EXPECT_EQ(summary->errors[0].path, dir / "one.pgn");
  // Ids follow the files: one 1..2500 without the refused, then two.
  std::uint64_t id = 1;
  // A refused game takes no id: "one 999" has id 999, "one 1001" has 1000, and "two 1" follows at
  // 2499.
  for (const char* prefix : {"one", "two"}) {
    for (int n = 1; n <= 2500; ++n) {
      if (std::string(prefix) == "one" && n % 1000 == 0) continue;
      auto record = db->load_game(id++);
      ASSERT_TRUE(record.has_value() && record->has_value());
      ASSERT_EQ((*record)->metadata.event, std::string(prefix) + " " + std::to_string(n));
    }
  }
  // Each game passes the starting position once, so a batch lost or indexed twice would show in
  // this count.
  EXPECT_EQ(db->search_position(kStartFen).value().size(), 4998u);
  MetadataQuery query;
  query.event = "two 25";
  EXPECT_EQ(db->search_metadata(query).size(), 12u);  // 25, 250..259, 2500
  // Looks for the message sent when the first file's games are all processed (2500 - 2 = 2498) but
  // the file is not yet counted as done. The |= keeps a match while later messages are read.
  bool final_seen = false;
  for (const DbResponse& r : progress.drain()) {
    if (const auto* p = r.get_if<DbResponse::ParallelImportProgress>()) {
      EXPECT_EQ(p->status.files_total, 2u);
      final_seen |= p->status.games_processed == 2498 && p->status.files_done == 0;
    }
  }
  EXPECT_TRUE(final_seen);
}

// The comment is nearly three times the 1 MiB block, so the game cannot fit in one and has to be
// gathered until it ends. A small game on each side shows that its neighbours stay separate.
TEST(ParallelImportTest, AGameLargerThanABlockIsKeptWhole) {
  TempDir dir;
  const std::string comment(3'000'000, 'c');
  write_file(dir / "big.pgn", game_text("small") + game_text("huge", "1. e4 {" + comment + "} e5 1-0") + game_text("after"));
  auto db = create_db(dir / "db");
  ASSERT_TRUE(db);
  LoaderConfig config;
  config.block_size = 1;
  Progress progress;
  auto summary = run_parallel_import(*db, {dir / "big.pgn"}, config, progress.sender);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->games_imported, 3u);
  EXPECT_TRUE(summary->errors.empty());
  auto huge = db->load_game(2).value();
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(huge->metadata.event, "huge");
  ASSERT_EQ(huge->comments.size(), 1u);
  // Comparing sizes keeps a failure from printing three million characters.
  EXPECT_EQ(huge->comments[0].text.size(), comment.size());
  EXPECT_EQ(huge->moves, (std::vector<std::string>{"e4", "e5"}));
}

// Thirty files of about 1.5 MB each hold 45,000 games, which leaves plenty to do when the flag is
// set during the second run.
TEST(ParallelImportTest, CancelStopsBetweenFilesAndBlocks) {
  TempDir dir;
  std::vector<fs::path> files;
  for (int f = 0; f < 30; ++f) {
    files.push_back(dir / ("f" + std::to_string(f) + ".pgn"));
    write_file(files.back(), games_file("f" + std::to_string(f), 1500, 900));
  }
  auto db = create_db(dir / "db");
  ASSERT_TRUE(db);
  LoaderConfig config;
  // With the flag set before the start the call still succeeds; the stop is reported through
  // `cancelled`, with nothing saved and no message sent.
  config.cancel = std::make_shared<std::atomic<bool>>(true);
  Progress progress;
  auto none = run_parallel_import(*db, files, config, progress.sender);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->cancelled);
  EXPECT_EQ(none->games_imported, 0u);
  EXPECT_TRUE(progress.drain().empty());

  // Cancelled from another thread once the first file's progress arrives.
  config.cancel->store(false);
  std::thread canceller([&] {
    while (true) {
      // An empty result, after 60 seconds without a message, also ends the loop, so join() cannot
      // wait for ever on a silent import.
      auto r = progress.receiver.recv_for(std::chrono::seconds(60));
      if (!r || r->get_if<DbResponse::ParallelImportProgress>()) break;
    }
    config.cancel->store(true);
  });
  auto part = run_parallel_import(*db, files, config, progress.sender);
  // Joined before the first assertion: an ASSERT that returned with the thread still joinable
  // would end the process through std::terminate.
  canceller.join();
  ASSERT_TRUE(part.has_value());
  EXPECT_TRUE(part->cancelled);
  // How far the import gets depends on timing, so only bounds are checked: something was saved,
  // but not everything.
  EXPECT_GT(part->games_imported, 0u);
  EXPECT_LT(part->games_imported, 30u * 1500u);
  // Summary, game count and index have to agree, so a cancelled run may not leave games that are
  // stored but uncounted or unindexed.
  EXPECT_EQ(db->info().game_count, part->games_imported);
  EXPECT_EQ(db->search_position(kStartFen).value().size(), part->games_imported);
}

// Follows one on-disk index through a bulk load, a single save, a close, a reopening and an
// update.
TEST(ParallelImportTest, FillsAnOnDiskIndexThatSurvivesReopening) {
  TempDir dir;
  write_file(dir / "g.pgn", games_file("g", 3000, 50));
  DatabaseOptions options;
  options.index_threshold = 0;  // on disk from the first game
  {
    auto db = create_db(dir / "db", options);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->index().on_disk());
    LoaderConfig config;
    Progress progress;
    auto summary = run_parallel_import(*db, {dir / "g.pgn"}, config, progress.sender);
    ASSERT_TRUE(summary.has_value()) << summary.error().display();
    EXPECT_EQ(db->search_position(kStartFen).value().size(), 3000u);
    EXPECT_TRUE(fs::exists(dir / "db" / "index" / "tier2.idx"));
    // A single save is searchable at once.
    auto id = db->save_game(testing::make_game("A", "B", {"e4"}));
    ASSERT_TRUE(id.has_value());
    // Ply counts the half-moves already made, so the position after e4 is ply 1. The imported
    // games open with d4, which leaves the new game as the only hit.
    EXPECT_EQ(db->search_position(testing::kAfterE4Fen).value(), (std::vector<PositionHit>{{*id, 1}}));
    // close() takes the database over and returns a result that a destructor could not report. It
    // comes before the same directory is opened again.
    ASSERT_TRUE(Database::close(std::move(db)).has_value());
  }
  auto db = testing::open_db(dir / "db", options);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->search_position(kStartFen).value().size(), 3001u);
  // An update shows only the new line, before and after reopening.
  auto game = db->load_game(5).value().value();
  game.moves = {"c4"};
  ASSERT_TRUE(db->update_game(game).has_value());
  // Game 5 still begins at the starting position, so the count stays at 3001 only if its old entry
  // is not counted beside the new one.
  EXPECT_EQ(db->search_position(kStartFen).value().size(), 3001u);
  EXPECT_EQ(db->search_position("rnbqkbnr/pppppppp/8/8/2P5/8/PP1PPPPP/RNBQKBNR b KQkq - 0 1").value(),
            (std::vector<PositionHit>{{5, 1}}));
}

// Numbers run from 0 without gaps, so the number expected for a text is its index in `texts`.
// Padded with zero bytes to eight, "e4" would equal two other entries, so the length has to count
// as well.
TEST(SanNumberingTest, NumbersEachTextOnceInTheOrderFirstSeen) {
  SanNumbering numbering;
  // Short texts, the eight-byte limit, longer ones, the empty text and texts
  // that differ only by a zero byte: each its own number, asked twice.
  const std::vector<std::string> texts = {"e4", "Nf3", "exd8=Q+", "Qh4xe1+#", "Qh4xe1+#!", "O-O-O", "",
                                          std::string("e4\0", 3), std::string("e4\0\0\0\0\0\0", 8), "a very long text"};
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(numbering.number(texts[i]), i) << i;
  }
  // Enough texts to grow the table many times, up to the 65,536 numbers.
  for (std::size_t i = texts.size(); i <= 0xFFFF; ++i) ASSERT_EQ(numbering.number("t" + std::to_string(i)), i);
  // The filling loop starts at 10, so "t10" has number 10 and "t65535" the last one. Texts known
  // before are still found in the full table.
  EXPECT_EQ(numbering.number("Nf3"), 1u);
  EXPECT_EQ(numbering.number("t4000"), 4000u);
  // A full table answers a new text with nullopt, tried here with one of eight bytes and one of
  // thirteen.
  EXPECT_EQ(numbering.number("one more"), std::nullopt);
  EXPECT_EQ(numbering.number("one more text"), std::nullopt);
  // Called on an rvalue, this hands over the texts in number order; the numbering is not used
  // after it.
  const std::vector<std::string> numbered = std::move(numbering).take_texts();
  ASSERT_EQ(numbered.size(), 0x10000u);
  EXPECT_TRUE(std::equal(texts.begin(), texts.end(), numbered.begin()));
  EXPECT_EQ(numbered[0xFFFF], "t65535");
}

// A prefix of n letters gives 1 + 2n texts, 99 in all. They are all distinct because the base
// holds neither 'z' nor a zero byte, so if two shared a number the later one would miss its index.
TEST(SanNumberingTest, TextsDifferingInAnyOneByteHaveNumbersOfTheirOwn) {
  // Every length up to nine bytes, and for each every text that differs from
  // it in one byte (a letter, or a zero byte): a key that lost or mixed up a
  // byte would give two of them one number.
  std::vector<std::string> texts;
  const std::string base = "abcdefghi";
  for (std::size_t length = 1; length <= base.size(); ++length) {
    texts.push_back(base.substr(0, length));
    for (std::size_t at = 0; at < length; ++at) {
      for (const char c : {'z', '\0'}) {
        std::string text = base.substr(0, length);
        // Writing a zero byte leaves the length alone: "ab\0" stays three bytes long and differs
        // from "ab".
        text[at] = c;
        texts.push_back(text);
      }
    }
  }
  SanNumbering numbering;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(numbering.number(texts[i]), i) << i;
  }
}

// `count` games of random legal moves (10 to 59 plies, seeded), each padded
// with a comment to about 1 KB, so that a few hundred fill a 1 MiB block.
std::string random_games_file(int count, std::vector<std::vector<std::string>>& lines) {
  // The standard fixes the output of mt19937, and plain remainders replace the library's
  // distributions, so the draws are the same on every platform.
  std::mt19937 random(20260917);
  std::string text;
  for (int n = 0; n < count; ++n) {
    chess::Position position = chess::Position::starting();
    std::vector<std::string> line;
    const int plies = 10 + static_cast<int>(random() % 50);
    for (int ply = 0; ply < plies; ++ply) {
      const std::vector<chess::ChessMove> moves = position.legal_moves();
      // Mate or stalemate ends a line before its drawn length.
      if (moves.empty()) break;
      const chess::ChessMove& move = moves[random() % moves.size()];
      // SAN depends on the position before the move, so the text is made before the move is
      // applied.
      line.push_back(chess::move_to_san(position, move));
      position = position.apply_move(move);
    }
    std::string movetext = "{" + std::string(900, 'x') + "}";
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Even i is White's move: i = 0 writes "1.", i = 2 writes "2.", and Black's moves follow
      // without a number.
      if (i % 2 == 0) movetext += " " + std::to_string(i / 2 + 1) + ".";
      movetext += " " + line[i];
    }
    text += game_text("random " + std::to_string(n), movetext + " 1-0");
    lines.push_back(std::move(line));
  }
  return text;
}

// The hits of a position as the index gives them, by game id and ply.
std::vector<PositionHit> sorted_hits(Database& db, const chess::PositionHashPair& pair) {
  auto found = db.index().search_position(pair.first, pair.second);
  EXPECT_TRUE(found.has_value());
  // EXPECT_TRUE does not return, so without this line a failed search would go on to read
  // `*found`.
  if (!found) return {};
  std::vector<PositionHit> sorted = *found;
  std::sort(sorted.begin(), sorted.end(), [](const PositionHit& a, const PositionHit& b) {
    return std::tie(a.game_id, a.ply) < std::tie(b.game_id, b.ply);
  });
  return sorted;
}

TEST(ParallelImportTest, EveryGameIsIndexedAndInTheMoveTableUnderItsId) {
  // Blocks of a few hundred games cut by batches of 777: every game's
  // positions must be found under its own id and ply, and the move table
  // must give its moves, in memory and on disk alike.
  TempDir dir;
  std::vector<std::vector<std::string>> lines;
  write_file(dir / "random.pgn", random_games_file(3000, lines));
  // Zero puts the index on disk from the start, while 3000 games stay below 1,000,000 and so in
  // memory.
  for (const std::uint32_t threshold : {0u, 1'000'000u}) {
    SCOPED_TRACE(threshold);
    DatabaseOptions options;
    options.index_threshold = threshold;
    const fs::path path = dir / ("db" + std::to_string(threshold));
    auto db = create_db(path, options);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->index().on_disk(), threshold == 0);
    LoaderConfig config;
    config.block_size = 1;
    config.batch_size = 777;
    Progress progress;
    auto summary = run_parallel_import(*db, {dir / "random.pgn"}, config, progress.sender);
    ASSERT_TRUE(summary.has_value()) << summary.error().display();
    // A single refused game would shift all later ids, and lines[id - 1] would belong to another
    // game.
    ASSERT_EQ(summary->games_imported, lines.size());

    // Where every position occurs, from the games as written.
    std::map<chess::PositionHashPair, std::vector<PositionHit>> expected;
    for (std::uint64_t id = 1; id <= lines.size(); ++id) {
      const game::GameRecord record = testing::make_game("W", "B", lines[id - 1]);
      const GameHashList hashes = record_position_hashes(record, db->keys());
      // hashes[0] is the start and hashes[n] the position after n moves, so the index is the ply.
      // Ids and plies rise as the loops run, which leaves each list in the order that
      // sorted_hits() returns.
      for (std::size_t ply = 0; ply < hashes.size(); ++ply) {
        expected[hashes[ply]].push_back({id, static_cast<std::uint16_t>(ply)});
      }
      const MoveTable& table = db->move_table();
      ASSERT_TRUE(table.usable());
      for (std::uint16_t ply = 0; ply < lines[id - 1].size(); ++ply) {
        // A ply asks for the move played from there: ply 0 gives the first move, and a game of 10
        // moves has none at ply 10.
        const auto next = table.next_move(id, ply);
        ASSERT_TRUE(next.has_value()) << id << " " << ply;
        ASSERT_EQ(next->san, lines[id - 1][ply]) << id << " " << ply;
        EXPECT_EQ(next->result, game::GameResult::WhiteWins);
      }
      EXPECT_FALSE(table.next_move(id, static_cast<std::uint16_t>(lines[id - 1].size())).has_value());
    }
    std::size_t checked = 0;
    for (const auto& [pair, hits] : expected) {
      if (checked++ % 13 != 0 && hits.size() < 3) continue;  // every position seen thrice, a sample of the rest
      ASSERT_EQ(sorted_hits(*db, pair), hits);
    }
  }
}

TEST(ParallelImportTest, GamesAreIndexedAtThePositionsOfTheirStoredRecords) {
  // Set-up starts, castling, en passant and promotions: the positions the
  // import indexes while it reads each game must be those of replaying the
  // stored record, and no others.
  const auto set_up = [](const std::string& fen, const std::string& moves) {
    return "[Event \"set-up\"]\n[White \"W\"]\n[Black \"B\"]\n[SetUp \"1\"]\n[FEN \"" + fen + "\"]\n\n" + moves +
           "\n\n";
  };
  // The fifth of these eight games is refused, as no black pawn reaches e4 in one move; the others
  // get ids 1 to 7. The sixth names an en passant square that no black pawn can use, the seventh
  // has side lines that are not part of the game played, and the last has move number 0.
  const std::string text =
      game_text("castling", "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O Nf6 5. d3 d6 6. Bg5 h6 7. Bh4 g5 8. Bg3 Bg4 "
                            "9. Nc3 Qd7 10. a3 O-O-O 1-0") +
      set_up("r3k2r/1P6/8/8/8/8/6p1/R3K2R w KQkq - 0 1", "1. bxa8=N gxh1=Q+ 2. Kd2 Qxa1 3. Nc7+ Kd8 *") +
      game_text("en passant", "1. e4 Nf6 2. e5 d5 3. exd6 e5 4. d4 e4 5. f4 exf3 6. a4 b5 7. a5 b4 8. c4 a6 1-0") +
      set_up("r3k2r/8/8/8/3pP3/8/8/R3K2R b KQkq e3 0 1", "1... dxe3 2. O-O O-O-O 3. Ra8+ Kb7 *") +
      game_text("refused", "1. e4 e4 1-0") + set_up("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", "1... Kd7 2. e5 *") +
      game_text("variations", "1. e4 (1. d4 d5 (1... Nf6 2. c4)) e5 $1 {b} (1... c5) 2. Nf3 1-0") +
      set_up("4k3/8/8/8/8/8/8/4K2R w K - 0 0", "1. O-O Kd7 *");
  TempDir dir;
  write_file(dir / "special.pgn", text);
  for (const std::uint32_t threshold : {0u, 1'000'000u}) {
    SCOPED_TRACE(threshold);
    DatabaseOptions options;
    options.index_threshold = threshold;
    auto db = create_db(dir / ("db" + std::to_string(threshold)), options);
    ASSERT_TRUE(db);
    Progress progress;
    auto summary = run_parallel_import(*db, {dir / "special.pgn"}, LoaderConfig{}, progress.sender);
    ASSERT_TRUE(summary.has_value()) << summary.error().display();
    ASSERT_EQ(summary->games_imported, 7u);
    ASSERT_EQ(summary->errors.size(), 1u);

    std::map<chess::PositionHashPair, std::vector<PositionHit>> expected;
    for (std::uint64_t id = 1; id <= 7; ++id) {
      auto record = db->load_game(id);
      ASSERT_TRUE(record.has_value() && record->has_value()) << id;
      const GameHashList hashes = record_position_hashes(**record, db->keys());
      // One hash for the start and one after each move. A replay that broke off early would leave
      // the expected lists too short.
      ASSERT_EQ(hashes.size(), (*record)->moves.size() + 1) << id;
      for (std::size_t ply = 0; ply < hashes.size(); ++ply) {
        expected[hashes[ply]].push_back({id, static_cast<std::uint16_t>(ply)});
      }
    }
    for (const auto& [pair, hits] : expected) EXPECT_EQ(sorted_hits(*db, pair), hits);
  }
}

// A Chess.com service on loopback: the archives of user "ana" for three
// months; month 2024/02 fails with 500.
class ChessComService {
 public:
  // The handlers read `months`, `base` and `fail_february` through `this` at each request, so a
  // test can change them after construction. `base` is known only once the server has started,
  // which is why it is set last.
  ChessComService() {
    http.server().Get(R"(/pub/player/ana)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"username":"ana"})", "application/json");
    });
    http.server().Get(R"(/pub/player/ana/games/archives)", [this](const httplib::Request&, httplib::Response& res) {
      std::string list;
      for (const auto& m : months) {
        if (!list.empty()) list += ",";
        list += "\"" + base + "/pub/player/ana/games/" + m + "\"";
      }
      res.set_content("{\"archives\":[" + list + "]}", "application/json");
    });
    http.server().Get(R"(/pub/player/ana/games/(\d+)/(\d+)/pgn)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string month = req.matches[1].str() + "/" + req.matches[2].str();
      // Counted before the failure is decided, so a request answered with 500 counts too.
      ++downloads[month];
      if (month == "2024/02" && fail_february) {
        res.status = 500;
        res.set_content("boom", "text/plain");
        return;
      }
      // Both games have the same tags and differ in their moves alone, yet they are imported as
      // two.
      res.set_content(game_text("Live " + month, "1. e4 e5 1-0", "ana") + game_text("Live " + month, "1. d4 d5 1-0", "ana"),
                      "application/x-chess-pgn");
    });
    base = http.start();
  }
  morvex::testing::LoopbackHttpServer http;
  std::string base;
  std::vector<std::string> months = {"2024/01", "2024/02", "2024/03"};
  std::map<std::string, int> downloads;
  bool fail_february = true;
};

TEST(ChessComImportTest, RangesSyncedMonthsFailuresAndReSync) {
  ChessComService service;
  TempDir dir;
  DatabaseOptions options;
  options.chesscom_base_url = service.base;
  DatabaseWorker worker = DatabaseWorker::start(options);
  worker.send(DbRequest::CreateDatabase{DatabaseId{1}, dir / "db"});
  ASSERT_TRUE(worker.recv_for(std::chrono::seconds(30))->get_if<DbResponse::Created>());
  // Skips any number of progress messages and returns the first other response, or nullopt when
  // none arrives within 60 seconds.
  auto finish = [&]() -> std::optional<DbResponse> {
    while (auto r = worker.recv_for(std::chrono::seconds(60))) {
      if (!r->get_if<DbResponse::ChessComProgress>()) return r;
    }
    return std::nullopt;
  };

  // Only March, by range.
  worker.send(DbRequest::ChessComDownload{DatabaseId{1}, "ana", YearMonth{2024, 3}, YearMonth{2024, 3}});
  auto march = finish();
  ASSERT_TRUE(march && march->get_if<DbResponse::ChessComFinished>());
  // Both ends of the range are included: March to March is one month with two games.
  EXPECT_EQ(march->get_if<DbResponse::ChessComFinished>()->summary.games_imported, 2u);
  EXPECT_EQ(service.downloads["2024/01"], 0);

  // Everything: March is skipped (recorded), February fails and is not recorded.
  worker.send(DbRequest::ChessComDownload{DatabaseId{1}, "ana", std::nullopt, std::nullopt});
  auto all = finish();
  ASSERT_TRUE(all && all->get_if<DbResponse::ChessComFinished>());
  const ChessComSummary s = all->get_if<DbResponse::ChessComFinished>()->summary;
  // A month counts as fetched even when it fails: January and February make 2, but only January
  // brings its two games.
  EXPECT_EQ(s.months_skipped, 1u);
  EXPECT_EQ(s.months_fetched, 2u);
  EXPECT_EQ(s.games_imported, 2u);
  ASSERT_EQ(s.failed_months.size(), 1u);
  EXPECT_EQ(s.failed_months[0].month, (YearMonth{2024, 2}));
  EXPECT_EQ(service.downloads["2024/03"], 1);

  // February works now; January and March are recorded, so only February comes.
  service.fail_february = false;
  worker.send(DbRequest::ChessComDownload{DatabaseId{1}, "ana", std::nullopt, std::nullopt});
  auto retry = finish();
  ASSERT_TRUE(retry && retry->get_if<DbResponse::ChessComFinished>());
  EXPECT_EQ(retry->get_if<DbResponse::ChessComFinished>()->summary.games_imported, 2u);
  // The failed request and the one that succeeded.
  EXPECT_EQ(service.downloads["2024/02"], 2);

  // Nothing left to fetch.
  worker.send(DbRequest::ChessComDownload{DatabaseId{1}, "ana", std::nullopt, std::nullopt});
  auto nothing = finish();
  // With every month recorded the answer is an error, not a summary full of zeros.
  ASSERT_TRUE(nothing && nothing->get_if<DbResponse::Error>());
  EXPECT_EQ(nothing->get_if<DbResponse::Error>()->message, "No archives found for the specified date range");
  worker.send(DbRequest::ListPuzzleCount{DatabaseId{1}});
  // Two games from each of the three months.
  EXPECT_EQ(worker.recv_for(std::chrono::seconds(30))->get_if<DbResponse::PuzzleCount>()->count, 6u);
}

// A record of the month still running does not stop a second fetch, unlike the records of the 2024
// months above.
TEST(ChessComImportTest, TheCurrentMonthIsFetchedAgainWithoutDuplicates) {
  ChessComService service;
  const YearMonth now = current_utc_month();
  char month[16];
  std::snprintf(month, sizeof month, "%04u/%02u", static_cast<unsigned>(now.year), static_cast<unsigned>(now.month));
  service.months = {month};
  TempDir dir;
  auto db = create_db(dir / "db");
  ASSERT_TRUE(db);
  Progress progress;
  for (int round = 0; round < 2; ++round) {
    auto summary = run_chesscom_download(*db, "ana", std::nullopt, nullptr, progress.sender, service.base);
    ASSERT_TRUE(summary.has_value()) << summary.error();
    EXPECT_EQ(summary->months_fetched, 1u);
    // The second round downloads the same two games and finds them already stored. Here duplicates
    // are recognised across runs, which run_bulk_import() does not do.
    EXPECT_EQ(summary->games_imported, round == 0 ? 2u : 0u);
    EXPECT_EQ(summary->duplicates, round == 0 ? 0u : 2u);
  }
  EXPECT_EQ(db->info().game_count, 2u);
  EXPECT_TRUE(db->store().get(Tree::ChessComSync, sync_key("ana", now.year, now.month)).value().has_value());
}

}  // namespace
}  // namespace morvex::database::kv
