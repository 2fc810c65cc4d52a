#pragma once
// One game as the columnar store holds it (one row of the games files).
// Kept at the game level, header-only, so the PGN layer can write rows as PGN
// without reaching up into the stores.

#include <cstdint>
#include <optional>
#include <string>

namespace morvex::game {

struct GameRow {
  std::uint64_t game_id = 0;
  std::string white;
  std::string black;
  std::optional<std::uint16_t> white_elo;
  std::optional<std::uint16_t> black_elo;
  std::optional<std::string> date;
  std::optional<std::string> event;
  std::optional<std::string> site;
  std::optional<std::string> round;
  std::optional<std::string> eco;
  std::string result;
  std::string moves;  // main-line SAN joined by single spaces
  std::optional<std::string> comments;      // JSON annotation column
  std::optional<std::string> nags;          // JSON annotation column
  std::optional<std::string> variations;    // JSON annotation column
  std::optional<std::string> opening_tags;  // JSON opening fields
  bool operator==(const GameRow&) const = default;
};

}  // namespace morvex::game
