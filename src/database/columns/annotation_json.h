#pragma once
// The three JSON annotation columns of a stored game row: `comments`,
// `nags` and `variations`.
//
// Written form: no value (SQL NULL) for an empty list, otherwise one compact
// JSON array of objects with every key, in declaration order:
//   Nag       {"move_index":u16,"value":u8}
//   Comment   {"move_number":u16,"text":string}
//   Variation {"start_move":u16,"moves":[string],"comments":[Comment],
//              "nags":[Nag],"sub_variations":[Variation]}
// Reading is strict: a missing or repeated key, a wrong JSON type, a negative,
// fractional or too large number makes the whole column unreadable. Unknown
// keys are skipped; an element may also be an array of its field values in
// the order above. Stateless; any thread.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_record.h"

namespace morvex::database {

std::optional<std::string> serialize_nags_json(std::span<const game::Nag> nags);
std::optional<std::string> serialize_comments_json(std::span<const game::Comment> comments);
// Sub-variations nested deeper than game::kMaxVariationDepth levels are not
// written (no loader produces them, and the reader refuses them).
std::optional<std::string> serialize_variations_json(std::span<const game::Variation> variations);

// Column readers that never fail: no value gives an empty list silently; an
// unreadable value writes one line to standard error,
// "[analysis_serde] Warning: failed to deserialize nags: <fault>" (or
// "comments: ", "variations: "), and gives an empty list.
std::vector<game::Nag> deserialize_nags_json(std::optional<std::string_view> column);
std::vector<game::Comment> deserialize_comments_json(std::optional<std::string_view> column);
std::vector<game::Variation> deserialize_variations_json(std::optional<std::string_view> column);

// The strict readers behind them, silent: the error is the fault description
// (with line and column). For callers that must keep an unreadable value
// instead of replacing it with an empty list.
[[nodiscard]] std::expected<std::vector<game::Nag>, std::string> read_nags_json(std::string_view text);
[[nodiscard]] std::expected<std::vector<game::Comment>, std::string> read_comments_json(std::string_view text);
[[nodiscard]] std::expected<std::vector<game::Variation>, std::string> read_variations_json(std::string_view text);

}  // namespace morvex::database
