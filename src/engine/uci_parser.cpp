/*
 * Classifies one line of engine output by testing fixed words and prefixes in turn, with `Other`
 * as the fallback for whatever matches none of them. Info lines go through a single left-to-right
 * token scan that fills the optional fields of a `UciInfo`. The three public number readers strip
 * the sign themselves and share one digit loop, differing only in the limit they pass to it. An
 * unreadable number never aborts the scan: the field keeps what it held and scanning resumes just
 * after the keyword.
 */
#include "engine/uci_parser.h"

#include <array>
#include <limits>

#include "util/unicode.h"

namespace morvex::engine {
namespace {

// Tokens that end a "pv" list: the info keywords an engine may write after it.
constexpr std::array<std::string_view, 16> kPvStopWords = {
    "nps",      "time",     "depth",    "nodes",    "score",    "tbhits",   "sbhits",     "string",
    "multipv",  "cpuload",  "seldepth", "currmove", "hashfull", "currline", "refutation", "currmovenumber",
};

bool is_pv_stop_word(std::string_view token) {
  for (auto word : kPvStopWords) {
    if (word == token) return true;
  }
  return false;
}

// Digits only after the optional sign; the limit is the largest magnitude
// allowed for that sign.
std::optional<std::uint64_t> parse_magnitude(std::string_view digits, std::uint64_t limit) {
  // The callers have already removed the sign, so this also rejects a lone "+" or "-".
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps `value` at or below the limit before the next multiplication,
    // so 64 bits cannot overflow with the 32-bit limits used here. With limit 255, "256" goes 2,
    // 25, 256 and is refused.
    if (value > limit) return std::nullopt;
  }
  return value;
}

UciInfo scan_info(std::string_view trimmed) {
  UciInfo info;
  auto tokens = util::split_white_space(trimmed);
  std::size_t i = 1;  // tokens[0] is "info"
  while (i < tokens.size()) {
    std::string_view token = tokens[i];
    bool has_next = i + 1 < tokens.size();
    if (token == "depth") {
      auto value = has_next ? parse_uci_u32(tokens[i + 1]) : std::nullopt;
      if (value) info.depth = value;
      // Without a readable number only the keyword is skipped, since the next token may be a
      // keyword itself: in "depth score cp 20" the score is still read.
      i += value ? 2 : 1;
    } else if (token == "score") {
      if (!has_next) {
        i += 1;
        continue;
      }
      std::string_view kind = tokens[i + 1];
      if (kind != "cp" && kind != "mate") {
        i += 1;
        continue;
      }
      auto value = i + 2 < tokens.size() ? parse_uci_i32(tokens[i + 2]) : std::nullopt;
      if (!value) {
        // Skips "score" and the kind but not the unreadable token, so "score cp depth 9" still
        // yields the depth.
        i += 2;
        continue;
      }
      info.score = kind == "cp" ? Score::cp(*value) : Score::mate(*value);
      i += 3;
    } else if (token == "multipv") {
      auto value = has_next ? parse_uci_u8(tokens[i + 1]) : std::nullopt;
      if (value) info.multipv = value;
      i += value ? 2 : 1;
    } else if (token == "pv") {
      std::vector<std::string> moves;
      ++i;
      // The stop word is left unconsumed, so the outer loop handles it as a keyword with its own
      // value.
      while (i < tokens.size() && !is_pv_stop_word(tokens[i])) {
        moves.emplace_back(tokens[i]);
        ++i;
      }
      info.pv = std::move(moves);
    } else {
      ++i;
    }
  }
  return info;
}

}  // namespace

std::optional<std::uint32_t> parse_uci_u32(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  auto value = parse_magnitude(token, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint8_t> parse_uci_u8(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  auto value = parse_magnitude(token, std::numeric_limits<std::uint8_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::optional<std::int32_t> parse_uci_i32(std::string_view token) {
  bool negative = false;
  if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
    negative = token.front() == '-';
    token.remove_prefix(1);
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  // The negative range reaches one further: "-2147483648" reads, "2147483648" does not. The
  // negation below is done in 64 bits because that magnitude does not fit a 32-bit signed integer.
  auto value = parse_magnitude(token, negative ? kMax + 1 : kMax);
  if (!value) return std::nullopt;
  auto signed_value = static_cast<std::int64_t>(*value);
  return static_cast<std::int32_t>(negative ? -signed_value : signed_value);
}

EngineMessage parse_uci_line(std::string_view line) {
  std::string_view trimmed = util::trim_white_space(line);
  if (trimmed == "uciok") return {EngineMessage::UciOk{}};
  if (trimmed == "readyok") return {EngineMessage::ReadyOk{}};
  if (trimmed.starts_with("id ")) {
    // Trimming has removed any trailing space, so a bare "id name" fails this test and becomes an
    // `Id` without a name.
    if (trimmed.size() >= 8 && trimmed.substr(3, 5) == "name ") {
      std::string_view name = util::trim_white_space(trimmed.substr(8));
      return {EngineMessage::Id{std::string(name)}};
    }
    return {EngineMessage::Id{}};
  }
  if (trimmed == "info" || trimmed.starts_with("info ")) return {scan_info(trimmed)};
  if (trimmed.size() >= 9 && trimmed.starts_with("bestmove ")) {
    // Only the first token counts: "bestmove e2e4 ponder e7e5" gives "e2e4".
    auto tokens = util::split_white_space(trimmed.substr(9));
    if (!tokens.empty()) return {EngineMessage::BestMove{std::string(tokens.front())}};
  }
  return {EngineMessage::Other{std::string(line)}};
}

}  // namespace morvex::engine
