/*
 * Turns outside text into pieces of SQL and checks names and encoding, using stateless functions
 * that scan byte by byte.
 */
#include "database/duckdb/sql_text.h"

#include "util/utf8.h"

namespace morvex::database::duckdb {

std::string quote_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string escape_glob(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // A lone "]" needs no class, because it has a meaning only after an opening "[", which is
    // itself escaped here.
    if (c == '*' || c == '?' || c == '[') {
      out.push_back('[');
      out.push_back(c);
      out.push_back(']');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool is_plain_identifier(std::string_view name) {
  if (name.empty()) return false;
  // Fixed ASCII ranges keep the locale out of it, so a name with an accented letter is refused.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name.front())) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) { return util::is_valid_utf8(text); }

}  // namespace morvex::database::duckdb
