/*
 * Turns a game record into a flat byte string and back. Encoding validates the record, computes
 * the exact size, allocates once and lets Writer fill the buffer; decoding runs Reader over the
 * bytes, whose failures travel as a private exception up to the public decode functions. Integers
 * are little-endian, texts and lists carry a 64-bit length or count in front, and optional fields
 * start with a 0 or 1 byte. The size functions, write functions, read functions and the skipping
 * main-line decoder all spell out the same field order and widths, so a format change must be made
 * in each of them.
 */
#include "game/record_codec.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "util/utf8.h"

namespace morvex::game {

namespace {

// ---------------------------------------------------------------- sizes

constexpr std::uint64_t kCountSize = 8;
constexpr std::uint64_t kTextLengthSize = 8;
// A 16-bit move number and the text's length; the text itself comes on top.
constexpr std::uint64_t kCommentFixedSize = 2 + kTextLengthSize;
// A 16-bit move index and an 8-bit value.
constexpr std::uint64_t kNagSize = 3;
// No reservation made from a stored count goes beyond this many bytes.
constexpr std::uint64_t kMaxReserveBytes = 1024 * 1024;

// "e4" takes 8 + 2 = 10 bytes.
std::uint64_t text_size(std::string_view text) { return kTextLengthSize + text.size(); }

// The tag byte is there even when the text is absent.
std::uint64_t optional_text_size(const std::optional<std::string>& text) {
  return 1 + (text ? text_size(*text) : 0);
}

std::uint64_t texts_size(const std::vector<std::string>& texts) {
  std::uint64_t total = kCountSize;
  for (const auto& text : texts) total += text_size(text);
  return total;
}

std::uint64_t comments_size(const std::vector<Comment>& comments) {
  std::uint64_t total = kCountSize;
  for (const auto& comment : comments) total += kCommentFixedSize + comment.text.size();
  return total;
}

std::uint64_t nags_size(const std::vector<Nag>& nags) { return kCountSize + kNagSize * nags.size(); }

// A list of variations with everything nested in it, walked with an explicit
// stack so that depth costs heap, not call stack.
std::uint64_t variations_size(const std::vector<Variation>& variations) {
  std::uint64_t total = kCountSize;
  std::vector<const Variation*> pending;
  for (const auto& v : variations) pending.push_back(&v);
  while (!pending.empty()) {
    const Variation* v = pending.back();
    pending.pop_back();
    // start_move, the three lists and the count of sub-variations; the subs add their own bytes
    // when popped. A list holding one variation with the single move "e4" takes 8 + 2 + 18 + 8 + 8
    // + 8 = 52 bytes.
    total += 2 + texts_size(v->moves) + comments_size(v->comments) + nags_size(v->nags) + kCountSize;
    for (const auto& sub : v->sub_variations) pending.push_back(&sub);
  }
  return total;
}

std::uint64_t metadata_size(const GameMetadata& m) {
  std::uint64_t total = 0;
  total += optional_text_size(m.event);
  total += optional_text_size(m.site);
  // The date is stored as text, so its size comes from the same formatting call that
  // write_metadata uses; the two must keep the same separator.
  total += 1 + (m.date ? text_size(format_calendar_date(*m.date, '-')) : 0);
  total += optional_text_size(m.round);
  total += text_size(m.white) + text_size(m.black);
  // The result, written as a 32-bit number.
  total += 4;
  total += 1 + (m.white_elo ? 2 : 0);
  total += 1 + (m.black_elo ? 2 : 0);
  total += optional_text_size(m.eco);
  total += 1 + (m.ply_count ? 2 : 0);
  total += kCountSize;
  for (const auto& [name, value] : m.extra_tags) total += text_size(name) + text_size(value);
  return total;
}

// ---------------------------------------------------------------- writer

// Writes into a buffer sized in advance; never grows it.
class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

  void u8(std::uint8_t v) { put(&v, 1); }
  void u16(std::uint16_t v) { little_endian(v, 2); }
  void u32(std::uint32_t v) { little_endian(v, 4); }
  void u64(std::uint64_t v) { little_endian(v, 8); }
  void text(std::string_view t) {
    u64(t.size());
    put(t.data(), t.size());
  }
  void optional_text(const std::optional<std::string>& t) {
    u8(t ? 1 : 0);
    if (t) text(*t);
  }
  void optional_u16(const std::optional<std::uint16_t>& v) {
    u8(v ? 1 : 0);
    if (v) u16(*v);
  }
  std::size_t position() const { return pos_; }

 private:
  void little_endian(std::uint64_t v, int width) {
    std::uint8_t bytes[8];
    // Lowest byte first, whatever the machine's own byte order: 0x1234 with width 2 becomes 34 12.
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
    put(bytes, static_cast<std::size_t>(width));
  }
  void put(const void* data, std::size_t size) {
    // Holds as long as the size functions agree with the write functions. The check vanishes in
    // builds with NDEBUG, so a new field must be added to both sides.
    assert(pos_ + size <= out_.size());
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0) std::memcpy(out_.data() + pos_, data, size);
    pos_ += size;
  }
  std::vector<std::uint8_t>& out_;
  std::size_t pos_ = 0;
};

void write_texts(Writer& w, const std::vector<std::string>& texts) {
  w.u64(texts.size());
  for (const auto& t : texts) w.text(t);
}

void write_comments(Writer& w, const std::vector<Comment>& comments) {
  w.u64(comments.size());
  for (const auto& c : comments) {
    w.u16(c.move_number);
    w.text(c.text);
  }
}

void write_nags(Writer& w, const std::vector<Nag>& nags) {
  w.u64(nags.size());
  for (const auto& n : nags) {
    w.u16(n.move_index);
    w.u8(n.value);
  }
}

// Recursion is bounded: the caller has checked the nesting depth.
void write_variations(Writer& w, const std::vector<Variation>& variations) {
  w.u64(variations.size());
  for (const auto& v : variations) {
    w.u16(v.start_move);
    write_texts(w, v.moves);
    write_comments(w, v.comments);
    write_nags(w, v.nags);
    write_variations(w, v.sub_variations);
  }
}

// Field order here is the stored format. read_metadata and decode_record_main_line follow it step
// by step, and metadata_size must count the same fields.
void write_metadata(Writer& w, const GameMetadata& m) {
  w.optional_text(m.event);
  w.optional_text(m.site);
  w.u8(m.date ? 1 : 0);
  if (m.date) w.text(format_calendar_date(*m.date, '-'));
  w.optional_text(m.round);
  w.text(m.white);
  w.text(m.black);
  w.u32(static_cast<std::uint32_t>(m.result));
  w.optional_u16(m.white_elo);
  w.optional_u16(m.black_elo);
  w.optional_text(m.eco);
  w.optional_u16(m.ply_count);
  w.u64(m.extra_tags.size());
  for (const auto& [name, value] : m.extra_tags) {
    w.text(name);
    w.text(value);
  }
}

// ---------------------------------------------------------------- reader

// Thrown inside the decoder only; decode_game_record turns it into a value.
struct DecodeFailure {
  // Carries the complete error, with its offset, out of any depth of nested reads, so the read
  // functions need no error checks after each field.
  RecordDecodeError error;
};

// A forward-only cursor over the bytes. pos_ never passes the end, because each read compares its
// size with remaining() before advancing; that keeps the subtraction in remaining() from wrapping.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t u8() { return static_cast<std::uint8_t>(little_endian(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(little_endian(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(little_endian(4)); }
  std::uint64_t u64() { return little_endian(8); }

  bool tag() {
    // Remembered before u8 advances, so the error points at the tag byte itself.
    const std::size_t at = pos_;
    const std::uint8_t t = u8();
    if (t > 1) fail(RecordDecodeError::Kind::InvalidTag, at, t);
    return t == 1;
  }

  std::string text() {
    // Start of the length field, reported for bad UTF-8. A length that is too large is reported at
    // the position after that field: a text at byte 10 claiming 5 bytes with 3 left fails at byte
    // 18.
    const std::size_t at = pos_;
    const std::uint64_t length = u64();
    // Compare against what remains before making any buffer of that size.
    if (length > remaining()) fail(RecordDecodeError::Kind::UnexpectedEnd, pos_);
    std::string out(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<std::size_t>(length));
    pos_ += static_cast<std::size_t>(length);
    if (!util::is_valid_utf8(out)) fail(RecordDecodeError::Kind::InvalidUtf8, at);
    return out;
  }

  // A text without copying it or checking its encoding; the view points into
  // the decoded bytes.
  std::string_view text_view() {
    // The length is compared with what is left instead of being added to pos_, so a huge stored
    // value cannot overflow the sum.
    const std::uint64_t length = u64();
    if (length > remaining()) fail(RecordDecodeError::Kind::UnexpectedEnd, pos_);
    std::string_view out(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<std::size_t>(length));
    pos_ += static_cast<std::size_t>(length);
    return out;
  }
  void skip_optional_text() {
    if (tag()) text_view();
  }
  void skip_optional_u16() {
    if (tag()) u16();
  }

  std::optional<std::string> optional_text() {
    if (!tag()) return std::nullopt;
    return text();
  }

  std::optional<std::uint16_t> optional_u16() {
    if (!tag()) return std::nullopt;
    return u16();
  }

  // Reads a count and reserves room in `list` for no more elements than the
  // remaining bytes could hold (each takes at least `min_encoded` bytes) and
  // never more than 1 MiB worth.
  template <typename T>
  std::uint64_t count_into(std::vector<T>& list, std::uint64_t min_encoded) {
    // The count is returned as stored, even when it is impossible; the caller's loop then fails
    // with UnexpectedEnd once the bytes run out. For a count of 1000 with 80 bytes left and at
    // least 8 bytes per element, room for no more than 10 is reserved.
    const std::uint64_t count = u64();
    const std::uint64_t by_bytes = remaining() / min_encoded;
    const std::uint64_t by_memory = kMaxReserveBytes / sizeof(T);
    list.reserve(static_cast<std::size_t>(std::min({count, by_bytes, by_memory})));
    return count;
  }

  std::size_t position() const { return pos_; }

  [[noreturn]] void fail(RecordDecodeError::Kind kind, std::size_t at, std::uint64_t value = 0,
                         std::string detail = {}) {
    throw DecodeFailure{RecordDecodeError{kind, at, value, std::move(detail)}};
  }

 private:
  std::uint64_t remaining() const { return bytes_.size() - pos_; }

  std::uint64_t little_endian(std::size_t width) {
    if (remaining() < width) fail(RecordDecodeError::Kind::UnexpectedEnd, pos_);
    std::uint64_t v = 0;
    // Each byte is widened to 64 bits before the shift; as an int it could not be shifted by 32 or
    // more.
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
    pos_ += width;
    return v;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

std::vector<std::string> read_texts(Reader& r) {
  std::vector<std::string> out;
  // Even an empty text takes its 8-byte length, which makes that the minimum per element.
  const std::uint64_t count = r.count_into(out, kTextLengthSize);
  for (std::uint64_t i = 0; i < count; ++i) out.push_back(r.text());
  return out;
}

std::vector<Comment> read_comments(Reader& r) {
  std::vector<Comment> out;
  const std::uint64_t count = r.count_into(out, kCommentFixedSize);
  for (std::uint64_t i = 0; i < count; ++i) {
    Comment c;
    c.move_number = r.u16();
    c.text = r.text();
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<Nag> read_nags(Reader& r) {
  std::vector<Nag> out;
  const std::uint64_t count = r.count_into(out, kNagSize);
  for (std::uint64_t i = 0; i < count; ++i) {
    Nag n;
    n.move_index = r.u16();
    n.value = r.u8();
    out.push_back(n);
  }
  return out;
}

// `depth` is the nesting level of the variations in this list (1 for the
// record's own). Deeper than kMaxVariationDepth is damaged data.
std::vector<Variation> read_variations(Reader& r, int depth) {
  std::vector<Variation> out;
  // Offset of the list's count, which is what a nesting error reports.
  const std::size_t at = r.position();
  // Smallest variation: start_move and four empty lists.
  const std::uint64_t count = r.count_into(out, 2 + 4 * kCountSize);
  // An empty list is accepted one level past the limit, because variations at the deepest allowed
  // level still store a count of zero for their subs. Stopping here also bounds the recursion
  // below, whatever the bytes contain.
  if (count != 0 && depth > kMaxVariationDepth) {
    r.fail(RecordDecodeError::Kind::NestingTooDeep, at, static_cast<std::uint64_t>(depth));
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    Variation v;
    v.start_move = r.u16();
    v.moves = read_texts(r);
    v.comments = read_comments(r);
    v.nags = read_nags(r);
    v.sub_variations = read_variations(r, depth + 1);
    out.push_back(std::move(v));
  }
  return out;
}

GameResult read_result(Reader& r) {
  const std::size_t at = r.position();
  const std::uint32_t number = r.u32();
  // The range is checked before the cast, so only numbers 0 to 3 become a GameResult.
  if (number > 3) r.fail(RecordDecodeError::Kind::InvalidValue, at, number, "variant index 0 <= i < 4");
  return static_cast<GameResult>(number);
}

std::optional<CalendarDate> read_date(Reader& r) {
  if (!r.tag()) return std::nullopt;
  // Taken after the tag, so a bad date is reported at its text's length field.
  const std::size_t at = r.position();
  const std::string text = r.text();
  // Must use the separator that the writer formats with. A text that does not parse fails the
  // whole decode instead of leaving the date empty.
  auto date = parse_calendar_date(text, '-');
  if (!date) r.fail(RecordDecodeError::Kind::InvalidDate, at, 0, "'" + text + "': " + date.error());
  return *date;
}

GameMetadata read_metadata(Reader& r) {
  GameMetadata m;
  m.event = r.optional_text();
  m.site = r.optional_text();
  m.date = read_date(r);
  m.round = r.optional_text();
  m.white = r.text();
  m.black = r.text();
  m.result = read_result(r);
  m.white_elo = r.optional_u16();
  m.black_elo = r.optional_u16();
  m.eco = r.optional_text();
  m.ply_count = r.optional_u16();
  // Nothing is reserved for the pairs. Each one consumes at least 16 bytes for its two lengths, so
  // an inflated count ends in UnexpectedEnd.
  const std::uint64_t pairs = r.u64();
  for (std::uint64_t i = 0; i < pairs; ++i) {
    std::string name = r.text();
    std::string value = r.text();
    m.extra_tags.insert_or_assign(std::move(name), std::move(value));  // a repeated name keeps the last value
  }
  return m;
}

}  // namespace

std::string RecordEncodeError::display() const {
  switch (kind) {
    case Kind::NestingTooDeep:
      return "variations are nested deeper than " + std::to_string(kMaxVariationDepth) + " levels";
    case Kind::InvalidDate: break;
  }
  return "the game's date does not exist";
}

std::string RecordDecodeError::display() const {
  const std::string where = " at byte " + std::to_string(offset);
  switch (kind) {
    case Kind::UnexpectedEnd: return "unexpected end of input" + where;
    case Kind::InvalidTag: return "invalid tag " + std::to_string(value) + ", expected 0 or 1" + where;
    case Kind::InvalidUtf8: return "invalid UTF-8 in text" + where;
    case Kind::InvalidValue:
      // `detail` holds the accepted range in words here; for InvalidDate it holds the quoted text
      // and the parser's reason.
      return "invalid value: integer " + std::to_string(value) + ", expected " + detail + where;
    case Kind::InvalidDate: return "invalid date " + detail + where;
    case Kind::NestingTooDeep:
      return "variations nested deeper than " + std::to_string(kMaxVariationDepth) + " levels" + where;
  }
  return "damaged record" + where;
}

// Uses a heap-allocated stack instead of recursion, because it must cope with any depth:
// encode_game_record calls it to decide whether recursing is acceptable. No variations give 0, a
// flat list gives 1, and a variation inside a variation gives 2.
int variation_nesting_depth(const std::vector<Variation>& variations) {
  int deepest = 0;
  std::vector<std::pair<const Variation*, int>> pending;
  for (const auto& v : variations) pending.emplace_back(&v, 1);
  while (!pending.empty()) {
    const auto [v, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (const auto& sub : v->sub_variations) pending.emplace_back(&sub, depth + 1);
  }
  return deepest;
}

int variation_nesting_depth(const GameRecord& record) { return variation_nesting_depth(record.variations); }

std::uint64_t encoded_game_record_size(const GameRecord& record) {
  // The leading 8 is the id. With empty names, no optional fields, no tags and empty lists, the
  // metadata takes 36 bytes and the four lists 32, so the total is 76.
  return 8 + metadata_size(record.metadata) + texts_size(record.moves) + comments_size(record.comments) +
         variations_size(record.variations) + nags_size(record.nags);
}

std::expected<std::vector<std::uint8_t>, RecordEncodeError> encode_game_record(const GameRecord& record) {
  // Must come before any writing, since write_variations recurses once per level. The decoder
  // applies the same limit, so what is refused here could not be read back either.
  if (variation_nesting_depth(record) > kMaxVariationDepth) {
    return std::unexpected(RecordEncodeError{RecordEncodeError::Kind::NestingTooDeep});
  }
  // The date is checked before the size is computed, because both sizing and writing format it as
  // text, and read_date has to be able to parse that text again.
  if (record.metadata.date && !is_valid_calendar_date(*record.metadata.date)) {
    return std::unexpected(RecordEncodeError{RecordEncodeError::Kind::InvalidDate});
  }
  // Sized exactly and filled with zeros; Writer then overwrites it from the start without growing
  // it.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(encoded_game_record_size(record)));
  Writer w(out);
  w.u64(record.id);
  write_metadata(w, record.metadata);
  write_texts(w, record.moves);
  write_comments(w, record.comments);
  write_variations(w, record.variations);
  write_nags(w, record.nags);
  assert(w.position() == out.size());
  return out;
}

// Stops after the metadata, so moves, comments, variations and nags are neither read nor checked;
// damage there goes unnoticed by this function.
std::expected<RecordHead, RecordDecodeError> decode_record_head(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  try {
    RecordHead head;
    head.id = r.u64();
    head.metadata = read_metadata(r);
    return head;
  } catch (DecodeFailure& failure) {
    // Caught by non-const reference so that the error, with its detail string, can be moved out.
    return std::unexpected(std::move(failure.error));
  }
}

// Steps over most of the header without building strings, and stops after the moves. Skipped texts
// are not checked for UTF-8 and the date is not parsed, so this can succeed on bytes that
// decode_game_record rejects. Tags, lengths and the result are still checked.
std::expected<RecordMainLine, RecordDecodeError> decode_record_main_line(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  try {
    RecordMainLine line;
    line.id = r.u64();
    r.skip_optional_text();  // event
    r.skip_optional_text();  // site
    // The date can be skipped as an optional text because it is stored as exactly that: a tag,
    // then a length and characters.
    r.skip_optional_text();  // date
    r.skip_optional_text();  // round
    r.text_view();           // white
    r.text_view();           // black
    line.result = read_result(r);
    r.skip_optional_u16();   // white_elo
    r.skip_optional_u16();   // black_elo
    r.skip_optional_text();  // eco
    r.skip_optional_u16();   // ply_count
    const std::uint64_t pairs = r.u64();
    for (std::uint64_t i = 0; i < pairs; ++i) {
      const std::string_view name = r.text_view();
      const std::string_view value = r.text_view();
      if (name == "FEN") line.start_fen = value;  // a repeated name keeps the last value, as in the full decode
    }
    const std::uint64_t count = r.count_into(line.moves, kTextLengthSize);
    // text_view gives views into `bytes`, so the caller must keep those bytes alive and unchanged
    // while it uses the moves.
    for (std::uint64_t i = 0; i < count; ++i) line.moves.push_back(r.text_view());
    return line;
  } catch (DecodeFailure& failure) {
    return std::unexpected(std::move(failure.error));
  }
}

std::expected<GameRecord, RecordDecodeError> decode_game_record(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  try {
    GameRecord record;
    record.id = r.u64();
    record.metadata = read_metadata(r);
    record.moves = read_texts(r);
    record.comments = read_comments(r);
    // Level 1 is the record's own list, matching the way variation_nesting_depth counts, so both
    // directions share one limit.
    record.variations = read_variations(r, 1);
    record.nags = read_nags(r);
    return record;
  } catch (DecodeFailure& failure) {
    return std::unexpected(std::move(failure.error));
  }
}

}  // namespace morvex::game
