// Session logic replayed from transcripts, without a process.
#include "engine/engine_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <tuple>
#include <vector>

#include "chess/san.h"

#include "engine/profile_slot.h"

namespace morvex::engine {
namespace {

using Moves = std::vector<std::string>;

// Feeds text lines through parse_uci_line straight into apply_message, so a session can be walked
// through handshake, search and crash by messages alone. GoogleTest builds a new fixture for each
// test, so no lines, counters or state carry over between tests.
class SessionTranscript : public ::testing::Test {
 protected:
  // Applies the lines one by one in order, each with the value board has at that moment. Assigning
  // board between two calls therefore plays the part of a poll made against another position.
  void feed(std::initializer_list<std::string_view> lines) {
    for (auto line : lines) session.apply_message(parse_uci_line(line), board);
  }
  // Keeps the stored order, so comparing the result checks both which lines exist and that they
  // are sorted by number.
  std::vector<std::uint8_t> multipvs() const {
    std::vector<std::uint8_t> out;
    for (const auto& line : session.lines()) out.push_back(line.multipv);
    return out;
  }
  chess::Position board = chess::Position::starting();
  EngineSession session;
};

TEST_F(SessionTranscript, NewSessionIsIdleActiveWithOneLine) {
  EXPECT_EQ(session.state(), EngineState::Idle);
  EXPECT_EQ(session.multi_pv(), 1);
  EXPECT_TRUE(session.active());
  EXPECT_TRUE(session.lines().empty());
  EXPECT_FALSE(session.best_move().has_value());
  EXPECT_FALSE(session.engine_pid().has_value());
}

TEST_F(SessionTranscript, InfoLinesMergeIntoOrderedLines) {
  session.set_multipv(3);
  feed({"info depth 5 multipv 2 score cp 20 pv d2d4 d7d5"});
  feed({"info depth 5 multipv 1 score cp 30 pv e2e4 e7e5"});
  EXPECT_EQ(multipvs(), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(session.lines()[0], (PvLine{Moves{"e4", "e5"}, Score::cp(30), 5, 1}));
  EXPECT_EQ(session.lines()[1], (PvLine{Moves{"d4", "d5"}, Score::cp(20), 5, 2}));

  // Above the requested count: ignored.
  feed({"info depth 6 multipv 4 score cp 0 pv g1f3"});
  EXPECT_EQ(multipvs(), (std::vector<std::uint8_t>{1, 2}));

  // No score keeps the old one; no depth means 0; no pv keeps the moves.
  feed({"info multipv 2 nodes 100"});
  // The line carries only a number and a node count: d4 d5 and the score 20 survive, while depth
  // falls from 5 to 0.
  EXPECT_EQ(session.lines()[1], (PvLine{Moves{"d4", "d5"}, Score::cp(20), 0, 2}));

  // A bare pv empties the moves; an illegal move cuts the line.
  feed({"info depth 7 multipv 2 score mate 3 pv"});
  EXPECT_EQ(session.lines()[1], (PvLine{Moves{}, Score::mate(3), 7, 2}));
  // Without a multipv field the line counts as number 1. The second e2e4 is illegal because the
  // pawn has left e2 and Black is to move, so the moves end at e4, but score 31 and depth 8 are
  // still taken.
  feed({"info depth 8 score cp 31 pv e2e4 e2e4 g1f3"});
  EXPECT_EQ(session.lines()[0], (PvLine{Moves{"e4"}, Score::cp(31), 8, 1}));
}

TEST_F(SessionTranscript, FirstInfoWithoutScoreOrMultipvCreatesLineOne) {
  feed({"info string hello"});
  ASSERT_EQ(session.lines().size(), 1u);
  EXPECT_EQ(session.lines()[0], (PvLine{Moves{}, Score::cp(0), 0, 1}));
  feed({"info depth 3 score cp -15 pv g1f3", "info string again"});
  // The trailing string line resets depth 3 to 0 but leaves Nf3 and the score of -15 as they were.
  EXPECT_EQ(session.lines()[0], (PvLine{Moves{"Nf3"}, Score::cp(-15), 0, 1}));
}

TEST_F(SessionTranscript, MultipvIsClampedAndLoweringDropsLines) {
  // Pairs of requested and kept count, with a valid range of 1 to 10. The limit must be applied
  // before narrowing to eight bits: -3 would otherwise turn into 253 and end up as 10 instead of
  // 1.
  const std::pair<int, int> clamps[] = {{0, 1}, {-3, 1}, {1, 1}, {7, 7}, {10, 10}, {12, 10}, {300, 10}};
  for (auto [asked, got] : clamps) {
    session.set_multipv(asked);
    EXPECT_EQ(session.multi_pv(), got) << asked;
  }
  // The count has to be raised first, because lines numbered above it are ignored.
  session.set_multipv(5);
  for (int k = 1; k <= 5; ++k) {
    feed({"info depth 1 multipv " + std::to_string(k) + " score cp 1 pv e2e4"});
  }
  EXPECT_EQ(multipvs(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  // No line 0: an engine that writes it adds no sixth line.
  feed({"info depth 2 multipv 0 score mate 1 pv d2d4"});
  EXPECT_EQ(multipvs(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  session.set_multipv(3);
  EXPECT_EQ(multipvs(), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(session.state(), EngineState::Idle);  // nothing to restart
}

TEST_F(SessionTranscript, BestMoveIsSanAgainstTheBoardOrNothing) {
  // The order matters: "(none)" follows a successful Nf3, so it also proves that an answer without
  // a usable move clears the previous one instead of leaving it standing.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"bestmove g1f3 ponder g8f6", "Nf3"},
      {"bestmove (none)", std::nullopt},
      {"bestmove e7e5", std::nullopt},  // not legal for White
      {"bestmove e2e4", "e4"},
  };
  std::uint64_t answers = 0;
  for (const auto& [line, san] : cases) {
    feed({line});
    EXPECT_EQ(session.best_move(), san) << line;
    // Every answer counts, converted or not: a caller sees its search end.
    EXPECT_EQ(session.best_moves_received(), ++answers) << line;
  }
  // An info line is not an answer, so the counter must stay at the four reached above.
  feed({"info depth 3 score cp 5 pv e2e4"});
  EXPECT_EQ(session.best_moves_received(), answers);
}

TEST_F(SessionTranscript, NameAndOtherLines) {
  // Of these lines only "id name" has a visible effect; the author, the option and the empty line
  // must not disturb the name or the state.
  feed({"id name Fake 1.0", "id author Someone", "option name Hash type spin", ""});
  EXPECT_EQ(session.engine_name(), "Fake 1.0");
  EXPECT_EQ(session.state(), EngineState::Idle);
}

TEST_F(SessionTranscript, TerminatedIsACrashInEveryState) {
  // The message reaches a session that never loaded an engine, and it still ends in Error with the
  // same text in both error fields.
  session.apply_message(EngineMessage{EngineMessage::Terminated{}}, board);
  EXPECT_EQ(session.state(), EngineState::Error);
  EXPECT_EQ(session.state_error(), "engine crashed");
  EXPECT_EQ(session.last_error(), "engine crashed");
}

TEST_F(SessionTranscript, LinesBelongToTheirSearchAndAReplacedSearchIsDropped) {
  const chess::Position start = chess::Position::starting();
  const chess::Position after_e4 = start.apply_move(*chess::parse_san(start, "e4"));
  // The handshake answer comes first because search requests made outside the ready state are
  // ignored.
  feed({"uciok"});
  session.analyze_infinite(start.to_fen());
  feed({"readyok", "info depth 9 score cp 30 pv e2e4 e7e5"});
  ASSERT_EQ(session.lines().size(), 1u);
  EXPECT_EQ(session.lines()[0].moves, (Moves{"e4", "e5"}));
  EXPECT_TRUE(session.lines_belong_to(start));
  EXPECT_FALSE(session.lines_belong_to(after_e4));

  // The board moves on: the old search is stopped and a new one asked for.
  // Its output is converted against the searched position whatever board
  // the poll is given, and what the old search still sends after the
  // "readyok" of the new one (Stockfish answers "isready" at once) is dropped.
  session.stop();
  // From here two searches overlap. The next "readyok" marks where the session switches to the new
  // one, and the old search's "bestmove" marks where its leftover output ends.
  session.analyze_infinite(after_e4.to_fen());
  board = after_e4;
  feed({"info depth 10 score cp 32 pv e2e4"});  // before "readyok": the old search's, on its own position
  EXPECT_EQ(session.lines()[0].moves, (Moves{"e4"}));
  // Taken before the switch, so the late answer of the old search can be shown not to raise the
  // count.
  const std::uint64_t answers = session.best_moves_received();
  feed({"readyok"});
  EXPECT_TRUE(session.lines().empty()) << "another position: the old lines go";
  // Both lines arrive after "readyok" but before the old search has answered, so neither is
  // stored. This "bestmove" is used up as the end of the old search, and what follows belongs to
  // the new one.
  feed({"info depth 11 score cp 33 pv d2d4", "bestmove e2e4"});
  EXPECT_TRUE(session.lines().empty());
  EXPECT_FALSE(session.best_move().has_value());
  EXPECT_EQ(session.best_moves_received(), answers) << "the old search's answer is nobody's";
  board = start;  // a poll against another board converts nothing differently
  // e7e5 is illegal in the start position now held by board, so getting e5 and Nf3 proves that the
  // conversion uses the position after e4.
  feed({"info depth 5 score cp -20 pv e7e5 g1f3", "bestmove e7e5"});
  ASSERT_EQ(session.lines().size(), 1u);
  EXPECT_EQ(session.lines()[0], (PvLine{Moves{"e5", "Nf3"}, Score::cp(-20), 5, 1}));
  EXPECT_EQ(session.best_move(), "e5");
  EXPECT_EQ(session.best_moves_received(), answers + 1);
  EXPECT_TRUE(session.lines_belong_to(after_e4));
  EXPECT_EQ(session.lines_fen(), after_e4.to_fen());
}

TEST_F(SessionTranscript, AnEndedEngineLeavesNothingToShow) {
  feed({"uciok"});
  session.analyze_infinite(board.to_fen());
  // Fills the lines, the best move and the searched position first; otherwise the checks for
  // emptiness below would pass without proving anything.
  feed({"readyok", "info depth 9 score mate 3 pv e2e4", "bestmove e2e4"});
  ASSERT_FALSE(session.lines().empty());
  session.apply_message(EngineMessage{EngineMessage::Terminated{}}, board);
  EXPECT_EQ(session.state_error(), kEngineCrashedText);
  EXPECT_TRUE(session.lines().empty());
  EXPECT_FALSE(session.best_move().has_value());
  EXPECT_FALSE(session.lines_fen().has_value());
  EXPECT_FALSE(session.lines_belong_to(board));
}

// A batch of output read between two frames: a line that a later one
// replaces whole is dropped unread, and the panel shows what it would have
// shown with every line applied.
TEST(EngineOutputBatch, LinesALaterLineReplacesWholeAreDropped) {
  // The flags in replaced run parallel to lines: true at index i means that message i can be
  // skipped.
  struct Case {
    const char* what;
    std::vector<std::string_view> lines;
    std::vector<bool> replaced;
  };
  const Case cases[] = {
      {"the same number twice: the first goes",
       {"info depth 5 multipv 1 score cp 10 pv e2e4 e7e5", "info depth 6 multipv 1 score cp 12 pv d2d4"},
       {true, false}},
      {"other numbers stay",
       {"info depth 5 multipv 1 score cp 10 pv e2e4", "info depth 5 multipv 2 score cp 5 pv d2d4",
        "info depth 6 multipv 1 score cp 12 pv g1f3"},
       {true, false, false}},
      {"no multipv counts as line one",
       {"info depth 5 score cp 10 pv e2e4", "info depth 6 multipv 1 score cp 12 pv d2d4"}, {true, false}},
      {"a later line without a score keeps the earlier score: both stay",
       {"info depth 5 multipv 1 score cp 10 pv e2e4", "info depth 6 multipv 1 pv d2d4"}, {false, false}},
      {"a later line without a pv keeps the earlier moves: both stay",
       {"info depth 5 multipv 1 score cp 10 pv e2e4", "info depth 6 multipv 1 score cp 11 nodes 900"},
       {false, false}},
      {"a partial line before a whole one goes",
       {"info multipv 2 nodes 100", "info depth 6 multipv 2 score cp 12 pv d2d4", "info string hello"},
       {true, false, false}},
      {"a search's end between: what came before stays",
       {"info depth 5 score cp 10 pv e2e4", "bestmove e2e4", "info depth 1 score cp 3 pv d2d4"},
       {false, false, false}},
      {"a readyok between: what came before stays",
       {"info depth 5 score cp 10 pv e2e4", "readyok", "info depth 1 score cp 3 pv d2d4"}, {false, false, false}},
  };
  for (const Case& c : cases) {
    std::vector<EngineMessage> messages;
    for (auto line : c.lines) messages.push_back(parse_uci_line(line));
    EXPECT_EQ(replaced_infos(messages), c.replaced) << c.what;

    // Dropping them changes nothing the panel shows.
    const chess::Position board = chess::Position::starting();
    // One session receives the whole batch, the other only the messages not flagged; both must end
    // up showing the same.
    EngineSession every, kept;
    // With the default count of 1, lines numbered 2 would be ignored in both sessions and the
    // comparison would say nothing about them.
    every.set_multipv(3);
    kept.set_multipv(3);
    const std::vector<bool> replaced = replaced_infos(messages);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      every.apply_message(messages[i], board);
      if (!replaced[i]) kept.apply_message(messages[i], board);
    }
    EXPECT_EQ(kept.lines(), every.lines()) << c.what;
    EXPECT_EQ(kept.best_move(), every.best_move()) << c.what;
  }
}

TEST(EngineTexts, StartErrorsSayWhatToDo) {
  // EACCES and ENOEXEC share one fixed text, and the other codes pass the system's message
  // through. Expected messages are built from the same error codes, so the test does not depend on
  // the platform's wording.
  const std::pair<int, std::string> cases[] = {
      {EACCES, "not executable"},
      {ENOEXEC, "not executable"},
      {ENOENT, std::error_code(ENOENT, std::system_category()).message()},
      {EIO, std::error_code(EIO, std::system_category()).message()},
  };
  for (const auto& [code, text] : cases)
    EXPECT_EQ(engine_start_error_text(std::error_code(code, std::system_category())), text) << code;
}

TEST(EngineTexts, SamePositionIgnoresTheMoveCounters) {
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  // Counters 0 1 and 4 9 compare as equal, and so does a FEN that leaves them out, as in the last
  // case. A change of side to move, castling rights or piece placement makes the positions differ.
  const std::tuple<std::string, std::string, bool> cases[] = {
      {start, start, true},
      {start, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4 9", true},
      {start, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", false},
      {start, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w Kkq - 0 1", false},
      {start, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1", false},
      {"8/8/8/8/8/8/8/K6k w - -", "8/8/8/8/8/8/8/K6k w - - 0 1", true},
  };
  for (const auto& [a, b, same] : cases) EXPECT_EQ(same_position(a, b), same) << a << " | " << b;
}

TEST_F(SessionTranscript, SearchRequestsNeedTheReadyState) {
  // In Idle neither request may leave a start waiting, or a search could begin later that nobody
  // expects; stop is harmless here too.
  session.analyze_depth(board.to_fen(), 10);
  session.analyze_infinite(board.to_fen());
  EXPECT_FALSE(session.start_pending());
  session.stop();
  EXPECT_EQ(session.state(), EngineState::Idle);
}

TEST(CommandLines, LineBreaksAreRefused) {
  // UCI is line based, so text after a break would reach the engine as a second command, such as
  // the "quit" here. CR and LF are both refused, even at the very end, while an empty line passes.
  const std::pair<std::string, bool> cases[] = {
      {"setoption name Hash value 64", true},
      {"setoption name Hash value 64\nquit", false},
      {"setoption name Hash value 64\r", false},
      {"go infinite\r\nquit", false},
      {"", true},
      {"position fen 8/8/8/8/8/8/8/8 w - - 0 1", true},
  };
  for (const auto& [line, ok] : cases) EXPECT_EQ(check_command_line(line).has_value(), ok) << line;
  EngineSession session;
  // No engine is loaded, yet the error names the line break, and the same text is kept in
  // last_error.
  auto refused = session.send_command("setoption name A value 1\nquit");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "engine command refused: it contains a line break");
  EXPECT_EQ(session.last_error(), refused.error());
}

TEST(ProfileOptions, QueuedWithMultipvLastAndClamped) {
  // The options come out in name order, Hash before Threads, although written the other way round.
  // MultiPV is appended from the profile's own count, 3.
  settings::EngineProfile profile{"P", "/bin/false", {{"Threads", "2"}, {"Hash", "64"}}, 3};
  EXPECT_EQ(profile_option_list(profile),
            (OptionList{{"Hash", "64"}, {"Threads", "2"}, {"MultiPV", "3"}}));
  const std::pair<int, std::string> clamps[] = {{0, "1"}, {10, "10"}, {11, "10"}, {255, "10"}};
  for (const auto& [asked, sent] : clamps) {
    settings::EngineProfile bare{"Q", "/bin/false", {}, static_cast<std::uint8_t>(asked)};
    EXPECT_EQ(profile_option_list(bare), (OptionList{{"MultiPV", sent}})) << asked;
  }
}

TEST(ProfileIntoSlot, FailedStartKeepsProfileNameAndClampedMultipv) {
  EngineSession slot;
  // The path does not exist, so the start fails with ENOENT, and the count of 0 has to be raised
  // to 1 both in the slot and in the queued option.
  settings::EngineProfile profile{"Broken", "/nonexistent/engine", {{"Hash", "8"}}, 0};
  load_profile_into_slot(slot, profile);
  EXPECT_EQ(slot.state(), EngineState::Error);
  EXPECT_EQ(slot.last_error(), std::error_code(ENOENT, std::system_category()).message());
  EXPECT_EQ(slot.state_error(), slot.last_error().value_or(""));
  EXPECT_EQ(slot.profile_name(), "Broken");
  EXPECT_EQ(slot.multi_pv(), 1);
  EXPECT_EQ(slot.queued_options(), (OptionList{{"Hash", "8"}, {"MultiPV", "1"}}));
  EXPECT_EQ(slot.engine_path(), "/nonexistent/engine");
  // Unloading a failed slot resets it but keeps name, switch and count.
  slot.set_active(false);
  // The failed start left no process to end, but unload still clears the error, the path and the
  // queued options. The slot was switched off beforehand because a new session is active, so a
  // reset to the default would show.
  EXPECT_EQ(slot.unload(), UnloadOutcome::NothingLoaded);
  EXPECT_EQ(slot.state(), EngineState::Idle);
  EXPECT_FALSE(slot.last_error().has_value());
  EXPECT_FALSE(slot.engine_path().has_value());
  EXPECT_FALSE(slot.queued_options().has_value());
  EXPECT_EQ(slot.profile_name(), "Broken");
  EXPECT_FALSE(slot.active());
  EXPECT_EQ(slot.multi_pv(), 1);
}

}  // namespace
}  // namespace morvex::engine
