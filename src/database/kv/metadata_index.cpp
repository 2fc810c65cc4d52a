/*
 * Keeps lists of game ids under each name, event, ECO code, date, result and rating, and answers
 * queries by intersecting those lists. add_game and remove_game walk the same keys of a game's
 * metadata, so a removal undoes an addition only when given the same metadata. search gathers one
 * list per criterion, then sorts, dedupes and intersects them. matches decides the same question
 * for a single game from its metadata alone, without touching the index, so a change to one
 * criterion's rule has to be made in both.
 */
#include "database/kv/metadata_index.h"

#include <algorithm>
#include <mutex>

#include "util/unicode.h"

namespace morvex::database::kv {
namespace {

using IdList = std::vector<std::uint64_t>;

// Does not look whether the id is already listed, which keeps adding cheap; sort_unique drops
// repeats when a search reads the list.
template <class Map, class Key>
void append(Map& map, const Key& key, std::uint64_t id) {
  map.upsert(key, [&](IdList& list) { list.push_back(id); });
}

template <class Map, class Key>
void erase_id(Map& map, const Key& key, std::uint64_t id) {
  map.update_existing(key, [&](IdList& list) {
    // Removes every copy of the id in one pass over the list, so when both players share a name
    // the second call from remove_game finds nothing left.
    std::erase(list, id);
    return false;  // an emptied key stays
  });
}

// Ids of every key that contains `needle`, compared in lower case.
template <class Map>
IdList substring_matches(const Map& map, const std::string& needle) {
  // The needle is folded once here, while each key is folded during the scan, since keys keep
  // their original case. The cost therefore grows with the number of distinct keys, not with the
  // number of games.
  const std::string lowered = util::to_lower_utf8(needle);
  IdList ids;
  map.for_each([&](const std::string& key, const IdList& list) {
    if (lowered.empty() || util::to_lower_utf8(key).find(lowered) != std::string::npos) {
      ids.insert(ids.end(), list.begin(), list.end());
    }
  });
  // May repeat an id: with the needle "an", a game between "Anna" and "Ivan" is collected from
  // both keys.
  return ids;
}

// Walks the keys from the first one not below `first` up to the last one not above `last`. With
// keys 1990, 2000, 2050 and 2200, the range 2000 to 2100 starts at 2000, takes 2050 and stops at
// 2200. The ids come out grouped by key, not in id order.
template <class Ordered, class Key>
IdList range_matches(const Ordered& ordered, const Key& first, const Key& last) {
  IdList ids;
  std::shared_lock lock(ordered.lock);
  if (ordered.map.key_comp()(last, first)) return ids;
  for (auto it = ordered.map.lower_bound(first); it != ordered.map.end() && !ordered.map.key_comp()(last, it->first);
       ++it) {
    ids.insert(ids.end(), it->second.begin(), it->second.end());
  }
  return ids;
}

// The games whose date lies within [first, last], partial dates by all the
// days they may stand for. Such a date sorts at or after its first day, and
// within its year, so the scan starts at `first` and stops after last's year.
template <class Ordered>
IdList date_matches(const Ordered& dates, const game::CalendarDate& first, const game::CalendarDate& last) {
  IdList ids;
  std::shared_lock lock(dates.lock);
  for (auto it = dates.map.lower_bound(first); it != dates.map.end() && it->first.year <= last.year; ++it) {
    if (date_within(it->first, first, last)) ids.insert(ids.end(), it->second.begin(), it->second.end());
  }
  return ids;
}

// Sorting has to come first, because std::unique only drops equal neighbours.
void sort_unique(IdList& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace

bool date_within(const game::CalendarDate& date, const game::CalendarDate& first, const game::CalendarDate& last) {
  return !game::date_before(game::earliest_day(date), first) && !game::date_before(last, game::latest_day(date));
}

// Optional fields that are absent get no entry at all, which is why a search on such a field
// cannot find the game. The ordered maps are locked one at a time, each just for its own append.
void MetadataIndex::add_game(std::uint64_t id, const game::GameMetadata& m) {
  append(players_, m.white, id);
  append(players_, m.black, id);
  if (m.event) append(events_, *m.event, id);
  if (m.eco) append(eco_codes_, *m.eco, id);
  if (m.date) {
    std::unique_lock lock(dates_.lock);
    dates_.map[*m.date].push_back(id);
  }
  append(results_, m.result, id);
  if (m.white_elo) {
    std::unique_lock lock(white_elos_.lock);
    white_elos_.map[*m.white_elo].push_back(id);
  }
  if (m.black_elo) {
    std::unique_lock lock(black_elos_.lock);
    black_elos_.map[*m.black_elo].push_back(id);
  }
}

void MetadataIndex::add_games(const std::vector<GameSummary>& games) {
  for (const GameSummary& g : games) add_game(g.id, g.metadata);
}

void MetadataIndex::remove_game(std::uint64_t id, const game::GameMetadata& m) {
  erase_id(players_, m.white, id);
  erase_id(players_, m.black, id);
  if (m.event) erase_id(events_, *m.event, id);
  if (m.eco) erase_id(eco_codes_, *m.eco, id);
  erase_id(results_, m.result, id);
  auto erase_ordered = [id](auto& ordered, const auto& key) {
    std::unique_lock lock(ordered.lock);
    // Uses find rather than operator[], so removing a game whose key is not there adds no empty
    // entry.
    if (auto it = ordered.map.find(key); it != ordered.map.end()) std::erase(it->second, id);
  };
  if (m.date) erase_ordered(dates_, *m.date);
  if (m.white_elo) erase_ordered(white_elos_, *m.white_elo);
  if (m.black_elo) erase_ordered(black_elos_, *m.black_elo);
}

bool MetadataIndex::matches(const MetadataQuery& q, const game::GameMetadata& m) {
  auto contains = [](const std::string& text, const std::string& needle) {
    return util::to_lower_utf8(text).find(util::to_lower_utf8(needle)) != std::string::npos;
  };
  auto in = [](auto value, const auto& range) { return !(value < range.first) && !(range.second < value); };
  // Records whether some criterion was given, so that a query without any ends as false instead of
  // matching every game.
  bool any = false;
  if (q.player) {
    any = true;
    if (!contains(m.white, *q.player) && !contains(m.black, *q.player)) return false;
  }
  if (q.event) {
    any = true;
    if (!m.event || !contains(*m.event, *q.event)) return false;
  }
  if (q.eco) {
    any = true;
    // Compares two optionals: q.eco holds a value here, so a game without an ECO code is unequal
    // and fails.
    if (m.eco != q.eco) return false;
  }
  if (q.result) {
    any = true;
    if (m.result != *q.result) return false;
  }
  if (q.date_range) {
    any = true;
    if (!m.date || !date_within(*m.date, q.date_range->first, q.date_range->second)) return false;
  }
  if (q.white_elo_range) {
    any = true;
    if (!m.white_elo || !in(*m.white_elo, *q.white_elo_range)) return false;
  }
  if (q.black_elo_range) {
    any = true;
    if (!m.black_elo || !in(*m.black_elo, *q.black_elo_range)) return false;
  }
  return any;
}

std::vector<std::uint64_t> MetadataIndex::search(const MetadataQuery& q) const {
  // Holds one id list per given criterion, each a copy that can be sorted without holding an index
  // lock.
  std::vector<IdList> candidates;
  // Each given criterion yields one list; an empty one ends the search.
  auto take = [&](IdList ids) {
    const bool empty = ids.empty();
    candidates.push_back(std::move(ids));
    return !empty;
  };
  auto lookup = [](const auto& map, const auto& key) {
    IdList ids;
    // Copies the list inside the callback; a key without a list leaves `ids` empty, which take()
    // treats as the end of the search.
    map.read(key, [&](const IdList& list) { ids = list; });
    return ids;
  };
  if (q.player && !take(substring_matches(players_, *q.player))) return {};
  if (q.event && !take(substring_matches(events_, *q.event))) return {};
  if (q.eco && !take(lookup(eco_codes_, *q.eco))) return {};
  if (q.result && !take(lookup(results_, *q.result))) return {};
  if (q.date_range && !take(date_matches(dates_, q.date_range->first, q.date_range->second))) return {};
  if (q.white_elo_range && !take(range_matches(white_elos_, q.white_elo_range->first, q.white_elo_range->second))) {
    return {};
  }
  if (q.black_elo_range && !take(range_matches(black_elos_, q.black_elo_range->first, q.black_elo_range->second))) {
    return {};
  }
  // Reached with no lists only when the query had no criterion, since an empty list has already
  // returned above.
  if (candidates.empty()) return {};
  // std::set_intersection needs sorted input, and removing repeats here also makes the result
  // distinct when there is just one criterion.
  for (IdList& list : candidates) sort_unique(list);
  // Starting from the shortest list keeps the intermediate results small: with lists of 5000, 3
  // and 200 ids, no step keeps more than 3.
  std::sort(candidates.begin(), candidates.end(),
            [](const IdList& a, const IdList& b) { return a.size() < b.size(); });
  IdList result = std::move(candidates.front());
  for (std::size_t i = 1; i < candidates.size() && !result.empty(); ++i) {
    IdList kept;
    std::set_intersection(result.begin(), result.end(), candidates[i].begin(), candidates[i].end(),
                          std::back_inserter(kept));
    result = std::move(kept);
  }
  return result;
}

}  // namespace morvex::database::kv
