// What the stores do about other processes and about the disk under them:
// a store open in one process is refused by a second one, clearly, until the
// first ends; a damaged LMDB file is refused with a text naming it instead
// of ending the program; a full disk says so, and no stored game is lost.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <cerrno>
#include <random>
#include <string>

#include "child_process.h"
#include "database/kv/database.h"
#include "database/scalable/scalable_database.h"
#include "support/random_moves.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;
using testing::run_in_child;

// A short legal game per number, ending in a position no other number reaches.
game::GameRecord numbered_game(std::uint32_t number) {
  game::GameRecord record;
  record.metadata.white = "White " + std::to_string(number);
  record.metadata.black = "Black";
  record.moves = morvex::testing::random_moves(number, 30);
  return record;
}

// A process holding a store open until told to let go (or killed).
class Holder {
 public:
  explicit Holder(const std::function<bool()>& open_and_keep) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      char byte = open_and_keep() ? 'y' : 'n';
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(release[0], &byte, 1);  // returns when the parent lets go or ends
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    opened_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
  }
  ~Holder() { kill(); }
  Holder(const Holder&) = delete;  // owns a child process
  Holder& operator=(const Holder&) = delete;
  bool opened() const { return opened_; }
  // Ends the child the hard way: the kernel must release its lock.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(release_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool opened_ = false;
};

// One store open in two processes: the second open is refused with a clear
// text while the first holds it, and succeeds once the first has died.
TEST(StoreGuard, ASecondProcessIsRefusedUntilTheFirstEnds) {
  struct Kind {
    const char* name;
    std::function<bool(const fs::path&)> create;
    // The open's error text, or "" when it opened (and was closed again).
    std::function<std::string(const fs::path&)> open;
    // Opens and keeps the store until the process ends.
    std::function<bool(const fs::path&)> hold;
  };
  const Kind kinds[] = {
      {"key-value",
       [](const fs::path& dir) {
         auto db = Database::create(dir);
         return db && Database::close(std::move(*db));
       },
       [](const fs::path& dir) -> std::string {
         auto db = Database::open(dir);
         if (!db) return db.error().display();
         (void)Database::close(std::move(*db));
         return "";
       },
       [](const fs::path& dir) {
         auto db = Database::open(dir);
         return db && (*db).release() != nullptr;  // kept until the process ends
       }},
      {"columnar",
       [](const fs::path& dir) {
         auto db = ScalableDatabase::create(dir);
         return db && std::move(*db).close();
       },
       [](const fs::path& dir) -> std::string {
         auto db = ScalableDatabase::open(dir);
         if (!db) return db.error().display();
         (void)std::move(*db).close();
         return "";
       },
       [](const fs::path& dir) {
         auto db = ScalableDatabase::open(dir);
         return db && new ScalableDatabase(std::move(*db)) != nullptr;  // kept until the process ends
       }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    morvex::testing::TempDir temp;
    const fs::path dir = temp / "db";
    // Every store step runs in a child: the test process starts no pool.
    ASSERT_EQ(run_in_child([&] { return kind.create(dir) ? 0 : 1; }).exit_code, 0);
    Holder first([&] { return kind.hold(dir); });
    ASSERT_TRUE(first.opened());
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const auto second = run_in_child([&] {
      const std::string error = kind.open(dir);
      (void)!::write(pipe_fds[1], error.data(), error.size());
      return error.empty() ? 1 : 0;
    });
    ::close(pipe_fds[1]);
    std::string error(4096, '\0');
    error.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(pipe_fds[0], error.data(), error.size()))));
    ::close(pipe_fds[0]);
    EXPECT_EQ(second.exit_code, 0) << "the second process opened the store";
    EXPECT_NE(error.find("Database is in use by another process: " + dir.string()), std::string::npos) << error;

    first.kill();
    EXPECT_EQ(run_in_child([&] { return kind.open(dir).empty() ? 0 : 1; }).exit_code, 0)
        << "the lock goes with the process that held it";
  }
}


// A damaged data.mdb: the open gives an error that names the file and says
// what to do, and the process that asked goes on. The walk that finds the
// damage runs in a child of the open.
TEST(StoreGuard, ADamagedLmdbFileIsRefusedWithoutACrash) {
  struct Damage {
    const char* name;
    bool always_found;  // random flips may miss every page LMDB trusts
    std::function<void(const fs::path&)> apply;
  };
  auto flip_bytes = [](std::uint32_t seed, int count) {
    return [seed, count](const fs::path& file) {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      const auto size = static_cast<std::uint64_t>(fs::file_size(file));
      std::mt19937_64 random(seed);
      for (int i = 0; i < count; ++i) {
        f.seekg(static_cast<std::streamoff>(random() % size));
        char byte = 0;
        f.read(&byte, 1);
        f.seekp(static_cast<std::streamoff>(random() % size));
        f.put(static_cast<char>(byte ^ static_cast<char>(1 + random() % 255)));
      }
    };
  };
  const Damage damages[] = {
      {"cut to two pages", true, [](const fs::path& file) { fs::resize_file(file, 8192); }},
      {"every page after the metas zeroed", true,
       [](const fs::path& file) {
         const auto size = fs::file_size(file);
         std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(8192);
         f.write(std::string(size - 8192, '\0').data(), static_cast<std::streamsize>(size - 8192));
       }},
      {"2,000 random bytes, seed 1", false, flip_bytes(1, 2'000)},
      {"2,000 random bytes, seed 2", false, flip_bytes(2, 2'000)},
      {"2,000 random bytes, seed 3", false, flip_bytes(3, 2'000)},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    morvex::testing::TempDir temp;
    const fs::path dir = temp / "db";
    ASSERT_EQ(run_in_child([&] {
                auto db = Database::create(dir);
                if (!db) return 1;
                for (std::uint32_t i = 0; i < 300; ++i) {
                  if (!(*db)->save_game(numbered_game(i))) return 2;
                }
                return Database::close(std::move(*db)) ? 0 : 3;
              }).exit_code,
              0);
    damage.apply(dir / "data.mdb");
    auto db = Database::open(dir);
    if (damage.always_found) {
      ASSERT_FALSE(db) << "the damage was not noticed";
    }
    if (!db) {
      const std::string text = db.error().display();
      EXPECT_NE(text.find("the database file " + (dir / "data.mdb").string() + " is damaged"), std::string::npos)
          << text;
      EXPECT_NE(text.find("restore it from a backup"), std::string::npos) << text;
    } else {
      (void)Database::close(std::move(*db));
    }
  }
}

// The key-value store on a full disk: the failing save says "the disk is
// full", and after room is made every game whose save was acknowledged is
// found by position search.
TEST(StoreGuard, AFullDiskIsSaidPlainlyAndNoAcknowledgedGameIsLost) {
  morvex::testing::TempDir outside;
  const fs::path copy = outside / "copy";
  const fs::path acked_file = outside / "acked";
  const fs::path error_file = outside / "error";
  auto end = morvex::testing::run_on_small_disk(outside / "disk", 8u << 20, [&](const fs::path& disk) {
    auto db = Database::create(disk / "db");
    if (!db) return 2;
    if (!morvex::testing::fill_disk_leaving(disk, 256u << 10)) return 2;
    std::ofstream acked(acked_file);
    std::string failure;
    for (std::uint32_t i = 0; i < 20'000 && failure.empty(); ++i) {
      auto id = (*db)->save_game(numbered_game(i));
      if (id) {
        acked << i << ' ' << *id << '\n' << std::flush;
      } else {
        failure = id.error().display();
      }
    }
    std::ofstream(error_file) << failure;
    (void)Database::close(std::move(*db));  // may fail on the full disk too
    std::error_code ec;
    fs::remove(disk / "filler", ec);
    fs::copy(disk / "db", copy, fs::copy_options::recursive, ec);
    if (failure.empty()) return 3;
    return ec ? 4 : 0;
  });
  if (end.no_mount) GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
  std::string failure;
  std::getline(std::ifstream(error_file), failure);
  ASSERT_EQ(end.exit_code, 0) << failure;
  EXPECT_NE(failure.find("the disk is full"), std::string::npos) << failure;
  EXPECT_EQ(failure.find("Input/output error"), std::string::npos) << failure;

  auto db = Database::open(copy);
  ASSERT_TRUE(db) << db.error().display();
  std::ifstream acked(acked_file);
  std::uint32_t number = 0;
  std::uint64_t id = 0;
  std::size_t checked = 0;
  while (acked >> number >> id) {
    ++checked;
    const game::GameRecord record = numbered_game(number);
    auto hits = (*db)->search_position(morvex::testing::position_after(record.moves).to_fen());
    ASSERT_TRUE(hits) << hits.error().display();
    bool found = false;
    for (const PositionHit& hit : *hits) found = found || hit.game_id == id;
    EXPECT_TRUE(found) << "game " << id << " is not found by position search";
  }
  EXPECT_GT(checked, 0u);
  (void)Database::close(std::move(*db));
}

}  // namespace
}  // namespace morvex::database::kv
