#pragma once
// Builds GameRecords from PGN for the key-value store's imports. Every move,
// variations included, is replayed from the standard start, or from the
// position of the game's "FEN" tag; a game with any problem is rejected as a
// whole with all its messages, and reading goes on with the next game.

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

// Accepted and rejected games of one reading, each in input order.
struct ParsedPgn {
  std::vector<game::GameRecord> games;
  std::vector<RejectedGame> rejected;
};

// Messages of rejected games (besides the ones with a value in them):
inline constexpr std::string_view kMissingWhite = "Missing required tag: White";
inline constexpr std::string_view kMissingBlack = "Missing required tag: Black";
// A variation opened inside kMaxVariationDepth open variations. Such input
// is damaged or hostile; every recursive consumer of records stops at that
// depth, so the game is refused here rather than half-loaded later.
std::string variation_too_deep_message();
// Annotation indices are 16-bit, so no line (main line or variation) may
// hold more moves than this; a longer one refuses the game.
inline constexpr std::uint16_t kMaxLineMoves = 65535;
std::string line_too_long_message();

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

  // Takes the accepted and rejected games out; read next_id() before.
  ParsedPgn finish() &&;

 private:
  struct VariationFrame {
    game::Variation variation;
    chess::Position position;           // after the variation's last accepted move
    chess::Position previous_position;  // before it
    std::uint16_t move_count = 0;
    bool failed = false;
    // Index in frames_ of the frame that receives this variation when it
    // closes, or -1 for the main line's list. A "(" right after another "("
    // is filed beside the outer variation (see begin_variation).
    int owner = -1;
  };

  void reset_game();
  // Pushes the missing-player messages once, when the check is due.
  void check_players();

  enum class PlayersCheck : std::uint8_t { NotDue, Due, Done };

  std::vector<game::GameRecord> games_;
  std::vector<RejectedGame> rejected_;
  std::function<void(game::GameRecord&&)> sink_;

  game::GameMetadata metadata_;
  std::vector<std::string> moves_;
  std::vector<game::Comment> comments_;
  std::vector<game::Variation> variations_;
  std::vector<game::Nag> nags_;
  std::vector<std::string> errors_;
  std::vector<VariationFrame> frames_;
  // Nesting beyond kMaxVariationDepth: how many of those "(" are open.
  int overflow_depth_ = 0;
  bool tags_seen_ = false;
  bool line_too_long_ = false;  // the message is pushed once
  PlayersCheck players_check_ = PlayersCheck::NotDue;

  std::optional<std::string> label_;
  std::uint8_t label_flag_ = 0;
  chess::Position position_;
  chess::Position previous_position_;
  std::uint64_t next_id_ = 0;
  std::uint64_t game_number_ = 0;
  std::uint16_t move_count_ = 0;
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

// Reads the whole stream, then runs read_pgn over it with the builder.
// Errors: the stream's read error, before any token is read (the builder is
// then untouched).
[[nodiscard]] std::expected<void, std::error_code> read_pgn_file(std::istream& in, GameRecordBuilder& builder);

// Reads PGN text held in memory. `next_id` is the id of the first accepted
// game and is advanced past the last one.
ParsedPgn parse_pgn_text(std::string_view text, std::uint64_t& next_id);

// Reads a PGN file. Errors: the open or read failure of the file; `next_id`
// is then unchanged.
[[nodiscard]] std::expected<ParsedPgn, std::error_code> parse_pgn_file(const std::filesystem::path& path, std::uint64_t& next_id);

}  // namespace morvex::pgn
