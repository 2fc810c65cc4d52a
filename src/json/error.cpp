/*
 * Joins a fault's message and position into one line of text.
 */
#include "json/error.h"

namespace morvex::json {

std::string Error::to_string() const {
  return message + " at line " + std::to_string(where.line) + " column " + std::to_string(where.column);
}

}  // namespace morvex::json
