#pragma once
// The compact binary form of a GameRecord, as the key-value game store keeps
// it. No header, version, field names, padding or checksum: the fields in
// declaration order, each in the fixed form of its type.
//
// Layout (all integers little-endian, fixed width, no alignment):
//   text      u64 byte length, then the UTF-8 bytes, no terminator
//   optional  u8 tag (0 absent, 1 present), then the value when present
//   list      u64 element count, then the elements back to back
//   map       u64 pair count, then name and value as texts per pair
//   result    u32 (WhiteWins 0, BlackWins 1, Draw 2, Unknown 3)
//   date      text "YYYY-MM-DD", an unknown month or day as "??"
//             ("1993-??-??"; see format_calendar_date)
//   record    u64 id; event?, site?, date?, round?, white, black, result,
//             white_elo? u16, black_elo? u16, eco?, ply_count? u16, extra_tags;
//             moves, comments, variations, nags
//   comment   u16 move_number, text        nag  u16 move_index, u8 value
//   variation u16 start_move, moves, comments, nags, sub_variations
// The pairs of extra_tags follow the map's iteration order; equal records are
// not promised equal bytes, so never compare stored values byte by byte.

#include <cstdint>
#include <expected>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_record.h"

namespace morvex::game {

// Why a record cannot be written. Only records that no reader could take
// back are refused, so that a stored game can always be loaded again.
struct RecordEncodeError {
  enum class Kind : std::uint8_t {
    NestingTooDeep,  // sub-variations deeper than kMaxVariationDepth
    InvalidDate,     // a date that does not exist (month 13, 30 February)
  };
  Kind kind = Kind::NestingTooDeep;
  std::string display() const;
  bool operator==(const RecordEncodeError&) const = default;
};

// Why a stored value does not decode. Any failure abandons the whole record.
struct RecordDecodeError {
  enum class Kind : std::uint8_t {
    UnexpectedEnd,   // the value ends before a read completes
    InvalidTag,      // an option tag other than 0 or 1; `value` holds the byte
    InvalidUtf8,     // a text that is not valid UTF-8
    InvalidValue,    // a result number above 3; `value` holds it, `detail` the expectation
    InvalidDate,     // a date text that does not read or names no real day; `detail` says why
    NestingTooDeep,  // sub-variations deeper than kMaxVariationDepth: damaged data
  };
  Kind kind = Kind::UnexpectedEnd;
  std::uint64_t offset = 0;  // byte offset at which the failing read started
  std::uint64_t value = 0;
  std::string detail;

  // A one-line description such as "unexpected end of input at byte 17".
  std::string display() const;
  bool operator==(const RecordDecodeError&) const = default;
};

// Deepest sub-variation level of a record: 0 without variations, 1 when only
// the record's own `variations` exist. Works without recursion.
int variation_nesting_depth(const GameRecord& record);
int variation_nesting_depth(const std::vector<Variation>& variations);

// Exact number of bytes encode_game_record writes for this record. Computed
// without recursion, so it is safe at any nesting depth.
std::uint64_t encoded_game_record_size(const GameRecord& record);

// The record's bytes, in one allocation of exactly encoded_game_record_size.
// Refuses (and writes nothing) a record nested deeper than kMaxVariationDepth
// or holding a date that does not exist, because the decoder would reject it.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, RecordEncodeError> encode_game_record(const GameRecord& record);

// Reads a record from the start of `bytes`; bytes after it are ignored. Every
// read checks the remaining length first; no reservation ever exceeds what
// the remaining bytes can hold (and 1 MiB per list), whatever a count claims.
// The returned record owns copies of all texts.
[[nodiscard]] std::expected<GameRecord, RecordDecodeError> decode_game_record(std::span<const std::uint8_t> bytes);

// The id and header of a record, without its moves and annotations: what a
// listing or a metadata index needs, at a fraction of a full decode.
struct RecordHead {
  std::uint64_t id = 0;
  GameMetadata metadata;
};
std::expected<RecordHead, RecordDecodeError> decode_record_head(std::span<const std::uint8_t> bytes);

// The main line of a record as views into `bytes` (valid while they are):
// what move statistics and position hashing read. Texts are not checked for
// valid UTF-8 here; copy a view through a check before showing it.
struct RecordMainLine {
  std::uint64_t id = 0;
  GameResult result = GameResult::Unknown;
  std::optional<std::string_view> start_fen;  // the "FEN" tag
  std::vector<std::string_view> moves;
};
std::expected<RecordMainLine, RecordDecodeError> decode_record_main_line(std::span<const std::uint8_t> bytes);

}  // namespace morvex::game
