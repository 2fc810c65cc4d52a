#pragma once
// The Chess.com import dialog and the summary window without drawing: the
// month names, the year fields, the dialog's check before a download starts,
// and the summary's texts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/database/database_manager.h"
#include "database/chesscom/year_month.h"
#include "database/scalable/summary.h"

namespace morvex::app {

// "Jan" … "Dec" for 1..12; "—" for no month (and any other number).
std::string_view month_name(std::optional<std::uint8_t> month);

// A year field and its month: the trimmed text read as an unsigned 16-bit
// decimal with an optional leading "+" (empty, a lone sign, "-", any other
// character or a value over 65535 give nothing); no month means January.
std::optional<database::YearMonth> parse_year_field(std::string_view text, std::optional<std::uint8_t> month);

// What the dialog's "Download" starts: the trimmed user name and the bounds
// (none: that side is open).
struct ChessComRequest {
  std::string user;
  std::optional<database::YearMonth> start;
  std::optional<database::YearMonth> end;
  bool operator==(const ChessComRequest&) const = default;
};

// The dialog's error when no database is selected to download into.
inline constexpr std::string_view kNoDatabaseForDownload = "No database open. Open or create a database first.";

// The fields checked: "Username is required." or "Start date must not be
// after end date.".
std::expected<ChessComRequest, std::string> check_chesscom_dialog(const DatabaseManager& manager);

// After the dialog was drawn: "Download" starts the download into the
// selected database and closes the dialog when the fields are good, else
// leaves the reason in chesscom_error; "Cancel" closes it. Closing clears
// the error, never the fields.
void apply_chesscom_dialog(DatabaseManager& manager, bool start_clicked, bool close_clicked);

// The summary window's rows: "Period:" and "Games:".
std::string summary_period_text(const database::DatabaseSummary& summary);
std::string summary_games_text(const database::DatabaseSummary& summary);

}  // namespace morvex::app
