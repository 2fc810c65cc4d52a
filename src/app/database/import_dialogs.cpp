/*
 * Turns the text typed into the import dialog into a checked download request, and a database
 * summary into display strings. On a start click, apply_chesscom_dialog has check_chesscom_dialog
 * build the request, which reads each bound through parse_year_field. A failure is stored in the
 * manager's chesscom_error and leaves the dialog open; success clears that error, closes the
 * dialog and then starts the download.
 */
#include "app/database/import_dialogs.h"

#include <array>
#include <limits>

#include "app/database/display_text.h"
#include "util/unicode.h"

namespace morvex::app {

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kNoMonth = "\xE2\x80\x94";  // em dash

}  // namespace

std::string_view month_name(std::optional<std::uint8_t> month) {
  // The empty test must come first, since the range tests dereference month; they also keep the
  // index below within 0..11.
  if (!month || *month < 1 || *month > 12) return kNoMonth;
  return kMonthNames[*month - 1];
}

std::optional<database::YearMonth> parse_year_field(std::string_view text, std::optional<std::uint8_t> month) {
  std::string_view digits = util::trim_white_space(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps value at 65535 or less, so the next step reaches at most
    // 655359 and cannot wrap 32 bits. "65536" passes 6553 and fails on its last digit, while
    // leading zeros are harmless.
    if (value > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  }
  return database::YearMonth::make(static_cast<std::uint16_t>(value), month.value_or(1));
}

std::expected<ChessComRequest, std::string> check_chesscom_dialog(const DatabaseManager& manager) {
  ChessComRequest request;
  request.user = std::string(util::trim_white_space(manager.chesscom_user));
  if (request.user.empty()) return std::unexpected("Username is required.");
  request.start = parse_year_field(manager.chesscom_start_year, manager.chesscom_start_month);
  request.end = parse_year_field(manager.chesscom_end_year, manager.chesscom_end_month);
  // Compared only when both bounds exist; equal bounds pass, giving a one-month range.
  if (request.start && request.end && *request.start > *request.end) {
    return std::unexpected("Start date must not be after end date.");
  }
  return request;
}

void apply_chesscom_dialog(DatabaseManager& manager, bool start_clicked, bool close_clicked) {
  // Start is tested first and returns on each path, so it wins if both flags are set.
  if (start_clicked) {
    auto request = check_chesscom_dialog(manager);
    if (!request) {
      manager.chesscom_error = std::move(request.error());
      return;
    }
    // The dialog stays open when the last database closes: say so rather
    // than close it as if the download had started.
    if (!manager.selected_tab()) {
      manager.chesscom_error = std::string(kNoDatabaseForDownload);
      return;
    }
    manager.chesscom_error.reset();
    manager.chesscom_dialog_open = false;
    manager.start_chesscom_download(request->user, request->start, request->end);
    return;
  }
  if (close_clicked) {
    manager.chesscom_dialog_open = false;
    manager.chesscom_error.reset();
  }
}

std::string summary_period_text(const database::DatabaseSummary& summary) {
  // Both dates are needed for a range; with just one, the game count picks the text.
  if (summary.earliest_date && summary.latest_date) {
    return *summary.earliest_date + " \xE2\x80\x93 " + *summary.latest_date;  // en dash
  }
  return summary.game_count > 0 ? "No valid dates available" : "No games";
}

std::string summary_games_text(const database::DatabaseSummary& summary) {
  return format_thousands(summary.game_count);
}

}  // namespace morvex::app
