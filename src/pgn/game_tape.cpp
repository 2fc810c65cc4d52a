/*
 * Stores the reader's calls for one game as a compact byte string, so that they can be replayed
 * later to another visitor in the same order. Each call is a kind byte followed by its data, texts
 * being preceded by a four-byte length. The recorder writes every call to its tape and passes it
 * on to the forward visitor if there is one; at the end of the game it hands the tape to on_game_
 * and clears it for the next.
 */
#include "pgn/game_tape.h"

#include <xxhash.h>

namespace morvex::pgn {

void GameTape::clear() {
  bytes_.clear();
  line_ = 0;
  has_line_ = false;
  read_error_ = false;
}

void GameTape::put_text(std::string_view text) {
  // A game's texts are slices of one block of the file, far below 4 GiB.
  const auto size = static_cast<std::uint32_t>(text.size());
  char length[4];
  // Lowest byte first on every machine, so the tape and its digest do not depend on byte order:
  // 300 is written as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) length[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  bytes_.append(length, 4);
  bytes_.append(text.data(), size);
}

void GameTape::put(Kind kind, std::string_view text) {
  put(kind);
  put_text(text);
}

void GameTape::tag(std::string_view name, std::string_view value) {
  put(Kind::Tag);
  put_text(name);
  put_text(value);
}

void GameTape::nag(std::uint8_t value) {
  put(Kind::Nag);
  bytes_.push_back(static_cast<char>(value));
}

void GameTape::read_error(std::string_view message) {
  read_error_ = true;
  put(Kind::ReadError, message);
}

// Kept outside bytes_, so the same game found at another line has the same digest.
void GameTape::game_line(std::uint64_t line) {
  line_ = line;
  has_line_ = true;
}

// The visitor gets views into bytes_, valid only until the tape is changed or cleared, so it must
// copy any text it keeps. Nothing is consumed, and a tape can be replayed more than once.
void GameTape::replay(PgnVisitor& visitor) const {
  if (has_line_) visitor.game_line(line_);
  const std::string_view bytes = bytes_;
  std::size_t at = 0;
  auto text = [&] {
    std::uint32_t size = 0;
    // The cast to unsigned char matters where char is signed: a length byte of 0x80 or more would
    // otherwise be sign-extended and set all the higher bits of size.
    for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    at += 4;
    std::string_view out = bytes.substr(at, size);
    at += size;
    return out;
  };
  while (at < bytes.size()) {
    switch (static_cast<Kind>(bytes[at++])) {
      case Kind::BeginGame: visitor.begin_game(); break;
      case Kind::Tag: {
        // Read in its own statement because both texts move `at`, and the order in which arguments
        // are evaluated is not fixed.
        const std::string_view name = text();
        visitor.tag(name, text());
        break;
      }
      case Kind::BeginMovetext: visitor.begin_movetext(); break;
      case Kind::San: visitor.san(text()); break;
      case Kind::Nag: visitor.nag(static_cast<std::uint8_t>(bytes[at++])); break;
      case Kind::Comment: visitor.comment(text()); break;
      case Kind::BeginVariation: visitor.begin_variation(); break;
      case Kind::EndVariation: visitor.end_variation(); break;
      case Kind::Result: visitor.result(text()); break;
      case Kind::EndGame: visitor.end_game(); break;
      case Kind::ReadError: visitor.read_error(text()); break;
    }
  }
}

// The lengths are hashed with the texts, so a tag "AB" with value "C" differs from "A" with "BC".
GameDigest GameTape::digest() const {
  const XXH128_hash_t hash = XXH3_128bits(bytes_.data(), bytes_.size());
  return GameDigest{hash.low64, hash.high64};
}

void GameTapeRecorder::game_line(std::uint64_t line) {
  tape_.game_line(line);
  if (forward_) forward_->game_line(line);
}

void GameTapeRecorder::begin_game() {
  tape_.begin_game();
  if (forward_) forward_->begin_game();
}

void GameTapeRecorder::tag(std::string_view name, std::string_view value) {
  tape_.tag(name, value);
  if (forward_) forward_->tag(name, value);
}

void GameTapeRecorder::begin_movetext() {
  tape_.begin_movetext();
  if (forward_) forward_->begin_movetext();
}

void GameTapeRecorder::san(std::string_view text) {
  tape_.san(text);
  if (forward_) forward_->san(text);
}

void GameTapeRecorder::nag(std::uint8_t value) {
  tape_.nag(value);
  if (forward_) forward_->nag(value);
}

void GameTapeRecorder::comment(std::string_view text) {
  tape_.comment(text);
  if (forward_) forward_->comment(text);
}

void GameTapeRecorder::begin_variation() {
  tape_.begin_variation();
  if (forward_) forward_->begin_variation();
}

void GameTapeRecorder::end_variation() {
  tape_.end_variation();
  if (forward_) forward_->end_variation();
}

void GameTapeRecorder::result(std::string_view text) {
  tape_.result(text);
  if (forward_) forward_->result(text);
}

void GameTapeRecorder::read_error(std::string_view message) {
  tape_.read_error(message);
  if (forward_) forward_->read_error(message);
}

// The forward visitor has finished the game before on_game_ sees the tape. The tape is emptied
// right after that call, so the callback must replay or copy it before returning.
void GameTapeRecorder::end_game() {
  tape_.end_game();
  if (forward_) forward_->end_game();
  on_game_(tape_);
  tape_.clear();
}

}  // namespace morvex::pgn
