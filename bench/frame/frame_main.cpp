// Headless frame timing: each case builds its state once, then draws 1,000
// frames in an ImGui context of the window's size with the interface fonts;
// each frame is timed from NewFrame to the end of Render (the draw lists are
// then complete). Prints one line per case, "<case>: median_ms <m> p90_ms <p>",
// and finally the goal line of the last case run. The "full" and "puzzle"
// cases are the whole application's frame (poll included) and are timed in
// the processor time of the user-interface thread, since its engines and
// store workers compute beside it.
//
// Usage: morvex_frame_bench [case ...]   (no argument: every case)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "app/board/board_tab.h"
#include "app/database/database_manager.h"
#include "app/images/piece_images.h"
#include "app/shell/fonts.h"
#include "app/ui/board/board_panel.h"
#include "app/ui/database/database_panel.h"
#include "app/ui/app.h"
#include "app/ui/database/browser_view.h"
#include "app/ui/move_list/move_list_panel.h"
#include "chess/san.h"
#include "game/game_state.h"
#include "app/no_window.h"
#include "imgui.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
  std::string name;
  double goal_ms = 0.0;
  // Builds the case's state and returns the per-frame drawing.
  std::function<std::function<void()>()> setup;
  // Timed in the processor time of this thread: the application's own
  // threads (engines, store workers) compute beside its frames.
  bool thread_time = false;
};

// A 300-move game with 50 side lines of three moves each (every sixth ply
// from the tenth on), current move in the middle.
std::shared_ptr<morvex::game::GameState> long_game() {
  auto game = std::make_shared<morvex::game::GameState>();
  game->analysis_mode = true;
  morvex::game::NodePath path;
  for (int ply = 0; ply < 600; ++ply) {
    const auto position = game->current_position();
    const auto moves = position.legal_moves();
    if (moves.empty()) break;
    game->make_move(moves[static_cast<std::size_t>(ply * 7 + 3) % moves.size()]);
  }
  path = game->current_path;
  int variations = 0;
  for (std::size_t ply = 10; ply < path.size() && variations < 50; ply += 6, ++variations) {
    game->set_current_path(morvex::game::NodePath(path.begin(), path.begin() + static_cast<long>(ply)));
    for (int step = 0; step < 3; ++step) {
      const auto moves = game->current_position().legal_moves();
      if (moves.empty()) break;
      const std::size_t pick = step == 0 ? (static_cast<std::size_t>(ply) * 7 + 4) % moves.size() : 0;
      game->make_move(moves[pick]);
      if (step == 0 && game->current_path.back() == 0) break;  // same as the main move: no side line
    }
  }
  game->set_current_path(morvex::game::NodePath(path.begin(), path.begin() + 300));
  return game;
}

std::function<void()> move_list_case() {
  struct State {
    std::shared_ptr<morvex::game::GameState> game = long_game();
    morvex::app::move_list::MoveListEditState edit;
    morvex::app::move_list::CollapseMap nodes;
    morvex::app::move_list::MoveListTab tab = morvex::app::move_list::MoveListTab::Analysis;
    morvex::app::move_list::ReviewView review;
    morvex::app::move_list::HeaderEditBuffers header;
    morvex::app::move_list::SaveRowState save;
    bool scroll = false;
    std::optional<std::string> fen;
    std::optional<morvex::app::move_list::OpeningLineRequest> line;
    bool puzzle = false;
  };
  auto s = std::make_shared<State>();
  return [s] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(350, 640));
    ImGui::Begin("Move List", nullptr, ImGuiWindowFlags_NoSavedSettings);
    morvex::app::MoveListView view{.game = *s->game,
                                   .edit = s->edit,
                                   .nodes = s->nodes,
                                   .tab = s->tab,
                                   .review_view = s->review,
                                   .header = s->header,
                                   .save = s->save,
                                   .scroll_to_current = s->scroll,
                                   .clipped_puzzle_fen = s->fen,
                                   .line_request = s->line,
                                   .puzzle_save_requested = s->puzzle,
                                   .store = nullptr,
                                   .deviation = std::nullopt,
                                   .mode = morvex::app::AppMode::GameReview,
                                   .openings_designated = false,
                                   .puzzle_database = false,
                                   .now = Clock::now(),
                                   .repaint_requested = false};
    morvex::app::show_move_list(view);
    ImGui::End();
  };
}

class BenchTexture final : public morvex::app::Texture {
 public:
  explicit BenchTexture(std::uintptr_t id) : id_(id) {}
  std::uintptr_t id() const override { return id_; }

 private:
  std::uintptr_t id_;
};

// The Board tab as the default layout shows it: the board with the twelve
// piece textures of a set, a selected piece with its targets, three engine
// arrows and the evaluation bar.
std::function<void()> board_case() {
  struct State {
    morvex::game::GameState game;
    morvex::app::PieceTextures textures;
    bool flipped = false;
    std::vector<std::string> engine_moves = {"e5", "c5", "Nf6"};
  };
  auto s = std::make_shared<State>();
  s->game.make_move(morvex::chess::ChessMove{12, 28, std::nullopt});  // 1.e4
  s->game.selected_square = 52;                                      // e7
  s->textures.set_name = "standard";
  std::uintptr_t id = 1;
  for (auto color : {morvex::chess::Color::White, morvex::chess::Color::Black})
    for (int kind = 0; kind < 6; ++kind)
      s->textures.textures[morvex::app::piece_key(color, static_cast<morvex::chess::PieceKind>(kind))] =
          std::make_shared<BenchTexture>(id++);
  return [s] {
    ImGui::SetNextWindowPos(ImVec2(340, 60));
    ImGui::SetNextWindowSize(ImVec2(700, 620));
    ImGui::Begin("Board", nullptr, ImGuiWindowFlags_NoSavedSettings);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float height = avail.y - ImGui::GetFrameHeightWithSpacing();
    const morvex::app::BoardTabLayout layout = morvex::app::board_tab_layout(avail.x, height, true);
    morvex::app::draw_board(s->game, true, s->textures, s->engine_moves, s->flipped, layout.board_width, height);
    morvex::app::draw_eval_bar(morvex::engine::Score::cp(-35), layout.bar_height);
    ImGui::End();
  };
}

// The whole window as the user sees it at work: the default layout, the
// 300-move game above on the board and in the move list, Stockfish analysing
// in both slots, and a database of 50 games open in the Database tab.
// The whole application with a fresh settings folder in a temporary folder,
// drawn headless; removed with its folder when the case ends.
struct BenchApp {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("morvex-frame-bench-" + std::to_string(::getpid()));
  std::optional<morvex::app::App> app;
  morvex::app::testing::NoWindow window;

  BenchApp() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "settings");
    morvex::app::AppContext context;
    context.settings_dir = dir / "settings";
    app.emplace(morvex::app::App::create(std::move(context)));
  }
  ~BenchApp() {
    app.reset();
    std::filesystem::remove_all(dir);
  }
  BenchApp(const BenchApp&) = delete;
  BenchApp& operator=(const BenchApp&) = delete;

  // Frames drawn while the setup waits for its background work.
  void pump(const char* name, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done() && Clock::now() < deadline) {
      ImGui::NewFrame();
      app->update(window);
      ImGui::Render();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!done()) std::fprintf(stderr, "%s: setup did not finish\n", name);
  }
};

std::function<void()> full_case() {
  auto s = std::make_shared<BenchApp>();
  morvex::app::App& app = *s->app;
  morvex::app::AppState& state = app.state;
  const auto pump = [&](const std::function<bool()>& done) { s->pump("full", done); };
  if (!state.db_manager.open_or_create(s->dir / "games")) std::fprintf(stderr, "full: no database\n");
  pump([&] { return !state.db_manager.tabs.empty(); });
  state.db_manager.selected = 0;
  const auto source = long_game();
  for (int i = 0; i < 50; ++i) {
    auto record = source->to_record();
    if (!record) break;
    record->metadata.white = "White " + std::to_string(i);
    record->metadata.black = "Black " + std::to_string(i);
    if (!state.db_manager.save_game(*record)) break;
  }
  pump([&] { return state.db_manager.tabs[0].games_added == 50; });
  state.game = *source;
  state.move_list_tab = morvex::app::move_list::MoveListTab::Analysis;
  state.last_seen_path = state.game.current_path;
  const std::string fen = state.game.current_position().to_fen();
  for (auto* slot : {&state.engine_a, &state.engine_b}) {
    slot->load("/usr/games/stockfish");
  }
  pump([&] {
    return state.engine_a.state() == morvex::engine::EngineState::Ready &&
           state.engine_b.state() == morvex::engine::EngineState::Ready;
  });
  for (auto* slot : {&state.engine_a, &state.engine_b}) slot->analyze_infinite(fen);
  pump([&] { return !state.engine_a.lines().empty() && !state.engine_b.lines().empty(); });
  return [s] {
    s->app->update(s->window);
  };
}

// The game browser of a general database: a page of 50 games (long names,
// Elo, every result), a selection of three, 12 move statistics rows of a
// position and a game in the detail section. Nothing is sent: the state is
// complete, so every frame only draws.
std::function<void()> browser_case() {
  struct State {
    morvex::app::BrowsePanel panel;
    std::deque<morvex::database::WorkerEvent> events;
    morvex::app::BrowseTabLink link;
    std::uint64_t next_id = 1;
  };
  auto s = std::make_shared<State>();
  s->link.events = &s->events;
  s->link.send = [](morvex::database::WorkerCommand) {};
  s->link.designation = morvex::app::kDesignationGeneral;
  morvex::database::SearchPage page;
  const char* results[] = {"1-0", "0-1", "1/2-1/2", "*"};
  for (std::uint64_t i = 0; i < 50; ++i) {
    morvex::database::GameRow row;
    row.game_id = 1000 + i;
    row.white = "Kasparov, Garry Kimovich " + std::to_string(i);
    row.black = "Karpov, Anatoly Yevgenyevich";
    row.white_elo = static_cast<std::uint16_t>(2600 + i);
    row.black_elo = 2700;
    row.result = results[i % 4];
    row.date = "1985.10.15";
    row.eco = "B44";
    row.event = "World Championship Match, Moscow";
    row.moves = "e4 c5 Nf3 e6 d4 cxd4 Nxd4 Nc6 Nb5 d6 c4 Nf6 N1c3 a6 Na3 d5";
    page.rows.push_back(row);
  }
  page.total_count = 4321;
  page.limit = 50;
  s->panel.detail_game = page.rows[3];
  s->panel.selected_game_id = page.rows[3].game_id;
  s->panel.page = std::move(page);
  for (std::uint64_t id : {1001, 1002, 1003}) s->panel.selected_ids.insert(id);
  s->panel.cached_designation = morvex::app::kDesignationGeneral;
  s->panel.position_mode = true;
  s->panel.position_hits.push_back({1000, 10});
  std::vector<morvex::app::MoveStatRow> stats;
  for (const char* san : {"Nf3", "d4", "c4", "e4", "g3", "b3", "f4", "Nc3", "e3", "d3", "b4", "a3"})
    stats.push_back(morvex::app::MoveStatRow{san, 120, 40, 35, 25});
  s->panel.move_stats_total = 120 * stats.size();
  s->panel.move_stats = std::move(stats);
  return [s] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 860));
    ImGui::Begin("Database", nullptr, ImGuiWindowFlags_NoSavedSettings);
    morvex::app::show_browser(s->panel, s->link, s->next_id, false, false);
    ImGui::End();
  };
}

// Puzzle Mode as the user sees it mid-puzzle: the Puzzles layout, a puzzle
// with Black to move on the board (flipped), the "🧩 Puzzle Mode" window
// with its statistics, the move list hidden, and its Puzzle database of 200
// puzzles open.
std::function<void()> puzzle_case() {
  auto s = std::make_shared<BenchApp>();
  morvex::app::App& app = *s->app;
  morvex::app::AppState& state = app.state;
  const auto pump = [&](const std::function<bool()>& done) { s->pump("puzzle", done); };
  if (!state.db_manager.open_or_create(s->dir / "puzzles")) std::fprintf(stderr, "puzzle: no database\n");
  pump([&] { return !state.db_manager.tabs.empty(); });
  state.db_manager.selected = 0;
  state.db_manager.set_designation(0, morvex::app::DatabaseDesignation::Puzzle);
  morvex::game::GameState start;
  for (const char* san : {"e4", "e5", "Nf3", "Nc6", "Bc4", "Nd4", "Nxe5"}) {
    if (!morvex::game::play_san_move(start, san)) std::fprintf(stderr, "puzzle: bad set-up move %s\n", san);
  }
  morvex::game::GameRecord record;
  record.metadata.extra_tags["FEN"] = start.current_position().to_fen();
  record.moves = {"Qg5", "Nxf7", "Qxg2", "Rf1", "Qxe4+"};
  for (int i = 0; i < 200; ++i) {
    record.metadata.white = record.metadata.black = "Puzzle " + std::to_string(i);
    if (!state.db_manager.save_game(record)) break;
  }
  pump([&] { return state.db_manager.tabs[0].games_added == 200; });
  state.puzzle_stats.total_attempted = 12;
  state.puzzle_stats.total_correct = 8;
  state.puzzle_stats.total_failed = 4;
  state.puzzle_stats.current_streak = 3;
  state.mode = morvex::app::AppMode::Puzzles;
  pump([&] { return std::holds_alternative<morvex::training::PuzzlePlaying>(state.puzzle.phase); });
  return [s] { s->app->update(s->window); };
}

// The Database tab while a large import runs: three open databases in the
// strip, the selected one importing its second of three files with the
// checklist, the byte bar, the time left and the rate. The databases live
// in a temporary folder removed at the end of the run.
std::function<void()> database_import_case() {
  struct State {
    std::filesystem::path folder;
    morvex::app::DatabaseManager manager;
    ~State() {
      manager = morvex::app::DatabaseManager();  // the workers end before their folders go
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  };
  auto s = std::make_shared<State>();
  std::string pattern = (std::filesystem::temp_directory_path() / "morvex-frame-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return [] {};
  s->folder = pattern;
  s->manager = morvex::app::DatabaseManager::load_config(morvex::app::ManagerOptions{});
  for (const char* name : {"masters", "openings", "blitz"}) {
    const std::size_t before = s->manager.tabs.size();
    if (!s->manager.open_or_create(s->folder / name)) return [] {};
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (s->manager.tabs.size() == before && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      s->manager.poll_events(std::nullopt);
    }
  }
  if (s->manager.tabs.empty()) return [] {};
  s->manager.selected = 0;
  morvex::app::DatabaseTab& tab = s->manager.tabs[0];
  tab.importing = true;
  morvex::database::ImportFilesProgress progress;
  progress.current_file = "players.pgn";
  progress.file_index = 1;
  progress.files_total = 3;
  progress.games_imported = 213811;
  progress.bytes_done = 139281834;
  progress.bytes_total = 278563669;
  progress.games_per_second = 48200.0;
  progress.eta = std::chrono::seconds(125);
  tab.import_files_progress = progress;
  tab.load_steps = morvex::app::LoadSteps{morvex::app::LoadStepState::running(Clock::now()),
                                          morvex::app::LoadStepState{}, morvex::app::LoadStepState{}};
  return [s] {
    ImGui::SetNextWindowPos(ImVec2(0, 60));
    ImGui::SetNextWindowSize(ImVec2(460, 820));
    ImGui::Begin("Database", nullptr, ImGuiWindowFlags_NoSavedSettings);
    (void)morvex::app::draw_database_panel(s->manager, false, Clock::now(), nullptr);  // no dialog is asked for here
    ImGui::End();
  };
}

std::vector<Case> cases() {
  return {
      {"board", 1.0, board_case},
      {"move_list", 2.0, move_list_case},
      {"full", 4.0, full_case, true},
      {"puzzle", 4.0, puzzle_case, true},
      {"database_import", 1.0, database_import_case},
      {"browser", 2.0, browser_case},
  };
}

// Processor time of the calling thread.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> wanted(argv + 1, argv + argc);
  std::string last_goal;
  for (const Case& c : cases()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) continue;
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1400, 900);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    morvex::app::load_interface_fonts(io);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    std::vector<double> times;
    {
      const std::function<void()> draw = c.setup();
      const bool cpu_time = c.thread_time;
      for (int frame = 0; frame < 1100; ++frame) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        const double ms = cpu_time ? thread_cpu_ms() - cpu_start
                                   : std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (frame >= 100) times.push_back(ms);
      }
    }  // the case's state goes before the ImGui context
    ImGui::DestroyContext(context);
    const double median = percentile(times, 0.5);
    std::printf("%s: median_ms %.3f p90_ms %.3f\n", c.name.c_str(), median, percentile(times, 0.9));
    char goal[128];
    std::snprintf(goal, sizeof goal, "frame CPU median ms (%s): %.3f (goal %.1f)", c.name.c_str(), median, c.goal_ms);
    last_goal = goal;
  }
  if (!last_goal.empty()) std::printf("%s\n", last_goal.c_str());
  return 0;
}
