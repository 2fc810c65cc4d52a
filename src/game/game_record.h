#pragma once
// The flat, tree-free form of one game. Field order is part of the binary
// record encoding: do not reorder.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::game {

struct CalendarDate {
  std::int32_t year = 0;
  std::uint8_t month = 1;  // 1..12
  std::uint8_t day = 1;    // 1..31
  bool operator==(const CalendarDate&) const = default;
};

// The number is what the binary encoding stores.
enum class GameResult : std::uint8_t { WhiteWins = 0, BlackWins = 1, Draw = 2, Unknown = 3 };

// A date that exists in the proleptic Gregorian calendar (month 1..12, day
// within the month, 29 February only in leap years).
bool is_valid_calendar_date(const CalendarDate& date);

// The date as year, separator, two-digit month, separator, two-digit day.
// Years 0..9999 get four digits with leading zeros; any other year carries its
// sign ("+" or "-") and at least four digits ("-0001", "+10000").
std::string format_calendar_date(const CalendarDate& date, char separator);

// Trimmed "1-0", "0-1", "1/2-1/2"; anything else is Unknown.
GameResult game_result_from_pgn(std::string_view text);
// "1-0", "0-1", "1/2-1/2" or "*".
std::string_view game_result_text(GameResult result);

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
  // Every other tag by name ("FEN" holds a set-up start position).
  std::map<std::string, std::string> extra_tags;
  bool operator==(const GameMetadata&) const = default;
};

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
// overflowing the stack. Real games rarely go past a handful of levels.
inline constexpr int kMaxVariationDepth = 64;

}  // namespace morvex::game
