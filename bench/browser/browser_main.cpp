// Game browser benchmark.
//   morvex_browser_bench STORE
// Opens STORE (an imported store with its position index) through the
// database manager, as the application does, and draws the browser headless
// (ImGui without the OpenGL back end) in a loop of frames. Each header
// search is timed from the frame in which the click on "Search" lands to
// the end of the frame that has drawn the new page; each position search
// from the frame in which the manager sends the automatic position search
// (its 300 ms wait for a still board skipped by the clock) to the end of the
// frame that has drawn both the page of the games that reach the position
// and the move statistics. Every search runs seven times; the median counts.
// One line per search: "<label>: median_ms <m> page <rows> total <n>".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/database/database_manager.h"
#include "app/shell/fonts.h"
#include "app/ui/database/browser_view.h"
#include "chess/zobrist.h"
#include "database/types/position_row.h"
#include "imgui.h"

namespace {

using namespace morvex;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 7;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class Bench {
 public:
  Bench() {
    app::ManagerOptions options;
    options.now = [this] { return now_; };
    manager_ = app::DatabaseManager::load_config(std::move(options));
  }

  bool open(const std::filesystem::path& store) {
    if (auto opened = manager_.open_or_create(store); !opened) {
      std::fprintf(stderr, "%s\n", opened.error().c_str());
      return false;
    }
    if (!frames_until([&] { return !manager_.tabs.empty(); }, std::chrono::seconds(600))) return false;
    manager_.selected = 0;
    app::DatabaseTab& tab = manager_.tabs[0];
    if (tab.index_building) std::fprintf(stderr, "waiting for the position index to be built\n");
    return frames_until([&] { return !tab.index_building && settled(); }, std::chrono::seconds(1800));
  }

  app::BrowsePanel& panel() { return manager_.tabs[0].browser; }
  bool settled() { return !panel().searching && panel().page.has_value(); }

  // One frame of the application as far as the browser goes.
  void frame(std::optional<std::uint64_t> position = std::nullopt) {
    manager_.poll_events(position);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 860));
    ImGui::Begin("Database", nullptr, ImGuiWindowFlags_NoSavedSettings);
    app::show_browse_panel(manager_);
    ImGui::End();
    ImGui::Render();
  }
  bool frames_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120),
                    std::optional<std::uint64_t> position = std::nullopt) {
    const auto end = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > end) return false;
      frame(position);
    }
    return true;
  }

  // Sets the filters, clicks "Search" and times until the page is drawn.
  double header_search(const std::function<void(app::BrowsePanel&)>& set_filters) {
    set_filters(panel());
    frame();
    const app::DrawnControl* button = panel().drawn("search");
    if (!button) return -1;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((button->min_x + button->max_x) * 0.5f, (button->min_y + button->max_y) * 0.5f);
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    const Clock::time_point start = Clock::now();
    frame();  // the click lands here and the search is sent
    if (!panel().searching) return -1;
    if (!frames_until([&] { return settled(); })) return -1;
    const double ms = ms_between(start, Clock::now());
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    frame();
    return ms;
  }

  // A search the filter bar cannot state (an event name), sent as the
  // Search button sends its own, timed until the page is drawn.
  double filter_search(const database::SearchFilter& filter) {
    app::BrowsePanel& browser = panel();
    app::DatabaseTab& tab = manager_.tabs[0];
    const Clock::time_point start = Clock::now();
    browser.clear_selection();
    browser.page_index = 0;
    const std::uint64_t id = manager_.take_request_id();
    tab.worker.send(database::WorkerCommand::Search{filter, std::nullopt, id, 0, app::kBrowsePageSize, browser.sort,
                                                    browser.row_content()});
    browser.searching = true;
    browser.pending_query_id = id;
    if (!frames_until([&] { return settled(); })) return -1;
    return ms_between(start, Clock::now());
  }

  // Runs `request` (which sends one of the browser's searches, as a click
  // on a sort title or the pager does) and times until the page is drawn.
  double request(const std::function<void(app::BrowsePanel&, app::BrowseTabLink&, std::uint64_t&)>& send) {
    app::BrowsePanel& browser = panel();
    app::BrowseTabLink link = app::browse_tab_link(manager_.tabs[0]);
    const Clock::time_point start = Clock::now();
    send(browser, link, manager_.next_request_id);
    if (!browser.searching) return -1;
    if (!frames_until([&] { return settled(); })) return -1;
    return ms_between(start, Clock::now());
  }

  // Starts the automatic position search for `hash` and times until the
  // page of its games and its move statistics are drawn.
  double position_search(std::uint64_t hash) {
    app::BrowsePanel& browser = panel();
    // A browser back to the whole database, as before a move on the board.
    browser.clear_results();
    browser.move_stats.reset();
    browser.move_stats_total = 0;
    manager_.last_searched_position.reset();
    if (!frames_until([&] { return settled(); })) return -1;
    frame(hash);  // the board's new position: the manager waits for it to settle
    now_ += app::kPositionSearchDebounce;
    const Clock::time_point start = Clock::now();
    frame(hash);  // the automatic search is sent
    if (!manager_.auto_search_outstanding) return -1;
    const bool drawn = frames_until(
        [&] {
          return !manager_.auto_search_outstanding && browser.position_mode && !browser.follow_up_pending &&
                 !browser.stats_request_pending && settled() && browser.move_stats.has_value();
        },
        std::chrono::seconds(120), hash);
    if (!drawn) return -1;
    return ms_between(start, Clock::now());
  }

 private:
  app::ManagerClock::time_point now_ = app::ManagerClock::now();
  app::DatabaseManager manager_;
};

std::uint64_t hash_after(const std::string& moves) {
  auto rows = database::derive_position_rows(chess::ZobristKeys::standard(), 1, std::string_view(moves), "*");
  return rows.back().position_hash;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STORE\n", argv[0]);
    return 2;
  }
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1400, 900);
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  app::load_interface_fonts(io);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  {
    Bench bench;
    if (!bench.open(argv[1])) return 1;

    struct Header {
      const char* label;
      std::function<void(app::BrowsePanel&)> set;
    };
    const auto clear = [](app::BrowsePanel& p) {
      p.player_filter.clear();
      p.date_from.clear();
      p.date_to.clear();
      p.eco_filter.clear();
      p.result_filter.clear();
    };
    // The filters of the store search benchmark as the filter bar states
    // them: a player of either colour (the bar has no White-only field), a
    // date range, an ECO code. The bar has no event field: that search goes
    // to the worker as the Search button sends its searches.
    const std::vector<Header> headers = {
        {"player Kasparov",
         [&](app::BrowsePanel& p) {
           clear(p);
           p.player_filter = "Kasparov";
         }},
        {"player Carlsen",
         [&](app::BrowsePanel& p) {
           clear(p);
           p.player_filter = "Carlsen";
         }},
        {"date 2000.01.01-2009.12.31",
         [&](app::BrowsePanel& p) {
           clear(p);
           p.date_from = "2000.01.01";
           p.date_to = "2009.12.31";
         }},
        {"eco B90",
         [&](app::BrowsePanel& p) {
           clear(p);
           p.eco_filter = "B90";
         }},
    };
    const auto report = [&](const char* label, const std::vector<double>& times) {
      const auto& page = *bench.panel().page;
      std::printf("%s: median_ms %.2f page %zu total %llu\n", label, median(times), page.rows.size(),
                  static_cast<unsigned long long>(page.total_count));
    };
    for (const Header& header : headers) {
      std::vector<double> times;
      for (int run = 0; run < kRuns; ++run) {
        const double ms = bench.header_search(header.set);
        if (ms < 0) return std::fprintf(stderr, "%s: search failed\n", header.label), 1;
        times.push_back(ms);
      }
      report(header.label, times);
    }
    static_cast<void>(bench.header_search(clear));
    {
      database::SearchFilter event;
      event.event = "%Olympiad";
      std::vector<double> times;
      for (int run = 0; run < kRuns; ++run) {
        const double ms = bench.filter_search(event);
        if (ms < 0) return std::fprintf(stderr, "event search failed\n"), 1;
        times.push_back(ms);
      }
      report("event Olympiad", times);
    }
    static_cast<void>(bench.header_search(clear));

    struct Probe {
      const char* label;
      const char* moves;
    };
    const Probe probes[] = {
        {"1.e4 c5", "e4 c5"},
        {"Ruy Lopez 3...a6", "e4 e5 Nf3 Nc6 Bb5 a6"},
        {"Najdorf 5...a6", "e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6"},
        {"QGD 4.Bg5", "d4 d5 c4 e6 Nc3 Nf6 Bg5"},
        {"KID main 9.Ne1", "d4 Nf6 c4 g6 Nc3 Bg7 e4 d6 Nf3 O-O Be2 e5 O-O Nc6 d5 Ne7 Ne1"},
    };
    for (const Probe& probe : probes) {
      std::vector<double> times;
      for (int run = 0; run < kRuns; ++run) {
        const double ms = bench.position_search(hash_after(probe.moves));
        if (ms < 0) return std::fprintf(stderr, "%s: position search failed\n", probe.label), 1;
        times.push_back(ms);
      }
      const app::BrowsePanel& p = bench.panel();
      std::printf("%s: median_ms %.2f hits %zu page %zu moves %zu\n", probe.label, median(times),
                  p.position_hits.size(), p.page->rows.size(), p.move_stats->size());
    }

    // The browser's own requests at the start position, which every game
    // reaches: each sorts and pages over all of them (the true total is
    // printed), sent by the code a click on a sort title or the pager runs.
    if (bench.position_search(hash_after("")) < 0) return std::fprintf(stderr, "start position failed\n"), 1;
    using database::SortColumn;
    using database::SortDirection;
    using Panel = app::BrowsePanel;
    using Link = app::BrowseTabLink;
    // Brings the sort to `want` through title clicks (untimed).
    const auto sort_to = [&](SortColumn column, std::optional<SortDirection> want) {
      for (int click = 0; click < 3; ++click) {
        const auto& sort = bench.panel().sort;
        if (want ? sort && sort->column == column && sort->direction == *want : !sort) return true;
        if (bench.request([&](Panel& p, Link& l, std::uint64_t& n) { p.click_sort_title(column, l, n); }) < 0) {
          return false;
        }
      }
      return false;
    };
    struct StartRequest {
      const char* label;
      std::function<bool()> prepare;  // untimed: the state the click starts from
      std::function<void(Panel&, Link&, std::uint64_t&)> send;
    };
    const std::vector<StartRequest> requests = {
        {"start date oldest first", [&] { return sort_to(SortColumn::Date, std::nullopt); },
         [](Panel& p, Link& l, std::uint64_t& n) { p.click_sort_title(SortColumn::Date, l, n); }},
        {"start date newest first", [&] { return sort_to(SortColumn::Date, SortDirection::Ascending); },
         [](Panel& p, Link& l, std::uint64_t& n) { p.click_sort_title(SortColumn::Date, l, n); }},
        {"start White A-Z", [&] { return sort_to(SortColumn::Date, SortDirection::Descending); },
         [](Panel& p, Link& l, std::uint64_t& n) { p.click_sort_title(SortColumn::White, l, n); }},
        {"start White Elo highest first", [&] { return sort_to(SortColumn::WhiteElo, SortDirection::Ascending); },
         [](Panel& p, Link& l, std::uint64_t& n) { p.click_sort_title(SortColumn::WhiteElo, l, n); }},
        {"start page in the middle", [&] { return sort_to(SortColumn::Date, SortDirection::Descending); },
         [](Panel& p, Link& l, std::uint64_t& n) {
           p.page_index = (p.page->total_count / app::kBrowsePageSize) / 2;
           p.start_search(l, n);
         }},
        {"start last page", [&] { return sort_to(SortColumn::Date, SortDirection::Descending); },
         [](Panel& p, Link& l, std::uint64_t& n) { p.last_page(l, n); }},
    };
    for (const StartRequest& r : requests) {
      std::vector<double> times;
      for (int run = 0; run < kRuns; ++run) {
        if (!r.prepare()) return std::fprintf(stderr, "%s: could not set the sort\n", r.label), 1;
        const double ms = bench.request(r.send);
        if (ms < 0) return std::fprintf(stderr, "%s: request failed\n", r.label), 1;
        times.push_back(ms);
        // Back to the first page for the next run's click.
        bench.panel().page_index = 0;
      }
      const app::BrowsePanel& p = bench.panel();
      std::printf("%s: median_ms %.2f page %zu offset %llu total %llu\n", r.label, median(times), p.page->rows.size(),
                  static_cast<unsigned long long>(p.page->offset), static_cast<unsigned long long>(p.page->total_count));
    }
  }
  ImGui::DestroyContext(context);
  return 0;
}
