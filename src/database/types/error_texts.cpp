/*
 * Forms the I/O and missing-game messages, so error types calling these functions share one
 * wording.
 */
#include "database/types/error_texts.h"

namespace morvex::database {

std::string io_error_text(std::string_view os_text) { return "I/O error: " + std::string(os_text); }

std::string game_not_found_text(std::uint64_t game_id) { return "Game not found: " + std::to_string(game_id); }

}  // namespace morvex::database
