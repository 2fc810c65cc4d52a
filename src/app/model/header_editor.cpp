/*
 * Copies a game's header into the toolbar's editing texts, overwriting what they held, and clears
 * the old errors so that they do not linger beside the fresh values.
 */
#include "app/model/header_editor.h"

namespace morvex::app {

void fill_header_editor(ToolbarState& tb, const game::GameMetadata& m) {
  auto text = [](const std::optional<std::string>& v) { return v.value_or(std::string()); };
  auto number = [](const std::optional<std::uint16_t>& v) { return v ? std::to_string(*v) : std::string(); };
  tb.header_event = text(m.event);
  tb.header_site = text(m.site);
  tb.header_date = game::date_field_text(m);
  tb.header_round = text(m.round);
  tb.header_white = m.white;
  tb.header_black = m.black;
  // Stored as the enum's number, so the selected choice depends on the order of the enumerators.
  tb.header_result = static_cast<std::size_t>(m.result);
  tb.header_white_elo = number(m.white_elo);
  tb.header_black_elo = number(m.black_elo);
  tb.header_eco = text(m.eco);
  tb.elo_error.reset();
  tb.date_error.reset();
  tb.eco_error.reset();
}

}  // namespace morvex::app
