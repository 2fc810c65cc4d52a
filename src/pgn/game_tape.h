#pragma once
// A game as the PGN reader handed it over: every event of one game, kept so
// that the game can be handed to a builder later, exactly as the reader
// would have, or recognised by its digest without being built at all (an
// import that already knows the game skips replaying its moves).
//
// Layout of the recorded bytes: one event after another, each its kind
// (1 byte), then for events with a text its length (4 bytes, little-endian)
// and its bytes, for a glyph its value (1 byte). The game's line is kept
// beside them: it says where the game stands in its file, not what it is,
// so it is left out of the digest.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "pgn/pgn_reader.h"

namespace morvex::pgn {

// 128 bits over a game's events: two games with the same digest were read
// from the same tags, moves, comments and side lines, in the same order.
struct GameDigest {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  bool operator==(const GameDigest&) const = default;
  auto operator<=>(const GameDigest&) const = default;
};

class GameTape {
 public:
  // Forgets the game (its bytes keep their memory for the next one).
  void clear();

  void begin_game() { put(Kind::BeginGame); }
  void tag(std::string_view name, std::string_view value);
  void begin_movetext() { put(Kind::BeginMovetext); }
  void san(std::string_view text) { put(Kind::San, text); }
  void nag(std::uint8_t value);
  void comment(std::string_view text) { put(Kind::Comment, text); }
  void begin_variation() { put(Kind::BeginVariation); }
  void end_variation() { put(Kind::EndVariation); }
  void result(std::string_view text) { put(Kind::Result, text); }
  void end_game() { put(Kind::EndGame); }
  void read_error(std::string_view message);
  void game_line(std::uint64_t line);

  // Hands every recorded event to `visitor` in the order recorded, the
  // game's line first (when the reader gave one). Texts are valid during
  // each call only, as the reader's are.
  void replay(PgnVisitor& visitor) const;

  GameDigest digest() const;
  // The reader found the game unreadable as written (the builder refuses it).
  bool has_read_error() const { return read_error_; }
  bool empty() const { return bytes_.empty(); }

 private:
  enum class Kind : std::uint8_t {
    BeginGame, Tag, BeginMovetext, San, Nag, Comment, BeginVariation, EndVariation, Result, EndGame, ReadError,
  };
  void put(Kind kind) { bytes_.push_back(static_cast<char>(kind)); }
  void put(Kind kind, std::string_view text);
  void put_text(std::string_view text);

  std::string bytes_;
  std::uint64_t line_ = 0;
  bool has_line_ = false;
  bool read_error_ = false;
};

// Reads games into a tape, one game at a time, and hands each whole game to
// `on_game` at its end (the reader ends every game it begins, so after
// read_pgn no event is left over). With `forward` set, every event also goes
// on to that visitor as it comes (the tape then only serves the digest).
class GameTapeRecorder final : public PgnVisitor {
 public:
  using OnGame = std::function<void(const GameTape&)>;
  explicit GameTapeRecorder(OnGame on_game, PgnVisitor* forward = nullptr)
      : on_game_(std::move(on_game)), forward_(forward) {}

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
  void game_line(std::uint64_t line) override;

 private:
  OnGame on_game_;
  PgnVisitor* forward_;
  GameTape tape_;
};

}  // namespace morvex::pgn
