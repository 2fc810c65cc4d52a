// ExportGames and ExportAll: stored games written to a PGN file with their
// annotations, each game's text followed by one line feed. Neither changes
// the store. Games are read a page of ids at a time straight from DuckDB's
// chunks, turned into text on all processors while the next page is read,
// and written through a large buffer.

#include <fcntl.h>
#include <unistd.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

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

// A PGN output file: created new or truncated, written through a large
// buffer, so that a game costs no system call of its own.
class OutputFile {
 public:
  static constexpr std::size_t kBufferBytes = 8 << 20;

  static std::expected<OutputFile, std::error_code> create(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    return OutputFile(fd);
  }
  OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;  // owns the descriptor
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { close(); }

  // Appends `text`; the buffer goes to the file once it is full.
  std::expected<void, std::error_code> write(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() < kBufferBytes) return {};
    return flush();
  }

  // Writes what the buffer holds; an interrupted write is retried, a write
  // that takes no bytes is an error.
  std::expected<void, std::error_code> flush() {
    std::string_view text = buffer_;
    while (!text.empty()) {
      ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(std::error_code(errno, std::system_category()));
      if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
    return {};
  }

  // Flushes and closes; the outcome of the last write.
  std::expected<void, std::error_code> finish() {
    auto flushed = flush();
    close();
    return flushed;
  }

  // Closes without writing what is buffered (a file being given up).
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  explicit OutputFile(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes + (1 << 20)); }
  int fd_ = -1;
  std::string buffer_;
};

constexpr std::uint64_t kExportProgressInterval = 500;

// One page of games in id order after `last_id`: paging by key reads every
// game exactly once, whatever order the engine scans the files in, and the
// row groups of games before the key are skipped by their statistics.
std::expected<std::vector<GameRow>, StoreError> games_after(DuckDbEngine& engine, std::uint64_t last_id,
                                                            std::uint64_t limit) {
  auto statement = engine.prepare(std::string("SELECT ") + kGameRowColumns +
                                  " FROM games WHERE game_id > ? ORDER BY game_id LIMIT " + std::to_string(limit));
  if (!statement) return std::unexpected(statement.error());
  const SqlParam params[] = {SqlParam(last_id)};
  if (auto bound = statement->bind_all(params); !bound) return std::unexpected(StoreError::duckdb(bound.error().message));
  auto result = statement->execute();
  if (!result) return std::unexpected(StoreError::duckdb(result.error().message));
  std::vector<GameRow> games;
  if (auto read = append_game_rows(*result, games); !read) return std::unexpected(read.error());
  return games;
}

// The PGN of a stored game with everything the store holds of it: its
// comments, glyphs and side lines, and SetUp and FEN for a set-up start.
std::string row_pgn(const GameRow& row) {
  return pgn::write_record_pgn(pgn::kPgnLineWidth, store_record_to_game(row));
}

// The PGN of every row followed by a line feed, written on all processors.
std::vector<std::string> page_texts(const std::vector<GameRow>& rows) {
  std::vector<std::string> texts(rows.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows.size(), 64), [&](const auto& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      texts[i] = row_pgn(rows[i]);
      texts[i] += '\n';
    }
  });
  return texts;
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
  for (const std::string& text : page_texts(*rows)) {
    // The partial file stays.
    if (auto written = file->write(text); !written) return reply(std::unexpected(StoreError::io(written.error())));
  }
  if (auto written = file->finish(); !written) return reply(std::unexpected(StoreError::io(written.error())));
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
  // While one page is turned into text on the pool, the next is read here.
  const std::uint64_t page_size = std::max<std::uint64_t>(1, context.settings.export_page_size);
  auto page = games_after(engine, 0, page_size);
  while (true) {
    if (!page) return abandon("Failed to query games at offset " + std::to_string(written) + ": " +
                              page.error().display());
    if (page->empty()) break;
    std::vector<std::string> texts;
    tbb::task_group formatting;
    formatting.run([&] { texts = page_texts(*page); });
    const bool last_page = page->size() < page_size;
    std::expected<std::vector<GameRow>, StoreError> next = std::vector<GameRow>{};
    if (!last_page) next = games_after(engine, page->back().game_id, page_size);
    formatting.wait();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (auto w = file->write(texts[i]); !w) {
        return abandon("Failed to write game " + std::to_string((*page)[i].game_id) + ": " + w.error().message());
      }
      ++written;
      if (written - last_reported >= kExportProgressInterval) {
        context.send(WorkerEvent::ExportAllProgress{written, total});
        last_reported = written;
      }
    }
    if (last_page) break;
    page = std::move(next);
  }
  if (auto w = file->finish(); !w) return abandon("Failed to write the file: " + w.error().message());
  context.send(WorkerEvent::ExportAllComplete{c.path, written});
}

}  // namespace morvex::database
