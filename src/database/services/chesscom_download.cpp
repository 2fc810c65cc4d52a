#include "database/services/chesscom_download.h"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <thread>

#include "database/chesscom/sync_record.h"
#include "database/scalable/import.h"
#include "database/services/import_progress_threads.h"

namespace morvex::database {
namespace {

constexpr YearMonth kOpenRangeStart{2000, 1};
constexpr YearMonth kOpenRangeEnd{2099, 12};

// Running totals of one download.
struct Totals {
  std::uint64_t months_attempted = 0;
  std::uint64_t months_imported = 0;
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates_skipped = 0;
  std::uint64_t errors = 0;
  std::vector<MonthFailure> failures;
};

void finish(WorkerContext& context, ChessComOutcome outcome, const Totals& totals, std::uint64_t months_skipped,
            std::uint64_t months_in_range) {
  WorkerEvent::ChessComFailed done;
  done.failures = totals.failures;
  done.outcome = std::move(outcome);
  done.games_imported = totals.games_imported;
  done.duplicates_skipped = totals.duplicates_skipped;
  done.error_count = totals.errors;
  done.months_imported = totals.months_imported;
  done.months_skipped = months_skipped;
  done.months_in_range = months_in_range;
  context.send(std::move(done));
}

// True when the download should stop before the next month: the flag is set,
// or a cancel signal is waiting (which then sets the flag).
bool cancel_requested(WorkerContext& context) {
  if (context.cancel_flag->load()) return true;
  if (context.cancel_receiver.try_recv()) {
    context.cancel_flag->store(true);
    return true;
  }
  return false;
}

std::expected<void, std::string> write_text_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return std::unexpected(std::string("write failed"));
  return {};
}

struct MonthImport {
  bool succeeded = false;       // the import returned a summary and was not cut short
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates_skipped = 0;
  std::uint64_t errors = 0;
};

// The games the store's views show after taking in what imports wrote; none
// when the engine cannot say.
std::optional<std::uint64_t> stored_game_count(ScalableDatabase& store) {
  if (!store.refresh_after_import()) return std::nullopt;
  auto count = store.engine().query_count("SELECT COUNT(*) FROM games");
  if (!count || *count < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*count);
}

// Imports one month's file on the worker thread with a collector beside it.
MonthImport import_month(WorkerContext& context, const std::filesystem::path& file) {
  auto config = ImportConfig::create(context.store.dir(), kChessComBatchSize, context.cancel_flag);
  if (context.hooks.configure_import) context.hooks.configure_import(config);
  auto before = stored_game_count(context.store);

  auto [sender, receiver] = util::make_channel<pgn::ImportProgress>();
  LastProgress last;
  // Joined on every way out: when the import throws, its sender is gone by
  // the time the collector is destroyed, so the join returns and the
  // worker reports the failure instead of the process ending.
  std::jthread collector([&last, rx = std::move(receiver)]() mutable { last = collect_last_progress(std::move(rx)); });
  auto result = import_pgn_file(config, file, context.store.bloom(), std::move(sender));
  // The import dropped its sender when it returned; the collector ends now.
  collector.join();

  MonthImport month;
  if (result) {
    month.succeeded = !result->cancelled;
    month.games_imported = result->games_imported;
    month.duplicates_skipped = result->duplicates_skipped;
    month.errors = result->errors.size();
  } else {
    // A failed import may have written whole batches before it stopped; the
    // store says how many games arrived (progress items are rate-limited and
    // may lag behind).
    auto after = stored_game_count(context.store);
    month.games_imported = (before && after && *after > *before) ? *after - *before : last.games_imported;
    month.duplicates_skipped = last.duplicates_skipped;
    month.errors = last.errors;
  }
  return month;
}

}  // namespace

std::string chesscom_temp_file_name(const std::string& username, const YearMonth& month) {
  std::string safe;
  safe.reserve(username.size());
  for (std::size_t i = 0; i < username.size(); ++i) {
    auto c = static_cast<unsigned char>(username[i]);
    // One "_" per character: the continuation bytes of a multi-byte
    // character are passed over.
    if (c >= 0x80) {
      while (i + 1 < username.size() && (static_cast<unsigned char>(username[i + 1]) & 0xC0) == 0x80) ++i;
    }
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    safe.push_back(keep ? static_cast<char>(c) : '_');
  }
  char tail[32];
  std::snprintf(tail, sizeof tail, "_%04u_%02u.pgn", static_cast<unsigned>(month.year),
                static_cast<unsigned>(month.month));
  return "temp_chesscom_" + safe + tail;
}

std::vector<YearMonth> months_in_requested_range(const std::vector<YearMonth>& archives,
                                                 const std::optional<YearMonth>& from,
                                                 const std::optional<YearMonth>& to) {
  std::optional<YearMonthRange> range;
  if (from && to) {
    if (*from <= *to) range = YearMonthRange{*from, *to};
  } else if (from) {
    if (*from <= kOpenRangeEnd) range = YearMonthRange{*from, kOpenRangeEnd};
  } else if (to) {
    if (kOpenRangeStart <= *to) range = YearMonthRange{kOpenRangeStart, *to};
  }
  // An impossible range (which the download form never sends) keeps every
  // month, as no range does.
  if (!range) return archives;
  return filter_archives_by_range(archives, *range);
}

void run_chesscom_download(WorkerContext& context, const WorkerCommand::ChessComDownload& command,
                           const ChessComDownloadOptions& options) {
  context.begin_cancellable();
  const PositionsFiles files_before = positions_files_now(context);
  Totals totals;
  ScalableDatabase& store = context.store;

  ChessComClient client(command.username, options.base_url, std::make_unique<CurlHttpTransport>(), options.sleeper);
  if (auto checked = client.check_player(); !checked) {
    finish(context, ChessComOutcome::failed("Username validation failed: " + checked.error().display()), totals, 0, 0);
    return;
  }
  auto archives = client.fetch_archives();
  if (!archives) {
    finish(context, ChessComOutcome::failed("Failed to fetch archives: " + archives.error().display()), totals, 0, 0);
    return;
  }
  std::vector<YearMonth> months = months_in_requested_range(*archives, command.from, command.to);
  const std::uint64_t months_in_range = months.size();

  auto sync = JsonSyncStore::load(store.dir());
  if (!sync) {
    finish(context, ChessComOutcome::failed("Failed to open sync store: " + sync.error().text), totals, 0,
           months_in_range);
    return;
  }
  const YearMonth current = options.current_month ? options.current_month() : current_utc_month();
  retain_months_needing_sync(months, *sync, command.username, current);
  const std::uint64_t months_skipped = months_in_range - months.size();
  if (months.empty()) {
    finish(context, ChessComOutcome::up_to_date(), totals, months_skipped, months_in_range);
    return;
  }

  bool cancelled = false;
  for (const YearMonth& month : months) {
    if (cancel_requested(context)) {
      cancelled = true;
      break;
    }
    auto pgn = client.download_month(month.year, month.month);
    ++totals.months_attempted;
    if (!pgn) {
      totals.failures.push_back({pgn.error().display(), month});
      continue;
    }
    auto temp = store.dir() / chesscom_temp_file_name(command.username, month);
    if (auto written = write_text_file(temp, *pgn); !written) {
      totals.failures.push_back({"Failed to write temp file: " + written.error(), month});
      continue;
    }
    pgn->clear();
    pgn->shrink_to_fit();

    MonthImport imported = import_month(context, temp);
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);

    if (imported.succeeded || imported.games_imported > 0) {
      // Only a month whose import finished is recorded: a month cut short is
      // downloaded again next time, and its duplicates are skipped then.
      if (imported.succeeded) {
        // Not recorded, the month is only downloaded again next time.
        (void)sync->record_month_synced(command.username, month.year, month.month, imported.games_imported);
      }
      // The games are in the files; views that failed to refresh are refreshed at the next open.
      (void)store.refresh_after_import();
      store.metadata().total_game_count += imported.games_imported;
      (void)store.metadata().save(store.dir());  // the count is taken from the files again at the next open
      totals.games_imported += imported.games_imported;
      totals.duplicates_skipped += imported.duplicates_skipped;
      totals.errors += imported.errors;
      ++totals.months_imported;
    } else {
      totals.failures.push_back({"Import pipeline failed", month});
    }

    // A cancel sent while this month was fetched or imported ends the run
    // here: the month is kept and recorded, but not reported on its own.
    if (cancel_requested(context)) {
      cancelled = true;
      break;
    }
    WorkerEvent::ChessComComplete progress;
    progress.username = command.username;
    progress.months_attempted = totals.months_attempted;
    progress.months_to_download = months.size();
    progress.games_imported = totals.games_imported;
    progress.duplicates_skipped = totals.duplicates_skipped;
    progress.error_count = totals.errors;
    progress.year_month = month;
    context.send(std::move(progress));
  }

  if (cancelled) {
    finish(context, ChessComOutcome::cancelled(), totals, months_skipped, months_in_range);
    return;
  }
  if (totals.games_imported > 0) index_after_import(context, files_before);
  ChessComOutcome outcome = ChessComOutcome::completed();
  if (!totals.failures.empty()) {
    outcome = totals.months_imported > 0 ? ChessComOutcome::partial()
                                         : ChessComOutcome::failed("All archives failed to download");
  }
  finish(context, std::move(outcome), totals, months_skipped, months_in_range);
}

void handle_chesscom_download(WorkerContext& context, const WorkerCommand::ChessComDownload& command) {
  ChessComDownloadOptions options;
  options.base_url = context.settings.chesscom_base_url;
  run_chesscom_download(context, command, options);
}

}  // namespace morvex::database
