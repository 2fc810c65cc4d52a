#pragma once
// Builds GameRecords from PGN for the key-value store's imports. Every move,
// variations included, is replayed from the standard start, or from the
// position of the game's "FEN" tag, by the rules both builders share
// (movetext_lines.h). A game is refused, with all its messages, for a main-line
// move that cannot be played, a "FEN" tag that does not read, a comment or
// tag value left open, or lines the store cannot hold; reading goes on with
// the next game. Header values that do not read are dropped and repairs
// reported as warnings of the game, which is kept.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "chess/position.h"
#include "chess/position_hashes.h"
#include "chess/zobrist.h"
#include "game/game_record.h"
#include "pgn/movetext_lines.h"
#include "pgn/import_warning.h"
#include "pgn/pgn_reader.h"

namespace morvex::pgn {

// A game the builder refused, with the reasons joined by "; ".
struct RejectedGame {
  std::string message;
  std::optional<std::string> label;  // the builder's label, copied
  std::uint8_t label_flag = 0;
  std::uint64_t game_number = 0;     // place among all games begun, from 1
  bool operator==(const RejectedGame&) const = default;
};

// Accepted and rejected games of one reading, each in input order, and the
// warnings of the accepted ones.
struct ParsedPgn {
  std::vector<game::GameRecord> games;
  std::vector<RejectedGame> rejected;
  std::vector<ImportWarning> warnings;
};

// The refusal of stray text between games: no tag pair and no move.
inline constexpr std::string_view kNotAGame = "No tags and no moves: not a game";

class GameRecordBuilder final : public PgnVisitor {
 public:
  // `next_id` is the id of the first accepted game; the label and its flag
  // are copied into every RejectedGame.
  explicit GameRecordBuilder(std::uint64_t next_id, std::optional<std::string> label = std::nullopt,
                             std::uint8_t label_flag = 0);

  void begin_game() override;
  void tag(std::string_view name, std::string_view value) override;
  void begin_movetext() override;
  void san(std::string_view text) override;
  void nag(std::uint8_t value) override;
  void comment(std::string_view text) override;
  void begin_variation() override;
  void end_variation() override;
  void result(std::string_view text) override;
  void end_game() override;
  void read_error(std::string_view message) override;

  // Adds a message to the current game; any message rejects it.
  void push_error(std::string message);

  // Streams accepted games to `sink` instead of keeping them in games():
  // reading a file of millions of games then needs memory for one game only.
  void set_game_sink(std::function<void(game::GameRecord&&)> sink) { sink_ = std::move(sink); }

  // Also hash every main-line position with `keys` (which must outlive the
  // builder) while the moves are checked: an import then need not replay the
  // moves again. Read the hashes with position_hashes() from the sink.
  void hash_positions(const chess::ZobristKeys& keys);
  // With hash_positions: the (position hash, pawn-structure hash) pairs of
  // the game being handed to the sink, its start position first, one per
  // main-line move after it; the same pairs chess::game_position_hashes gives
  // for the record's moves and its "FEN" tag. Valid until the next game.
  const std::vector<chess::PositionHashPair>& position_hashes() const { return hashes_; }

  // Id of the next accepted game.
  std::uint64_t next_id() const { return next_id_; }
  // Games begun so far, accepted and rejected.
  std::uint64_t game_number() const { return game_number_; }
  const std::vector<game::GameRecord>& games() const { return games_; }
  const std::vector<RejectedGame>& rejected() const { return rejected_; }
  // Warnings of the accepted games, numbered like RejectedGame.
  const std::vector<ImportWarning>& warnings() const { return warnings_; }

  // Takes the accepted and rejected games out; read next_id() before.
  ParsedPgn finish() &&;

 private:
  void reset_game();
  // Moves the reasons the lines found to refuse the game into errors_.
  void take_refusals() {
    if (!lines_.refusals.empty()) move_refusals();
  }
  void move_refusals();
  void warn(ImportWarningKind kind, std::string text);

  std::vector<game::GameRecord> games_;
  std::vector<RejectedGame> rejected_;
  std::vector<ImportWarning> warnings_;
  std::function<void(game::GameRecord&&)> sink_;

  game::GameMetadata metadata_;
  MovetextLines lines_;
  std::vector<std::string> errors_;
  std::vector<ImportWarning> game_warnings_;  // of the current game, numbered at its end
  bool tags_seen_ = false;

  std::optional<std::string> label_;
  std::uint8_t label_flag_ = 0;
  std::uint64_t next_id_ = 0;
  std::uint64_t game_number_ = 0;
  bool game_open_ = false;
  std::string scratch_;  // reused for decoded tag values

  // With hash_positions: the hasher at the current main-line position and
  // the pairs so far; the start position's hasher and pair are kept, as
  // most games begin there.
  const chess::ZobristKeys* keys_ = nullptr;
  std::optional<chess::PositionHasher> hasher_;
  std::optional<chess::PositionHasher> start_hasher_;
  std::vector<chess::PositionHashPair> hashes_;
  // A start position set after moves were played (never by read_pgn): the
  // hashes are then taken by replaying the record at the game's end.
  bool hashes_replayed_ = false;
};

// read_pgn with the builder's calls made directly (no virtual call per token).
void read_pgn(std::string_view data, GameRecordBuilder& builder, std::uint64_t first_line = 1);

// Reads the stream block by block with the builder (read_pgn_stream), so a
// large file needs memory for a block and the games kept, not for its text.
// Errors: the stream's read error; the games before it stay with the
// builder (a stream that fails before its first byte leaves it untouched).
[[nodiscard]] std::expected<void, std::error_code> read_pgn_file(std::istream& in, GameRecordBuilder& builder);

// Reads PGN text held in memory. `next_id` is the id of the first accepted
// game and is advanced past the last one.
ParsedPgn parse_pgn_text(std::string_view text, std::uint64_t& next_id);

// Reads a PGN file. Errors: the open or read failure of the file; `next_id`
// is then unchanged.
[[nodiscard]] std::expected<ParsedPgn, std::error_code> parse_pgn_file(const std::filesystem::path& path, std::uint64_t& next_id);

}  // namespace morvex::pgn
