#pragma once
// Repertoire lines as the line records that Opening Review and the
// preparedness analysis work on: one GameRecord per line with the line's moves
// as its main line, no annotations, result "*".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/game_record.h"
#include "game/game_state.h"

namespace morvex::training {

// The "LineDesignation" tag that carries a line's side in a record.
inline constexpr std::string_view kLineDesignationTag = "LineDesignation";
// The event of a line without a name of its own.
inline constexpr std::string_view kRepertoireEvent = "Opening Repertoire";

// The name by which Opening Review knows a line in its messages and
// statistics: the record's event when present and not empty, else its ECO
// code when present and not empty, else "line_" and its id.
std::string line_label(const game::GameRecord& record);

// A study record of a line of the Openings database: White and Black
// "Repertoire", event the line's name (an empty name stays empty) or
// "Opening Repertoire" without one, "LineDesignation" its side.
game::GameRecord study_record(const std::vector<std::string>& moves, const std::optional<std::string>& name,
                              std::uint64_t id, game::LineSide side);

// A record for the preparedness analysis: White and Black empty, event the
// line's name or absent, no tags.
game::GameRecord preparedness_record(const std::vector<std::string>& moves, const std::optional<std::string>& name,
                                     std::uint64_t id);

// Whether a line of side `line_side` is trained when the user chose `chosen`:
// its own side or Both.
bool side_admits(game::LineSide line_side, game::LineSide chosen);

// Study records of the lines collected in this run (`line_moves` with
// `line_sides` beside it): one per line that `chosen` admits, in list order,
// id = its position in the lists, White "White", Black "Black", event
// "Opening Repertoire". A line beyond the end of `line_sides` has no side: it
// is admitted for either colour and designated "Both".
std::vector<game::GameRecord> active_lines_to_study_records(const std::vector<std::vector<std::string>>& line_moves,
                                                            const std::vector<game::LineSide>& line_sides,
                                                            game::LineSide chosen);

}  // namespace morvex::training
