#pragma once
// The flat, tree-free form of one game. Field order is part of the binary
// record encoding: do not reorder.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::game {

// A game's date. PGN files often know only the year or the month of a game
// ("1993.??.??", "1993.05.??"); such a date stays partial wherever the game
// goes rather than being filled in with an invented day.
struct CalendarDate {
  std::int32_t year = 0;
  std::uint8_t month = 1;  // 1..12, or kUnknownDatePart (then the day is unknown too)
  std::uint8_t day = 1;    // 1..31, or kUnknownDatePart
  bool operator==(const CalendarDate&) const = default;
};

// The month or day of a partial date.
inline constexpr std::uint8_t kUnknownDatePart = 0;

// The number is what the binary encoding stores.
enum class GameResult : std::uint8_t { WhiteWins = 0, BlackWins = 1, Draw = 2, Unknown = 3 };

// A date that exists in the proleptic Gregorian calendar (month 1..12, day
// within the month, 29 February only in leap years), or a partial one: a
// known month with an unknown day, or a year whose month and day are both
// unknown.
bool is_valid_calendar_date(const CalendarDate& date);

// The date as year, separator, two-digit month, separator, two-digit day, an
// unknown part as "??" ("1993.??.??"). Years 0..9999 get four digits with
// leading zeros; any other year carries its sign ("+" or "-") and at least
// four digits ("-0001", "+10000").
std::string format_calendar_date(const CalendarDate& date, char separator);

// Reads what format_calendar_date writes with `separator`, leniently: months
// and days of one or two digits, "??" for an unknown month or day. The date
// must be valid (above). The error says why not ("no such day", ...).
[[nodiscard]] std::expected<CalendarDate, std::string> parse_calendar_date(std::string_view text, char separator);

// The first and the last day a date may stand for: a partial date spans its
// month or its year ("1993.05.??" spans 1 to 31 May 1993).
CalendarDate earliest_day(const CalendarDate& date);
CalendarDate latest_day(const CalendarDate& date);

// The order of dates as their texts sort: by year, month and day, an unknown
// month or day after every known one ("1993.12.31" < "1993.??.??").
bool date_before(const CalendarDate& a, const CalendarDate& b);

// Trimmed "1-0", "0-1", "1/2-1/2"; anything else is Unknown.
GameResult game_result_from_pgn(std::string_view text);
// "1-0", "0-1", "1/2-1/2" or "*".
std::string_view game_result_text(GameResult result);

// A move text with an annotation written on it ("e4!", "Nf6?!", "Qxf7#!!"):
// the move without the marks, and the glyph they stand for (1 "!", 2 "?",
// 3 "!!", 4 "??", 5 "!?", 6 "?!"). Check and mate signs stay on the move;
// marks that are none of the six stay too, and give no glyph.
struct MoveGlyph {
  std::string move;
  std::optional<std::uint8_t> glyph;
};
MoveGlyph split_move_glyph(std::string_view text);

// Plies of its line played before the comment (0 = before the first move).
struct Comment {
  std::uint16_t move_number = 0;
  std::string text;
  bool operator==(const Comment&) const = default;
};

// 0-based index of the annotated move within its line.
struct Nag {
  std::uint16_t move_index = 0;
  std::uint8_t value = 0;
  bool operator==(const Nag&) const = default;
};

struct Variation {
  std::uint16_t start_move = 0;  // index of the parent-line move it replaces
  std::vector<std::string> moves;
  std::vector<Comment> comments;
  std::vector<Nag> nags;
  std::vector<Variation> sub_variations;
  bool operator==(const Variation&) const = default;
};

struct GameMetadata {
  std::optional<std::string> event;
  std::optional<std::string> site;
  std::optional<CalendarDate> date;
  std::optional<std::string> round;
  std::string white = "?";
  std::string black = "?";
  GameResult result = GameResult::Unknown;
  std::optional<std::uint16_t> white_elo;
  std::optional<std::uint16_t> black_elo;
  std::optional<std::string> eco;
  std::optional<std::uint16_t> ply_count;
  // Every other tag by name ("FEN" holds a set-up start position). "Date"
  // holds a Date value that does not read as a date ("1926.06.31"), kept as
  // written while `date` is absent.
  std::map<std::string, std::string> extra_tags;
  bool operator==(const GameMetadata&) const = default;
};

// The value of a game's Date tag: its date ("??" for an unknown month or
// day), else the text of a Date value that did not read (extra tag "Date"),
// else "????.??.??".
std::string date_tag_value(const GameMetadata& metadata);
// The same for a header field that shows an absent date empty.
std::string date_field_text(const GameMetadata& metadata);

struct GameRecord {
  std::uint64_t id = 0;
  GameMetadata metadata;
  std::vector<std::string> moves;  // main line SAN
  std::vector<Comment> comments;
  std::vector<Variation> variations;
  std::vector<Nag> nags;
  bool operator==(const GameRecord&) const = default;
};

// Variation nesting deeper than this is treated as damaged input: every
// recursive encoder, decoder, loader and writer stops here instead of
// overflowing the stack. Real games rarely go past a handful of levels; 100
// levels and more still travel through every store and writer.
inline constexpr int kMaxVariationDepth = 128;

}  // namespace morvex::game
