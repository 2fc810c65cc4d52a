#pragma once
// Checks and conversions of the game header fields, shared by the move
// list's header grid and the "Edit Headers" window.
//
// Date, ratings and ECO are checked when an edit is committed: a refused text
// changes nothing stored and its message is shown under the field. A date of
// the right shape that is not a calendar date (2024.02.30) is refused too,
// rather than silently erasing the stored date.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/toolbar_state.h"
#include "app/move_list/move_list_state.h"
#include "game/game_record.h"

namespace morvex::app::move_list {

inline constexpr std::string_view kDateFormatError = "Date must be in YYYY.MM.DD format";
inline constexpr std::string_view kDateCalendarError = "Date must be a real calendar date (YYYY.MM.DD)";
inline constexpr std::string_view kEloError = "ELO must be a number between 0 and 4000";
inline constexpr std::string_view kEcoError = "ECO must be A-E followed by two digits (e.g., B07)";

// Empty, or four digits, ".", two digits or "??", ".", two digits or "??"
// ("1993.??.??" and "1993.05.??" are dates whose month or day is unknown).
std::optional<std::string_view> validate_date(std::string_view text);
// Empty, or an optional "+" and decimal digits worth at most 4000.
std::optional<std::string_view> validate_elo(std::string_view text);
// Empty, or an upper-case letter A to E and two digits.
std::optional<std::string_view> validate_eco(std::string_view text);

// The value a committed text stores (none for an empty text or
// "????.??.??"), or its message; a day given without its month, or one that
// does not exist, is refused.
[[nodiscard]] std::expected<std::optional<game::CalendarDate>, std::string_view> parse_header_date(std::string_view text);
[[nodiscard]] std::expected<std::optional<std::uint16_t>, std::string_view> parse_header_elo(std::string_view text);
[[nodiscard]] std::expected<std::optional<std::string>, std::string_view> parse_header_eco(std::string_view text);

// The texts a field shows for a stored value ("" when absent). The date:
// "??" for an unknown month or day, or a date text kept as written.
std::string date_text(const game::GameMetadata& metadata);
std::string elo_text(const std::optional<std::uint16_t>& elo);

// Messages for stored values that came from elsewhere (an imported rating of
// 4500, a four-character code); none when the value is fine or absent.
std::optional<std::string_view> stored_elo_error(const std::optional<std::uint16_t>& elo);
std::optional<std::string_view> stored_eco_error(const std::optional<std::string>& eco);

// Commits the user's text of a field: stored and the buffer dropped when it
// passes, otherwise the message kept and nothing stored. Nothing happens
// without a pending text.
void commit_date(CommittedField& field, game::GameMetadata& metadata);
void commit_elo(CommittedField& field, std::optional<std::uint16_t>& elo);
void commit_eco(CommittedField& field, game::GameMetadata& metadata);

// The name "?" that stands for an unknown player: shown as a field's
// placeholder, never as text the user types after.
inline constexpr std::string_view kUnknownName = "?";

// "Edit Headers" window: the texts from a header (absent values and the
// unknown name "?" as empty texts, the messages cleared), and Save. Save
// checks all fields (one rating message for both, White's first) and writes
// only when every check passes; a name field left empty keeps "?" when that
// was the stored name. Gives true when it wrote and closed the window.
void fill_header_editor(ToolbarState& toolbar, const game::GameMetadata& metadata);
bool save_header_editor(ToolbarState& toolbar, game::GameMetadata& metadata);
// While the window is open: a message goes as soon as its field reads (the
// rating message when both ratings do); none is added before Save.
void recheck_header_editor(ToolbarState& toolbar);

}  // namespace morvex::app::move_list
