#pragma once
// The headers game search filters on most, held by the program: for every
// game of the header table, in game id order, its lower-cased names and
// event, whether it has a date and the date's bounds, the two Elos, ECO and
// result, and the date as written. A search by these alone, on any page, in
// game id order or sorted by date, Elo, ECO or result, is one pass over plain
// arrays instead of a statement (which spends most of its time starting up
// and comparing dates as texts). It gives the same games, order and count as
// the header table's SQL: the patterns it takes are those whose LIKE meaning
// is plain text matching (ASCII, "%" wildcards only) and player expressions
// that are plain ASCII words; any other search goes to SQL.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/duckdb/connection.h"
#include "database/types/store_error.h"

namespace morvex::database {

struct SearchFilter;
struct SortSpec;
enum class SortColumn : std::uint8_t;

class HeaderIndex {
 public:
  // The rows of `header_table` (which has the header table's columns) that
  // `where` keeps ("" for all), in game id order.
  [[nodiscard]] static std::expected<HeaderIndex, StoreError> load(duckdb::Connection& connection, const std::string& header_table,
                                                     const std::string& where = "");

  // Adds the games of `more` (loaded like this one); false when one of them
  // does not come after every game held, which leaves this index unusable.
  bool append(HeaderIndex&& more);
  void remove(std::uint64_t game_id);
  // False after an append out of id order: the header table's SQL answers.
  bool usable() const { return usable_; }
  std::size_t size() const { return live_; }

  // Whether `filter` is one this index answers exactly.
  static bool answers(const SearchFilter& filter);
  // Whether this index answers `filter` in the order `sort` (none: game id
  // order) exactly. Names and events sort as written, which only their
  // order read by load_order() gives. A player expression is matched here only while no name
  // holds a letter whose case folding differs between DuckDB's lower() and
  // the regular expressions' case-insensitive match (dotted capital I, long
  // s, Kelvin sign).
  bool answers(const SearchFilter& filter, const std::optional<SortSpec>& sort) const;

  // Sort columns held as written only through their order (White, Black,
  // Event); the others are held as they sort.
  static bool needs_order(SortColumn column);
  bool has_order(SortColumn column) const;
  // Reads the order of `column` as the SQL's ORDER BY has it (bytes, equal
  // texts equal) from `header_table`, the table this index was loaded from.
  // False when it cannot be read; appending games forgets it.
  bool load_order(duckdb::Connection& connection, const std::string& header_table, SortColumn column);

  struct Page {
    std::vector<std::uint64_t> ids;  // the page, in the order asked
    std::uint64_t total_count = 0;   // every match
  };
  // The matches of `filter` (which answers() accepts) from `offset` on, at
  // most `limit`, in game id order or in the order of `sort` (game id
  // ascending among equal keys, games without the key last, as the SQL's
  // ORDER BY puts NULLs). With `within` (sorted, each id once) only those
  // games can match, as with the filter's own game ids.
  Page search(const SearchFilter& filter, std::uint64_t offset, std::uint64_t limit) const;
  Page search(const SearchFilter& filter, const std::optional<SortSpec>& sort, std::uint64_t offset,
              std::uint64_t limit, const std::vector<std::uint64_t>* within = nullptr) const;

 private:
  // Texts of one column end to end; a row's text ends where the next begins.
  struct TextColumn {
    std::string bytes;
    std::vector<std::uint32_t> ends;
    std::vector<std::uint8_t> null;
    std::string_view at(std::size_t row) const {
      const std::uint32_t begin = row == 0 ? 0 : ends[row - 1];
      return std::string_view(bytes).substr(begin, ends[row] - begin);
    }
    bool push(const char* data, std::size_t size, bool is_null);
    void append(TextColumn&& more);
  };

  std::vector<std::uint64_t> ids_;
  std::vector<std::uint8_t> live_rows_;
  TextColumn white_, black_, event_, date_, date_low_, date_high_, eco_, result_;
  std::vector<std::uint8_t> has_date_;
  std::vector<std::uint16_t> white_elo_, black_elo_;
  std::vector<std::uint8_t> white_elo_null_, black_elo_null_;
  // The place of each row's White, Black and Event as written in their
  // byte order (equal texts share it), read on demand.
  std::optional<std::vector<std::uint32_t>> white_order_, black_order_, event_order_;
  std::size_t live_ = 0;
  bool usable_ = true;
  bool players_exact_ = true;  // no name holds a letter folded apart (see answers)
};

}  // namespace morvex::database
