#pragma once
// Builds the parsed games of the columnar store's PGN import, by the rules
// both builders share (movetext_lines.h): every move is replayed, side lines
// too, from the standard start or the position of the game's "FEN" tag. A
// game is refused for a main-line move that does not resolve, a "FEN" tag
// that does not read, a comment or tag value that is not closed, lines the
// store cannot hold, or stray text with neither tags nor moves. Header values
// that do not read and repairs are warnings of the game, which is kept.
// Reports progress at most every 500 ms.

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
#include "pgn/movetext_lines.h"
#include "pgn/import_progress.h"
#include "pgn/import_warning.h"
#include "pgn/pgn_reader.h"
#include "util/channel.h"

namespace morvex::pgn {

// Header of the game being read, with a new game's values.
struct PgnRowHeader {
  std::string white = "?";
  std::string black = "?";
  std::string result = "*";  // as written in the Result tag or the result token
  // "YYYY.MM.DD" with "??" for an unknown month or day; a value that does
  // not read as a date is kept as written (with a warning).
  std::optional<std::string> date;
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
  // What was repaired or not read (game_number 0: the game's place is known
  // to the caller).
  std::vector<ImportWarning> warnings;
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
  void fail(std::string message);
  void warn(ImportWarningKind kind, std::string text);
  void take_refusals() {
    if (!lines_.refusals.empty()) move_refusals();
  }
  void move_refusals();

  std::optional<std::uint64_t> total_estimate_;
  std::optional<util::Sender<ImportProgress>> progress_;
  Clock::time_point last_report_;
  Now now_;
  std::uint64_t games_read_ = 0;
  std::vector<ParsedPgnItem> items_;
  std::vector<std::uint64_t> item_lines_;
  std::uint64_t line_ = 0;  // of the game being read

  PgnRowHeader header_;
  MovetextLines lines_;
  std::vector<ImportWarning> warnings_;
  const chess::ZobristKeys* keys_ = nullptr;
  std::optional<chess::PositionHasher> hasher_;
  std::vector<chess::PositionHashPair> hashes_;
  std::string error_;
  bool failed_ = false;
  bool tags_seen_ = false;
  bool game_open_ = false;
  std::string scratch_;
};

// Interval between two progress items.
inline constexpr std::chrono::milliseconds kProgressInterval{500};

// read_pgn with the builder's calls made directly (no virtual call per token).
void read_pgn(std::string_view data, GameRowBuilder& builder, std::uint64_t first_line = 1);

// Reads the stream block by block with the builder (read_pgn_stream).
// Errors: the stream's read error; the games before it stay with the builder.
[[nodiscard]] std::expected<void, std::error_code> read_pgn_file_rows(std::istream& in, GameRowBuilder& builder);

}  // namespace morvex::pgn
