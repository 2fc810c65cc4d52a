#pragma once
// The move list's save row and the split at the line-end marker: what each
// button hands to the databases, and what the store's reply does to the game
// on the board. Success is only ever shown on the store's reply: a game is
// linked to its stored id, and "✓ Saved" appears, when the store worker has
// confirmed the write; a failure shows its text.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "game/game_record.h"
#include "game/game_state.h"

namespace morvex::app::move_list {

using Clock = std::chrono::steady_clock;

inline constexpr std::string_view kSplitFailedPrefix = "Split failed: ";

// The opening columns an update or split writes for an opening line: the
// opening-tags JSON and the side ("White", "Black", "Both") in the round column.
struct OpeningColumns {
  std::optional<std::string> opening_tags;
  std::string round;
  bool operator==(const OpeningColumns&) const = default;
};

// The store's answer to one write: the id the game is stored under, or the
// failure text.
using StoreReply = std::expected<std::uint64_t, std::string>;

// What the save row needs of the open databases; the database manager
// provides it. `database` names an open database by its identity (the value
// of its OpenDatabaseId, as GameState::source_database), never by a tab
// index, which changes when an earlier tab closes; the service resolves it
// when it is used. Every send returns a request id whose reply take_reply
// gives once the store has answered, or the refusal text when nothing was
// sent (for example "Database is no longer open.").
class GameStoreService {
 public:
  virtual ~GameStoreService() = default;
  virtual std::size_t database_count() const = 0;
  virtual std::optional<std::size_t> selected_database() const = 0;  // its identity, as above
  // The folder of an open database; none once it has closed.
  virtual std::optional<std::filesystem::path> database_folder(std::size_t database) const = 0;
  virtual bool has_openings_database() const = 0;

  // A new stored game (the store picks its id).
  [[nodiscard]] virtual std::expected<std::uint64_t, std::string> save_game(std::size_t database,
                                                                           const game::GameRecord& record) = 0;
  // Replaces the stored game `game_id`; `opening` is written for an opening line.
  [[nodiscard]] virtual std::expected<std::uint64_t, std::string> update_game(
      std::size_t database, std::uint64_t game_id, const game::GameRecord& record,
      const std::optional<OpeningColumns>& opening) = 0;
  // Cuts the stored game in two at `marker_ply`; the reply's id is unused.
  [[nodiscard]] virtual std::expected<std::uint64_t, std::string> split_game_at_marker(
      std::size_t database, std::uint64_t game_id, const game::GameRecord& record, const OpeningColumns& opening,
      std::uint32_t marker_ply) = 0;
  // Loads the stored game again onto the board, discarding the edits.
  [[nodiscard]] virtual std::expected<void, std::string> reload_game(std::size_t database, std::uint64_t game_id) = 0;

  // The reply to `request_id` once it has arrived (taken once), else none.
  virtual std::optional<StoreReply> take_reply(std::uint64_t request_id) = 0;
};

enum class SaveKind : std::uint8_t { Save, Update, Copy, Split };

struct PendingSave {
  SaveKind kind = SaveKind::Save;
  std::size_t database = 0;
  std::uint64_t request_id = 0;
  std::optional<std::uint64_t> source_game_id;  // the stored game the board game was linked to when sent
  // Another game has replaced the one the write was made from: its outcome
  // links and reports nothing on the board (two new games both have no id).
  bool board_game_replaced = false;
  bool operator==(const PendingSave&) const = default;
};

struct SaveRowState {
  std::optional<PendingSave> pending;      // one write awaiting its reply
  std::optional<Clock::time_point> last_saved_at;  // the last confirmed write
};

// The board game was replaced: a write on its way keeps its reply but no
// longer acts on the board game.
void forget_board_game(SaveRowState& state);

// A stored game: its id and database are both known.
bool is_stored(const game::GameState& game);

// The opening columns of an opening line (names left out when empty).
OpeningColumns opening_columns(const game::GameState& game);

// The buttons. Each does nothing while another write awaits its reply.
// "💾 Save to Database": a new game in the selected database.
void save_to_database(game::GameState& game, SaveRowState& state, GameStoreService& store);
// "💾 Update in Database": replaces the stored game; a refusal becomes the save error.
void update_in_database(game::GameState& game, SaveRowState& state, GameStoreService& store);
// "📋 Save as Copy": a new game in the stored game's database; the board game stays linked.
void save_as_copy(game::GameState& game, SaveRowState& state, GameStoreService& store);
// "Cancel": asks for the stored game again; does nothing for a closed database.
void cancel_edits(const game::GameState& game, GameStoreService& store);
// "✂ Split at Marker": only for a stored game with a marker.
void split_at_marker(game::GameState& game, SaveRowState& state, GameStoreService& store);

// Applies the reply of the pending write, when it has arrived.
void poll_save_reply(game::GameState& game, SaveRowState& state, GameStoreService& store, Clock::time_point now);

// Whether "✓ Saved" shows: while at most one whole second has passed since
// the last confirmed write; after that the time is cleared.
bool saved_label_visible(SaveRowState& state, Clock::time_point now);

// A split failure as shown: "Split failed: " exactly once in front.
std::string split_failure_text(std::string_view text);

}  // namespace morvex::app::move_list

namespace morvex::app {
struct ToolbarState;
}

namespace morvex::app::move_list {

// Puts a stored game on the board. The game is linked to its stored id only
// when every move loaded: a truncated game must never be able to overwrite
// the stored one by "Update in Database". A failure is shown in the status
// line; gives whether the load was complete.
bool load_stored_game(game::GameState& game, const game::GameRecord& record, std::size_t database,
                      std::uint64_t game_id, ToolbarState& toolbar);

}  // namespace morvex::app::move_list
