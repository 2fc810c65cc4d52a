#pragma once
// Builds the parsed games of the columnar store's PGN import. Only the main
// line is replayed, from the standard start or the position of the game's
// "FEN" tag (variation moves are stored as written). A game is refused for a
// main-line move that does not resolve, a "FEN" tag that does not read, a
// comment or tag value that is not closed, or variations nested beyond
// kMaxVariationDepth. Reports progress at most every 500 ms.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "chess/position.h"
#include "chess/position_hashes.h"
#include "game/game_record.h"
#include "pgn/import_progress.h"
#include "pgn/pgn_reader.h"
#include "util/channel.h"

namespace morvex::pgn {

// Header of the game being read, with a new game's values.
struct PgnRowHeader {
  std::string white = "?";
  std::string black = "?";
  std::string result = "*";  // as written in the Result tag or the result token
  std::optional<std::string> date;  // as written, unchecked
  std::optional<std::string> event;
  std::optional<std::string> site;
  std::optional<std::string> round;
  std::optional<std::string> eco;
  std::optional<std::uint16_t> white_elo;
  std::optional<std::uint16_t> black_elo;
  // The FEN of the set-up position of the "FEN" tag, as Position::to_fen
  // writes it (none when the game starts from the standard position).
  std::optional<std::string> start_fen;
  bool operator==(const PgnRowHeader&) const = default;
};

// One accepted game: the header fields as read, then the main line and its
// annotations with the indices of GameRecord.
struct ParsedPgnGame : PgnRowHeader {
  std::vector<std::string> moves;
  std::vector<game::Comment> comments;
  std::vector<game::Nag> nags;
  std::vector<game::Variation> variations;
  // When the builder hashes positions: the hashes of the start position and
  // of the position after each main-line move.
  std::vector<chess::PositionHashPair> position_hashes;
  bool operator==(const ParsedPgnGame&) const = default;
};

// One entry per game in input order: the game, or why it was refused.
using ParsedPgnItem = std::expected<ParsedPgnGame, std::string>;

class GameRowBuilder final : public PgnVisitor {
 public:
  using Clock = std::chrono::steady_clock;
  // Reads the current time; tests pass a fake one.
  using Now = std::function<Clock::time_point()>;

  // `total_estimate` goes into every progress item; `progress` receives
  // them (none: no items, the clock is still read); `last_report` is the
  // time the 500 ms are counted from.
  GameRowBuilder(std::optional<std::uint64_t> total_estimate,
                 std::optional<util::Sender<ImportProgress>> progress, Clock::time_point last_report,
                 Now now = [] { return Clock::now(); });

  // Also hash every main-line position with `keys` (which must outlive the
  // builder) while the moves are checked, into each game's position_hashes:
  // an import then need not replay the moves again.
  void hash_positions(const chess::ZobristKeys& keys) { keys_ = &keys; }

  void begin_game() override;
  void tag(std::string_view name, std::string_view value) override;
  void begin_movetext() override {}
  void san(std::string_view text) override;
  void nag(std::uint8_t value) override;
  void comment(std::string_view text) override;
  void begin_variation() override;
  void end_variation() override;
  void result(std::string_view text) override;
  void end_game() override;
  void read_error(std::string_view message) override;
  void game_line(std::uint64_t line) override { line_ = line; }

  // Games ended so far, accepted and refused.
  std::uint64_t games_read() const { return games_read_; }
  const std::vector<ParsedPgnItem>& items() const { return items_; }
  // Hands the entries over and leaves the list empty.
  std::vector<ParsedPgnItem> take_items() { return std::move(items_); }
  // The line each entry's game begins on, one per entry in the same order
  // (from the reader's game_line; 0 when the reader gave none).
  std::vector<std::uint64_t> take_item_lines() { return std::move(item_lines_); }

 private:
  struct Frame {
    game::Variation variation;
    std::uint16_t move_count = 0;
  };

  void fail(std::string message);

  std::optional<std::uint64_t> total_estimate_;
  std::optional<util::Sender<ImportProgress>> progress_;
  Clock::time_point last_report_;
  Now now_;
  std::uint64_t games_read_ = 0;
  std::vector<ParsedPgnItem> items_;
  std::vector<std::uint64_t> item_lines_;
  std::uint64_t line_ = 0;  // of the game being read

  PgnRowHeader header_;
  std::vector<std::string> moves_;
  std::vector<game::Comment> comments_;
  std::vector<game::Nag> nags_;
  std::vector<Frame> frames_;
  std::vector<game::Variation> variations_;
  int overflow_depth_ = 0;  // "(" open beyond kMaxVariationDepth
  chess::Position position_;
  const chess::ZobristKeys* keys_ = nullptr;
  std::optional<chess::PositionHasher> hasher_;
  std::vector<chess::PositionHashPair> hashes_;
  std::uint16_t move_count_ = 0;
  std::string error_;
  bool failed_ = false;
  bool game_open_ = false;
  std::string scratch_;
};

// Interval between two progress items.
inline constexpr std::chrono::milliseconds kProgressInterval{500};

// Reads the whole stream, then runs read_pgn over it with the builder.
// Errors: the stream's read error, before any token is read.
[[nodiscard]] std::expected<void, std::error_code> read_pgn_file_rows(std::istream& in, GameRowBuilder& builder);

}  // namespace morvex::pgn
