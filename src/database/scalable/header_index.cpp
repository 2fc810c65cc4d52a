#include "database/scalable/header_index.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "database/scalable/search.h"

namespace morvex::database {
namespace {

bool valid(const std::uint64_t* validity, std::size_t row) {
  return validity == nullptr || duckdb_validity_row_is_valid(const_cast<std::uint64_t*>(validity), row);
}

// A LIKE pattern of plain text and "%" wildcards, lower-cased the way
// DuckDB's lower() does for ASCII. Other patterns are not taken: "_" stands
// for one character (not one byte), a backslash may be read as an escape,
// and lower() of other letters is DuckDB's own.
struct LikePattern {
  std::vector<std::string> segments;  // the texts between wildcards
  bool anchored_start = true;
  bool anchored_end = true;

  static std::optional<LikePattern> of(std::string_view pattern) {
    LikePattern like;
    std::string segment;
    for (char c : pattern) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x80 || c == '_' || c == '\\') return std::nullopt;
      if (c == '%') {
        like.segments.push_back(std::move(segment));
        segment.clear();
        continue;
      }
      segment.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    like.segments.push_back(std::move(segment));
    like.anchored_start = !pattern.starts_with('%');
    like.anchored_end = !pattern.ends_with('%');
    return like;
  }

  bool matches(std::string_view text) const {
    std::size_t low = 0;
    std::size_t high = text.size();
    std::size_t first = 0;
    std::size_t last = segments.size();
    if (anchored_start) {
      if (!text.starts_with(segments.front())) return false;
      low = segments.front().size();
      first = 1;
    }
    if (anchored_end) {
      // One segment anchored at both ends is the whole text.
      if (first == last) return low == high;
      const std::string& end = segments[last - 1];
      if (high - low < end.size() || !text.ends_with(end)) return false;
      high -= end.size();
      --last;
    }
    for (std::size_t k = first; k < last; ++k) {
      const std::size_t found = text.substr(0, high).find(segments[k], low);
      if (found == std::string_view::npos) return false;
      low = found + segments[k].size();
    }
    return true;
  }
};

// A player expression (a case-insensitive regular expression) that means
// plain text: ASCII letters, digits and a few punctuation marks that no
// expression reads as an operator.
bool plain_player(std::string_view expression) {
  return std::all_of(expression.begin(), expression.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == ',' ||
           c == '\'' || c == '-' || c == '_';
  });
}

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// The filter as the pass tests it.
struct Compiled {
  std::optional<std::string> player;  // lower-cased plain text
  std::optional<LikePattern> white, black, event;
  std::optional<std::uint16_t> min_elo, max_elo;
  std::optional<std::string> date_from, date_to, eco, result;
  std::vector<std::uint64_t> ids;  // sorted; empty adds nothing
};

}  // namespace

bool HeaderIndex::TextColumn::push(const char* data, std::size_t size, bool is_null) {
  if (bytes.size() + size > std::numeric_limits<std::uint32_t>::max()) return false;
  bytes.append(data, size);
  ends.push_back(static_cast<std::uint32_t>(bytes.size()));
  null.push_back(is_null);
  return true;
}

void HeaderIndex::TextColumn::append(TextColumn&& more) {
  const auto base = static_cast<std::uint32_t>(bytes.size());
  bytes += more.bytes;
  for (std::uint32_t end : more.ends) ends.push_back(base + end);
  null.insert(null.end(), more.null.begin(), more.null.end());
}

std::expected<HeaderIndex, StoreError> HeaderIndex::load(duckdb::Connection& connection,
                                                         const std::string& header_table, const std::string& where) {
  // Sizes first, so that no array grows by copying (each copy of a few
  // megabytes costs page faults again).
  auto sizes = connection.query(
      "SELECT COUNT(*), SUM(strlen(white_lower)), SUM(strlen(black_lower)), SUM(strlen(event_lower)), "
      "SUM(strlen(date)), SUM(strlen(date_low)), SUM(strlen(date_high)), SUM(strlen(eco)), SUM(strlen(result)) FROM " +
      header_table + where);
  if (!sizes) return std::unexpected(StoreError::duckdb("Failed to read the game headers: " + sizes.error().message));
  std::vector<std::uint64_t> size_of;
  if (auto chunk = sizes->next_chunk(); chunk && chunk->size() == 1) {
    for (std::size_t c = 0; c < chunk->column_count(); ++c) {
      const SqlValue value = chunk->value(c, 0);
      size_of.push_back(value.is_null() ? 0 : value.kind == SqlValue::Kind::HugeInt || value.kind == SqlValue::Kind::UBigInt ? value.u : static_cast<std::uint64_t>(value.i));
    }
  }
  auto result = connection.query(
      "SELECT game_id, white_lower, black_lower, event_lower, date IS NOT NULL, date, date_low, date_high, "
      "white_elo, black_elo, eco, result FROM " + header_table + where);
  if (!result) return std::unexpected(StoreError::duckdb("Failed to read the game headers: " + result.error().message));
  HeaderIndex index;
  TextColumn* texts[] = {nullptr, &index.white_, &index.black_, &index.event_, nullptr, &index.date_,
                         &index.date_low_, &index.date_high_, nullptr, nullptr, &index.eco_, &index.result_};
  if (size_of.size() == 9) {
    const std::size_t rows = size_of[0];
    index.ids_.reserve(rows);
    index.has_date_.reserve(rows);
    for (auto* column : {&index.white_elo_, &index.black_elo_}) column->reserve(rows);
    for (auto* column : {&index.white_elo_null_, &index.black_elo_null_}) column->reserve(rows);
    TextColumn* sized[] = {&index.white_, &index.black_, &index.event_, &index.date_, &index.date_low_,
                           &index.date_high_, &index.eco_, &index.result_};
    for (std::size_t k = 0; k < std::size(sized); ++k) {
      sized[k]->bytes.reserve(size_of[k + 1]);
      sized[k]->ends.reserve(rows);
      sized[k]->null.reserve(rows);
    }
  }
  while (auto chunk = result->next_chunk()) {
    const std::size_t rows = chunk->size();
    const auto* ids = static_cast<const std::uint64_t*>(duckdb_vector_get_data(chunk->column(0)));
    const auto* has_date = static_cast<const bool*>(duckdb_vector_get_data(chunk->column(4)));
    for (std::size_t r = 0; r < rows; ++r) {
      index.ids_.push_back(ids[r]);
      index.has_date_.push_back(has_date[r]);
    }
    for (std::size_t c = 0; c < std::size(texts); ++c) {
      if (!texts[c]) continue;
      duckdb_vector vector = chunk->column(c);
      auto* strings = static_cast<duckdb_string_t*>(duckdb_vector_get_data(vector));
      const std::uint64_t* validity = duckdb_vector_get_validity(vector);
      for (std::size_t r = 0; r < rows; ++r) {
        const bool present = valid(validity, r);
        // DuckDB's documented layout: up to 12 bytes inline, else a pointer.
        const duckdb_string_t& text = strings[r];
        const std::size_t size = present ? text.value.inlined.length : 0;
        const char* data = !present ? "" : size <= sizeof text.value.inlined.inlined ? text.value.inlined.inlined
                                                                                    : text.value.pointer.ptr;
        if (!texts[c]->push(data, size, !present)) {
          return std::unexpected(StoreError::duckdb("The game headers are too large to hold in memory"));
        }
      }
    }
    for (auto [c, values, nulls] : {std::tuple{8, &index.white_elo_, &index.white_elo_null_},
                                    std::tuple{9, &index.black_elo_, &index.black_elo_null_}}) {
      duckdb_vector vector = chunk->column(c);
      const auto* data = static_cast<const std::uint16_t*>(duckdb_vector_get_data(vector));
      const std::uint64_t* validity = duckdb_vector_get_validity(vector);
      for (std::size_t r = 0; r < rows; ++r) {
        const bool present = valid(validity, r);
        values->push_back(present ? data[r] : 0);
        nulls->push_back(!present);
      }
    }
  }
  index.live_rows_.assign(index.ids_.size(), 1);
  index.live_ = index.ids_.size();
  // The table is read in its own order, which is the files' and so the ids'
  // order; were it not, the index would not be used.
  index.usable_ = std::is_sorted(index.ids_.begin(), index.ids_.end()) &&
                  std::adjacent_find(index.ids_.begin(), index.ids_.end()) == index.ids_.end();
  // Names with a letter that lower() and the case-insensitive regular
  // expression fold apart: dotted capital I (lower() gives "i", the
  // expression does not match "i" to it), long s (the expression matches it
  // to "s", lower() keeps it) and the Kelvin sign.
  auto folded_apart = connection.query(
      "SELECT COUNT(*) FROM " + header_table + where + (where.empty() ? " WHERE " : " AND ") +
      "regexp_matches(coalesce(white, '') || coalesce(black, ''), '[\u0130\u017F\u212A]')");
  if (!folded_apart) {
    return std::unexpected(StoreError::duckdb("Failed to read the game headers: " + folded_apart.error().message));
  }
  if (auto chunk = folded_apart->next_chunk(); chunk && chunk->size() == 1) {
    const SqlValue value = chunk->value(0, 0);
    index.players_exact_ = !value.is_null() && value.i == 0;
  } else {
    index.players_exact_ = false;
  }
  return index;
}

bool HeaderIndex::append(HeaderIndex&& more) {
  if (!more.ids_.empty() && !ids_.empty() && more.ids_.front() <= ids_.back()) usable_ = false;
  if (!usable_) return false;
  ids_.insert(ids_.end(), more.ids_.begin(), more.ids_.end());
  live_rows_.insert(live_rows_.end(), more.live_rows_.begin(), more.live_rows_.end());
  for (auto [to, from] : {std::pair{&white_, &more.white_}, std::pair{&black_, &more.black_},
                          std::pair{&event_, &more.event_}, std::pair{&date_, &more.date_},
                          std::pair{&date_low_, &more.date_low_},
                          std::pair{&date_high_, &more.date_high_}, std::pair{&eco_, &more.eco_},
                          std::pair{&result_, &more.result_}}) {
    to->append(std::move(*from));
  }
  has_date_.insert(has_date_.end(), more.has_date_.begin(), more.has_date_.end());
  white_elo_.insert(white_elo_.end(), more.white_elo_.begin(), more.white_elo_.end());
  black_elo_.insert(black_elo_.end(), more.black_elo_.begin(), more.black_elo_.end());
  white_elo_null_.insert(white_elo_null_.end(), more.white_elo_null_.begin(), more.white_elo_null_.end());
  black_elo_null_.insert(black_elo_null_.end(), more.black_elo_null_.begin(), more.black_elo_null_.end());
  live_ += more.live_;
  players_exact_ = players_exact_ && more.players_exact_;
  // The new games have no place in the orders read before.
  for (auto* order : {&white_order_, &black_order_, &event_order_}) order->reset();
  return true;
}

bool HeaderIndex::needs_order(SortColumn column) {
  return column == SortColumn::White || column == SortColumn::Black || column == SortColumn::Event;
}

namespace {

// The header table's column of a sort that needs its order read.
const char* order_column(SortColumn column) {
  switch (column) {
    case SortColumn::White: return "white";
    case SortColumn::Black: return "black";
    case SortColumn::Event: return "event";
    default: return nullptr;
  }
}

}  // namespace

bool HeaderIndex::has_order(SortColumn column) const {
  switch (column) {
    case SortColumn::White: return white_order_.has_value();
    case SortColumn::Black: return black_order_.has_value();
    case SortColumn::Event: return event_order_.has_value();
    default: return true;
  }
}

bool HeaderIndex::load_order(duckdb::Connection& connection, const std::string& header_table, SortColumn column) {
  const char* name = order_column(column);
  if (name == nullptr || !usable_) return false;
  // DENSE_RANK gives equal texts one place, so that game id order breaks
  // their ties in either direction; games without the text come last.
  auto result = connection.query(std::string("SELECT game_id, DENSE_RANK() OVER (ORDER BY ") + name + ") FROM " +
                                 header_table + " ORDER BY game_id");
  if (!result) return false;
  std::vector<std::uint32_t> order(ids_.size(), std::numeric_limits<std::uint32_t>::max());
  std::size_t row = 0;
  while (auto chunk = result->next_chunk()) {
    const auto* ids = static_cast<const std::uint64_t*>(duckdb_vector_get_data(chunk->column(0)));
    const auto* ranks = static_cast<const std::int64_t*>(duckdb_vector_get_data(chunk->column(1)));
    for (std::size_t r = 0; r < chunk->size(); ++r) {
      // The table lacks only deleted games, which this index keeps as dead rows.
      while (row < ids_.size() && ids_[row] < ids[r]) ++row;
      if (row == ids_.size() || ids_[row] != ids[r]) return false;
      order[row] = static_cast<std::uint32_t>(std::min<std::int64_t>(ranks[r], std::numeric_limits<std::uint32_t>::max()));
    }
  }
  switch (column) {
    case SortColumn::White: white_order_ = std::move(order); break;
    case SortColumn::Black: black_order_ = std::move(order); break;
    case SortColumn::Event: event_order_ = std::move(order); break;
    default: return false;
  }
  return true;
}

void HeaderIndex::remove(std::uint64_t game_id) {
  auto found = std::lower_bound(ids_.begin(), ids_.end(), game_id);
  if (found == ids_.end() || *found != game_id) return;
  const auto row = static_cast<std::size_t>(found - ids_.begin());
  if (live_rows_[row]) {
    live_rows_[row] = 0;
    --live_;
  }
}

bool HeaderIndex::answers(const SearchFilter& filter) {
  if (filter.player && !plain_player(*filter.player)) return false;
  for (const auto* prefix : {&filter.white, &filter.black, &filter.event}) {
    if (*prefix && !LikePattern::of(**prefix + "%")) return false;
  }
  return true;
}

bool HeaderIndex::answers(const SearchFilter& filter, const std::optional<SortSpec>& sort) const {
  if (!answers(filter) || (filter.player && !players_exact_)) return false;
  if (!sort) return true;
  switch (sort->column) {
    case SortColumn::Date:
    case SortColumn::WhiteElo:
    case SortColumn::BlackElo:
    case SortColumn::Eco:
    case SortColumn::Result: return true;
    case SortColumn::White:
    case SortColumn::Black:
    case SortColumn::Event: return has_order(sort->column);  // the names as written are held as their order
    case SortColumn::Moves: return false;                     // the moves are not held
  }
  return false;
}

HeaderIndex::Page HeaderIndex::search(const SearchFilter& filter, std::uint64_t offset, std::uint64_t limit) const {
  return search(filter, std::nullopt, offset, limit);
}

HeaderIndex::Page HeaderIndex::search(const SearchFilter& filter, const std::optional<SortSpec>& sort,
                                      std::uint64_t offset, std::uint64_t limit,
                                      const std::vector<std::uint64_t>* within) const {
  Compiled c;
  if (filter.white) c.white = LikePattern::of(*filter.white + "%");
  if (filter.black) c.black = LikePattern::of(*filter.black + "%");
  if (filter.event) c.event = LikePattern::of(*filter.event + "%");
  c.min_elo = filter.min_elo;
  c.max_elo = filter.max_elo;
  c.date_from = filter.date_from;
  c.date_to = filter.date_to;
  c.eco = filter.eco;
  c.result = filter.result;
  if (filter.player) c.player = lower_ascii(*filter.player);
  c.ids = filter.game_ids;
  std::sort(c.ids.begin(), c.ids.end());
  c.ids.erase(std::unique(c.ids.begin(), c.ids.end()), c.ids.end());
  if (within) {
    if (filter.game_ids.empty()) {
      c.ids = *within;
    } else {
      std::vector<std::uint64_t> both;
      std::set_intersection(c.ids.begin(), c.ids.end(), within->begin(), within->end(), std::back_inserter(both));
      c.ids = std::move(both);
    }
  }

  // Each test is the SQL clause's: a NULL column fails a comparison, the
  // date bounds pass a game without a date, and either Elo may qualify.
  auto elo_at_least = [&](std::size_t r, std::uint16_t n) {
    return (!white_elo_null_[r] && white_elo_[r] >= n) || (!black_elo_null_[r] && black_elo_[r] >= n);
  };
  auto elo_at_most = [&](std::size_t r, std::uint16_t n) {
    return (!white_elo_null_[r] && white_elo_[r] <= n) || (!black_elo_null_[r] && black_elo_[r] <= n);
  };
  auto equals = [](const TextColumn& column, std::size_t r, const std::string& value) {
    return !column.null[r] && column.at(r) == value;
  };
  // regexp_matches is a partial match: the expression anywhere in the name.
  auto player_in = [&](const TextColumn& column, std::size_t r) {
    return !column.null[r] && column.at(r).find(*c.player) != std::string_view::npos;
  };
  // Every test but the game ids, which choose the rows visited.
  auto matches = [&](std::size_t r) {
    if (!live_rows_[r]) return false;
    if (c.player && !player_in(white_, r) && !player_in(black_, r)) return false;
    if (c.min_elo && !elo_at_least(r, *c.min_elo)) return false;
    if (c.max_elo && !elo_at_most(r, *c.max_elo)) return false;
    if (c.date_from && has_date_[r] && !(date_low_.at(r) >= *c.date_from)) return false;
    if (c.date_to && has_date_[r] && !(date_high_.at(r) <= *c.date_to)) return false;
    if (c.eco && !equals(eco_, r, *c.eco)) return false;
    if (c.result && !equals(result_, r, *c.result)) return false;
    if (c.white && (white_.null[r] || !c.white->matches(white_.at(r)))) return false;
    if (c.black && (black_.null[r] || !c.black->matches(black_.at(r)))) return false;
    if (c.event && (event_.null[r] || !c.event->matches(event_.at(r)))) return false;
    return true;
  };

  // The rows to visit, in game id order: every row, or those of the given
  // ids (a position's games: a few hundred, or every game at the start).
  const bool all_rows = filter.game_ids.empty() && !within;
  std::vector<std::size_t> chosen;
  if (!all_rows) {
    chosen.reserve(c.ids.size());
    if (c.ids.size() * 16 < ids_.size()) {
      for (std::uint64_t id : c.ids) {
        auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
        if (at != ids_.end() && *at == id) chosen.push_back(static_cast<std::size_t>(at - ids_.begin()));
      }
    } else {
      // Many ids: one walk along both sorted lists.
      std::size_t row = 0;
      for (std::uint64_t id : c.ids) {
        while (row < ids_.size() && ids_[row] < id) ++row;
        if (row == ids_.size()) break;
        if (ids_[row] == id) chosen.push_back(row);
      }
    }
  }
  const std::size_t visits = all_rows ? ids_.size() : chosen.size();
  auto row_at = [&](std::size_t k) { return all_rows ? k : chosen[k]; };

  Page page;
  if (!sort) {
    for (std::size_t k = 0; k < visits; ++k) {
      const std::size_t r = row_at(k);
      if (!matches(r)) continue;
      if (page.total_count >= offset && page.ids.size() < limit) page.ids.push_back(ids_[r]);
      ++page.total_count;
    }
    return page;
  }

  std::vector<std::size_t> found;
  for (std::size_t k = 0; k < visits; ++k) {
    const std::size_t r = row_at(k);
    if (matches(r)) found.push_back(r);
  }
  page.total_count = found.size();
  if (offset >= found.size() || limit == 0) return page;
  const auto end = static_cast<std::size_t>(std::min<std::uint64_t>(found.size(), offset + limit));
  const bool descending = sort->direction == SortDirection::Descending;
  // Keys compare as the SQL's ORDER BY compares them: texts byte by byte,
  // games without the key after all others in either direction, then game
  // id ascending (the row order).
  auto by_text = [descending](const TextColumn& column) {
    return [&column, descending](std::size_t a, std::size_t b) {
      if (column.null[a] != column.null[b]) return column.null[b] != 0;
      if (!column.null[a]) {
        const int order = column.at(a).compare(column.at(b));
        if (order != 0) return descending ? order > 0 : order < 0;
      }
      return a < b;
    };
  };
  auto by_elo = [descending](const std::vector<std::uint16_t>& values, const std::vector<std::uint8_t>& nulls) {
    return [&values, &nulls, descending](std::size_t a, std::size_t b) {
      if (nulls[a] != nulls[b]) return nulls[b] != 0;
      if (!nulls[a] && values[a] != values[b]) return descending ? values[a] > values[b] : values[a] < values[b];
      return a < b;
    };
  };
  // Places as read by load_order; a game without the text is last either way.
  auto by_order = [descending](const std::vector<std::uint32_t>& order, const TextColumn& column) {
    return [&order, &column, descending](std::size_t a, std::size_t b) {
      if (column.null[a] != column.null[b]) return column.null[b] != 0;
      if (!column.null[a] && order[a] != order[b]) return descending ? order[a] > order[b] : order[a] < order[b];
      return a < b;
    };
  };
  // Only the page is put in order: the games before it are found by
  // selection, so a page far down costs no more than the first.
  const auto first = found.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto middle = found.begin() + static_cast<std::ptrdiff_t>(end);
  auto order_page = [&](auto less) {
    if (first != found.begin()) std::nth_element(found.begin(), first, found.end(), less);
    std::partial_sort(first, middle, found.end(), less);
  };
  switch (sort->column) {
    case SortColumn::Date: order_page(by_text(date_)); break;
    case SortColumn::Eco: order_page(by_text(eco_)); break;
    case SortColumn::Result: order_page(by_text(result_)); break;
    case SortColumn::WhiteElo: order_page(by_elo(white_elo_, white_elo_null_)); break;
    case SortColumn::BlackElo: order_page(by_elo(black_elo_, black_elo_null_)); break;
    case SortColumn::White:
      if (white_order_) order_page(by_order(*white_order_, white_));
      break;
    case SortColumn::Black:
      if (black_order_) order_page(by_order(*black_order_, black_));
      break;
    case SortColumn::Event:
      if (event_order_) order_page(by_order(*event_order_, event_));
      break;
    default: break;  // answers() refuses the others
  }
  page.ids.reserve(end - static_cast<std::size_t>(offset));
  for (auto k = static_cast<std::size_t>(offset); k < end; ++k) page.ids.push_back(ids_[found[k]]);
  return page;
}

}  // namespace morvex::database
