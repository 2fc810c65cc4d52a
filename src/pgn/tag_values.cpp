#include "pgn/tag_values.h"

#include <charconv>
#include <cstring>

#include "util/unicode.h"
#include "util/utf8.h"

namespace morvex::pgn {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Unsigned decimal with an optional leading "+", fitting 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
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
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL || value < -2147483648LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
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
  return std::unexpected("Invalid FEN: " + position.error().reason);
}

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
  };
  for (const Named& named : kTags) {
    if (named.name == name) return named.tag;
  }
  return HeaderTag::Other;
}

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

std::string_view trim_comment(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

TagDate parse_tag_date(std::string_view text) {
  TagDate out;
  std::size_t dot1 = text.find('.');
  std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
  bool three_parts = dot2 != std::string_view::npos && text.find('.', dot2 + 1) == std::string_view::npos;
  if (three_parts) {
    auto year = parse_i32(text.substr(0, dot1));
    auto month_part = parse_u32(text.substr(dot1 + 1, dot2 - dot1 - 1));
    auto day_part = parse_u32(text.substr(dot2 + 1));
    std::uint32_t month = month_part.value_or(1);
    std::uint32_t day = day_part.value_or(1);
    month = month == 0 ? 1 : (month > 12 ? 12 : month);
    day = day == 0 ? 1 : (day > 31 ? 31 : day);
    if (year && static_cast<int>(day) <= days_in_month(*year, static_cast<int>(month))) {
      out.date = game::CalendarDate{*year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
      return out;
    }
  }
  out.error = text != "????.??.??";
  return out;
}

}  // namespace morvex::pgn
