// Single-game writes on a large key-value database.
//   morvex_kv_save_bench STORE PGN [CHANGES]
// Builds a database of the first 50,000 games of PGN at STORE (removed
// first), so that its position index lives on disk, reopens it, then times
// CHANGES (default 300) single saves, updates and deletes, each returning
// when the game is stored and indexed on disk, as the database worker
// acknowledges them. Last line: "single_write_ms <save> <update> <delete>"
// (mean milliseconds per game).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/kv/database.h"
#include "pgn/game_record_builder.h"
#include "pgn/pgn_reader.h"

namespace {

using namespace morvex;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kGames = 50'000;
// About 820 bytes a game in the corpus: room for 50,000.
constexpr std::size_t kPgnBytes = 64'000'000;

std::vector<game::GameRecord> first_games(const std::filesystem::path& pgn) {
  std::ifstream in(pgn, std::ios::binary);
  std::string text(kPgnBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // Whole games only: cut before the last game's tags.
  if (text.size() == kPgnBytes) {
    if (const std::size_t last = text.rfind("\n[Event "); last != std::string::npos) text.resize(last + 1);
  }
  std::vector<game::GameRecord> games;
  pgn::GameRecordBuilder builder(1);
  builder.set_game_sink([&](game::GameRecord&& g) {
    if (games.size() < kGames) games.push_back(std::move(g));
  });
  pgn::read_pgn(text, builder);
  return games;
}

double mean_ms(Clock::time_point start, std::size_t count) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvex::database::kv;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s STORE PGN [CHANGES]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path store = argv[1];
  const std::size_t changes = argc > 3 ? std::stoul(argv[3]) : 300;
  std::error_code ignored;
  std::filesystem::remove_all(store, ignored);
  std::vector<game::GameRecord> games = first_games(argv[2]);
  if (games.size() < kGames) return std::fprintf(stderr, "fewer than %zu games in %s\n", kGames, argv[2]), 1;
  {
    auto db = Database::create(store);
    if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
    for (std::size_t at = 0; at < games.size(); at += 5'000) {
      std::vector<game::GameRecord> batch(games.begin() + static_cast<std::ptrdiff_t>(at),
                                          games.begin() + static_cast<std::ptrdiff_t>(at + 5'000));
      if (!(*db)->save_games(std::move(batch))) return std::fprintf(stderr, "save_games failed\n"), 1;
    }
    if (!Database::close(std::move(*db))) return 1;
  }
  auto db = Database::open(store);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
  if (!(*db)->index().on_disk()) return std::fprintf(stderr, "the position index is not on disk\n"), 1;

  std::vector<std::uint64_t> ids;
  auto start = Clock::now();
  for (std::size_t i = 0; i < changes; ++i) {
    game::GameRecord record = games[i];
    record.metadata.event = "single save " + std::to_string(i);
    auto id = (*db)->save_game(record);
    if (!id) return std::fprintf(stderr, "%s\n", id.error().display().c_str()), 1;
    ids.push_back(*id);
  }
  const double save_ms = mean_ms(start, changes);

  start = Clock::now();
  for (std::size_t i = 0; i < changes; ++i) {
    // Another game's moves: every position entry changes.
    game::GameRecord record = games[changes + i];
    record.id = ids[i];
    if (auto updated = (*db)->update_game(record); !updated) {
      return std::fprintf(stderr, "%s\n", updated.error().display().c_str()), 1;
    }
  }
  const double update_ms = mean_ms(start, changes);

  start = Clock::now();
  for (std::size_t i = 0; i < changes; ++i) {
    if (auto deleted = (*db)->delete_games({ids[i]}); !deleted) {
      return std::fprintf(stderr, "%s\n", deleted.error().display().c_str()), 1;
    }
  }
  const double delete_ms = mean_ms(start, changes);
  if (!Database::close(std::move(*db))) return 1;
  std::printf("%zu single saves, updates and deletes on %zu games (on-disk index)\n", changes, kGames);
  std::printf("single_write_ms %.2f %.2f %.2f\n", save_ms, update_ms, delete_ms);
  return 0;
}
