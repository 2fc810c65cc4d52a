/*
 * Turns the raw text of PGN tags and comments into values, and words the messages for tags that
 * are dropped or do not read. Numbers and dates go through strict ASCII parsers that refuse a text
 * as a whole rather than take its leading part. A text that does not read is reported in the
 * return value, as an empty optional, an error flag or a message, so the caller decides what
 * becomes of the tag. The functions keep no state between calls.
 */
#include "pgn/tag_values.h"

#include <charconv>
#include <cstring>

#include "util/unicode.h"
#include "util/utf8.h"

namespace morvex::pgn {
namespace {

// Empty text is refused, so a sign with nothing after it is no number.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Unsigned decimal with an optional leading "+", fitting 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  // from_chars takes no "+", so one is removed here; "++5" and "-5" then fail the digit test, and
  // 4294967296 fails as out of range.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
  bool negative = false;
  if (s.starts_with('+') || s.starts_with('-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!all_digits(s)) return std::nullopt;
  std::int64_t value = 0;
  for (char c : s) {
    value = value * 10 + (c - '0');
    // Stopping past 2147483648, the magnitude of the lowest 32-bit value, keeps the sum far from
    // 64-bit overflow however many digits follow.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  // The sign decides the last case: "-2147483648" reads, "2147483648" does not.
  if (value > 2147483647LL || value < -2147483648LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::expected<chess::Position, std::string> read_start_position(std::string_view fen) {
  auto position = chess::Position::from_fen(fen);
  if (position) return *std::move(position);
  // Many puzzle and study files number the first move 0; the position is
  // sound, so it is read with move number 1 rather than refused.
  std::vector<std::string_view> fields = util::split_white_space(fen);
  if (fields.size() == 6 && fields[5] == "0") {
    std::string renumbered;
    for (std::size_t i = 0; i < 5; ++i) renumbered.append(fields[i]).push_back(' ');
    renumbered += '1';
    if (auto again = chess::Position::from_fen(renumbered)) return *std::move(again);
  }
  // The reason given is that of the text as it was passed in, even when the renumbered one was
  // refused too.
  return std::unexpected("Invalid FEN: " + position.error().reason);
}

// Names match exactly, case included: "event" is Other. write_record_pgn writes an extra tag only
// when it is Other or Fen here, so a name added to the table disappears from its output unless it
// is written there separately.
HeaderTag header_tag(std::string_view name) {
  struct Named {
    std::string_view name;
    HeaderTag tag;
  };
  static constexpr Named kTags[] = {
      {"Event", HeaderTag::Event},       {"Site", HeaderTag::Site},         {"Date", HeaderTag::Date},
      {"Round", HeaderTag::Round},       {"White", HeaderTag::White},       {"Black", HeaderTag::Black},
      {"Result", HeaderTag::Result},     {"WhiteElo", HeaderTag::WhiteElo}, {"BlackElo", HeaderTag::BlackElo},
      {"PlyCount", HeaderTag::PlyCount}, {"ECO", HeaderTag::Eco},         {"FEN", HeaderTag::Fen},
      {"SetUp", HeaderTag::SetUp},
  };
  for (const Named& named : kTags) {
    if (named.name == name) return named.tag;
  }
  return HeaderTag::Other;
}

// The first character must be a letter or digit, the later ones may also be one of the listed
// signs: "White_2" passes, "_White" does not.
bool is_pgn_tag_name(std::string_view name) {
  if (name.empty()) return false;
  auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!alnum(name.front())) return false;
  for (char c : name) {
    if (!alnum(c) && std::string_view("_+#=:-").find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::string dropped_tag_name_text(std::string_view name, std::string_view value) {
  std::string text = "Tag '";
  util::append_utf8_lossy(text, name);
  text += "' (value '";
  util::append_utf8_lossy(text, value);
  text += "') dropped: its name is no PGN tag name";
  return text;
}

std::string unread_tag_value_text(std::string_view name, std::string_view value, std::string_view done) {
  std::string text(name);
  text += " '";
  util::append_utf8_lossy(text, value);
  text += "' does not read: ";
  text += done;
  return text;
}

// A "?" leaves the field as it was instead of clearing it; an empty text or "-" is stored.
void read_optional_tag_text(std::optional<std::string>& field, const std::string& text) {
  if (text != "?") field = text;
}

void decode_tag_value(std::string& out, std::string_view raw) {
  out.clear();
  if (raw.find('\\') == std::string_view::npos) {
    util::append_utf8_lossy(out, raw);
    return;
  }
  std::string unescaped;
  unescaped.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == '"' || raw[i + 1] == '\\')) ++i;
    unescaped.push_back(raw[i]);
  }
  util::append_utf8_lossy(out, unescaped);
}

std::string decode_tag_value(std::string_view raw) {
  std::string out;
  decode_tag_value(out, raw);
  return out;
}

bool is_unknown_tag_value(std::string_view text) { return text.empty() || text == "?" || text == "-"; }

std::optional<std::uint16_t> parse_tag_u16(std::string_view text) {
  auto value = parse_u32(text);
  if (!value || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// The result is a slice of `text` and lives no longer than its characters do; a text of blanks
// alone gives an empty one.
std::string_view trim_comment(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

TagDate parse_tag_date(std::string_view text) {
  TagDate out;
  // A wholly unknown date is no error: the result goes back as constructed.
  if (text == "????.??.??") return out;
  const std::size_t dot1 = text.find('.');
  // Without a first dot, the search from dot1 + 1 would wrap round to the start of the text, so
  // the npos is passed on and the one test below covers both missing dots.
  const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || text.find('.', dot2 + 1) != std::string_view::npos) {
    out.error = true;
    return out;
  }
  // A month or day given as "??" (or "?", or zero) is not known.
  auto part = [](std::string_view p) -> std::optional<std::uint32_t> {
    if (p == "??" || p == "?") return game::kUnknownDatePart;
    return parse_u32(p);
  };
  const auto year = parse_i32(text.substr(0, dot1));
  const auto month = part(text.substr(dot1 + 1, dot2 - dot1 - 1));
  const auto day = part(text.substr(dot2 + 1));
  // The bounds come before the casts to eight bits, where a month of 257 would turn into 1.
  if (year && month && day && *month <= 12 && *day <= 31) {
    const game::CalendarDate date{*year, static_cast<std::uint8_t>(*month), static_cast<std::uint8_t>(*day)};
    if (game::is_valid_calendar_date(date)) {
      out.date = date;
      return out;
    }
  }
  out.error = true;
  return out;
}

}  // namespace morvex::pgn
