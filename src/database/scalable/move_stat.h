#pragma once
// One move played from a position and how the games that played it ended.

#include <cstdint>
#include <string>

namespace morvex::database {

struct MoveStat {
  std::string san;
  std::uint64_t count = 0;       // times played from the position (a game passing it twice counts twice)
  std::uint64_t white_wins = 0;  // of those, "1-0"
  std::uint64_t draws = 0;       // "1/2-1/2"
  std::uint64_t black_wins = 0;  // "0-1"; "*" counts in `count` only
  bool operator==(const MoveStat&) const = default;
};

}  // namespace morvex::database
