#pragma once
// Game search: the filtered, sorted and paged query over the `games` view.
//
// Filter texts reach the SQL only as quoted literals (every single quote
// doubled, quote_literal); inside them the user's LIKE wildcards ("%", "_")
// and regular-expression syntax keep their meaning on purpose: the player
// box takes a pattern, the prefix boxes take wildcards.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/scalable/duckdb_engine.h"
#include "database/types/store_row.h"
#include "database/types/store_error.h"

namespace morvex::database {

struct SearchFilter {
  std::optional<std::string> player;  // case-insensitive regular expression on White or Black
  std::optional<std::string> white;   // White's name begins with it (case-insensitive)
  std::optional<std::string> black;
  std::optional<std::uint16_t> min_elo;  // either side at least
  std::optional<std::uint16_t> max_elo;  // either side at most
  std::optional<std::string> date_from;  // unknown date parts read as the earliest day
  std::optional<std::string> date_to;    // unknown date parts read as the latest day
  std::optional<std::string> event;      // begins with (case-insensitive)
  std::optional<std::string> eco;        // equals
  std::optional<std::string> result;     // equals
  std::vector<std::uint64_t> game_ids;   // one of; empty adds nothing
  // Only games that reach this position (its 64-bit hash), each once however
  // often it reaches it: the browser's search of the board position.
  std::optional<std::uint64_t> position_hash = std::nullopt;
};

enum class RepertoireSide : std::uint8_t { White, Black, Both };

struct OpeningFilter {
  std::optional<std::string> opening;    // opening name contains (case-insensitive)
  std::optional<std::string> variation;  // variation name contains (case-insensitive)
  std::optional<RepertoireSide> side;    // kept in the `round` column
};

enum class SortColumn : std::uint8_t { Date, White, Black, WhiteElo, BlackElo, Event, Eco, Result, Moves };
enum class SortDirection : std::uint8_t { Ascending, Descending };

struct SortSpec {
  SortColumn column = SortColumn::Date;
  SortDirection direction = SortDirection::Ascending;
};

struct SearchPage {
  std::vector<GameRow> rows;
  std::uint64_t total_count = 0;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
};

// What the rows of a page hold: every column a search reads, or every
// header column with an empty move text (the long texts are then never
// read; a list of games shows only headers).
enum class RowContent : std::uint8_t { Whole, Headers };

inline constexpr const char* kSearchColumns =
    "game_id, white, black, white_elo, black_elo, date, event, site, round, eco, result, moves";
inline constexpr const char* kSearchColumnsWithOpening =
    "game_id, white, black, white_elo, black_elo, date, event, site, round, eco, result, moves, NULL AS comments, "
    "NULL AS nags, NULL AS variations, opening_tags";
inline constexpr const char* kSearchHeaderColumns =
    "game_id, white, black, white_elo, black_elo, date, event, site, round, eco, result, '' AS moves";
inline constexpr const char* kSearchHeaderColumnsWithOpening =
    "game_id, white, black, white_elo, black_elo, date, event, site, round, eco, result, '' AS moves, "
    "NULL AS comments, NULL AS nags, NULL AS variations, opening_tags";

// The text with every single quote doubled (the body of a literal).
std::string sql_quote(std::string_view text);

std::string_view sort_column_name(SortColumn column);
// " WHERE ..." or empty.
std::string build_where_clause(const SearchFilter& filter, const std::optional<OpeningFilter>& opening);
// The same filter over the header table (kHeaderTable): the same matches,
// with the lower-cased and date key columns in place of working them out.
std::string build_header_where_clause(const SearchFilter& filter, const std::optional<OpeningFilter>& opening);
// "\n ORDER BY <column> ASC|DESC" (", game_id ASC" after moves), or empty.
std::string build_order_by(const std::optional<SortSpec>& sort);

// The order of a page: build_order_by with game_id breaking ties (so pages
// never share or skip a game), "\n ORDER BY game_id ASC" without a sort.
std::string build_page_order_by(const std::optional<SortSpec>& sort);

// The query of a page's ids in order, each row with the number of matches,
// over `source` (the `games` view or the header table).
std::string page_ids_sql(const std::string& where, const std::optional<SortSpec>& sort, std::uint64_t offset,
                         std::uint64_t limit, std::string_view source = "games");

// What the first step of a page reads: the engine's header table (loaded
// first when out of date) unless the sort needs the moves, which only the
// `games` view holds, or the table cannot be loaded.
std::string page_ids_source(DuckDbEngine& engine, const std::optional<SortSpec>& sort);

// Ids per query when a page's rows are read by id.
inline constexpr std::size_t kPageFetchIds = 50;

// One page of the matches and their count, in two steps: the page's ids and
// the count from the filter and sort columns (page_ids_source), then the
// rows of those ids: whole from the game files, or with RowContent::Headers
// from the engine's header index, else the header table (from the files'
// header columns while it is not loaded).
[[nodiscard]] std::expected<SearchPage, StoreError> search_games(DuckDbEngine& engine, const SearchFilter& filter,
                                                   const std::optional<SortSpec>& sort, std::uint64_t offset,
                                                   std::uint64_t limit,
                                                   const std::optional<OpeningFilter>& opening = std::nullopt,
                                                   RowContent content = RowContent::Whole);

}  // namespace morvex::database
