// A store of 50,000 corpus games survives kill -9 in the middle of a save
// loop: it opens, and every game whose save was acknowledged is there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "database/kv/database.h"
#include "pgn/game_record_builder.h"
#include "pgn/pgn_reader.h"
#include "support/temp_dir.h"

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kStoredGames = 50'000;
constexpr std::size_t kAcksBeforeKill = 300;

// The first `count` games of the corpus file, or fewer when it is shorter.
std::vector<game::GameRecord> corpus_games(const fs::path& xz, std::size_t count) {
  // About 820 bytes a game: 60 MB hold 50,000 with room to spare.
  const std::string command = "xz -dc '" + xz.string() + "' | head -c 60000000";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    ::pclose(pipe);
  }
  std::vector<game::GameRecord> games;
  pgn::GameRecordBuilder builder(1);
  builder.set_game_sink([&](game::GameRecord&& g) {
    if (games.size() < count) games.push_back(std::move(g));
  });
  pgn::read_pgn(text, builder);
  return games;
}

bool write_all(int fd, const void* data, std::size_t size) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The child: builds the store, says so with one byte, then saves games until
// it is killed, writing each acknowledged id (8 bytes) after its save.
[[noreturn]] void child(const fs::path& xz, const fs::path& folder, int fd) {
  std::vector<game::GameRecord> games = corpus_games(xz, kStoredGames);
  if (games.size() < kStoredGames) ::_exit(2);
  {
    auto created = Database::create(folder);
    if (!created) ::_exit(3);
    for (std::size_t at = 0; at < games.size(); at += 5'000) {
      std::vector<game::GameRecord> batch(games.begin() + static_cast<std::ptrdiff_t>(at),
                                          games.begin() + static_cast<std::ptrdiff_t>(std::min(at + 5'000, games.size())));
      if (!(*created)->save_games(std::move(batch))) ::_exit(4);
    }
    if (!Database::close(std::move(*created))) ::_exit(8);
  }
  // Reopened with 50,000 games, the position index lives on disk.
  auto db = Database::open(folder);
  if (!db || !(*db)->index().on_disk()) ::_exit(9);
  const char ready = 'R';
  if (!write_all(fd, &ready, 1)) ::_exit(5);
  for (std::size_t i = 0;; ++i) {
    game::GameRecord record = games[i % games.size()];
    record.metadata.event = "save loop " + std::to_string(i);
    auto id = (*db)->save_game(record);
    if (!id) ::_exit(6);
    const std::uint64_t acked = *id;
    if (!write_all(fd, &acked, sizeof acked)) ::_exit(7);
  }
}

TEST(KillDuringSaveTest, EveryAcknowledgedGameSurvives) {
  const fs::path xz = fs::path(MORVEX_SHARED_DIR) / "corpus" / "players.pgn.xz";
  if (!fs::exists(xz)) GTEST_SKIP() << xz << " is absent";
  morvex::testing::TempDir dir;
  const fs::path folder = dir / "db";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    child(xz, folder, fds[1]);
  }
  ::close(fds[1]);
  char ready = 0;
  ASSERT_EQ(::read(fds[0], &ready, 1), 1) << "the child did not build its store";
  std::vector<std::uint64_t> acked;
  std::uint64_t id = 0;
  while (acked.size() < kAcksBeforeKill && ::read(fds[0], &id, sizeof id) == static_cast<ssize_t>(sizeof id)) {
    acked.push_back(id);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit status " << WEXITSTATUS(status);
  // Ids acknowledged before the kill may still be in the pipe.
  while (::read(fds[0], &id, sizeof id) == static_cast<ssize_t>(sizeof id)) acked.push_back(id);
  ::close(fds[0]);
  ASSERT_GE(acked.size(), kAcksBeforeKill);

  // Checked in a fresh child: this process starts no thread pool.
  const std::uint64_t stored = kStoredGames;
  EXPECT_EQ(testing::run_in_child([&] {
              auto db = Database::open(folder);
              if (!db) return 10;
              const std::uint64_t count = (*db)->info().game_count;
              if (count < stored + acked.size()) return 11;
              // Every stored game, the acknowledged ones included, is indexed once
              // (a game with a set-up position does not pass the start).
              std::uint64_t set_up = 0;
              (void)(*db)->store().for_each_game([&](game::GameRecord&& g) {
                set_up += g.metadata.extra_tags.contains("FEN") ? 1 : 0;
                return true;
              });
              auto start = (*db)->search_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
              if (!start || start->size() != count - set_up) {
                std::fprintf(stderr, "start position hits %zu of %llu games\n", start ? start->size() : 0,
                             static_cast<unsigned long long>(count));
                return 14;
              }
              for (const std::uint64_t game_id : acked) {
                auto record = (*db)->load_game(game_id);
                if (!record || !*record) {
                  std::fprintf(stderr, "acknowledged game %llu is missing\n", static_cast<unsigned long long>(game_id));
                  return 12;
                }
              }
              MetadataQuery query;
              query.event = "save loop";
              return (*db)->search_metadata(query).size() >= acked.size() ? 0 : 13;
            }).exit_code,
            0);
}

}  // namespace
}  // namespace morvex::database::kv
