#pragma once
// The one place where outside text becomes part of an SQL statement.
//
// Everything a user or the file system supplies (paths, names, filter texts)
// reaches SQL either as a bound parameter or through quote_literal(); nothing
// else splices text into statements.

#include <string>
#include <string_view>

namespace morvex::database::duckdb {

// 'text' with every single quote doubled: O'Brien -> 'O''Brien'.
std::string quote_literal(std::string_view text);

// Makes `text` match itself literally inside a DuckDB file pattern
// (read_parquet, parquet_metadata, ...). DuckDB expands "*", "?" and "[" in
// every path it reads from, so a folder named "games [2024]" would otherwise
// select other folders' files. Each of the three becomes a one-character
// class: "*" -> "[*]", "?" -> "[?]", "[" -> "[[]".
std::string escape_glob(std::string_view text);

// True for a plain SQL identifier: a letter or "_" followed by letters,
// digits and "_" (used for aliases that cannot be bound as parameters).
bool is_plain_identifier(std::string_view name);

// Well-formed UTF-8 (the project's one check, util::is_valid_utf8). DuckDB
// refuses or mangles VARCHAR values that fail it.
bool is_valid_utf8(std::string_view text);

}  // namespace morvex::database::duckdb
