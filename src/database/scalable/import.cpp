#include "database/scalable/import.h"


#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_pipeline.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <fstream>
#include <limits>
#include <thread>

#include "chess/position_hashes.h"
#include "database/columns/annotation_json.h"
#include "database/columns/opening_fields.h"
#include "database/duckdb/sql_text.h"
#include "database/scalable/duckdb_engine.h"
#include "database/scalable/file_writers.h"
#include "database/scalable/import_marker.h"
#include "database/scalable/known_games.h"
#include "database/scalable/migration.h"
#include "pgn/game_tape.h"
#include "pgn/pgn_blocks.h"
#include "pgn/game_row_builder.h"
#include "util/log.h"

#include <xxhash.h>

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFilterFillPage = 250'000;  // ids per page when refilling the filter

// One game of a parsed block, ready for numbering: either why it was
// refused, or the game (id 0) with its positions and its key, or only the
// key of a game the store's record knows and already holds (`stored`).
struct ParsedEntry {
  std::optional<std::string> rejection;
  std::optional<PreparedGame> game;  // none for a refused or recognised game
  std::uint64_t key = 0;
  std::vector<pgn::ImportWarning> warnings;  // numbered when the game's place is known
  std::uint64_t line = 0;  // where the game begins in the file
  bool stored = false;
  // Set for a game the record may learn: read and kept without a warning
  // (a game known by its digest is never built, so it could not repeat one).
  std::optional<pgn::GameDigest> digest;
};

struct ParsedBlock {
  std::vector<ParsedEntry> entries;
};

std::string join_moves(const std::vector<std::string>& moves) {
  std::size_t size = moves.empty() ? 0 : moves.size() - 1;
  for (const auto& m : moves) size += m.size();
  std::string text;
  text.reserve(size);
  for (const auto& m : moves) {
    if (!text.empty()) text.push_back(' ');
    text += m;
  }
  return text;
}

// The first column of a row that DuckDB would refuse as text, if any.
const char* invalid_text_column(const GameRow& row) {
  const std::pair<const char*, const std::string*> required[] = {
      {"white", &row.white}, {"black", &row.black}, {"result", &row.result}, {"moves", &row.moves}};
  for (auto [name, text] : required) {
    if (!duckdb::is_valid_utf8(*text)) return name;
  }
  const std::pair<const char*, const std::optional<std::string>*> optional[] = {
      {"date", &row.date},         {"event", &row.event}, {"site", &row.site},
      {"round", &row.round},       {"eco", &row.eco},     {"comments", &row.comments},
      {"nags", &row.nags},         {"variations", &row.variations}, {"opening_tags", &row.opening_tags}};
  for (auto [name, text] : optional) {
    if (*text && !duckdb::is_valid_utf8(**text)) return name;
  }
  return nullptr;
}

ParsedEntry make_entry(pgn::ParsedPgnItem&& item) {
  ParsedEntry entry;
  if (!item) {
    entry.rejection = std::move(item.error());
    return entry;
  }
  pgn::ParsedPgnGame& game = *item;
  entry.warnings = std::move(game.warnings);
  GameRow row;
  row.white = std::move(game.white);
  row.black = std::move(game.black);
  row.white_elo = game.white_elo;
  row.black_elo = game.black_elo;
  row.date = std::move(game.date);
  row.event = std::move(game.event);
  row.site = std::move(game.site);
  row.round = std::move(game.round);
  row.eco = std::move(game.eco);
  row.result = std::move(game.result);
  row.moves = join_moves(game.moves);
  row.comments = serialize_comments_json(game.comments);
  row.nags = serialize_nags_json(game.nags);
  row.variations = serialize_variations_json(game.variations);
  if (game.start_fen) {
    // A set-up game keeps its start where every reader of a stored row
    // looks for it (row_start_fen), as the board's saved games do.
    OpeningFields fields;
    fields.start_fen = std::move(game.start_fen);
    row.opening_tags = fields.to_json();
  }
  if (const char* column = invalid_text_column(row)) {
    entry.rejection = std::string("Invalid UTF-8 in ") + column;
    entry.warnings.clear();
    return entry;
  }
  entry.key = game_key_hash(row);
  // The positions' hashes were taken as the builder checked the moves, and
  // their moves are read from the row's moves text, so no text is kept per
  // position.
  entry.game = prepare_game(std::move(row), game.position_hashes);
  return entry;
}

// What the parsing threads know of the store before the first game: the
// record of games read before and a copy of the duplicate filter as the
// import began (the filter itself changes under the in-order stage; it only
// ever gains keys, so a key the copy holds stays a duplicate).
struct KnownBefore {
  const KnownGames& games;
  const BloomFilter& stored_keys;
};

// Parses one block. Every game goes through the one reader; a game whose
// digest the record knows, with a key the store holds, is not built: it is
// a duplicate whatever its moves would give. Every other game is built as
// the reader handed it over.
ParsedBlock parse_block(const pgn::PgnTextBlock& block_text, const chess::ZobristKeys& keys,
                        const KnownBefore& known) {
  // No progress sender: the import reports for the whole pipeline itself.
  pgn::GameRowBuilder builder(std::nullopt, std::nullopt, Clock::now());
  builder.hash_positions(keys);
  ParsedBlock block;
  auto take_built = [&](const pgn::GameTape& tape, std::optional<pgn::GameDigest> digest) {
    std::vector<pgn::ParsedPgnItem> items = builder.take_items();
    const std::vector<std::uint64_t> lines = builder.take_item_lines();
    for (std::size_t i = 0; i < items.size(); ++i) {
      ParsedEntry& entry = block.entries.emplace_back(make_entry(std::move(items[i])));
      if (i < lines.size()) entry.line = lines[i];
      if (!entry.rejection && entry.warnings.empty()) entry.digest = digest ? *digest : tape.digest();
    }
  };
  if (known.games.empty()) {
    // Nothing to recognise: the builder reads as the reader goes, and the
    // tape only gives the digests the record learns.
    pgn::GameTapeRecorder recorder([&](const pgn::GameTape& tape) { take_built(tape, std::nullopt); }, &builder);
    pgn::read_pgn(block_text.text, recorder, block_text.first_line);
    return block;
  }
  pgn::GameTapeRecorder recorder([&](const pgn::GameTape& tape) {
    std::optional<pgn::GameDigest> digest;
    if (!tape.has_read_error()) {
      digest = tape.digest();
      const std::optional<std::uint64_t> key = known.games.find(*digest);
      if (key && known.stored_keys.contains(*key)) {
        ParsedEntry& entry = block.entries.emplace_back();
        entry.key = *key;
        entry.stored = true;
        return;
      }
    }
    tape.replay(builder);
    take_built(tape, digest);
  });
  pgn::read_pgn(block_text.text, recorder, block_text.first_line);
  return block;
}

// A fingerprint of how games read: the digests, keys and warnings of a few
// games that exercise the builder's normalisations. A record written while
// these read otherwise holds keys the builder no longer gives, and is not
// used.
std::uint64_t reading_rules_fingerprint(const chess::ZobristKeys& keys) {
  static constexpr std::string_view kSample =
      "[Event \"Rules\"]\n[Date \"2020.1.5\"]\n[White \"\"]\n[Black \"B\"]\n[Result \"1-0\"]\n[WhiteElo \"x\"]\n\n"
      "1. Pe4 e5!? 2. Nf3 $1 Nc6 (2... d6 {c} 3. d4) 3. Bc4 Nf6 4. 0-0 Bc5 1-0\n\n"
      "[White \"C\"]\n[Black \"D\"]\n[Date \"1999.??.??\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n[SetUp \"1\"]\n\n"
      "1. e4 Kd7 2. e5 *\n\n"
      "[White \"E\"]\n[Black \"F\"]\n\n1. e4 e5 2. Ke3 1/2-1/2\n";
  const KnownGames none;
  const BloomFilter no_keys = BloomFilter::create(1);
  const ParsedBlock block = parse_block(pgn::PgnTextBlock{std::string(kSample), 1}, keys, KnownBefore{none, no_keys});
  std::string facts;
  auto put = [&](std::uint64_t value) { facts.append(reinterpret_cast<const char*>(&value), sizeof value); };
  for (const ParsedEntry& entry : block.entries) {
    put(entry.rejection ? entry.rejection->size() : 0);
    put(entry.key);
    put(entry.warnings.size());
    put(entry.digest ? entry.digest->low ^ entry.digest->high : 0);
  }
  return XXH3_64bits(facts.data(), facts.size());
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Progress items of the processing: at most one per second. The accepted
// rate is taken over the last five seconds; the time left comes from the
// rate of the work done since the import began (ImportProgress::games_done:
// an accepted game is done once it is written), so the batches still being
// written behind the reading count as work left.
class ProgressReporter {
 public:
  ProgressReporter(std::optional<util::Sender<ImportProgress>> sender, std::optional<std::uint64_t> total)
      : sender_(std::move(sender)), total_(total), start_(Clock::now()), last_(start_) {}

  void maybe_send(std::uint64_t accepted, std::uint64_t duplicates, std::uint64_t errors, std::uint64_t stored) {
    Clock::time_point now = Clock::now();
    if (now - last_ < std::chrono::seconds(1)) return;
    send_now(accepted, duplicates, errors, stored, now);
  }

  void send_now(std::uint64_t accepted, std::uint64_t duplicates, std::uint64_t errors, std::uint64_t stored,
                Clock::time_point now = Clock::now()) {
    samples_.emplace_back(now, accepted);
    while (!samples_.empty() && samples_.front().first <= now - std::chrono::seconds(5)) samples_.pop_front();
    double rate = 0.0;
    if (samples_.size() >= 2) {
      double seconds = std::chrono::duration<double>(samples_.back().first - samples_.front().first).count();
      if (seconds > 0) rate = static_cast<double>(samples_.back().second - samples_.front().second) / seconds;
    }
    ImportProgress item;
    item.total_estimate = total_;
    item.games_imported = accepted;
    item.duplicates_skipped = duplicates;
    item.games_per_second = rate;
    item.errors = errors;
    item.games_stored = stored;
    const std::uint64_t done = item.games_done();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (total_ && done > 0 && elapsed > 0 && *total_ > done) {
      const double done_per_second = static_cast<double>(done) / elapsed;
      item.eta = std::chrono::duration<double>(static_cast<double>(*total_ - done) / done_per_second);
    }
    send(item);
    last_ = now;
  }

  void send(const ImportProgress& item) {
    if (sender_) (void)sender_->send(item);  // a holder that went away only misses progress
  }

 private:
  std::optional<util::Sender<ImportProgress>> sender_;
  std::optional<std::uint64_t> total_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

// The in-order part of the import: numbering, duplicates, batches.
class GameSink {
 public:
  GameSink(const ImportConfig& config, BloomFilter& filter, ImportBatchWriter& writer, ProgressReporter& progress,
           std::uint64_t next_id, ImportSummary& summary)
      : config_(config), filter_(filter), filter_before_(filter), writer_(writer), progress_(progress),
        next_id_(next_id), summary_(summary) {}

  bool stopped() const { return stopped_; }
  const std::optional<StoreError>& error() const { return error_; }

  void consume(ParsedBlock& block) {
    for (ParsedEntry& entry : block.entries) {
      if (stopped_) return;
      if (config_.on_game) config_.on_game(game_index_);
      if (cancelled()) {
        stop_cancelled();
        return;
      }
      const std::uint64_t index = game_index_++;
      for (pgn::ImportWarning& w : entry.warnings) {
        w.game_number = index + 1;
        summary_.warnings.push_back(std::move(w));
      }
      if (entry.rejection) {
        summary_.errors.push_back(RejectedGame{std::move(*entry.rejection), index, entry.line});
      } else if (entry.stored) {
        // Its key was in the filter's copy, so it is in the filter.
        ++summary_.duplicates_skipped;
        ++summary_.duplicates_recognised;
      } else if (filter_.contains(entry.key)) {
        ++summary_.duplicates_skipped;
        learn(entry);
      } else {
        learn(entry);
        filter_.insert(entry.key);
        added_keys_.push_back(entry.key);
        entry.game->row.game_id = next_id_;
        if (auto added = writer_.add_game(std::move(*entry.game)); !added) {
          error_ = added.error();
          stopped_ = true;
          return;
        }
        ++next_id_;
        ++summary_.games_imported;
      }
      if (writer_.pending_games() >= config_.batch_size) {
        if (!flush()) return;
        if (cancelled()) {
          stop_cancelled();
          return;
        }
      }
      progress_.maybe_send(summary_.games_imported, summary_.duplicates_skipped, summary_.errors.size(),
                           writer_.games_published());
    }
  }

  // The games the store's record did not know, read without a warning and
  // kept, in file order.
  std::vector<KnownGame>& learned() { return learned_; }

  // Writes what is pending (end of file) and waits for every batch, telling
  // meanwhile how far the writing is.
  // A cancel that comes while the batches are written (the whole file may
  // be read long before they are) drops those not yet published: the user
  // asked to stop, and only published games are in the store. A cancel
  // seen while reading keeps the games read before it, as always.
  void finish() {
    if (!stopped_) flush();
    const bool cancel_seen_while_reading = summary_.cancelled;
    bool abandoned = false;
    while (true) {
      if (!cancel_seen_while_reading && !abandoned && cancelled()) {
        writer_.abandon_unpublished();
        abandoned = true;
      }
      if (writer_.all_written_within(std::chrono::milliseconds(250))) break;
      progress_.maybe_send(summary_.games_imported, summary_.duplicates_skipped, summary_.errors.size(),
                           writer_.games_published());
    }
    if (auto written = writer_.wait(); !written && !error_) error_ = written.error();
    if (abandoned) keep_published_only();
  }

 private:
  bool cancelled() const { return config_.cancel && config_.cancel->load(); }

  void learn(const ParsedEntry& entry) {
    if (entry.digest) learned_.push_back(KnownGame{*entry.digest, entry.key});
  }

  // After dropped batches: the summary, the record of games read and the
  // duplicate filter tell of the published games only, so a later import
  // takes the dropped games in again instead of skipping them as known.
  void keep_published_only() {
    summary_.cancelled = true;
    const std::uint64_t published = writer_.games_published();
    BatchMark kept;
    for (const BatchMark& mark : marks_) {
      if (mark.games <= published) kept = mark;
    }
    summary_.games_imported = kept.games;
    learned_.resize(std::min(learned_.size(), kept.learned));
    filter_ = filter_before_;
    for (std::size_t k = 0; k < kept.keys && k < added_keys_.size(); ++k) filter_.insert(added_keys_[k]);
  }

  void stop_cancelled() {
    summary_.cancelled = true;
    flush();
    stopped_ = true;
  }

  // Hands the pending games to the writer; an error of an earlier batch
  // ends the import.
  bool flush() {
    if (error_) return false;
    auto written = writer_.submit_batch();
    if (!written) {
      error_ = written.error();
      stopped_ = true;
      return false;
    }
    marks_.push_back(BatchMark{summary_.games_imported, learned_.size(), added_keys_.size()});
    return true;
  }

  const ImportConfig& config_;
  BloomFilter& filter_;
  const BloomFilter filter_before_;  // given back when batches are dropped
  ImportBatchWriter& writer_;
  ProgressReporter& progress_;
  std::uint64_t next_id_;
  ImportSummary& summary_;
  std::uint64_t game_index_ = 0;
  std::vector<KnownGame> learned_;
  // The keys of the games handed to the writer, and where each batch ended:
  // the games, the record's entries and the keys counted when it was submitted.
  struct BatchMark {
    std::uint64_t games = 0;
    std::size_t learned = 0;
    std::size_t keys = 0;
  };
  std::vector<std::uint64_t> added_keys_;
  std::vector<BatchMark> marks_;
  std::optional<StoreError> error_;
  bool stopped_ = false;
};

// The store's mark of a running import (kImportMarkerName): written when the
// import starts, removed when it ends however it ends. Only a killed
// process leaves it behind.
class ImportMarker {
 public:
  ImportMarker(const fs::path& store_dir, const fs::path& pgn_file, std::uint64_t first_game_id)
      : path_(store_dir / kImportMarkerName) {
    // Without the mark an import still runs; a crash then goes unexplained.
    (void)write_import_marker(store_dir, InterruptedImport{pgn_file.filename().string(), first_game_id});
  }
  ~ImportMarker() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  ImportMarker(const ImportMarker&) = delete;  // removes its file once
  ImportMarker& operator=(const ImportMarker&) = delete;

 private:
  fs::path path_;
};

std::expected<std::uint64_t, StoreError> next_game_id(const fs::path& dir) {
  auto engine = DuckDbEngine::create(dir, kImportIdEngineMemoryMb);
  if (!engine) return std::unexpected(engine.error());
  auto highest = engine->query_highest_used_game_id();
  if (!highest) return std::unexpected(highest.error());
  if (*highest == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(StoreError::io("no game id is left above " + std::to_string(*highest)));
  }
  return *highest + 1;
}

}  // namespace

ImportConfig ImportConfig::create(fs::path store_dir, std::uint64_t requested_batch_size,
                                  std::shared_ptr<std::atomic<bool>> cancel) {
  ImportConfig config;
  config.path = std::move(store_dir);
  config.cancel = cancel ? std::move(cancel) : std::make_shared<std::atomic<bool>>(false);
  config.batch_size = std::clamp(requested_batch_size, kMinImportBatchSize, kMaxImportBatchSize);
  config.zobrist_keys = &chess::ZobristKeys::standard();
  return config;
}

std::expected<void, StoreError> grow_filter_for_import(const fs::path& store_dir, BloomFilter& filter,
                                                       std::uint64_t estimate) {
  const std::uint64_t capacity = filter.num_bits() / BloomFilter::kBitsPerGame;
  if (estimate <= capacity * 4 / 5) return {};
  BloomFilter grown = BloomFilter::create(saturating_add(capacity, estimate));
  // The larger filter must know every stored game, or a re-import would
  // store them all again. Paged by id so the texts never pile up.
  auto engine = DuckDbEngine::create(store_dir, kImportIdEngineMemoryMb);
  if (!engine) return std::unexpected(engine.error());
  auto bounds = engine->query_rows("SELECT MIN(game_id), MAX(game_id) FROM games");
  if (!bounds) return std::unexpected(bounds.error());
  if (!bounds->empty() && bounds->front().size() == 2 && !bounds->front()[0].is_null()) {
    const std::uint64_t low = bounds->front()[0].u;
    const std::uint64_t high = bounds->front()[1].u;
    auto statement = engine->prepare(std::string("SELECT ") + kGameKeyArguments +
                                     " FROM games WHERE game_id >= ? AND game_id <= ?");
    if (!statement) return std::unexpected(statement.error());
    for (std::uint64_t from = low;; from += kFilterFillPage) {
      const std::uint64_t to = high - from < kFilterFillPage ? high : from + kFilterFillPage - 1;
      const SqlParam params[] = {from, to};
      auto rows = DuckDbEngine::run_prepared(*statement, params);
      if (!rows) return std::unexpected(rows.error());
      for (const SqlRow& row : *rows) {
        auto text = [&](std::size_t k) -> std::string_view {
          return k < row.size() && row[k].kind == SqlValue::Kind::Text ? std::string_view(row[k].text) : "";
        };
        grown.insert(game_key_hash_with_tags(text(0), text(1), text(2), text(3), text(4), text(5)));
      }
      if (to == high) break;
    }
  }
  filter = std::move(grown);
  return {};
}

std::expected<ImportSummary, StoreError> import_pgn_file(const ImportConfig& config, const fs::path& pgn_file,
                                                         BloomFilter& filter,
                                                         std::optional<util::Sender<ImportProgress>> progress_sender) {
  const Clock::time_point start = Clock::now();
  const chess::ZobristKeys& keys = config.zobrist_keys ? *config.zobrist_keys : chess::ZobristKeys::standard();

  const pgn::PgnGameCount counted = pgn::count_pgn_games(pgn_file, kPgnCountDeadline, kImportBlockBytes);
  std::optional<std::uint64_t> total;
  if (counted.complete) total = counted.count;
  std::optional<std::uint64_t> estimate = total;
  if (!estimate) {
    std::error_code ec;
    auto size = fs::file_size(pgn_file, ec);
    if (!ec) estimate = size / 500;
  }
  if (estimate) {
    if (auto grown = grow_filter_for_import(config.path, filter, *estimate); !grown) {
      return std::unexpected(grown.error());
    }
  }

  // Games read by earlier imports are recognised by their digests; the keys
  // they stand for are checked against the filter as the import began.
  const std::uint64_t rules = reading_rules_fingerprint(keys);
  const KnownGames known_games = KnownGames::load(config.path, rules);
  const BloomFilter stored_keys = known_games.empty() ? BloomFilter::create(1) : filter;
  const KnownBefore known{known_games, stored_keys};

  auto reader = pgn::PgnBlockReader::open(pgn_file, config.block_bytes);
  if (!reader) return std::unexpected(StoreError::io(reader.error()));
  auto writer = ImportBatchWriter::create(config.path, config.before_write);
  if (!writer) return std::unexpected(writer.error());
  auto first_id = next_game_id(config.path);
  if (!first_id) return std::unexpected(first_id.error());

  // Until it ends, the import is marked in the store, so that an open after
  // a crash can say which import was cut short and what it kept.
  ImportMarker marker(config.path, pgn_file, *first_id);

  ImportSummary summary;
  ProgressReporter progress(std::move(progress_sender), total);
  GameSink sink(config, filter, **writer, progress, *first_id, summary);
  std::optional<StoreError> read_error;
  bool reached_end = false;

  // Blocks in flight bound the memory: about one per thread.
  const std::size_t threads = std::max<std::size_t>(1, static_cast<std::size_t>(tbb::info::default_concurrency()));
  const std::size_t tokens = threads + 2;
  tbb::parallel_pipeline(
      tokens,
      tbb::make_filter<void, std::shared_ptr<pgn::PgnTextBlock>>(
          tbb::filter_mode::serial_in_order,
          [&](tbb::flow_control& control) -> std::shared_ptr<pgn::PgnTextBlock> {
            if (sink.stopped() || (config.cancel && config.cancel->load())) {
              control.stop();
              return nullptr;
            }
            auto block = reader->next_shared();
            if (!block) read_error = StoreError::io(block.error());
            if (!block || !*block) {
              reached_end = block.has_value();
              control.stop();
              return nullptr;
            }
            return std::move(*block);
          }) &
          tbb::make_filter<std::shared_ptr<pgn::PgnTextBlock>, std::shared_ptr<ParsedBlock>>(
              tbb::filter_mode::parallel,
              [&](std::shared_ptr<pgn::PgnTextBlock> text) {
                auto parsed = std::make_shared<ParsedBlock>(parse_block(*text, keys, known));
                return parsed;
              }) &
          tbb::make_filter<std::shared_ptr<ParsedBlock>, void>(tbb::filter_mode::serial_in_order,
                                                               [&](std::shared_ptr<ParsedBlock> block) {
                                                                 if (!sink.stopped()) sink.consume(*block);
                                                               }));

  // The record learns what was read, also when a cancel or a read error
  // stopped the import early: a digest and its key belong together whatever
  // became of the game. Without the record the next import only reads slower.
  auto learn = [&] {
    if (sink.learned().empty() && !known_games.rewrite()) return;
    if (auto saved = known_games.save(config.path, rules, std::move(sink.learned()), filter); !saved) {
      util::LogStream(util::LogLevel::Warning) << "[import] " << saved.error().display() << '\n';
    }
  };
  if (read_error) {
    // Games read before the failure are written; the import still fails.
    sink.finish();
    learn();
    return std::unexpected(*read_error);
  }
  if (config.cancel && config.cancel->load() && !sink.stopped() && !reached_end) {
    // Cancelled while blocks were being read: the pending games are written.
    // A cancel that came after the last block stopped nothing: every game
    // of the file was taken in, and the import is complete.
    summary.cancelled = true;
  }
  sink.finish();
  if (sink.error()) return std::unexpected(*sink.error());
  learn();

  if (summary.games_imported > 0) {
    // The views are built over the new files as the engine opens: files
    // DuckDB cannot read fail the import here. An import that stored no
    // game wrote no file.
    auto engine = DuckDbEngine::create(config.path, kImportCheckEngineMemoryMb);
    if (!engine) return std::unexpected(engine.error());
  }

  summary.elapsed = Clock::now() - start;
  ImportProgress last;
  last.total_estimate = total;
  last.eta = std::chrono::duration<double>(0);
  last.games_imported = summary.games_imported;
  last.duplicates_skipped = summary.duplicates_skipped;
  const double seconds = summary.elapsed.count();
  last.games_per_second = seconds > 0 ? static_cast<double>(summary.games_imported) / seconds : 0.0;
  last.errors = summary.errors.size();
  last.games_stored = summary.games_imported;
  progress.send(last);
  return summary;
}

}  // namespace morvex::database
