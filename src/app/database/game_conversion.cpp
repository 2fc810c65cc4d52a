/*
 * Converts game records to store rows and back, and derives the positions of a row's moves. Plain
 * fields are carried over as they are; the moves become one text joined by blanks, comments, nags
 * and variations become JSON, and a start position other than the standard one travels in the
 * opening column. Reading back undoes these steps and leaves out a date that does not parse. The
 * two directions must be changed together, or stored games no longer read back as they were saved.
 */
#include "app/database/game_conversion.h"

#include <charconv>
#include <string>
#include <string_view>

#include "chess/zobrist.h"
#include "database/columns/annotation_json.h"
#include "database/columns/marker_split.h"
#include "database/columns/opening_fields.h"
#include "game/game_state.h"
#include "util/unicode.h"

namespace morvex::app {

namespace {

constexpr std::string_view kFenTag = "FEN";

// A whole decimal number with an optional leading "-" (the year) or none
// (month and day), limited to `max_digits` digits; nothing else.
template <class Int>
std::optional<Int> parse_number(std::string_view text, std::size_t max_digits, bool sign_allowed) {
  const bool negative = sign_allowed && !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  // The digit limit keeps the value within its type: nine digits fit a 32-bit year, two digits an
  // 8-bit month or day.
  if (digits.empty() || digits.size() > max_digits) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Int value{};
  // The text goes in with its sign, and the end pointer must reach its end, so a partly read
  // number is refused.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// "Y.M.D" with an unknown month or day ("??") read as "01": a year of up to
// nine digits, a month and a day of one or two digits; the date must exist.
std::optional<game::CalendarDate> parse_stored_date(std::string_view stored) {
  // An unknown year is no date: read as "0101" it would become year 101
  // and be written back so.
  if (stored.starts_with("????")) return std::nullopt;
  std::string text(stored);
  for (std::size_t at = text.find("??"); at != std::string::npos; at = text.find("??", at + 2)) {
    text.replace(at, 2, "01");
  }
  const std::size_t first = text.find('.');
  // Without a first dot the npos is handed on, so the one test below covers both missing dots.
  const std::size_t second = first == std::string::npos ? first : text.find('.', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::string_view all(text);
  const auto year = parse_number<std::int32_t>(all.substr(0, first), 9, true);
  const auto month = parse_number<std::uint8_t>(all.substr(first + 1, second - first - 1), 2, false);
  const auto day = parse_number<std::uint8_t>(all.substr(second + 1), 2, false);
  if (!year || !month || !day) return std::nullopt;
  const game::CalendarDate date{*year, *month, *day};
  // A month of 13 passes the digit tests above, so the range of month and day is settled here.
  if (!game::is_valid_calendar_date(date)) return std::nullopt;
  return date;
}

}  // namespace

database::GameRow game_to_store_record(const game::GameRecord& record) {
  const game::GameMetadata& meta = record.metadata;
  database::GameRow row;
  row.game_id = record.id;
  row.white = meta.white;
  row.black = meta.black;
  row.white_elo = meta.white_elo;
  row.black_elo = meta.black_elo;
  // A record without a date leaves row.date unset, and reading it back gives no date again.
  if (meta.date) row.date = game::format_calendar_date(*meta.date, '.');
  row.event = meta.event;
  row.site = meta.site;
  row.round = meta.round;
  row.eco = meta.eco;
  row.result = std::string(game::game_result_text(meta.result));
  for (const std::string& move : record.moves) {
    if (!row.moves.empty()) row.moves.push_back(' ');
    row.moves += move;
  }
  row.comments = database::serialize_comments_json(record.comments);
  row.nags = database::serialize_nags_json(record.nags);
  row.variations = database::serialize_variations_json(record.variations);
  // Of the extra tags only FEN reaches the row. An empty one or the standard start position is not
  // written, so an ordinary game carries no opening tags from here.
  if (auto fen = meta.extra_tags.find(std::string(kFenTag));
      fen != meta.extra_tags.end() && !fen->second.empty() && fen->second != game::kStandardStartFen) {
    database::OpeningFields fields;
    fields.start_fen = fen->second;
    row.opening_tags = fields.to_json();
  }
  return row;
}

game::GameRecord store_record_to_game(const database::GameRow& row) {
  game::GameRecord record;
  record.id = row.game_id;
  game::GameMetadata& meta = record.metadata;
  meta.white = row.white;
  meta.black = row.black;
  meta.white_elo = row.white_elo;
  meta.black_elo = row.black_elo;
  meta.event = row.event;
  meta.site = row.site;
  meta.round = row.round;
  meta.eco = row.eco;
  // A stored date that cannot be parsed costs the record its date, not the whole game.
  if (row.date) meta.date = parse_stored_date(*row.date);
  meta.result = game::game_result_from_pgn(row.result);
  if (std::optional<std::string> fen = database::row_start_fen(row)) meta.extra_tags.emplace(kFenTag, std::move(*fen));
  for (const std::string_view move : util::split_white_space(row.moves)) record.moves.emplace_back(move);
  record.comments = database::deserialize_comments_json(row.comments);
  record.variations = database::deserialize_variations_json(row.variations);
  record.nags = database::deserialize_nags_json(row.nags);
  return record;
}

std::vector<database::PositionRow> position_rows_for_moves(const database::GameRow& row) {
  // The same standard keys are used for each row, which lets equal positions of different games be
  // matched by their hashes.
  return database::derive_row_positions(chess::ZobristKeys::standard(), row);
}

}  // namespace morvex::app
