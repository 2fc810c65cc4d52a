// The Engine tab's decisions: layout by slot state, the review override,
// shown scores, line counts, analysis cells, the requests of the slot views
// (A over B), the options form's Apply against the scripted engine, and
// every profile action with its effect on the profiles, the slots' profile
// names, the default and whether the settings file is written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/app.h"
#include "app/ui/engine/engine_panel_logic.h"
#include "chess/position.h"
#include "chess/san.h"
#include "engine/engine_test_support.h"
#include "game/game_state.h"

namespace morvex::app {
namespace {

using engine::EngineState;
using engine::Score;
using Lines = std::vector<std::string>;

// Has to match chess::Position::starting().to_fen() exactly, counters included: the analysis cases
// search this string and compare it with a board built by starting().
const std::string kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Walks the 25 pairs of states. Only Idle counts as an empty slot, so a slot still in its
// handshake already gets its view.
TEST(EnginePanelLayout, ByTheStatesOfBothSlots) {
  constexpr EngineState kAll[] = {EngineState::Idle, EngineState::Handshaking, EngineState::Ready,
                                  EngineState::Analyzing, EngineState::Error};
  for (EngineState a : kAll) {
    for (EngineState b : kAll) {
      // Error counts as loaded: the slot's view shows what went wrong.
      const bool a_loaded = a != EngineState::Idle;
      const bool b_loaded = b != EngineState::Idle;
      const EnginePanelLayout expected = a_loaded && b_loaded ? EnginePanelLayout::Both
                                         : a_loaded           ? EnginePanelLayout::OnlyA
                                         : b_loaded           ? EnginePanelLayout::OnlyB
                                                              : EnginePanelLayout::Empty;
      EXPECT_EQ(engine_panel_layout(a, b), expected)
          << engine::engine_state_name(a) << " / " << engine::engine_state_name(b);
    }
  }
}

TEST(EnginePanelReview, ARunningReviewReplacesTheTab) {
  // Starting and Summarizing have no count to show and share the Preparing view. Complete and
  // Failed give None, so the slot views come back as soon as a run ends.
  struct Case {
    training::GameReviewStatus state;
    ReviewView view;
  };
  const Case cases[] = {
      {training::ReviewIdle{}, ReviewView::None},
      {training::ReviewStarting{}, ReviewView::Preparing},
      {training::ReviewAnalyzing{0, 40}, ReviewView::Progress},
      {training::ReviewSummarizing{}, ReviewView::Preparing},
      {training::ReviewComplete{}, ReviewView::None},
      {training::ReviewFailed{"engine crashed"}, ReviewView::None},
  };
  for (const auto& c : cases) EXPECT_EQ(review_view_for(c.state), c.view) << c.state.index();

  // The label counts the position being evaluated from 1; the bar shows the
  // positions already finished.
  EXPECT_EQ(review_progress_label(0, 40), "\U0001F50D Game Review in progress: position 1/40");
  // With 0 of 40 finished the label says 1/40 and the bar is empty; with 39 finished it says 40/40
  // while the bar stands at 0.975, so the bar is not full while a position is still being
  // evaluated. A total of 0 gives 0 instead of a division by zero.
  EXPECT_EQ(review_progress_fraction(0, 40), 0.0f);
  EXPECT_EQ(review_progress_label(39, 40), "\U0001F50D Game Review in progress: position 40/40");
  EXPECT_FLOAT_EQ(review_progress_fraction(39, 40), 39.0f / 40.0f);
  EXPECT_EQ(review_progress_fraction(0, 0), 0.0f);
}

TEST(EnginePanelScores, ShownFromWhitesPointOfView) {
  // A score counts for the side to move, so the sign flips when Black is to move: cp 35 becomes
  // -0.35 and mate -3 becomes M3. Zero centipawns show as +0.00 for both sides. INT32_MIN has no
  // positive counterpart in 32 bits, so the flip gives the largest value, 2147483647, shown as
  // +21474836.47.
  struct Case {
    Score score;
    bool black_to_move;
    const char* shown;
  };
  const Case cases[] = {
      {Score::cp(35), false, "+0.35"},  {Score::cp(35), true, "-0.35"},   {Score::mate(-3), false, "-M3"},
      {Score::mate(-3), true, "M3"},    {Score::mate(2), false, "M2"},    {Score::mate(2), true, "-M2"},
      {Score::cp(0), false, "+0.00"},   {Score::cp(0), true, "+0.00"},    {Score::cp(-35), true, "+0.35"},
      {Score::cp(120), true, "-1.20"},  {Score::cp(150), false, "+1.50"}, {Score::mate(0), true, "M0"},
      {Score::cp(INT32_MIN), true, "+21474836.47"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown_score_text(c.score, c.black_to_move), c.shown) << c.score.value << " black " << c.black_to_move;
}

// A session driven through a transcript: "uciok", a search of `fen`, then `lines`.
void search_transcript(engine::EngineSession& session, const std::string& fen,
                       std::initializer_list<std::string_view> lines) {
  // No process runs here: replies are parsed from text and handed to the session. The order is
  // that of a real exchange: uciok ends the handshake, then the search is requested, then readyok
  // lets it begin. The board stays at the starting position even when fen is another one.
  const chess::Position board = chess::Position::starting();
  session.apply_message(engine::parse_uci_line("uciok"), board);
  session.analyze_infinite(fen);
  session.apply_message(engine::parse_uci_line("readyok"), board);
  for (auto line : lines) session.apply_message(engine::parse_uci_line(line), board);
}

TEST(EnginePanelAnalysis, ShownOnlyWithItsPositionAndNeverDuringAPuzzle) {
  const chess::Position start = chess::Position::starting();
  const chess::Position after_e4 = start.apply_move(*chess::parse_san(start, "e4"));
  // The searched position is compared with the board on show, so lines for another position are
  // held back with their own reason. No output gives None, and the puzzle flag wins even when
  // position and output would be fit to show.
  struct Case {
    const char* what;
    std::string searched;           // FEN the slot searches
    std::vector<std::string> output;
    chess::Position board;
    bool puzzle;
    SlotAnalysisShown shown;
  };
  const Case cases[] = {
      {"the board's position", kStartFen, {"info depth 5 score cp 20 pv e2e4"}, start, false, SlotAnalysisShown::Lines},
      {"a position the board does not show (a tactic scan)", after_e4.to_fen(),
       {"info depth 5 score mate 1 pv d8h4"}, start, false, SlotAnalysisShown::OtherPosition},
      {"searching, nothing sent yet", kStartFen, {}, start, false, SlotAnalysisShown::None},
      {"an unsolved puzzle hides even the board's lines", kStartFen, {"info depth 5 score cp 20 pv e2e4"}, start, true,
       SlotAnalysisShown::PuzzleHidden},
  };
  for (const Case& c : cases) {
    engine::EngineSession session;
    search_transcript(session, c.searched, {});
    for (const auto& line : c.output) session.apply_message(engine::parse_uci_line(line), start);
    EXPECT_EQ(slot_analysis_shown(session, c.board, c.puzzle), c.shown) << c.what;
  }
  EXPECT_EQ(slot_analysis_note(SlotAnalysisShown::Lines), std::nullopt);
  EXPECT_EQ(slot_analysis_note(SlotAnalysisShown::PuzzleHidden), kPuzzleHiddenNote);
}

TEST(EnginePanelStatus, AnErrorIsShownOnce) {
  engine::EngineSession crashed;
  search_transcript(crashed, kStartFen, {"info depth 5 score cp 20 pv e2e4"});
  // The end of the process reaches the session as a message. It sets Error and drops the lines of
  // the search that was running.
  crashed.apply_message(engine::EngineMessage{engine::EngineMessage::Terminated{}}, chess::Position::starting());
  ASSERT_EQ(crashed.state(), EngineState::Error);
  EXPECT_EQ(slot_error_line(crashed), std::nullopt) << "the status line says it already";
  EXPECT_TRUE(crashed.lines().empty()) << "no lines stay behind";

  engine::EngineSession refused;  // a command refused while the engine runs on
  // The line break would turn one string into two commands, here a setoption and a quit, so it is
  // refused. The returned result is discarded on purpose, since the test reads the error through
  // slot_error_line.
  static_cast<void>(refused.send_command("setoption name Hash value 1\nquit"));
  EXPECT_EQ(slot_error_line(refused), "engine command refused: it contains a line break");
}

TEST(EnginePanelLines, MinusAndPlusStayWithinOneToTen) {
  // nullopt means there is no step in that direction. A count of 12 comes back one step at a time,
  // first to 11, and offers no plus; 0 goes to 1 and offers no minus.
  struct Case {
    std::uint8_t current;
    std::optional<std::uint8_t> minus, plus;
  };
  const Case cases[] = {
      {1, std::nullopt, 2}, {2, 1, 3}, {5, 4, 6}, {9, 8, 10}, {10, 9, std::nullopt},
      // A count stored outside the range (kept as read at start-up) comes back in.
      {0, std::nullopt, 1}, {12, 11, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(multipv_after_minus(c.current), c.minus) << int{c.current};
    EXPECT_EQ(multipv_after_plus(c.current), c.plus) << int{c.current};
  }
}

TEST(EnginePanelLines, CellShowsEightMovesThenAnEllipsis) {
  EXPECT_EQ(pv_cell(0), (PvCell{0, false}));
  EXPECT_EQ(pv_cell(3), (PvCell{3, false}));
  EXPECT_EQ(pv_cell(8), (PvCell{8, false}));
  EXPECT_EQ(pv_cell(9), (PvCell{8, true}));
  EXPECT_EQ(pv_cell(12), (PvCell{8, true}));
}

TEST(EnginePanelLines, PreviewReplaysTheLineUntilAMoveNoLongerFits) {
  const chess::Position start = chess::Position::starting();
  const Lines line{"e4", "e5", "Nf3", "Nc6"};
  // n counts the moves to replay from the start of the line, so 0 gives the position itself. The
  // line has four moves; asking for five gives nothing rather than the position after four.
  struct Case {
    std::size_t n;
    std::optional<std::string> fen;
  };
  const Case cases[] = {
      {0, kStartFen},
      {1, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
      {3, "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2"},
      {5, std::nullopt},  // past the end of the line
  };
  for (const auto& c : cases) {
    auto after = position_after_moves(start, line, c.n);
    ASSERT_EQ(after.has_value(), c.fen.has_value()) << c.n;
    if (after) {
      EXPECT_EQ(after->to_fen(), *c.fen) << c.n;
    }
  }
  // The board moved on since the engine sent the line (1.d4 was played): the
  // first moves still replay, the one that no longer fits gives nothing.
  const chess::Position moved = start.apply_move(*chess::parse_san(start, "d4"));
  // Black is to move after 1.d4, so e5, dxe5 and Nc6 are legal. Then White is to move and no white
  // bishop can reach f5, so the fourth move fails and the whole request gives nothing.
  const Lines stale{"e5", "dxe5", "Nc6", "Bf5"};
  EXPECT_TRUE(position_after_moves(moved, stale, 3).has_value());
  EXPECT_FALSE(position_after_moves(moved, stale, 4).has_value());
}

// ---- requests ----------------------------------------------------------------

TEST(EnginePanelRequests, SlotAGoesBeforeSlotB) {
  // The expected slot is the one whose request wins. Profiles belong to no slot: the window opens
  // for a request from either one, or when empty_profiles is set.
  struct Case {
    SlotViewRequests a, b;
    bool empty_profiles;
    std::optional<EngineSlot> settings_slot, save_slot;
    bool profiles_open;
  };
  const SlotViewRequests none;
  // The flags go by position: start, options, profiles, save. Reordering the struct's members
  // would change the meaning of these rows without a compile error.
  const SlotViewRequests settings{false, true, false, false};
  const SlotViewRequests profiles{false, false, true, false};
  const SlotViewRequests save{false, false, false, true};
  const SlotViewRequests all{false, true, true, true};
  const Case cases[] = {
      {none, none, false, std::nullopt, std::nullopt, false},
      {settings, settings, false, EngineSlot::A, std::nullopt, false},
      {none, settings, false, EngineSlot::B, std::nullopt, false},
      {save, save, false, std::nullopt, EngineSlot::A, false},
      {none, save, false, std::nullopt, EngineSlot::B, false},
      {none, profiles, false, std::nullopt, std::nullopt, true},
      {none, none, true, std::nullopt, std::nullopt, true},
      {all, all, false, EngineSlot::A, EngineSlot::A, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    AppState state;
    // Both fields start with values the call has to clear, so the checks below can tell a save row
    // that was opened from one that was left alone.
    state.engine_panel.save_profile_name = "typed before";
    state.engine_panel.save_profile_set_default = true;
    apply_slot_requests(state, c.a, c.b, c.empty_profiles);
    EXPECT_EQ(state.engine_panel.options_window_slot, c.settings_slot) << i;
    EXPECT_EQ(state.engine_panel.engine_options_open, c.settings_slot.has_value()) << i;
    EXPECT_EQ(state.engine_panel.save_profile_slot, c.save_slot) << i;
    EXPECT_EQ(state.engine_panel.engine_profiles_open, c.profiles_open) << i;
    // Opening the save row starts it empty.
    EXPECT_EQ(state.engine_panel.save_profile_name.empty(), c.save_slot.has_value()) << i;
    EXPECT_EQ(state.engine_panel.save_profile_set_default, !c.save_slot.has_value()) << i;
  }
}

// Runs real child processes that follow a script. engines.log gives the lines a process has
// received, which lets a test check the exact commands. Replies reach a session through
// poll_engines, so a test has to pump before it can see a new state.
class EnginePanelWithFakeEngine : public ::testing::Test {
 protected:
  // The fatal assertion ends this helper, not the test, so after a timeout the test goes on and
  // its own checks may fail too. follow_board comes after poll_engines and so acts on the states
  // that poll has just set.
  void pump_until(AppState& state, const std::function<bool()>& done) {
    ASSERT_TRUE(engine::testing::wait_until(done, [&] {
      state.poll_engines();
      state.follow_board();
    }));
  }
  // Polls a little longer so that late commands would show up in the logs.
  void settle(AppState& state) {
    // Twenty rounds of 5 ms, at least 100 ms in total. It shows that nothing more is sent only as
    // far as that time reaches.
    for (int i = 0; i < 20; ++i) {
      state.poll_engines();
      state.follow_board();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void load(AppState& state, EngineSlot slot, const std::string& behaviour) {
    state.slot(slot).load(engines.path(behaviour));
  }
  engine::testing::FakeEngines engines;
};

TEST_F(EnginePanelWithFakeEngine, StartInSlotBStartsEveryReadyActiveSlot) {
  AppState state;
  // Two names for the same scripted engine, so each slot has its own log.
  std::filesystem::create_symlink(MORVEX_FAKE_ENGINE, engines.folder() / "good_b");
  load(state, EngineSlot::A, "good");
  state.engine_b.load((engines.folder() / "good_b").string());
  pump_until(state, [&] {
    return state.engine_a.state() == EngineState::Ready && state.engine_b.state() == EngineState::Ready;
  });
  // The request comes from slot B's view alone, yet both slots start, as both are active and
  // Ready.
  apply_slot_requests(state, {}, SlotViewRequests{true, false, false, false});
  pump_until(state, [&] {
    return state.engine_a.state() == EngineState::Analyzing && state.engine_b.state() == EngineState::Analyzing;
  });

  // An inactive slot is left alone by Start.
  state.engine_a.stop();
  state.engine_b.stop();
  state.engine_a.set_active(false);
  apply_slot_requests(state, SlotViewRequests{true, false, false, false}, {});
  pump_until(state, [&] { return state.engine_b.state() == EngineState::Analyzing; });
  // Waiting first gives slot A the time to start by mistake; a check at once would pass too
  // easily.
  settle(state);
  EXPECT_EQ(state.engine_a.state(), EngineState::Ready);
}

TEST_F(EnginePanelWithFakeEngine, OptionsApplyOnAnAnalysingAReadyAndAHandshakingSlot) {
  AppState state;
  state.engine_panel.engine_hash_mb = 64;
  state.engine_panel.engine_threads = 4;

  // Analysing: stop, both options, "isready"; the answer restarts the search.
  load(state, EngineSlot::A, "good");
  pump_until(state, [&] { return state.engine_a.state() == EngineState::Ready; });
  state.engine_a.analyze_infinite(kStartFen);
  pump_until(state, [&] { return state.engine_a.state() == EngineState::Analyzing; });
  // Opens the options window for slot A. apply_engine_options works on the slot that this request
  // has stored, so it needs a request before each call.
  apply_slot_requests(state, SlotViewRequests{false, true, false, false}, {});
  ASSERT_TRUE(state.engine_panel.engine_options_open);
  apply_engine_options(state);
  EXPECT_FALSE(state.engine_panel.engine_options_open);
  EXPECT_FALSE(state.engine_panel.options_window_slot.has_value());
  // Ready already holds before the next poll: stop and the options go out within the call, and the
  // search waits for readyok.
  EXPECT_EQ(state.engine_a.state(), EngineState::Ready);
  pump_until(state, [&] { return state.engine_a.state() == EngineState::Analyzing; });
  state.engine_a.stop();

  // Ready: the options and "isready", no search.
  state.engine_panel.engine_hash_mb = 32;
  state.engine_panel.engine_threads = 2;
  apply_slot_requests(state, SlotViewRequests{false, true, false, false}, {});
  apply_engine_options(state);
  settle(state);
  EXPECT_EQ(state.engine_a.state(), EngineState::Ready);
  state.engine_a.unload();
  // Of the first two isready lines, one belongs to the handshake and one to the first search.
  // Applying while analysing adds a single isready for both the options and the restart; the same
  // position is then sent again. The Ready case ends with isready, followed only by the quit of
  // unload.
  EXPECT_EQ(engines.log("good"),
            (Lines{"uci", "setoption name MultiPV value 1", "isready", "isready", "position fen " + kStartFen,
                   "go infinite", "stop", "setoption name Hash value 64", "setoption name Threads value 4", "isready",
                   "position fen " + kStartFen, "go infinite", "stop", "setoption name Hash value 32",
                   "setoption name Threads value 2", "isready", "quit"}));

  // Handshaking: nothing is sent, the window still closes.
  load(state, EngineSlot::B, "no_uciok");
  // This script does not answer uci, so the slot stays in its handshake. The one logged line shows
  // that the process has started reading.
  ASSERT_TRUE(engine::testing::wait_until([&] { return engines.log("no_uciok").size() == 1; }));
  apply_slot_requests(state, {}, SlotViewRequests{false, true, false, false});
  apply_engine_options(state);
  EXPECT_FALSE(state.engine_panel.engine_options_open);
  settle(state);
  state.engine_b.unload();
  EXPECT_EQ(engines.log("no_uciok"), (Lines{"uci", "quit"}));

  // Cancel keeps the edited values for the next time.
  state.engine_panel.engine_options_open = true;
  state.engine_panel.engine_hash_mb = 128;
  cancel_engine_options(state);
  EXPECT_FALSE(state.engine_panel.engine_options_open);
  EXPECT_EQ(state.engine_panel.engine_hash_mb, 128u);
}

TEST(EnginePanelOptions, FieldsStayWithinTheirRanges) {
  // Typed values arrive as 64-bit signed numbers, so -5 and 100000 reach the clamp as they are.
  // Hash runs from 1 to 65536, threads from 1 to 256; 300 is kept for the hash and cut to 256 for
  // the threads.
  struct Case {
    std::int64_t typed;
    std::uint32_t hash, threads;
  };
  const Case cases[] = {{0, 1, 1}, {-5, 1, 1}, {1, 1, 1}, {100000, 65536, 256}, {256, 256, 256}, {300, 300, 256}};
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_hash_mb(c.typed), c.hash) << c.typed;
    EXPECT_EQ(clamp_threads(c.typed), c.threads) << c.typed;
  }
}

TEST_F(EnginePanelWithFakeEngine, AReviewWaitingOnAFailedSlotFailsWithItsError) {
  AppState state;
  ASSERT_TRUE(game::play_san_move(state.game, "e4").has_value());
  // The review starts before the slot has an engine and waits for slot A, so the failure has to
  // reach a run that is already under way.
  ASSERT_TRUE(state.review.start(state.game).has_value());
  // A path that does not exist fails inside load, so Error is there without a poll.
  state.slot(EngineSlot::A).load((engines.folder() / "missing").string());
  ASSERT_EQ(state.engine_a.state(), EngineState::Error);
  state.poll_engines();
  state.poll_game_review(std::chrono::steady_clock::now(), std::nullopt);
  ASSERT_TRUE(std::holds_alternative<training::ReviewFailed>(state.review.status));
  EXPECT_EQ(std::get<training::ReviewFailed>(state.review.status).message,
            "Engine failed to start: " + state.engine_a.state_error());
  EXPECT_FALSE(state.engine_a.state_error().empty());

  // An engine that ends while the run waits is reported the same way.
  ASSERT_TRUE(state.review.start(state.game).has_value());
  load(state, EngineSlot::A, "exit_at_once");
  // pump_until does not poll the review, so the run is still waiting when the slot reaches Error;
  // the poll after it does the reporting.
  pump_until(state, [&] { return state.engine_a.state() == EngineState::Error; });
  state.poll_game_review(std::chrono::steady_clock::now(), std::nullopt);
  ASSERT_TRUE(std::holds_alternative<training::ReviewFailed>(state.review.status));
  // It ended before answering "uci": it is no UCI engine, and the text says so.
  EXPECT_EQ(std::get<training::ReviewFailed>(state.review.status).message,
            "Engine failed to start: " + std::string(engine::kNotUciEngineText));
}

TEST_F(EnginePanelWithFakeEngine, AnalysingSlotsFollowTheBoard) {
  AppState state;
  load(state, EngineSlot::B, "good");
  pump_until(state, [&] { return state.engine_b.state() == EngineState::Ready; });
  state.engine_b.analyze_infinite(kStartFen);
  pump_until(state, [&] { return state.engine_b.state() == EngineState::Analyzing; });
  ASSERT_TRUE(game::play_san_move(state.game, "e4").has_value());
  // Six lines come from the load and the first search, the sixth being go infinite. Asking for
  // more than six makes sure the wait ends with the search for the new position.
  pump_until(state, [&] {
    const auto log = engines.log("good");
    return !log.empty() && log.back() == "go infinite" && log.size() > 6;
  });
  settle(state);
  const Lines log = engines.log("good");
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ((Lines(log.end() - 4, log.end())),
            (Lines{"stop", "isready", "position fen " + state.game.current_position().to_fen(), "go infinite"}));
  // Without analysis, moving the board starts nothing.
  state.engine_b.stop();
  // The log is filled by another process, so the stop must have arrived before the lines are
  // counted; otherwise it would look like a command caused by the move.
  pump_until(state, [&] { return engines.log("good").back() == "stop"; });
  const std::size_t before = engines.log("good").size();
  ASSERT_TRUE(game::play_san_move(state.game, "e5").has_value());
  settle(state);
  EXPECT_EQ(engines.log("good").size(), before);
}

// ---- profiles ----------------------------------------------------------------

settings::EngineProfile profile(std::string name, std::string path = "/engines/x") {
  return settings::EngineProfile{std::move(name), std::move(path), {{"Hash", "8"}}, 2};
}

std::vector<std::string> names(const std::vector<settings::EngineProfile>& profiles) {
  std::vector<std::string> out;
  for (const auto& p : profiles) out.push_back(p.name);
  return out;
}

TEST(EngineProfileActions, EachActionItsEffectAndWhetherTheFileIsWritten) {
  using Opt = std::optional<std::string>;
  // Each row runs on a fresh state and lists the complete outcome, so side effects on the other
  // slot or the default show up as well. writes is the return value and tells the caller whether
  // to write the settings file; it does not mean that something changed. Renaming Beta to Beta
  // gives true, and saving Fresh appends a profile but gives false.
  struct Case {
    const char* what;
    ProfileAction action;
    std::vector<std::string> profiles;
    // A slot remembers its profile by name, so a rename has to be carried to the slots and to the
    // default, and deleting Alpha empties both the name in slot A and the default.
    Opt slot_a, slot_b, default_profile;
    bool writes;
  };
  // Start: profiles Alpha, Beta, Gamma; slot A runs Alpha, slot B Beta; Alpha is the default.
  const Case cases[] = {
      {"rename", profile_action::Rename{"Alpha", "Delta"}, {"Delta", "Beta", "Gamma"}, "Delta", "Beta", "Delta", true},
      {"rename B", profile_action::Rename{"Beta", "Zeta"}, {"Alpha", "Zeta", "Gamma"}, "Alpha", "Zeta", "Alpha", true},
      {"rename to itself", profile_action::Rename{"Beta", "Beta"}, {"Alpha", "Beta", "Gamma"}, "Alpha", "Beta", "Alpha",
       true},
      {"rename onto another", profile_action::Rename{"Alpha", "Gamma"}, {"Alpha", "Beta", "Gamma"}, "Alpha", "Beta",
       "Alpha", false},
      {"rename missing", profile_action::Rename{"Nope", "New"}, {"Alpha", "Beta", "Gamma"}, "Alpha", "Beta", "Alpha",
       false},
      {"delete default", profile_action::ConfirmDelete{"Alpha"}, {"Beta", "Gamma"}, std::nullopt, "Beta", std::nullopt,
       true},
      {"delete unused", profile_action::ConfirmDelete{"Gamma"}, {"Alpha", "Beta"}, "Alpha", "Beta", "Alpha", true},
      {"cancel delete", profile_action::CancelDelete{}, {"Alpha", "Beta", "Gamma"}, "Alpha", "Beta", "Alpha", false},
      {"set default", profile_action::SetDefault{"Gamma"}, {"Alpha", "Beta", "Gamma"}, "Alpha", "Beta", "Gamma", true},
      {"set default missing", profile_action::SetDefault{"Nope"}, {"Alpha", "Beta", "Gamma"}, "Alpha", "Beta", "Alpha",
       false},
      {"activate past the end", profile_action::Activate{3, EngineSlot::A}, {"Alpha", "Beta", "Gamma"}, "Alpha",
       "Beta", "Alpha", false},
      {"update on an idle slot", profile_action::Update{"Alpha", EngineSlot::A}, {"Alpha", "Beta", "Gamma"}, "Alpha",
       "Beta", "Alpha", false},
      {"save current", profile_action::SaveCurrent{EngineSlot::B}, {"Alpha", "Beta", "Gamma", "Fresh"}, "Alpha",
       "Fresh", "Alpha", false},
  };
  for (const auto& c : cases) {
    AppState state;
    // Three profiles give the indices 0 to 2, so Activate with 3 is one past the end and must
    // change nothing.
    state.profiles = {profile("Alpha", "/engines/alpha"), profile("Beta", "/engines/beta"), profile("Gamma")};
    state.default_profile = "Alpha";
    state.engine_a.set_profile_name("Alpha");
    state.engine_b.set_profile_name("Beta");
    state.engine_panel.profile_pending_delete = "Alpha";
    state.engine_panel.new_profile_name = "  Fresh \t";
    const bool writes = apply_profile_action(state, c.action);
    EXPECT_EQ(writes, c.writes) << c.what;
    EXPECT_EQ(names(state.profiles), c.profiles) << c.what;
    EXPECT_EQ(state.engine_a.profile_name(), c.slot_a) << c.what;
    EXPECT_EQ(state.engine_b.profile_name(), c.slot_b) << c.what;
    EXPECT_EQ(state.default_profile, c.default_profile) << c.what;
    // Both delete answers close the confirmation; nothing else touches it.
    const bool closes = std::holds_alternative<profile_action::ConfirmDelete>(c.action) ||
                        std::holds_alternative<profile_action::CancelDelete>(c.action);
    EXPECT_EQ(state.engine_panel.profile_pending_delete.has_value(), !closes) << c.what;
  }
}

TEST(EngineProfileActions, SaveCurrentTakesTheLoadedProfilesPathTheFormsOptionsAndTheSlotsLines) {
  AppState state;
  // Three sources meet in the saved profile: the path comes from the slot's profile Alpha, Hash
  // and Threads from the form, and the line count 4 from the slot. The old option Hash 8 is
  // replaced by 256, not kept beside it.
  state.profiles = {profile("Alpha", "/engines/alpha")};
  state.engine_a.set_profile_name("Alpha");
  state.engine_a.restore_multi_pv(4);
  state.engine_panel.engine_hash_mb = 256;
  state.engine_panel.engine_threads = 3;
  state.engine_panel.new_profile_name = "Alpha";  // an existing name: replaced in place
  ASSERT_FALSE(apply_profile_action(state, profile_action::SaveCurrent{EngineSlot::A}));
  ASSERT_EQ(state.profiles.size(), 1u);
  EXPECT_EQ(state.profiles[0], (settings::EngineProfile{"Alpha", "/engines/alpha",
                                                        {{"Hash", "256"}, {"Threads", "3"}}, 4}));
  EXPECT_TRUE(state.engine_panel.new_profile_name.empty());

  // Without a profile the slot's own executable; without that, empty.
  EXPECT_EQ(profile_from_slot(state, EngineSlot::B, " Plain ").engine_path, "");
  EXPECT_EQ(profile_from_slot(state, EngineSlot::B, " Plain ").name, "Plain");
  state.engine_b.load("/nonexistent/engine");  // fails, but remembers the path
  EXPECT_EQ(profile_from_slot(state, EngineSlot::B, "Plain").engine_path, "/nonexistent/engine");
  // A blank name saves nothing.
  state.engine_panel.new_profile_name = "   ";
  EXPECT_FALSE(apply_profile_action(state, profile_action::SaveCurrent{EngineSlot::B}));
  EXPECT_EQ(state.profiles.size(), 1u);
}

TEST_F(EnginePanelWithFakeEngine, ActivateAndUpdateWorkOnLoadedSlots) {
  AppState state;
  state.profiles = {settings::EngineProfile{"Good", engines.path("good"), {{"Hash", "8"}}, 3}};
  // Activating fills slot B from the profile at index 0. The name and line count are set at once,
  // while the Hash option has to wait for the engine; the stored profiles are unchanged, hence
  // false.
  EXPECT_FALSE(apply_profile_action(state, profile_action::Activate{0, EngineSlot::B}));
  EXPECT_EQ(state.engine_b.profile_name(), "Good");
  EXPECT_EQ(state.engine_b.multi_pv(), 3);
  // The line count goes out twice, in the handshake and after the profile's options, which makes
  // five lines.
  pump_until(state, [&] { return engines.log("good").size() >= 5; });
  settle(state);
  EXPECT_EQ(engines.log("good"), (Lines{"uci", "setoption name MultiPV value 3", "isready",
                                        "setoption name Hash value 8", "setoption name MultiPV value 3"}));

  state.engine_panel.engine_hash_mb = 48;
  state.engine_b.set_multipv(5);
  // Hash 48 comes from the form, Threads 1 from the form's untouched starting value, and 5 from
  // the slot. Name and path stay.
  EXPECT_TRUE(apply_profile_action(state, profile_action::Update{"Good", EngineSlot::B}));
  EXPECT_EQ(state.profiles[0],
            (settings::EngineProfile{"Good", engines.path("good"), {{"Hash", "48"}, {"Threads", "1"}}, 5}));
  // Update of a name no profile has: nothing changes, the file is still written.
  EXPECT_TRUE(apply_profile_action(state, profile_action::Update{"Other", EngineSlot::B}));
  EXPECT_EQ(state.profiles.size(), 1u);
  state.engine_b.unload();
}

TEST(EngineProfileRename, ACollisionOrABlankNameKeepsTheEditorOpen) {
  const std::vector<settings::EngineProfile> profiles{profile("Alpha"), profile("Beta")};
  // The name is trimmed before it is compared, so Beta between blanks collides like plain Beta.
  // Alpha does not collide with itself: keeping the old name is a valid rename and closes the
  // editor.
  struct Case {
    const char* typed;
    std::optional<ProfileAction> action;
  };
  const Case cases[] = {
      {"Beta", std::nullopt},
      {"  Beta ", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"Alpha", profile_action::Rename{"Alpha", "Alpha"}},
      {" Omega\t", profile_action::Rename{"Alpha", "Omega"}},
  };
  for (const auto& c : cases) {
    EnginePanelState panel;
    panel.profile_rename_target = "Alpha";
    panel.profile_rename_text = c.typed;
    EXPECT_EQ(commit_profile_rename(panel, profiles), c.action) << c.typed;
    EXPECT_EQ(panel.profile_rename_target.has_value(), !c.action.has_value()) << c.typed;
    // A refused text stays for the user to correct. The second condition covers the row where
    // nothing was typed, so that the kept text is empty as well.
    EXPECT_EQ(panel.profile_rename_text.empty(), c.action.has_value() || std::string(c.typed).empty()) << c.typed;
  }
}

TEST(EngineProfileSaveRow, TrimsTheNameAndRefusesMoreThan64Bytes) {
  // The limit counts bytes after trimming: 64 letters between blanks are 68 bytes typed and are
  // accepted, while 65 letters are refused.
  struct Case {
    std::string typed;
    bool saved;
    std::string stored;
  };
  const Case cases[] = {
      {"", false, ""},
      {"  \t ", false, ""},
      {"  Mine  ", true, "Mine"},
      {std::string(64, 'x'), true, std::string(64, 'x')},
      {std::string(65, 'x'), false, ""},
      {"  " + std::string(64, 'y') + "  ", true, std::string(64, 'y')},
      // Bytes, not characters: 22 three-byte characters are 66 bytes.
      {[] {
         std::string s;
         for (int i = 0; i < 22; ++i) s += "\u2654";
         return s;
       }(),
       false, ""},
  };
  for (const auto& c : cases) {
    AppState state;
    state.engine_panel.save_profile_slot = EngineSlot::B;
    state.engine_panel.save_profile_name = c.typed;
    state.engine_panel.save_profile_set_default = true;
    state.engine_b.restore_multi_pv(2);
    EXPECT_EQ(save_profile_from_row(state), c.saved) << c.typed;
    if (c.saved) {
      ASSERT_EQ(state.profiles.size(), 1u);
      EXPECT_EQ(state.profiles[0].name, c.stored);
      EXPECT_EQ(state.profiles[0].multi_pv, 2);
      EXPECT_EQ(state.engine_b.profile_name(), c.stored);
      EXPECT_EQ(state.default_profile, c.stored);
      EXPECT_FALSE(state.engine_panel.save_profile_slot.has_value());  // the row closes
      EXPECT_TRUE(state.engine_panel.save_profile_name.empty());
      EXPECT_FALSE(state.engine_panel.save_profile_set_default);
    } else {
      // A refusal has no side effect: no profile is added, and the row stays open with the text as
      // typed.
      EXPECT_TRUE(state.profiles.empty());
      EXPECT_EQ(state.engine_panel.save_profile_slot, EngineSlot::B);  // the row stays
      EXPECT_EQ(state.engine_panel.save_profile_name, c.typed);
    }
  }
}

}  // namespace
}  // namespace morvex::app
