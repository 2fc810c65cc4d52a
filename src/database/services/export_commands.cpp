// ExportGames and ExportAll: stored games written to a PGN file with their
// annotations, each game's text followed by one line feed. Neither changes
// the store.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "database/columns/stored_game.h"
#include "database/scalable/game_rows.h"
#include "database/services/worker_context.h"
#include "pgn/pgn_writer.h"

namespace morvex::database {

namespace {

// A PGN output file: created new or truncated, written straight through.
class OutputFile {
 public:
  static std::expected<OutputFile, std::error_code> create(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    return OutputFile(fd);
  }
  OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;  // owns the descriptor
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { close(); }

  // Writes all of `text`; an interrupted write is retried, a write that
  // takes no bytes is an error.
  std::expected<void, std::error_code> write(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(std::error_code(errno, std::system_category()));
      if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

constexpr std::uint64_t kExportPageSize = 1000;
constexpr std::uint64_t kExportProgressInterval = 500;

// One page of games in id order after `last_id`: paging by key reads every
// game exactly once, whatever order the engine scans the files in.
std::expected<std::vector<GameRow>, StoreError> games_after(DuckDbEngine& engine, std::uint64_t last_id,
                                                            std::uint64_t limit) {
  std::string sql = std::string("SELECT ") + kGameRowColumns + " FROM games WHERE game_id > ? ORDER BY game_id LIMIT " +
                    std::to_string(limit);
  SqlParam params[] = {SqlParam(last_id)};
  auto rows = engine.query_rows(sql, params);
  if (!rows) return std::unexpected(rows.error());
  std::vector<GameRow> games;
  games.reserve(rows->size());
  for (const auto& row : *rows) {
    auto game = game_row_from_values(row);
    if (!game) return std::unexpected(game.error());
    games.push_back(std::move(*game));
  }
  return games;
}

// The PGN of a stored game with everything the store holds of it: its
// comments, glyphs and side lines, and SetUp and FEN for a set-up start.
std::string row_pgn(const GameRow& row) {
  return pgn::write_record_pgn(pgn::kPgnLineWidth, store_record_to_game(row));
}

}  // namespace

void handle_export_games(WorkerContext& context, const WorkerCommand::ExportGames& c) {
  auto reply = [&](std::expected<void, StoreError> result) {
    context.send(WorkerEvent::ExportComplete{std::move(result), c.request_id});
  };
  auto file = OutputFile::create(c.path);
  if (!file) return reply(std::unexpected(StoreError::io(file.error())));
  auto rows = get_games_by_ids(context.store.engine(), c.ids, kDefaultIdChunkSize);
  if (!rows) {
    context.store.recover_after(rows.error());
    return reply(std::unexpected(rows.error()));  // the empty file stays
  }
  // In the order the ids were asked for (the engine's order is arbitrary).
  std::unordered_map<std::uint64_t, std::size_t> rank;
  for (std::size_t i = 0; i < c.ids.size(); ++i) rank.emplace(c.ids[i], i);
  std::stable_sort(rows->begin(), rows->end(),
                   [&](const GameRow& a, const GameRow& b) { return rank[a.game_id] < rank[b.game_id]; });
  for (const auto& row : *rows) {
    auto written = file->write(row_pgn(row));
    if (written) written = file->write("\n");
    if (!written) return reply(std::unexpected(StoreError::io(written.error())));  // the partial file stays
  }
  file->close();
  reply({});
}

void handle_export_all(WorkerContext& context, const WorkerCommand::ExportAll& c) {
  auto failed = [&](std::string message) { context.send(WorkerEvent::ExportAllFailed{std::move(message)}); };
  DuckDbEngine& engine = context.store.engine();
  auto counted = engine.query_count("SELECT COUNT(*) FROM games");
  if (!counted) return failed("Failed to query game count: " + counted.error().display());
  const auto total = static_cast<std::uint64_t>(*counted);

  if (total != 0) context.send(WorkerEvent::ExportAllProgress{0, total});
  auto file = OutputFile::create(c.path);
  if (!file) return failed("Failed to create output file: " + file.error().message());
  if (total == 0) return context.send(WorkerEvent::ExportAllComplete{c.path, 0});

  // A failure part-way removes the incomplete file.
  auto abandon = [&](std::string message) {
    file->close();
    std::error_code ignored;
    std::filesystem::remove(c.path, ignored);
    failed(std::move(message));
  };
  std::uint64_t written = 0;
  std::uint64_t last_reported = 0;
  std::uint64_t last_id = 0;
  while (true) {
    auto page = games_after(engine, last_id, kExportPageSize);
    if (!page) return abandon("Failed to query games at offset " + std::to_string(written) + ": " +
                              page.error().display());
    for (const auto& row : *page) {
      if (auto w = file->write(row_pgn(row)); !w) {
        return abandon("Failed to write game " + std::to_string(row.game_id) + ": " + w.error().message());
      }
      if (auto w = file->write("\n"); !w) return abandon("Failed to write separator: " + w.error().message());
      ++written;
      if (written - last_reported >= kExportProgressInterval) {
        context.send(WorkerEvent::ExportAllProgress{written, total});
        last_reported = written;
      }
    }
    if (page->size() < kExportPageSize) break;
    last_id = page->back().game_id;
  }
  context.send(WorkerEvent::ExportAllComplete{c.path, written});
  file->close();
}

}  // namespace morvex::database
