// Key-value store import benchmark.
//   morvex_kv_import_bench STORE PGN
// Imports PGN into a new key-value database at STORE (removed first) with
// the parallel import, as the database worker runs it, and reports the time
// and the games per second. Last line: "games_per_second <n>".

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "database/kv/worker_imports.h"

int main(int argc, char** argv) {
  using namespace morvex::database::kv;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s STORE PGN\n", argv[0]);
    return 2;
  }
  const std::filesystem::path store = argv[1];
  std::error_code ignored;
  std::filesystem::remove_all(store, ignored);
  const auto start = std::chrono::steady_clock::now();
  auto db = Database::create(store);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
  auto [sender, receiver] = morvex::util::make_channel<DbResponse>();
  LoaderConfig config;
  auto summary = run_parallel_import(**db, {argv[2]}, config, sender);
  if (!summary) return std::fprintf(stderr, "%s\n", summary.error().display().c_str()), 1;
  const double imported_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const DatabaseInfo info = (*db)->info();
  if (!Database::close(std::move(*db))) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::uint64_t read = summary->games_imported + summary->errors.size();
  std::printf("imported %llu games (%zu refused) in %.2f s (closed after %.2f s); on-disk index: %s, entries %llu\n",
              static_cast<unsigned long long>(summary->games_imported), summary->errors.size(), imported_s, seconds,
              std::filesystem::exists(store / "index" / "tier2.idx") ? "yes" : "no",
              static_cast<unsigned long long>(info.index.entries));
  std::printf("games_per_second %.0f\n", static_cast<double>(read) / seconds);
  return 0;
}
