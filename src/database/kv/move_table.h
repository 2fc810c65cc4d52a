#pragma once
// The main line and result of every game, packed for move statistics: each
// SAN text once in a table, each game a run of 16-bit SAN numbers. A position
// search over tens of thousands of hits then reads two array entries per hit
// instead of decoding every hit game's record.
//
// Built at open beside the metadata index and kept in step by every write of
// the database. It gives up (and callers decode records instead) when ids
// grow beyond kMaxId or the SAN table fills: it is a speed-up, never the
// only source.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/game_record.h"

namespace morvex::database::kv {

// SAN texts numbered in the order first seen, for games numbered among
// themselves before they reach the table (the games of one import block, on
// the thread that parsed them): the table then maps each distinct text once.
//
// Called for every move of an import, so texts of up to eight bytes (every
// SAN move) are looked up as one integer in an open-addressing table of
// their own; longer texts go through a map.
class SanNumbering {
 public:
  // The text's number; none past 65,536 distinct texts.
  std::optional<std::uint16_t> number(std::string_view san);
  std::size_t size() const { return texts_.size(); }
  std::vector<std::string> take_texts() && { return std::move(texts_); }

 private:
  std::optional<std::uint16_t> add(std::string_view san);
  void grow();

  struct Slot {
    std::uint64_t key = 0;  // the text's bytes, zero-padded; 0 = an empty slot
    std::uint16_t number = 0;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  std::size_t used_ = 0;
  std::unordered_map<std::string, std::uint16_t> long_texts_;
  std::vector<std::string> texts_;
};

class MoveTable {
 public:
  static constexpr std::uint64_t kMaxId = 16'000'000;

  struct NextMove {
    std::string_view san;  // valid while the table is not changed
    game::GameResult result = game::GameResult::Unknown;
  };

  bool usable() const { return usable_; }
  // Stops keeping games (the database is too large for it).
  void disable();

  template <class Texts>
  void add(std::uint64_t id, game::GameResult result, const Texts& moves) {
    if (!usable_) return;
    if (id >= kMaxId) return disable();
    const std::size_t begin = moves_.size();
    for (const auto& san : moves) {
      const auto number = san_number(std::string_view(san));
      if (!number) return disable();
      moves_.push_back(*number);
    }
    set_game(id, begin, result);
  }
  // The table's numbers of `texts`, in their order, adding the texts it does
  // not hold yet; none when the table is not kept or fills up (it is then
  // disabled).
  std::optional<std::vector<std::uint16_t>> numbers_of(std::span<const std::string> texts);
  // add() for a main line given as indexes into `numbers` (what numbers_of
  // gave for the texts those indexes count in).
  void add_numbered(std::uint64_t id, game::GameResult result, std::span<const std::uint16_t> moves,
                    std::span<const std::uint16_t> numbers);
  void remove(std::uint64_t id);
  // The move played from the position after `ply` plies of game `id`: none
  // when the game is not kept or the position is its last.
  std::optional<NextMove> next_move(std::uint64_t id, std::uint16_t ply) const;
  // The same with the move as the table's number of its SAN text (san()
  // gives the text): what statistics over many hits count by.
  struct NumberedMove {
    std::uint16_t number = 0;
    game::GameResult result = game::GameResult::Unknown;
  };
  std::optional<NumberedMove> next_number(std::uint64_t id, std::uint16_t ply) const {
    if (id >= games_.size()) return std::nullopt;
    const Game& g = games_[static_cast<std::size_t>(id)];
    if (!g.present || ply >= g.length) return std::nullopt;
    return NumberedMove{moves_[g.begin + ply], static_cast<game::GameResult>(g.result)};
  }
  // Asks the processor to bring next_number(id, ply)'s data into its caches:
  // a caller going through many hits calls it some hits ahead, first with
  // `game_only` (the game's entry), then without (the move, found through
  // the entry fetched before).
  void prefetch(std::uint64_t id, std::uint16_t ply, bool game_only) const {
    if (id >= games_.size()) return;
    const Game* g = &games_[static_cast<std::size_t>(id)];
    if (game_only) return prefetch_line(g);
    if (ply < g->length) prefetch_line(&moves_[g->begin + ply]);
  }
  // The SAN text of a number next_number gave; valid while the table is not
  // changed.
  std::string_view san(std::uint16_t number) const { return sans_[number]; }

 private:
  struct Game {
    std::size_t begin = 0;
    std::uint32_t length = 0;
    std::uint8_t result = 0;
    bool present = false;
  };
  static void prefetch_line([[maybe_unused]] const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#endif
  }
  std::optional<std::uint16_t> san_number(std::string_view san);
  // Records game `id` as the moves from `begin` to the end.
  void set_game(std::uint64_t id, std::size_t begin, game::GameResult result);

  bool usable_ = true;
  std::vector<Game> games_;  // by game id
  std::vector<std::uint16_t> moves_;
  std::deque<std::string> sans_;  // by number; a deque keeps the texts where they are
  SanNumbering numbering_;        // text to number, the same numbers as sans_
};

}  // namespace morvex::database::kv
