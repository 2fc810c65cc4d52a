// Binary game record: exact layout, exact size, strict reading of damaged values.
#include "game/record_codec.h"

#include "game/allocation_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace morvex::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = RecordDecodeError::Kind;

// The text is 56 characters long, so as a tag value it takes 64 bytes: 8 for the length and 56 for
// the characters.
constexpr const char* kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Event, date, white_elo, eco and ply_count are set while site, round and black_elo stay absent,
// so both tag values 0 and 1 occur in the bytes. expected_example_bytes and the fixed offsets in
// the tests below describe exactly this record; a longer or shorter text here shifts what follows
// it and changes the total of 329.
GameRecord worked_example() {
  GameRecord r;
  r.id = 7;
  r.metadata.event = "Opening Repertoire";
  r.metadata.date = CalendarDate{2024, 3, 5};
  r.metadata.result = GameResult::Draw;
  r.metadata.white_elo = 1500;
  r.metadata.eco = "B20";
  r.metadata.ply_count = 2;
  r.metadata.extra_tags = {{"LineDesignation", "Both"}, {"FEN", kStartFen}};
  r.moves = {"e4", "c5"};
  r.comments = {{2, "solid"}};
  Variation v;
  v.start_move = 1;
  v.moves = {"e5"};
  r.variations = {v};
  r.nags = {{1, 1}};
  return r;
}

// Writes the lowest byte first whatever the machine's own byte order is. For 329, which is 0x149,
// the output is 49 01 followed by six zero bytes.
void put_u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The length counts bytes and no terminator follows, so "e4" takes ten bytes: eight for the length
// and two for the text.
void put_text(Bytes& out, const std::string& t) {
  put_u64(out, t.size());
  out.insert(out.end(), t.begin(), t.end());
}

// The byte table of the worked example, written by hand, with the tag pairs
// in the order given: the encoder may pick either order of the two pairs.
Bytes expected_example_bytes(bool line_designation_first) {
  // Offsets at the start of the table: the id fills 0 to 7, the event tag is at 8 with its text at
  // 17 to 34, the site tag at 35, the date tag at 36 and the date text at 45 to 54.
  Bytes b;
  put_u64(b, 7);
  b.push_back(1);
  put_text(b, "Opening Repertoire");
  b.push_back(0);
  b.push_back(1);
  put_text(b, "2024-03-05");
  b.push_back(0);
  // The two player names have no presence tag. Left unset, each is written as the one-character
  // text "?", nine bytes apiece, which puts the result at offset 74.
  put_text(b, "?");
  put_text(b, "?");
  b.insert(b.end(), {0x02, 0x00, 0x00, 0x00});
  // A present rating is its tag and then two bytes, lowest first: 1500 is 0x05dc and becomes dc
  // 05.
  b.insert(b.end(), {0x01, 0xdc, 0x05});
  b.push_back(0);
  b.push_back(1);
  put_text(b, "B20");
  b.insert(b.end(), {0x01, 0x02, 0x00});
  put_u64(b, 2);
  // Either order fills the same 110 bytes, 105 to 214, so the count of moves lands at 215 in both
  // cases and the later offsets hold for both.
  if (line_designation_first) {
    put_text(b, "LineDesignation");
    put_text(b, "Both");
    put_text(b, "FEN");
    put_text(b, kStartFen);
  } else {
    put_text(b, "FEN");
    put_text(b, kStartFen);
    put_text(b, "LineDesignation");
    put_text(b, "Both");
  }
  put_u64(b, 2);
  put_text(b, "e4");
  put_text(b, "c5");
  put_u64(b, 1);
  b.insert(b.end(), {0x02, 0x00});
  put_text(b, "solid");
  // Inside a variation the order is start_move, moves, comments, nags, sub-variations. The record
  // itself puts its nags after its variations, so the last count below belongs to the record and
  // not to the variation.
  put_u64(b, 1);
  b.insert(b.end(), {0x01, 0x00});
  put_u64(b, 1);
  put_text(b, "e5");
  put_u64(b, 0);
  put_u64(b, 0);
  put_u64(b, 0);
  put_u64(b, 1);
  b.insert(b.end(), {0x01, 0x00, 0x01});
  return b;
}

// For records that must encode. A failure is reported and an empty vector returned, because a
// gtest ASSERT cannot be used in a function that returns a value. Callers that index the bytes
// rely on that failure being rare or check the size first.
Bytes encode_ok(const GameRecord& r) {
  auto bytes = encode_game_record(r);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(Bytes{});
}

// A chain of `depth` variations, each the only sub-variation of the one before.
GameRecord nested_record(int depth) {
  GameRecord r;
  r.moves = {"e4"};
  Variation innermost;
  innermost.moves = {"d4"};
  innermost.start_move = 1;
  Variation chain = innermost;
  // Wraps from the inside out: depth 3 gives m1 around m2 around d4, and depth 1 skips the loop
  // and keeps just d4. One variation is added in any case, so depth has to be at least 1. Texts
  // like m1 are no chess moves, which is fine here because the codec stores move texts without
  // replaying them.
  for (int level = depth - 1; level >= 1; --level) {
    Variation outer;
    outer.start_move = 1;
    outer.moves = {"m" + std::to_string(level)};
    outer.sub_variations.push_back(std::move(chain));
    chain = std::move(outer);
  }
  chain.start_move = 0;
  r.variations.push_back(std::move(chain));
  return r;
}

TEST(RecordCodecLayout, WorkedExampleMatchesTheByteTable) {
  const GameRecord r = worked_example();
  EXPECT_EQ(encoded_game_record_size(r), 329u);
  const Bytes bytes = encode_ok(r);
  // Stops the test on a wrong size, since the spot checks below index up to byte 328 with no
  // bounds check.
  ASSERT_EQ(bytes.size(), 329u);
  EXPECT_TRUE(bytes == expected_example_bytes(true) || bytes == expected_example_bytes(false));
  // Spot checks at the offsets named in the table.
  EXPECT_EQ(bytes[8], 0x01);
  EXPECT_EQ(bytes[74], 0x02);
  EXPECT_EQ(bytes[79], 0xdc);
  EXPECT_EQ(bytes[80], 0x05);
  EXPECT_EQ(bytes[215], 0x02);
  EXPECT_EQ(bytes[328], 0x01);
}

TEST(RecordCodecLayout, BothTagOrdersOfTheExampleDecode) {
  for (bool first : {true, false}) {
    const auto decoded = decode_game_record(expected_example_bytes(first));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    EXPECT_EQ(*decoded, worked_example());
  }
}

// The size adds up as 8 for the id, 4 absent tags, two 9-byte names, 4 for the result, 4 more
// absent tags and five 8-byte list counts: 8 + 4 + 18 + 4 + 4 + 40 = 78.
TEST(RecordCodecLayout, DefaultRecordIs78Bytes) {
  const GameRecord r;
  EXPECT_EQ(encoded_game_record_size(r), 78u);
  const Bytes bytes = encode_ok(r);
  ASSERT_EQ(bytes.size(), 78u);
  const auto decoded = decode_game_record(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, r);
}

TEST(RecordCodecLayout, SizeMatchesEncodingForAssortedRecords) {
  std::vector<GameRecord> records;
  records.push_back(worked_example());
  GameRecord full = worked_example();
  full.id = 0xffffffffffffffffull;
  full.metadata.site = "Lyon, \xc3\xa9t\xc3\xa9";  // multi-byte UTF-8 counts by bytes
  // An empty round and a rating of 0 are present values. They must come back as such and not turn
  // into absent fields.
  full.metadata.round = "";
  full.metadata.black_elo = 0;
  full.metadata.white_elo = 65535;
  full.metadata.result = GameResult::BlackWins;
  full.metadata.date = CalendarDate{-44, 3, 15};
  full.comments.push_back({0, ""});
  full.variations[0].sub_variations.push_back(Variation{1, {"Nf3", "Nc6"}, {{1, "x"}}, {{0, 3}}, {}});
  records.push_back(full);
  GameRecord far_future;
  far_future.metadata.date = CalendarDate{12345, 12, 31};
  records.push_back(far_future);
  records.push_back(nested_record(kMaxVariationDepth));
  for (const auto& r : records) {
    const Bytes bytes = encode_ok(r);
    EXPECT_EQ(bytes.size(), encoded_game_record_size(r));
    const auto decoded = decode_game_record(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    EXPECT_EQ(*decoded, r);
  }
}

TEST(RecordCodecLayout, DateTextsOutsideFourDigitYears) {
  struct Row {
    CalendarDate date;
    const char* text;
  };
  // Years 0 to 9999 have four digits and no sign. Larger years get a plus sign, negative ones a
  // minus sign with the digits padded to four, so year -1 is written -0001.
  const Row rows[] = {
      {{2024, 3, 5}, "2024-03-05"}, {{0, 1, 1}, "0000-01-01"},     {{9999, 12, 31}, "9999-12-31"},
      {{-1, 2, 3}, "-0001-02-03"},  {{10000, 1, 1}, "+10000-01-01"}, {{-12345, 6, 7}, "-12345-06-07"},
  };
  for (const auto& row : rows) {
    GameRecord r;
    r.metadata.date = row.date;
    const Bytes bytes = encode_ok(r);
    // id, absent event and site, date tag, text length: the text starts at 19.
    const std::string text(bytes.begin() + 19, bytes.begin() + 19 + std::string(row.text).size());
    EXPECT_EQ(text, row.text);
    const auto decoded = decode_game_record(bytes);
    ASSERT_TRUE(decoded.has_value()) << row.text;
    EXPECT_EQ(decoded->metadata.date, row.date);
  }
}

TEST(RecordCodecLayout, TrailingBytesAreIgnored) {
  // A successful decode therefore does not show that the input was used up; a caller gets no error
  // for the three extra bytes.
  Bytes bytes = encode_ok(worked_example());
  bytes.insert(bytes.end(), {0xff, 0x00, 0x13});
  const auto decoded = decode_game_record(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, worked_example());
}

TEST(RecordCodecDamage, EveryTruncationFailsAsUnexpectedEnd) {
  GameRecord r = worked_example();
  r.variations[0].sub_variations.push_back(Variation{1, {"Nf3"}, {{1, "c"}}, {{0, 1}}, {}});
  const Bytes bytes = encode_ok(r);
  // The full bytes are valid, so for each shorter prefix the one thing wrong is the missing rest,
  // and no other kind may be reported. Length 0 is included, and the reported offset must not lie
  // past the end of the prefix.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const auto decoded = decode_game_record(std::span(bytes.data(), length));
    ASSERT_FALSE(decoded.has_value()) << "length " << length;
    EXPECT_EQ(decoded.error().kind, Kind::UnexpectedEnd) << "length " << length;
    EXPECT_LE(decoded.error().offset, length);
  }
}

TEST(RecordCodecDamage, SingleByteChangesGiveTheirFailure) {
  struct Row {
    std::size_t offset;
    std::uint8_t byte;
    Kind kind;
    std::uint64_t value;
  };
  // For tags and the result, value holds the rejected number; for text and dates it is 0. The
  // result is read as one four-byte number before its range is checked: byte 77 is the highest, so
  // 01 there above the stored 2 gives 0x01000002.
  const Row rows[] = {
      {8, 0x02, Kind::InvalidTag, 2},      // event tag
      {35, 0xff, Kind::InvalidTag, 255},   // site tag
      {36, 0x07, Kind::InvalidTag, 7},     // date tag
      {74, 0x04, Kind::InvalidValue, 4},   // result
      {77, 0x01, Kind::InvalidValue, 0x01000002},  // result high byte
      {94, 0x05, Kind::InvalidTag, 5},     // ply_count tag
      {231, 0xc3, Kind::InvalidUtf8, 0},   // "e4" becomes a broken two-byte sequence
      {53, 0x33, Kind::InvalidDate, 0},    // 2024-03-35
      {50, 0x39, Kind::InvalidDate, 0},    // month 93
  };
  for (const auto& row : rows) {
    // Encoded afresh for each row, so that a row sees its own change and none from the rows
    // before.
    Bytes bytes = encode_ok(worked_example());
    bytes[row.offset] = row.byte;
    const auto decoded = decode_game_record(bytes);
    ASSERT_FALSE(decoded.has_value()) << "offset " << row.offset;
    EXPECT_EQ(decoded.error().kind, row.kind) << "offset " << row.offset;
    EXPECT_EQ(decoded.error().value, row.value) << "offset " << row.offset;
  }
}

TEST(RecordCodecDamage, InvalidResultCarriesTheExpectation) {
  Bytes bytes = encode_ok(worked_example());
  bytes[74] = 0x04;
  const auto decoded = decode_game_record(bytes);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().detail, "variant index 0 <= i < 4");
  EXPECT_NE(decoded.error().display().find("variant index 0 <= i < 4"), std::string::npos);
  EXPECT_EQ(decoded.error().offset, 74u);
}

TEST(RecordCodecDamage, DatesThatDoNotExistAreRefused) {
  const char* texts[] = {"2023-02-29", "2024-13-01", "2024-00-10", "2024-04-31", "2024-03",
                         "x024-03-05", "2024-03-05x", "1900-02-29", ""};
  // The bytes end right after the date. A bad date has to be refused as soon as it is read,
  // otherwise the missing round tag would turn the failure into UnexpectedEnd.
  for (const char* text : texts) {
    Bytes bytes;
    put_u64(bytes, 1);
    bytes.push_back(0);
    bytes.push_back(0);
    bytes.push_back(1);
    put_text(bytes, text);
    const auto decoded = decode_game_record(bytes);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error().kind, Kind::InvalidDate) << text;
  }
  // Leap days that exist, and the lenient one-digit forms.
  const char* good[] = {"2024-02-29", "2000-02-29", "2024-3-5"};
  for (const char* text : good) {
    Bytes bytes;
    put_u64(bytes, 1);
    bytes.insert(bytes.end(), {0, 0, 1});
    put_text(bytes, text);
    bytes.push_back(0);
    put_text(bytes, "?");
    put_text(bytes, "?");
    // Result 3 in four bytes, then four absent tags: white_elo, black_elo, eco and ply_count. The
    // five zero counts after it are tags, moves, comments, variations and nags.
    bytes.insert(bytes.end(), {3, 0, 0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 5; ++i) put_u64(bytes, 0);
    const auto decoded = decode_game_record(bytes);
    EXPECT_TRUE(decoded.has_value()) << text << ": " << (decoded ? "" : decoded.error().display());
  }
}

TEST(RecordCodecDamage, HugeClaimedLengthsFailWithoutAllocating) {
  // id, event present, text length 2^63, three bytes.
  Bytes text_claim;
  put_u64(text_claim, 1);
  text_claim.push_back(1);
  put_u64(text_claim, std::uint64_t{1} << 63);
  text_claim.insert(text_claim.end(), {'a', 'b', 'c'});
  ASSERT_EQ(text_claim.size(), 20u);
  // The probe is started just before the decode and stopped just after it, so building the input
  // and printing failures stay outside the measured span. The claimed length must be compared with
  // the three bytes left before memory is reserved for it.
  testing::start_allocation_probe();
  const auto decoded = decode_game_record(text_claim);
  EXPECT_LT(testing::stop_allocation_probe(), 4096u);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().kind, Kind::UnexpectedEnd);

  // A list count of 2^64-1 at every list of the default record.
  const Bytes base = encode_ok(GameRecord{});
  // In the 78-byte default record these are the counts of moves, comments, variations and nags.
  // With all eight bytes at ff the count is so large that multiplying it by an element size would
  // overflow 64 bits.
  for (std::size_t count_offset : {46u, 54u, 62u, 70u}) {
    Bytes bytes = base;
    for (int i = 0; i < 8; ++i) bytes[count_offset + i] = 0xff;
    testing::start_allocation_probe();
    const auto result = decode_game_record(bytes);
    EXPECT_LT(testing::stop_allocation_probe(), 4096u) << count_offset;
    ASSERT_FALSE(result.has_value()) << count_offset;
    EXPECT_EQ(result.error().kind, Kind::UnexpectedEnd);
  }
}

// Names are unique within extra_tags, so bytes with a repeated name are put together by hand here.
// The later pair replaces the earlier one and the decode still succeeds.
TEST(RecordCodecDamage, ExtraTagNameRepeatedKeepsTheLastValue) {
  Bytes bytes;
  put_u64(bytes, 3);
  bytes.insert(bytes.end(), {0, 0, 0, 0});
  put_text(bytes, "W");
  put_text(bytes, "B");
  bytes.insert(bytes.end(), {3, 0, 0, 0, 0, 0, 0, 0});
  put_u64(bytes, 2);
  put_text(bytes, "Annotator");
  put_text(bytes, "first");
  put_text(bytes, "Annotator");
  put_text(bytes, "second");
  for (int i = 0; i < 4; ++i) put_u64(bytes, 0);
  const auto decoded = decode_game_record(bytes);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
  EXPECT_EQ(decoded->metadata.extra_tags.size(), 1u);
  EXPECT_EQ(decoded->metadata.extra_tags.at("Annotator"), "second");
}

TEST(RecordCodecNesting, DepthAtTheLimitRoundTrips) {
  const GameRecord r = nested_record(kMaxVariationDepth);
  EXPECT_EQ(variation_nesting_depth(r), kMaxVariationDepth);
  const auto decoded = decode_game_record(encode_ok(r));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
  EXPECT_EQ(*decoded, r);
}

TEST(RecordCodecNesting, DeeperRecordsAreRefusedByTheWriter) {
  for (int depth : {kMaxVariationDepth + 1, 2 * kMaxVariationDepth}) {
    const GameRecord r = nested_record(depth);
    EXPECT_EQ(variation_nesting_depth(r), depth);
    const auto bytes = encode_game_record(r);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().kind, RecordEncodeError::Kind::NestingTooDeep);
    // The size function returns a plain number with no way to report an error, so it must also
    // cope with records that the writer refuses.
    EXPECT_GT(encoded_game_record_size(r), 78u);
  }
}

// Hand-made bytes nesting variations far deeper than the limit: the reader
// stops at the limit (damaged data) long before the call stack is at risk.
TEST(RecordCodecNesting, DeeperBytesAreDamagedData) {
  for (int depth : {kMaxVariationDepth + 1, 100000}) {
    Bytes bytes = encode_ok(GameRecord{});
    // Drops the counts of variations and nags, the last 16 of the 78 bytes. The loop writes a new
    // variations count first and 34 bytes per level, 3.4 million for depth 100000. The record's
    // nags count is not written again, so a reader that accepted the nesting would report
    // UnexpectedEnd instead.
    bytes.resize(62);  // up to the variations count
    for (int level = 0; level < depth; ++level) {
      put_u64(bytes, 1);                // one variation in this list
      bytes.insert(bytes.end(), {0, 0});  // start_move
      put_u64(bytes, 0);                // moves
      put_u64(bytes, 0);                // comments
      put_u64(bytes, 0);                // nags
    }
    put_u64(bytes, 0);  // innermost sub_variations
    const auto decoded = decode_game_record(bytes);
    ASSERT_FALSE(decoded.has_value()) << depth;
    EXPECT_EQ(decoded.error().kind, Kind::NestingTooDeep) << depth;
  }
}

TEST(RecordCodecWriter, InvalidDateIsRefused) {
  GameRecord r;
  // 2023 is no leap year. CalendarDate can hold such a day, so the writer has to check it before
  // producing bytes.
  r.metadata.date = CalendarDate{2023, 2, 29};
  const auto bytes = encode_game_record(r);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().kind, RecordEncodeError::Kind::InvalidDate);
}

TEST(RecordCodecErrors, DisplayTexts) {
  struct Row {
    RecordDecodeError error;
    const char* text;
  };
  // The fields are kind, offset, value and detail. A text shows only what helps for its kind: the
  // nesting row carries the value 129, yet its message names the limit of 128.
  const Row rows[] = {
      {{Kind::UnexpectedEnd, 17, 0, ""}, "unexpected end of input at byte 17"},
      {{Kind::InvalidTag, 8, 2, ""}, "invalid tag 2, expected 0 or 1 at byte 8"},
      {{Kind::InvalidUtf8, 223, 0, ""}, "invalid UTF-8 in text at byte 223"},
      {{Kind::InvalidValue, 74, 4, "variant index 0 <= i < 4"},
       "invalid value: integer 4, expected variant index 0 <= i < 4 at byte 74"},
      {{Kind::InvalidDate, 37, 0, "'2023-02-29': no such day"}, "invalid date '2023-02-29': no such day at byte 37"},
      {{Kind::NestingTooDeep, 900, 129, ""}, "variations nested deeper than 128 levels at byte 900"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.error.display(), row.text);
  EXPECT_EQ(RecordEncodeError{RecordEncodeError::Kind::NestingTooDeep}.display(),
            "variations are nested deeper than 128 levels");
  EXPECT_EQ(RecordEncodeError{RecordEncodeError::Kind::InvalidDate}.display(), "the game's date does not exist");

  // The offsets and details of real failures.
  Bytes bytes = encode_ok(worked_example());
  // The reported offset 37 is where the date's length field begins, not its text at 45 or the
  // changed byte at 53.
  bytes[53] = '3';  // 2024-03-35
  const auto decoded = decode_game_record(bytes);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().display(), "invalid date '2024-03-35': no such day at byte 37");
}

TEST(GameResultText, FromPgnTrimsAndMapsOnlyTheThreeResults) {
  struct Row {
    const char* text;
    GameResult result;
  };
  // The whole text must match after trimming, so "1/2" and "1-0 x" give Unknown instead of an
  // error. The no-break space literal is split in two because a hex escape takes all hex digits
  // that follow, and the 1 of the result would become part of it.
  const Row rows[] = {
      {"1-0", GameResult::WhiteWins},      {" 1-0 ", GameResult::WhiteWins},
      {"\t0-1\n", GameResult::BlackWins},   {"1/2-1/2", GameResult::Draw},
      {"\xc2\xa0" "1/2-1/2\xe3\x80\x80", GameResult::Draw},  // no-break and ideographic space
      {"1-0 x", GameResult::Unknown},        {"1/2", GameResult::Unknown},
      {"\xc2\xbd-\xc2\xbd", GameResult::Unknown},            {"", GameResult::Unknown},
      {"*", GameResult::Unknown},            {"1-1", GameResult::Unknown},
  };
  for (const auto& row : rows) EXPECT_EQ(game_result_from_pgn(row.text), row.result) << row.text;
  EXPECT_EQ(game_result_text(GameResult::WhiteWins), "1-0");
  EXPECT_EQ(game_result_text(GameResult::BlackWins), "0-1");
  EXPECT_EQ(game_result_text(GameResult::Draw), "1/2-1/2");
  EXPECT_EQ(game_result_text(GameResult::Unknown), "*");
}

}  // namespace
}  // namespace morvex::game

namespace morvex::game {
namespace {

// The partial readers must agree with the record on the fields they return. The main line takes
// its start_fen from the FEN entry among the extra tags and leaves it empty when there is none.
TEST(RecordCodecPartial, HeadAndMainLineAgreeWithTheFullDecode) {
  GameRecord r = worked_example();
  r.comments.push_back({1, "after e4"});
  r.variations.push_back(Variation{1, {"e5"}, {}, {}, {}});
  // Kept in a named variable because the main line hands out its moves as string_view, which owns
  // no characters.
  const auto bytes = encode_game_record(r).value();
  const auto head = decode_record_head(bytes).value();
  EXPECT_EQ(head.id, r.id);
  EXPECT_EQ(head.metadata, r.metadata);
  const auto line = decode_record_main_line(bytes).value();
  EXPECT_EQ(line.id, r.id);
  EXPECT_EQ(line.result, GameResult::Draw);
  ASSERT_TRUE(line.start_fen.has_value());
  EXPECT_EQ(*line.start_fen, kStartFen);
  EXPECT_EQ(line.moves, (std::vector<std::string_view>{"e4", "c5"}));
  GameRecord plain;
  plain.moves = {"d4"};
  const auto plain_line = decode_record_main_line(encode_game_record(plain).value()).value();
  EXPECT_FALSE(plain_line.start_fen.has_value());
}

TEST(RecordCodecPartial, TruncatedBytesFail) {
  GameRecord r = worked_example();
  r.comments.clear();
  r.variations.clear();
  r.nags.clear();
  const auto bytes = encode_game_record(r).value();
  // Without annotations three empty lists (8 bytes each) follow the moves.
  const std::size_t main_line_end = bytes.size() - 24;
  // Cuts before the end of the moves must fail, and the cut exactly there must succeed: for this
  // record that is byte 243 of 267. The main-line reader thus never needs the three lists that
  // follow.
  for (std::size_t cut = 0; cut < main_line_end; ++cut) {
    EXPECT_FALSE(decode_record_main_line(std::span<const std::uint8_t>(bytes.data(), cut)).has_value()) << cut;
  }
  EXPECT_TRUE(decode_record_main_line(std::span<const std::uint8_t>(bytes.data(), main_line_end)).has_value());
  // Byte 20 falls inside the event text, which runs from 17 to 34, so the head is incomplete.
  EXPECT_FALSE(decode_record_head(std::span<const std::uint8_t>(bytes.data(), 20)).has_value());
}

}  // namespace
}  // namespace morvex::game
