#pragma once
// One line of a UCI engine's standard output as a typed message. The parser
// is a pure function: it never fails and keeps no state between lines; it
// reads only what the engine session needs (name, uciok, readyok, bestmove
// and the depth/score/multipv/pv fields of info lines).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvex::engine {

// An evaluation exactly as the engine reports it: from the point of view of
// the side to move in the searched position.
struct Score {
  enum class Kind : std::uint8_t { Cp, Mate };
  Kind kind = Kind::Cp;
  std::int32_t value = 0;  // centipawns, or moves to mate (negative: side to move is mated)

  static constexpr Score cp(std::int32_t centipawns) { return {Kind::Cp, centipawns}; }
  static constexpr Score mate(std::int32_t moves) { return {Kind::Mate, moves}; }
  bool operator==(const Score&) const = default;
};

// The fields of an info line; each is absent when the line does not carry it
// in a readable form.
struct UciInfo {
  std::optional<std::uint32_t> depth;
  std::optional<Score> score;
  std::optional<std::uint8_t> multipv;
  std::optional<std::vector<std::string>> pv;  // coordinate moves; present-but-empty for a bare "pv"
  bool operator==(const UciInfo&) const = default;
};

struct EngineMessage {
  struct Id {  // any line beginning "id "; the name only for "id name ..."
    std::optional<std::string> name;
    bool operator==(const Id&) const = default;
  };
  struct UciOk {
    bool operator==(const UciOk&) const = default;
  };
  struct ReadyOk {
    bool operator==(const ReadyOk&) const = default;
  };
  using Info = UciInfo;
  struct BestMove {  // the move token as written ("e2e4", "(none)")
    std::string move;
    bool operator==(const BestMove&) const = default;
  };
  struct Other {  // every other line, untrimmed
    std::string text;
    bool operator==(const Other&) const = default;
  };
  struct Terminated {  // never parsed: the reader sends it when the output ends
    bool operator==(const Terminated&) const = default;
  };

  using Value = std::variant<Id, UciOk, ReadyOk, Info, BestMove, Other, Terminated>;
  Value value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const EngineMessage&) const = default;
};

// Total: every line, the empty one included, gives a message. Expects text
// (the reader replaces invalid UTF-8 before calling).
EngineMessage parse_uci_line(std::string_view line);

// The number readers of the info scan, exposed for their own tests:
// optional "+", decimal digits only, nothing on overflow.
std::optional<std::uint32_t> parse_uci_u32(std::string_view token);
std::optional<std::uint8_t> parse_uci_u8(std::string_view token);
// Optional "+" or "-", decimal digits only, nothing on overflow.
std::optional<std::int32_t> parse_uci_i32(std::string_view token);

}  // namespace morvex::engine
