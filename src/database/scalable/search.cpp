#include "database/scalable/search.h"

#include <algorithm>
#include <unordered_map>

#include "database/duckdb/sql_text.h"
#include "database/scalable/game_rows.h"
#include "database/scalable/parquet_files.h"

namespace morvex::database {
namespace {

using duckdb::quote_literal;

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Rows of the query that counts the matches, failing with the texts of a
// failed count.
std::expected<std::vector<SqlRow>, StoreError> count_query_rows(DuckDbEngine& engine, const std::string& sql) {
  auto statement = engine.connection().prepare(sql);
  if (!statement) {
    return std::unexpected(StoreError::duckdb("Failed to prepare count query: " + statement.error().message));
  }
  auto result = statement->execute();
  if (!result) return std::unexpected(StoreError::duckdb("Count query failed: " + result.error().message));
  return result->rows();
}

}  // namespace

std::string sql_quote(std::string_view text) {
  std::string quoted = quote_literal(text);
  return quoted.substr(1, quoted.size() - 2);
}

std::string_view sort_column_name(SortColumn column) {
  switch (column) {
    case SortColumn::Date: return "date";
    case SortColumn::White: return "white";
    case SortColumn::Black: return "black";
    case SortColumn::WhiteElo: return "white_elo";
    case SortColumn::BlackElo: return "black_elo";
    case SortColumn::Event: return "event";
    case SortColumn::Eco: return "eco";
    case SortColumn::Result: return "result";
    case SortColumn::Moves: return "moves";
  }
  return "date";
}

namespace {

// `column ILIKE pattern`, or over the header table its identical form
// `column_lower LIKE lower(pattern)`: DuckDB's ILIKE lower-cases both sides
// the way lower() does, and a constant pattern lets LIKE become a prefix or
// substring test.
std::string ilike(std::string_view column, const std::string& pattern, bool header_table) {
  if (!header_table) return std::string(column) + " ILIKE " + quote_literal(pattern);
  return std::string(column) + "_lower LIKE lower(" + quote_literal(pattern) + ")";
}

std::string where_clause(const SearchFilter& filter, const std::optional<OpeningFilter>& opening,
                         bool header_table) {
  std::vector<std::string> clauses;
  if (filter.player) {
    std::string pattern = quote_literal("(?i)" + *filter.player);
    clauses.push_back("(regexp_matches(white, " + pattern + ") OR regexp_matches(black, " + pattern + "))");
  }
  if (filter.white) clauses.push_back(ilike("white", *filter.white + "%", header_table));
  if (filter.black) clauses.push_back(ilike("black", *filter.black + "%", header_table));
  if (filter.min_elo) {
    std::string n = std::to_string(*filter.min_elo);
    clauses.push_back("(white_elo >= " + n + " OR black_elo >= " + n + ")");
  }
  if (filter.max_elo) {
    std::string n = std::to_string(*filter.max_elo);
    clauses.push_back("(white_elo <= " + n + " OR black_elo <= " + n + ")");
  }
  if (filter.date_from) {
    clauses.push_back(header_table ? "(date IS NULL OR date_low >= " + quote_literal(*filter.date_from) + ")"
                                   : "(date IS NULL OR replace(replace(date, '?\?.?\?', '01.01'), '?\?', '01') >= " +
                                         quote_literal(*filter.date_from) + ")");
  }
  if (filter.date_to) {
    clauses.push_back(header_table ? "(date IS NULL OR date_high <= " + quote_literal(*filter.date_to) + ")"
                                   : "(date IS NULL OR replace(replace(date, '?\?.?\?', '12.31'), '?\?', '31') <= " +
                                         quote_literal(*filter.date_to) + ")");
  }
  if (filter.event) clauses.push_back(ilike("event", *filter.event + "%", header_table));
  if (filter.eco) clauses.push_back("eco = " + quote_literal(*filter.eco));
  if (filter.result) clauses.push_back("result = " + quote_literal(*filter.result));
  if (!filter.game_ids.empty()) {
    std::string ids;
    for (std::size_t i = 0; i < filter.game_ids.size(); ++i) {
      if (i) ids += ',';
      ids += std::to_string(filter.game_ids[i]);
    }
    clauses.push_back("game_id IN (" + ids + ")");
  }
  std::string base = clauses.empty() ? std::string() : " WHERE " + join(clauses, " AND ");

  std::vector<std::string> opening_clauses;
  if (opening) {
    if (opening->opening) {
      opening_clauses.push_back("json_extract_string(opening_tags, '$.Opening') ILIKE " +
                                quote_literal("%" + *opening->opening + "%"));
    }
    if (opening->variation) {
      opening_clauses.push_back("json_extract_string(opening_tags, '$.Variation') ILIKE " +
                                quote_literal("%" + *opening->variation + "%"));
    }
    if (opening->side) {
      switch (*opening->side) {
        case RepertoireSide::White: opening_clauses.push_back("round IN ('White', 'Both')"); break;
        case RepertoireSide::Black: opening_clauses.push_back("round IN ('Black', 'Both')"); break;
        case RepertoireSide::Both: opening_clauses.push_back("round = 'Both'"); break;
      }
    }
  }
  if (opening_clauses.empty()) return base;
  std::string opening_text = join(opening_clauses, " AND ");
  if (base.empty()) return " WHERE " + opening_text;
  return base + " AND " + opening_text;
}

}  // namespace

std::string build_where_clause(const SearchFilter& filter, const std::optional<OpeningFilter>& opening) {
  return where_clause(filter, opening, false);
}

std::string build_header_where_clause(const SearchFilter& filter, const std::optional<OpeningFilter>& opening) {
  return where_clause(filter, opening, true);
}

std::string build_order_by(const std::optional<SortSpec>& sort) {
  if (!sort) return {};
  std::string text = "\n ORDER BY " + std::string(sort_column_name(sort->column)) + " " +
                     (sort->direction == SortDirection::Ascending ? "ASC" : "DESC");
  if (sort->column == SortColumn::Moves) text += ", game_id ASC";
  return text;
}

std::string build_page_order_by(const std::optional<SortSpec>& sort) {
  if (!sort) return "\n ORDER BY game_id ASC";
  std::string text = build_order_by(sort);
  if (sort->column != SortColumn::Moves) text += ", game_id ASC";
  return text;
}

std::string page_ids_source(DuckDbEngine& engine, const std::optional<SortSpec>& sort) {
  if (sort && sort->column == SortColumn::Moves) return "games";
  if (!engine.headers_current() && !engine.load_headers()) return "games";
  return kHeaderTable;
}

std::string page_ids_sql(const std::string& where, const std::optional<SortSpec>& sort, std::uint64_t offset,
                         std::uint64_t limit, std::string_view source) {
  // The matches are scanned once into the CTE (id and sort column only); the
  // count and the page both come from it.
  std::string columns = "game_id";
  if (sort) columns += ", " + std::string(sort_column_name(sort->column));
  return "WITH matches AS MATERIALIZED (SELECT " + columns + " FROM " + std::string(source) + where +
         ")\n SELECT game_id, (SELECT COUNT(*) FROM matches) FROM matches" + build_page_order_by(sort) + " LIMIT " +
         std::to_string(limit) + " OFFSET " + std::to_string(offset);
}

namespace {

// The rows of `ids` (sorted) from `source` into `by_id`, at most
// `ids_per_statement` scattered ids to a statement.
std::expected<void, StoreError> read_rows_by_id(DuckDbEngine& engine, const std::string& source, const char* columns,
                                                std::span<const std::uint64_t> ids,
                                                std::unordered_map<std::uint64_t, GameRow>& by_id,
                                                std::size_t ids_per_statement = kPageFetchIds) {
  for (std::size_t start = 0; start < ids.size();) {
    // A run of ids close together (an export's page) is read in one
    // statement whatever its length; over the files scattered ids go at
    // most kPageFetchIds to a statement, few enough for DuckDB to test each
    // against the row-group statistics.
    const std::uint64_t low = ids[start];
    std::size_t end = start + 1;
    while (end < ids.size() && (end - start < ids_per_statement || ids[end] - low < kGamesRowGroupSize)) ++end;
    // Ids are numbers written in decimal: nothing from outside enters the text.
    std::string list;
    for (std::size_t k = start; k < end; ++k) {
      if (k > start) list += ',';
      list += std::to_string(ids[k]);
    }
    auto rows = engine.query_rows(std::string("SELECT ") + columns + " FROM " + source + " WHERE game_id BETWEEN " +
                                  std::to_string(low) + " AND " + std::to_string(ids[end - 1]) +
                                  " AND game_id IN (" + list + ")");
    if (!rows) return std::unexpected(rows.error());
    for (const SqlRow& row : *rows) {
      auto game = game_row_from_values(row);
      if (!game) return std::unexpected(game.error());
      std::uint64_t id = game->game_id;
      by_id.insert_or_assign(id, std::move(*game));
    }
    start = end;
  }
  return {};
}

}  // namespace

std::expected<SearchPage, StoreError> search_games(DuckDbEngine& engine, const SearchFilter& filter,
                                                   const std::optional<SortSpec>& sort, std::uint64_t offset,
                                                   std::uint64_t limit, const std::optional<OpeningFilter>& opening,
                                                   RowContent content) {
  SearchPage page;
  page.offset = offset;
  page.limit = limit;

  // The games of the board position, when the search is for one: read once
  // per position and kept by the engine for the next pages and sorts.
  const DuckDbEngine::PositionGames* at_position = nullptr;
  if (filter.position_hash) {
    auto games = engine.position_games(*filter.position_hash);
    if (!games) return std::unexpected(games.error());
    at_position = *games;
    if (at_position->ids.empty()) return page;
  }

  // First the page's ids and the match count, from the filter and sort
  // columns alone: from the program's copy of the headers where it answers
  // the filter and the order, else from the header table's SQL.
  const std::string source = page_ids_source(engine, sort);
  std::vector<std::uint64_t> ids;
  const HeaderIndex* index = source == kHeaderTable && !opening ? engine.header_index_for(sort) : nullptr;
  if (index && index->answers(filter, sort)) {
    HeaderIndex::Page found = index->search(filter, sort, offset, limit, at_position ? &at_position->ids : nullptr);
    page.total_count = found.total_count;
    ids = std::move(found.ids);
  } else {
    std::string where = source == kHeaderTable ? build_header_where_clause(filter, opening)
                                               : build_where_clause(filter, opening);
    if (filter.position_hash) {
      // The same games as the engine's list, as a semi-join the statement plans.
      where += (where.empty() ? " WHERE " : " AND ") + std::string("game_id IN (SELECT game_id FROM ") +
               engine.position_rows_source() + " WHERE position_hash = " + std::to_string(*filter.position_hash) +
               ")";
    }
    auto id_rows = count_query_rows(engine, page_ids_sql(where, sort, offset, limit, source));
    if (!id_rows) return std::unexpected(id_rows.error());
    if (id_rows->empty()) {
      // No match at all, or a page past the last match or of no rows: then
      // the count comes on its own.
      if (offset > 0 || limit == 0) {
        auto count = engine.query_count("SELECT COUNT(*) FROM " + source + where);
        if (!count) return std::unexpected(count.error());
        page.total_count = static_cast<std::uint64_t>(*count);
      }
      return page;
    }
    page.total_count = static_cast<std::uint64_t>((*id_rows)[0][1].i);
    ids.reserve(id_rows->size());
    for (const SqlRow& row : *id_rows) ids.push_back(row[0].u);
  }
  if (ids.empty()) return page;

  // Then the rows of just those ids. A list of headers comes from the
  // program's copy of the header table when it holds them: no statement.
  const bool headers = content == RowContent::Headers;
  if (const HeaderIndex* held = headers && !opening ? engine.header_index() : nullptr) {
    page.rows.reserve(ids.size());
    for (std::uint64_t id : ids) {
      auto row = held->headers(id);
      if (!row) break;
      page.rows.push_back(std::move(*row));
    }
    if (page.rows.size() == ids.size()) return page;
    page.rows.clear();
  }

  // Else the rows of those ids (of live games, so no deletion needs
  // checking). Headers then come from the header table when it is loaded:
  // one statement over memory, whatever the ids.
  std::vector<std::uint64_t> sorted_ids = ids;
  std::sort(sorted_ids.begin(), sorted_ids.end());
  sorted_ids.erase(std::unique(sorted_ids.begin(), sorted_ids.end()), sorted_ids.end());
  const char* columns = headers ? (opening ? kSearchHeaderColumnsWithOpening : kSearchHeaderColumns)
                                : (opening ? kSearchColumnsWithOpening : kSearchColumns);
  std::unordered_map<std::uint64_t, GameRow> by_id;
  by_id.reserve(ids.size());
  bool read = false;
  if (headers && engine.headers_current()) {
    read = static_cast<bool>(read_rows_by_id(engine, kHeaderTable, columns, sorted_ids, by_id, sorted_ids.size()));
    if (!read) by_id.clear();
  }
  // Else from the files whose id range holds them: the game_id statistics of
  // each file's row groups rule out every group without one of them, so the
  // long `moves` texts of other games are never decompressed. Through the
  // view, which reads every file, when the files cannot be read on their own.
  if (auto files = read ? nullptr : engine.games_file_ranges().value_or(nullptr)) {
    read = true;
    for (const GamesFileRange& file : *files) {
      auto low = std::lower_bound(sorted_ids.begin(), sorted_ids.end(), file.min_id);
      auto high = std::upper_bound(low, sorted_ids.end(), file.max_id);
      if (low == high) continue;
      if (auto rows = read_rows_by_id(engine, "read_parquet(" + file_literal(file.path) + ")", columns,
                                      std::span<const std::uint64_t>(&*low, static_cast<std::size_t>(high - low)),
                                      by_id);
          !rows) {
        read = false;
        break;
      }
    }
  }
  if (!read) {
    by_id.clear();
    if (auto rows = read_rows_by_id(engine, "games", columns, sorted_ids, by_id); !rows) {
      return std::unexpected(rows.error());
    }
  }
  page.rows.reserve(ids.size());
  for (std::uint64_t id : ids) {
    auto found = by_id.find(id);
    if (found != by_id.end()) page.rows.push_back(std::move(found->second));
  }
  return page;
}

}  // namespace morvex::database
