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

// The text of a valid row of a VARCHAR vector. DuckDB's documented layout:
// up to 12 bytes inline, else a pointer.
std::string_view text_at(duckdb_vector vector, std::size_t row) {
  const duckdb_string_t& text = static_cast<const duckdb_string_t*>(duckdb_vector_get_data(vector))[row];
  const std::size_t size = text.value.inlined.length;
  return {size <= sizeof text.value.inlined.inlined ? text.value.inlined.inlined : text.value.pointer.ptr, size};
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

}  // namespace

bool HeaderIndex::TextList::push(std::string_view text) {
  if (bytes.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  bytes.append(text);
  ends.push_back(static_cast<std::uint32_t>(bytes.size()));
  return true;
}

HeaderIndex::Dictionary::Dictionary(std::size_t derived_count) : derived(derived_count) {
  // Code 0: NULL, with empty texts.
  texts.push({});
  for (TextList& list : derived) list.push({});
}

std::optional<std::uint32_t> HeaderIndex::Dictionary::intern(std::string_view text,
                                                             std::span<const std::string_view> derived_texts) {
  // Half full at most, so that a probe ends soon.
  if ((size() + 1) * 2 > slots.size()) {
    std::vector<std::uint32_t> grown(std::max<std::size_t>(1024, slots.size() * 2), 0);
    const std::size_t mask = grown.size() - 1;
    for (std::uint32_t code : slots) {
      if (code == 0) continue;
      std::size_t at = std::hash<std::string_view>{}(texts.at(code)) & mask;
      while (grown[at] != 0) at = (at + 1) & mask;
      grown[at] = code;
    }
    slots = std::move(grown);
  }
  const std::size_t mask = slots.size() - 1;
  std::size_t at = std::hash<std::string_view>{}(text) & mask;
  for (; slots[at] != 0; at = (at + 1) & mask) {
    if (texts.at(slots[at]) == text) return slots[at];
  }
  if (size() >= std::numeric_limits<std::uint32_t>::max() || !texts.push(text)) return std::nullopt;
  for (std::size_t k = 0; k < derived.size(); ++k) {
    if (!derived[k].push(k < derived_texts.size() ? derived_texts[k] : std::string_view())) return std::nullopt;
  }
  const auto code = static_cast<std::uint32_t>(size() - 1);
  slots[at] = code;
  return code;
}

bool HeaderIndex::Dictionary::append(const Dictionary& more) {
  std::vector<std::uint32_t> code_of(more.size(), 0);
  std::vector<std::string_view> derived_texts(derived.size());
  for (std::size_t code = 1; code < more.size(); ++code) {
    for (std::size_t k = 0; k < derived.size() && k < more.derived.size(); ++k) {
      derived_texts[k] = more.derived[k].at(code);
    }
    auto ours = intern(more.texts.at(code), derived_texts);
    if (!ours) return false;
    code_of[code] = *ours;
  }
  codes.reserve(codes.size() + more.codes.size());
  for (std::uint32_t code : more.codes) codes.push_back(code_of[code]);
  // New texts take their places in the order.
  if (!ranks.empty() && ranks.size() != size()) rank();
  return true;
}

void HeaderIndex::Dictionary::rank() {
  std::vector<std::uint32_t> by_text(size());
  for (std::size_t code = 0; code < by_text.size(); ++code) by_text[code] = static_cast<std::uint32_t>(code);
  std::sort(by_text.begin(), by_text.end(),
            [this](std::uint32_t a, std::uint32_t b) { return texts.at(a) < texts.at(b); });
  ranks.assign(size(), 0);
  for (std::size_t place = 0; place < by_text.size(); ++place) ranks[by_text[place]] = static_cast<std::uint32_t>(place);
}

std::expected<HeaderIndex, StoreError> HeaderIndex::load(duckdb::Connection& connection,
                                                         const std::string& header_table, const std::string& where) {
  auto failed = [](const std::string& message) {
    return std::unexpected(StoreError::duckdb("Failed to read the game headers: " + message));
  };
  // The number of games first, so that no array grows by copying (each
  // copy of a few megabytes costs page faults again).
  auto count = connection.query("SELECT COUNT(*) FROM " + header_table + where);
  if (!count) return failed(count.error().message);
  std::size_t rows_expected = 0;
  if (auto chunk = count->next_chunk(); chunk && chunk->size() == 1) {
    const SqlValue value = chunk->value(0, 0);
    rows_expected = value.is_null() ? 0 : static_cast<std::size_t>(value.i);
  }
  HeaderIndex index;
  // Each dictionary with the column of its text; its derived texts are in
  // the columns right after it.
  struct Source {
    Dictionary* dictionary;
    std::size_t column;
  };
  const Source sources[] = {{&index.white_, 3}, {&index.black_, 5},  {&index.event_, 7},   {&index.site_, 9},
                            {&index.round_, 10}, {&index.date_, 11}, {&index.eco_, 14}, {&index.result_, 15}};
  index.ids_.reserve(rows_expected);
  for (auto* column : {&index.white_elo_, &index.black_elo_}) column->reserve(rows_expected);
  for (auto* column : {&index.white_elo_null_, &index.black_elo_null_}) column->reserve(rows_expected);
  for (const Source& source : sources) source.dictionary->codes.reserve(rows_expected);
  {
    // Streamed: the rows go straight into the index, never held whole by
    // DuckDB. In a block of its own, so that the result is done with before
    // the connection's next statement.
    auto statement = connection.prepare(
        "SELECT game_id, white_elo, black_elo, white, white_lower, black, black_lower, event, event_lower, site, "
        "round, date, date_low, date_high, eco, result FROM " + header_table + where);
    if (!statement) return failed(statement.error().message);
    auto result = statement->execute_streaming();
    if (!result) return failed(result.error().message);
    // The Elos are read as stored: two bytes without sign.
    if (result->column_type(1) != DUCKDB_TYPE_USMALLINT || result->column_type(2) != DUCKDB_TYPE_USMALLINT) {
      return failed("the Elo columns are not of the expected type");
    }
    std::string_view derived[2];
    while (auto chunk = result->next_chunk()) {
      const std::size_t rows = chunk->size();
      const auto* ids = static_cast<const std::uint64_t*>(duckdb_vector_get_data(chunk->column(0)));
      index.ids_.insert(index.ids_.end(), ids, ids + rows);
      for (auto [c, values, nulls] : {std::tuple{1, &index.white_elo_, &index.white_elo_null_},
                                      std::tuple{2, &index.black_elo_, &index.black_elo_null_}}) {
        duckdb_vector vector = chunk->column(c);
        const auto* data = static_cast<const std::uint16_t*>(duckdb_vector_get_data(vector));
        const std::uint64_t* validity = duckdb_vector_get_validity(vector);
        for (std::size_t r = 0; r < rows; ++r) {
          const bool present = valid(validity, r);
          values->push_back(present ? data[r] : 0);
          nulls->push_back(!present);
        }
      }
      for (const Source& source : sources) {
        Dictionary& dictionary = *source.dictionary;
        const std::size_t derived_count = dictionary.derived.size();
        duckdb_vector vector = chunk->column(source.column);
        const std::uint64_t* validity = duckdb_vector_get_validity(vector);
        for (std::size_t r = 0; r < rows; ++r) {
          if (!valid(validity, r)) {
            dictionary.codes.push_back(0);
            continue;
          }
          for (std::size_t k = 0; k < derived_count; ++k) {
            duckdb_vector from = chunk->column(source.column + 1 + k);
            derived[k] = valid(duckdb_vector_get_validity(from), r) ? text_at(from, r) : std::string_view();
          }
          auto code = dictionary.intern(text_at(vector, r), std::span(derived, derived_count));
          if (!code) return std::unexpected(StoreError::duckdb("The game headers are too large to hold in memory"));
          dictionary.codes.push_back(*code);
        }
      }
    }
    if (auto error = result->error()) return failed(error->message);
    if (index.ids_.size() != rows_expected) return failed("not every row was read");
  }
  for (Dictionary* sorted : {&index.date_, &index.eco_, &index.result_}) sorted->rank();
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
  if (!folded_apart) return failed(folded_apart.error().message);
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
  for (auto [to, from] : {std::pair{&white_, &more.white_}, std::pair{&black_, &more.black_},
                          std::pair{&event_, &more.event_}, std::pair{&site_, &more.site_},
                          std::pair{&round_, &more.round_}, std::pair{&date_, &more.date_},
                          std::pair{&eco_, &more.eco_}, std::pair{&result_, &more.result_}}) {
    if (!to->append(*from)) {
      usable_ = false;
      return false;
    }
  }
  ids_.insert(ids_.end(), more.ids_.begin(), more.ids_.end());
  live_rows_.insert(live_rows_.end(), more.live_rows_.begin(), more.live_rows_.end());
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
  std::vector<std::uint64_t> wanted_ids = filter.game_ids;
  std::sort(wanted_ids.begin(), wanted_ids.end());
  wanted_ids.erase(std::unique(wanted_ids.begin(), wanted_ids.end()), wanted_ids.end());
  if (within) {
    if (filter.game_ids.empty()) {
      wanted_ids = *within;
    } else {
      std::vector<std::uint64_t> both;
      std::set_intersection(wanted_ids.begin(), wanted_ids.end(), within->begin(), within->end(),
                            std::back_inserter(both));
      wanted_ids = std::move(both);
    }
  }

  // Each text test is the SQL clause's, worked out once per distinct text:
  // a NULL column fails a comparison and the date bounds pass a game
  // without a date. A game then passes when its code passes.
  struct TextTest {
    const Dictionary* column;
    std::vector<std::uint8_t> pass;  // by code
  };
  auto test_of = [](const Dictionary& column, auto passes) {
    TextTest test{&column, std::vector<std::uint8_t>(column.size())};
    for (std::size_t code = 0; code < column.size(); ++code) test.pass[code] = passes(code);
    return test;
  };
  auto like_test = [&](const Dictionary& column, const std::string& prefix) {
    const LikePattern like = *LikePattern::of(prefix + "%");
    return test_of(column, [&](std::size_t code) { return code != 0 && like.matches(column.derived[0].at(code)); });
  };
  auto equal_test = [&](const Dictionary& column, const std::string& value) {
    return test_of(column, [&](std::size_t code) { return code != 0 && column.texts.at(code) == value; });
  };
  std::vector<TextTest> tests;
  if (filter.white) tests.push_back(like_test(white_, *filter.white));
  if (filter.black) tests.push_back(like_test(black_, *filter.black));
  if (filter.event) tests.push_back(like_test(event_, *filter.event));
  if (filter.eco) tests.push_back(equal_test(eco_, *filter.eco));
  if (filter.result) tests.push_back(equal_test(result_, *filter.result));
  if (filter.date_from || filter.date_to) {
    tests.push_back(test_of(date_, [&](std::size_t code) {
      return code == 0 || ((!filter.date_from || date_.derived[0].at(code) >= *filter.date_from) &&
                           (!filter.date_to || date_.derived[1].at(code) <= *filter.date_to));
    }));
  }
  // regexp_matches is a partial match: the expression anywhere in the name,
  // on either side.
  std::optional<TextTest> player_white, player_black;
  if (filter.player) {
    const std::string player = lower_ascii(*filter.player);
    for (auto [test, column] : {std::pair{&player_white, &white_}, std::pair{&player_black, &black_}}) {
      *test = test_of(*column, [&](std::size_t code) {
        return code != 0 && column->derived[0].at(code).find(player) != std::string_view::npos;
      });
    }
  }
  // Either Elo may qualify; a NULL Elo fails.
  auto elo_at_least = [&](std::size_t r, std::uint16_t n) {
    return (!white_elo_null_[r] && white_elo_[r] >= n) || (!black_elo_null_[r] && black_elo_[r] >= n);
  };
  auto elo_at_most = [&](std::size_t r, std::uint16_t n) {
    return (!white_elo_null_[r] && white_elo_[r] <= n) || (!black_elo_null_[r] && black_elo_[r] <= n);
  };
  // Every test but the game ids, which choose the rows visited.
  auto matches = [&](std::size_t r) {
    if (!live_rows_[r]) return false;
    if (player_white && !player_white->pass[white_.codes[r]] && !player_black->pass[black_.codes[r]]) return false;
    if (filter.min_elo && !elo_at_least(r, *filter.min_elo)) return false;
    if (filter.max_elo && !elo_at_most(r, *filter.max_elo)) return false;
    for (const TextTest& test : tests) {
      if (!test.pass[test.column->codes[r]]) return false;
    }
    return true;
  };

  // The rows to visit, in game id order: every row, or those of the given
  // ids (a position's games: a few hundred, or every game at the start).
  const bool all_rows = filter.game_ids.empty() && !within;
  std::vector<std::size_t> chosen;
  if (!all_rows) {
    chosen.reserve(wanted_ids.size());
    if (wanted_ids.size() * 16 < ids_.size()) {
      for (std::uint64_t id : wanted_ids) {
        auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
        if (at != ids_.end() && *at == id) chosen.push_back(static_cast<std::size_t>(at - ids_.begin()));
      }
    } else {
      // Many ids: one walk along both sorted lists.
      std::size_t row = 0;
      for (std::uint64_t id : wanted_ids) {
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
  auto by_text = [descending](const Dictionary& column) {
    return [&column, descending](std::size_t a, std::size_t b) {
      if (column.null(a) != column.null(b)) return column.null(b);
      const std::uint32_t rank_a = column.ranks[column.codes[a]];
      const std::uint32_t rank_b = column.ranks[column.codes[b]];
      if (rank_a != rank_b) return descending ? rank_a > rank_b : rank_a < rank_b;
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
  auto by_order = [descending](const std::vector<std::uint32_t>& order, const Dictionary& column) {
    return [&order, &column, descending](std::size_t a, std::size_t b) {
      if (column.null(a) != column.null(b)) return column.null(b);
      if (!column.null(a) && order[a] != order[b]) return descending ? order[a] > order[b] : order[a] < order[b];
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

std::optional<GameRow> HeaderIndex::headers(std::uint64_t game_id) const {
  const auto found = std::lower_bound(ids_.begin(), ids_.end(), game_id);
  if (found == ids_.end() || *found != game_id) return std::nullopt;
  const auto r = static_cast<std::size_t>(found - ids_.begin());
  if (!live_rows_[r]) return std::nullopt;
  // As the row reads: NULL names and result as empty texts, the other
  // NULL columns as none.
  auto text = [r](const Dictionary& column) -> std::optional<std::string> {
    if (column.null(r)) return std::nullopt;
    return std::string(column.at(r));
  };
  GameRow row;
  row.game_id = game_id;
  row.white = std::string(white_.at(r));
  row.black = std::string(black_.at(r));
  if (!white_elo_null_[r]) row.white_elo = white_elo_[r];
  if (!black_elo_null_[r]) row.black_elo = black_elo_[r];
  row.date = text(date_);
  row.event = text(event_);
  row.site = text(site_);
  row.round = text(round_);
  row.eco = text(eco_);
  row.result = std::string(result_.at(r));
  return row;
}

}  // namespace morvex::database
