/*
 * Passes a game row through its field checks in sequence and stops at the first failure, so a row
 * with several bad fields reports just one of them. The row is only read, and success is an empty
 * expected value.
 */
#include "database/types/game_row_validation.h"

#include <string>

namespace morvex::database {

std::expected<void, StoreError> validate_game_row(const GameRow& row) {
  if (row.game_id == 0) return std::unexpected(StoreError::validation("game_id", "game_id must be greater than 0"));
  // Shared by both colours: `field` is the error's field and also the first word of its message. A
  // name of 200 bytes passes and one of 201 fails; size() counts bytes, so letters that UTF-8
  // encodes in several bytes use up the limit sooner.
  auto check_name = [](const std::string& name, const std::string& field) -> std::expected<void, StoreError> {
    if (name.empty()) return std::unexpected(StoreError::validation(field, field + " player name must not be empty"));
    if (name.size() > kMaxPlayerNameBytes) {
      return std::unexpected(StoreError::validation(field, field + " player name exceeds " +
                                                               std::to_string(kMaxPlayerNameBytes) +
                                                               " characters (got " + std::to_string(name.size()) + ")"));
    }
    return {};
  };
  if (auto ok = check_name(row.white, "white"); !ok) return ok;
  if (auto ok = check_name(row.black, "black"); !ok) return ok;
  // The comparison is exact: an empty result, or one with a space around it, is refused.
  if (row.result != "1-0" && row.result != "0-1" && row.result != "1/2-1/2" && row.result != "*") {
    return std::unexpected(StoreError::validation(
        "result", "result must be one of [\"1-0\", \"0-1\", \"1/2-1/2\", \"*\"], got '" + row.result + "'"));
  }
  if (row.moves.size() > kMaxMovesBytes) {
    return std::unexpected(StoreError::validation("moves", "moves string exceeds " + std::to_string(kMaxMovesBytes) +
                                                               " characters (got " + std::to_string(row.moves.size()) +
                                                               ")"));
  }
  return {};
}

}  // namespace morvex::database
