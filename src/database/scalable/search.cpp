#include "database/scalable/search.h"

#include "database/duckdb/sql_text.h"
#include "database/scalable/game_rows.h"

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

std::string build_where_clause(const SearchFilter& filter, const std::optional<OpeningFilter>& opening) {
  std::vector<std::string> clauses;
  if (filter.player) {
    std::string pattern = quote_literal("(?i)" + *filter.player);
    clauses.push_back("(regexp_matches(white, " + pattern + ") OR regexp_matches(black, " + pattern + "))");
  }
  if (filter.white) clauses.push_back("white ILIKE " + quote_literal(*filter.white + "%"));
  if (filter.black) clauses.push_back("black ILIKE " + quote_literal(*filter.black + "%"));
  if (filter.min_elo) {
    std::string n = std::to_string(*filter.min_elo);
    clauses.push_back("(white_elo >= " + n + " OR black_elo >= " + n + ")");
  }
  if (filter.max_elo) {
    std::string n = std::to_string(*filter.max_elo);
    clauses.push_back("(white_elo <= " + n + " OR black_elo <= " + n + ")");
  }
  if (filter.date_from) {
    clauses.push_back("(date IS NULL OR replace(replace(date, '?\?.?\?', '01.01'), '?\?', '01') >= " +
                      quote_literal(*filter.date_from) + ")");
  }
  if (filter.date_to) {
    clauses.push_back("(date IS NULL OR replace(replace(date, '?\?.?\?', '12.31'), '?\?', '31') <= " +
                      quote_literal(*filter.date_to) + ")");
  }
  if (filter.event) clauses.push_back("event ILIKE " + quote_literal(*filter.event + "%"));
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

std::string build_order_by(const std::optional<SortSpec>& sort) {
  if (!sort) return {};
  std::string text = "\n ORDER BY " + std::string(sort_column_name(sort->column)) + " " +
                     (sort->direction == SortDirection::Ascending ? "ASC" : "DESC");
  if (sort->column == SortColumn::Moves) text += ", game_id ASC";
  return text;
}

std::expected<SearchPage, StoreError> search_games(DuckDbEngine& engine, const SearchFilter& filter,
                                                   const std::optional<SortSpec>& sort, std::uint64_t offset,
                                                   std::uint64_t limit, const std::optional<OpeningFilter>& opening) {
  std::string where = build_where_clause(filter, opening);
  auto count = engine.query_count("SELECT COUNT(*) FROM games" + where);
  if (!count) return std::unexpected(count.error());
  SearchPage page;
  page.total_count = static_cast<std::uint64_t>(*count);
  page.offset = offset;
  page.limit = limit;
  if (page.total_count == 0) return page;
  std::string sql = std::string("SELECT ") + (opening ? kSearchColumnsWithOpening : kSearchColumns) + " FROM games" +
                    where + build_order_by(sort) + " LIMIT " + std::to_string(limit) + " OFFSET " +
                    std::to_string(offset);
  auto rows = engine.query_rows(sql);
  if (!rows) return std::unexpected(rows.error());
  page.rows.reserve(rows->size());
  for (const SqlRow& row : *rows) {
    auto game = game_row_from_values(row);
    if (!game) return std::unexpected(game.error());
    page.rows.push_back(std::move(*game));
  }
  return page;
}

}  // namespace morvex::database
