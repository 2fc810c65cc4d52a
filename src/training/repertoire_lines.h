#pragma once
// The repertoire line lists the move list marks against, and the lines taken
// from the board's game tree to be added to them. Plain data and functions;
// the application's database-worker client owns one RepertoireLineLists.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/game_node.h"
#include "game/game_record.h"
#include "game/game_state.h"

namespace morvex::training {

// Four lists of equal length; entry i of each describes line i.
struct RepertoireLineLists {
  std::vector<std::vector<std::string>> line_moves;  // main-line SAN of each line
  std::vector<std::string> line_names;
  std::vector<game::LineSide> line_sides;
  std::vector<std::uint64_t> line_ids;  // game id in its database, 0 when not known

  std::size_t size() const { return line_moves.size(); }
  bool empty() const { return line_moves.empty(); }
  void append(std::vector<std::string> moves, std::string name, game::LineSide side, std::uint64_t id);
  void clear();
  // One line per record: its moves, its label as name, its side from the
  // "LineDesignation" tag, or the round without the tag ("White", "Black",
  // anything else Both) and its id.
  void replace_with_records(const std::vector<game::GameRecord>& records);
  bool operator==(const RepertoireLineLists&) const = default;
};

struct RepertoireContinuations {
  std::vector<std::string> opponent_moves;  // distinct, in line order
  std::optional<std::string> own_move;      // of the first line whose next move is not the opponent's
  bool in_repertoire = false;               // some line begins with (or equals) the moves
  bool operator==(const RepertoireContinuations&) const = default;
};

// What the lines prepare after `moves` (compared byte for byte, check marks
// included). After a moves, a line's next move is the opponent's when the line
// is White's and a is odd, or Black's and a is even; a Both line has only own
// moves.
RepertoireContinuations repertoire_continuations(const RepertoireLineLists& lists,
                                                 const std::vector<std::string>& moves);

// (true, i) when the main line `moves` leaves every line at move i; (false, 0)
// without moves or lines; (false, last index) when some line follows all of
// them.
std::pair<bool, std::uint64_t> repertoire_deviation_ply(const RepertoireLineLists& lists,
                                                        const std::vector<std::string>& moves);

// Where a new line goes: refused as an exact duplicate, extends line `index`
// of which it is a proper continuation (an empty line qualifies), or is new.
struct LinePlacement {
  enum class Kind : std::uint8_t { Duplicate, Extends, New };
  Kind kind = Kind::New;
  std::size_t index = 0;  // Extends: the line it continues
  bool operator==(const LinePlacement&) const = default;
};
LinePlacement place_new_line(const RepertoireLineLists& lists, const std::vector<std::string>& moves);

inline constexpr std::string_view kLineAlreadyExists = "This line already exists in the Opening Database.";

// The contents of one line of the game tree along a path; each annotation
// carries the ply of its node (moves from the root to it).
struct PathLineData {
  std::vector<std::string> moves;
  std::vector<std::pair<std::uint64_t, std::string>> comments;
  std::vector<std::pair<std::uint64_t, std::string>> nags;    // "$" and the glyph number
  std::vector<std::pair<std::uint64_t, std::string>> arrows;  // "[%cal Ge2e4]"
  bool operator==(const PathLineData&) const = default;
};

// Walks `path` from `root` (an index that is not a child ends the walk); the
// root itself contributes nothing.
PathLineData path_line_data(const game::GameNode& root, const game::NodePath& path);

// The SAN texts along `path` (nodes without one skipped; the walk stops at an
// index that does not exist).
std::vector<std::string> path_san_list(const game::GameNode& root, const game::NodePath& path);

// The record stored for a repertoire line: id 0, White and Black "?", event
// "Opening Repertoire", result "*", ply count, "LineDesignation" with the side,
// the moves, the comments then the arrows as comments at their plies, the
// glyphs at their moves.
game::GameRecord build_repertoire_line_record(const PathLineData& data, game::LineSide side);

// At most one position-statistics request per new key, and none within
// 300 ms of the last one sent.
class PositionStatsThrottle {
 public:
  static constexpr std::chrono::milliseconds kInterval{300};
  // Whether a request for `key` is to be sent now; when it is, remembers key
  // and time.
  bool should_send(const std::string& key, std::chrono::steady_clock::time_point now);
  // Forgets the last key and time (the statistics changed).
  void reset();

  std::optional<std::string> last_stats_key;
  std::optional<std::chrono::steady_clock::time_point> last_stats_request;
};

}  // namespace morvex::training
