// Damaged files of the on-disk position index: the open names the file in
// the log and rebuilds the index from the games, so every search answers as
// a clean store's would (deleted games stay deleted, no game goes missing).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>

#include "database/kv_index/index_files.h"
#include "database/kv_index/index_manifest.h"
#include "kv_fixture.h"
#include "support/random_moves.h"
#include "util/log.h"

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;
using testing::create_db;
using testing::open_db;

game::GameRecord random_game(std::uint32_t number, int plies) {
  return testing::make_game("White " + std::to_string(number), "Black", morvex::testing::random_moves(number, plies));
}

// The positions every search of the test asks for: each game's positions
// after 1 to 6 plies (shared openings and lone ones).
std::vector<std::string> probe_fens(const std::vector<game::GameRecord>& games) {
  std::vector<std::string> fens = {testing::kStartFen};
  for (const game::GameRecord& g : games) {
    for (std::size_t ply = 1; ply <= g.moves.size() && ply <= 6; ++ply) {
      fens.push_back(morvex::testing::position_after(g.moves, ply).to_fen());
    }
  }
  std::sort(fens.begin(), fens.end());
  fens.erase(std::unique(fens.begin(), fens.end()), fens.end());
  return fens;
}

using Answers = std::vector<std::vector<std::pair<std::uint64_t, std::uint16_t>>>;

// Position and pawn-structure hits of every probe, each sorted.
Answers answers(const Database& db, const std::vector<std::string>& fens) {
  Answers all;
  for (const std::string& fen : fens) {
    for (bool pawns : {false, true}) {
      auto hits = pawns ? db.search_pawn_structure(fen) : db.search_position(fen);
      EXPECT_TRUE(hits) << hits.error().display();
      std::vector<std::pair<std::uint64_t, std::uint16_t>> pairs;
      if (hits) {
        for (const PositionHit& h : *hits) pairs.emplace_back(h.game_id, h.ply);
      }
      std::sort(pairs.begin(), pairs.end());
      all.push_back(std::move(pairs));
    }
  }
  return all;
}

DatabaseOptions on_disk() {
  DatabaseOptions options;
  options.index_threshold = 0;  // on disk from the first game
  return options;
}

// Tier files from a finished bulk write, a run per single save after it,
// and tombstones of two deleted games.
void build_store(const fs::path& dir, std::vector<game::GameRecord>& games) {
  for (std::uint32_t i = 0; i < 60; ++i) games.push_back(random_game(i, 12 + static_cast<int>(i % 9)));
  auto db = create_db(dir, on_disk());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->begin_bulk_index().has_value());
  ASSERT_TRUE(db->save_games(std::vector<game::GameRecord>(games.begin(), games.begin() + 50)).has_value());
  ASSERT_TRUE(db->end_bulk_index(true).has_value());
  for (std::size_t i = 50; i < games.size(); ++i) ASSERT_TRUE(db->save_game(games[i]).has_value());
  ASSERT_TRUE(db->delete_games({3, 55}).has_value());
  ASSERT_TRUE(Database::close(std::move(db)).has_value());
}

void overwrite(const fs::path& file, std::uint64_t at, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A clean store, the probes and its answers to them; each case works on a
// copy of it.
class DamagedIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    build_store(clean, games);
    fens = probe_fens(games);
    auto db = open_db(clean, on_disk());
    ASSERT_TRUE(db);
    expected = answers(*db, fens);
    ASSERT_TRUE(Database::close(std::move(db)).has_value());
  }
  // A fresh copy of the clean store, damaged by `damage` in its index folder.
  fs::path damaged_copy(const std::function<void(const fs::path&)>& damage) {
    const fs::path copy = temp / "copy";
    fs::remove_all(copy);
    fs::copy(clean, copy, fs::copy_options::recursive);
    damage(copy / "index");
    return copy;
  }

  morvex::testing::TempDir temp;
  const fs::path clean = temp / "clean";
  std::vector<game::GameRecord> games;
  std::vector<std::string> fens;
  Answers expected;
};

TEST_F(DamagedIndexTest, EveryDamagedFileIsNamedAndTheIndexIsRebuiltFromTheGames) {
  const fs::path index = clean / "index";
  for (const char* name : {"tier1.idx", "tier1.offsets", "tier2.idx", "tier2.offsets", "tombstones.bin"}) {
    ASSERT_TRUE(fs::exists(index / name)) << name;
  }
  const auto runs = list_run_files(index / "runs");
  ASSERT_GE(runs.size(), 2u);

  struct Damage {
    const char* name;
    std::function<void(const fs::path&)> apply;
  };
  const Damage damages[] = {
      {"cut short", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
      {"random bytes",
       [](const fs::path& f) {
         std::mt19937 random(7);
         std::string noise(std::min<std::uintmax_t>(fs::file_size(f), 64), '\0');
         for (char& c : noise) c = static_cast<char>(random());
         overwrite(f, fs::file_size(f) - noise.size(), noise);
       }},
      // The magic of a file with a header; the first key of a tier file.
      {"header changed", [](const fs::path& f) { overwrite(f, 0, "\xFF\xFE\xFD\xFC"); }},
  };
  const std::string files[] = {"tier1.idx", "tier1.offsets", "tier2.idx", "tier2.offsets", "tombstones.bin",
                               "runs/" + runs.front().filename().string(), "runs/" + runs.back().filename().string()};
  for (const std::string& file : files) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(file + ", " + damage.name);
      const fs::path copy = damaged_copy([&](const fs::path& dir) { damage.apply(dir / file); });
      util::LogCapture log;
      auto db = open_db(copy, on_disk());
      ASSERT_TRUE(db);
      EXPECT_NE(log.text().find("[index] " + (copy / "index" / file).string() + ": "), std::string::npos) << log.text();
      EXPECT_EQ(answers(*db, fens), expected);
      ASSERT_TRUE(Database::close(std::move(db)).has_value());
      // The rebuilt index is sound: the next open takes it as it is.
      util::LogCapture again;
      auto reopened = open_db(copy, on_disk());
      ASSERT_TRUE(reopened);
      EXPECT_EQ(again.text().find("rebuilt from the games"), std::string::npos) << again.text();
      EXPECT_EQ(answers(*reopened, fens), expected);
      ASSERT_TRUE(Database::close(std::move(reopened)).has_value());
    }
  }
}

// An index written before files were checked (an empty marker) is rebuilt
// once; a file the marker does not list, or one it lists that is gone, is
// not trusted either.
TEST_F(DamagedIndexTest, AMarkerThatDoesNotVouchForTheFilesGivesARebuild) {
  struct Case {
    const char* name;
    const char* named;  // the file the log names
    std::function<void(const fs::path&)> apply;
  };
  const Case cases[] = {
      {"empty marker", ".complete", [](const fs::path& index) { fs::resize_file(index / ".complete", 0); }},
      {"marker cut short", ".complete", [](const fs::path& index) { fs::resize_file(index / ".complete", 30); }},
      {"unlisted run", "runs/run_000999.dat",
       [](const fs::path& index) {
         const auto runs = list_run_files(index / "runs");
         fs::copy_file(runs.front(), index / "runs" / "run_000999.dat");
       }},
      {"listed run gone", "runs/", [](const fs::path& index) { fs::remove(list_run_files(index / "runs").back()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = damaged_copy(c.apply);
    util::LogCapture log;
    auto db = open_db(copy, on_disk());
    ASSERT_TRUE(db);
    EXPECT_NE(log.text().find("[index] " + (copy / "index" / c.named).string()), std::string::npos) << log.text();
    EXPECT_EQ(answers(*db, fens), expected);
    ASSERT_TRUE(Database::close(std::move(db)).has_value());
  }
}

}  // namespace
}  // namespace morvex::database::kv
