#pragma once
// The in-memory index from game data to game ids that every open key-value
// database keeps, so that a metadata search never reads the store. It is
// never written to disk: filled at open, kept in step by saves, updates and
// deletes.
//
// Keys are stored exactly as in the metadata (no case folding, no trimming).
// Lists are unsorted and may hold an id twice (a game whose players have the
// same name); a key whose list became empty stays. Thread safety: the hash
// maps are sharded; each ordered map has its own reader-writer lock, and no
// operation holds two locks at once.

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "game/game_record.h"
#include "util/sharded_map.h"

namespace morvex::database::kv {

struct GameSummary {
  std::uint64_t id = 0;
  game::GameMetadata metadata;
  bool operator==(const GameSummary&) const = default;
};

// Every field optional; a game without the field never matches a criterion
// on it. A query without any criterion matches nothing.
struct MetadataQuery {
  std::optional<std::string> player;  // case-insensitive substring of White or Black
  std::optional<std::string> event;   // case-insensitive substring
  std::optional<std::string> eco;     // exact
  // Inclusive, full dates. A partial date matches when every day it may
  // stand for lies in the range ("1993.??.??" within 1993.01.01..1993.12.31).
  std::optional<std::pair<game::CalendarDate, game::CalendarDate>> date_range;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> white_elo_range;        // inclusive
  std::optional<std::pair<std::uint16_t, std::uint16_t>> black_elo_range;        // inclusive
  std::optional<game::GameResult> result;
};

// Dates as their texts sort: an unknown month or day after the known ones.
struct DateOrder {
  bool operator()(const game::CalendarDate& a, const game::CalendarDate& b) const { return game::date_before(a, b); }
};

// Whether every day `date` may stand for lies within [first, last].
bool date_within(const game::CalendarDate& date, const game::CalendarDate& first, const game::CalendarDate& last);

class MetadataIndex {
 public:
  // Appends the id under White, Black, event, ECO, date, result, ratings.
  void add_game(std::uint64_t id, const game::GameMetadata& metadata);
  void add_games(const std::vector<GameSummary>& games);
  // Removes every occurrence of the id under the keys of `metadata`, which
  // must be the metadata the game was indexed with.
  void remove_game(std::uint64_t id, const game::GameMetadata& metadata);
  // Ascending distinct ids of the games matching every given criterion.
  std::vector<std::uint64_t> search(const MetadataQuery& query) const;
  // Whether one game matches the query, by the same rules as search (a
  // query without criteria matches nothing).
  static bool matches(const MetadataQuery& query, const game::GameMetadata& metadata);

 private:
  template <class K>
  struct Ordered {
    mutable std::shared_mutex lock;
    std::map<K, std::vector<std::uint64_t>, std::conditional_t<std::is_same_v<K, game::CalendarDate>, DateOrder,
                                                                std::less<K>>>
        map;
  };
  struct ResultHash {
    std::size_t operator()(game::GameResult r) const { return static_cast<std::size_t>(r); }
  };

  util::ShardedMap<std::string, std::vector<std::uint64_t>> players_;
  util::ShardedMap<std::string, std::vector<std::uint64_t>> events_;
  util::ShardedMap<std::string, std::vector<std::uint64_t>> eco_codes_;
  util::ShardedMap<game::GameResult, std::vector<std::uint64_t>, ResultHash, 4> results_;
  Ordered<game::CalendarDate> dates_;
  Ordered<std::uint16_t> white_elos_;
  Ordered<std::uint16_t> black_elos_;
};

}  // namespace morvex::database::kv
