/*
 * Checks how a stored game row is cut in two at a ply and how a row's start position is found
 * afterwards. The first part keeps the moves before the marker; the second takes the rest and
 * carries the position reached as a FEN in its event, which lets it be replayed or split again.
 * Moves, annotations, opening tags and ids are each compared for both parts. Expected positions
 * mostly come from replaying moves with the chess library. The last test ties this to the position
 * index by comparing hashes of the second part with those of the whole game.
 */
#include "database/columns/marker_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chess/position.h"
#include "chess/san.h"
#include "database/columns/annotation_json.h"
#include "database/columns/opening_fields.h"

namespace morvex::database {
namespace {

using game::Comment;
using game::Nag;
using game::Variation;

// Annotations and opening tags are not set, so a test adds the ones it needs. The id 17 and the
// drawn result are repeated as literals in later checks and must change together with them.
GameRow make_row(std::string moves) {
  GameRow row;
  row.game_id = 17;
  row.white = "Alpha";
  row.black = "Beta";
  row.white_elo = 2400;
  row.black_elo = 2300;
  row.date = "2024.05.01";
  row.event = "Club Championship";
  row.site = "Leiden";
  row.round = "3";
  row.eco = "C60";
  row.result = "1/2-1/2";
  row.moves = std::move(moves);
  return row;
}

// Both the start FEN and each move are dereferenced unchecked, so callers must pass a valid FEN
// and legal moves. With no start given, the replay begins at the normal starting position.
std::string fen_after(const std::vector<std::string>& sans, std::string start = "") {
  chess::Position position = start.empty() ? chess::Position::starting() : *chess::Position::from_fen(start);
  // SAN can only be read against the position it is played in, so each move is applied before the
  // next is parsed.
  for (const std::string& san : sans) position = position.apply_move(*chess::parse_san(position, san));
  return position.to_fen();
}

TEST(SplitRowAtMarker, Failures) {
  struct Case {
    const char* name;
    std::string moves;
    std::uint32_t marker;
    std::string field;
    std::string reason;
  };
  // The marker is the one-based ply that opens the second part, so it runs from 2 to the move
  // count and neither part is ever empty. With three moves, 2 and 3 are valid and 4 is not. The
  // lower bounds are tested first, so marker 0 on an empty game still reports the marker rule.
  // 4294967295 is the largest 32-bit value; adding 1 to it in that width would wrap to 0 and slip
  // past a limit check.
  const std::vector<Case> cases = {
      {"marker 0", "e4 e5 Nf3", 0, "marker_ply", "marker_ply must be >= 1 (0 is invalid)"},
      {"marker 1", "e4 e5 Nf3", 1, "marker_ply", "marker_ply must be >= 2 (original would have zero moves at ply 1)"},
      {"past the end", "e4 e5 Nf3", 4, "marker_ply", "marker_ply 4 exceeds total move count 3"},
      {"far past the end", "e4 e5 Nf3", 4294967295u, "marker_ply", "marker_ply 4294967295 exceeds total move count 3"},
      {"empty moves", "", 2, "marker_ply", "marker_ply 2 exceeds total move count 0"},
      {"blank moves", " \t\n ", 2, "marker_ply", "marker_ply 2 exceeds total move count 0"},
      {"empty moves, marker 0 first", "", 0, "marker_ply", "marker_ply must be >= 1 (0 is invalid)"},
      {"empty moves, marker 1 first", "", 1, "marker_ply", "marker_ply must be >= 2 (original would have zero moves at ply 1)"},
  };
  for (const Case& c : cases) {
    const auto result = split_row_at_marker(make_row(c.moves), c.marker);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), StoreError::validation(c.field, c.reason)) << c.name;
  }
}

TEST(SplitRowAtMarker, IllegalMovesBeforeOrAfterTheMarkerFail) {
  // Six moves whose second is not legal ("Ke2" with the king boxed in).
  const std::string moves = "e4 Ke7 Nf3 Nc6 Bb5 a6";
  // The expected reason is built from the parser's own message, so only the text in front of it,
  // with the one-based move number, is fixed here.
  const auto san_error = chess::parse_san(chess::Position::starting().apply_move(*chess::parse_san(chess::Position::starting(), "e4")), "Ke7");
  ASSERT_FALSE(san_error.has_value());
  const std::string reason = "failed to parse move 2 'Ke7': " + san_error.error().display();
  // With marker 2 the illegal move opens the second part; with 3, 5 and 6 it lies in the first.
  // The error must be the same either way.
  for (const std::uint32_t marker : {2u, 3u, 5u, 6u}) {
    const auto result = split_row_at_marker(make_row(moves), marker);
    ASSERT_FALSE(result.has_value()) << marker;
    EXPECT_EQ(result.error(), StoreError::validation("moves", reason)) << marker;
  }
  // A bad move far after the marker is found as well.
  const auto late = split_row_at_marker(make_row("e4 e5 Nf3 Nc6 Bb5 Qxh1"), 2);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().field, "moves");
  // Only the beginning is compared, because the rest is the parser's detail.
  EXPECT_TRUE(late.error().reason.starts_with("failed to parse move 6 'Qxh1': invalid SAN 'Qxh1': ")) << late.error().reason;
}

TEST(SplitRowAtMarker, MovesAndStartPositions) {
  struct Case {
    const char* name;
    std::optional<std::string> event;
    std::string moves;
    std::uint32_t marker;
    std::string first_moves;
    std::string second_moves;
    std::string second_event;
  };
  // FENs are compared as text. The en passant field is a dash although the pawn has just moved two
  // squares, and the move number is still 1 because Black has not replied.
  const std::string after_e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  const std::string set_up = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";
  // Moves are split on runs of white space, including the UTF-8 no-break space, and joined again
  // with single spaces. That literal is broken after \xa0 because the B of Bb5 would otherwise be
  // read as another hex digit. An event that merely resembles a FEN is treated as a name, and the
  // game is replayed from the normal start; the set-up case is replayed from its event.
  const std::vector<Case> cases = {
      {"two moves at 2", "Club Championship", "e4 e5", 2, "e4", "e5", after_e4},
      {"three moves at 3", std::nullopt, "e4 e5 Nf3", 3, "e4 e5", "Nf3", fen_after({"e4", "e5"})},
      {"three moves at 2", std::nullopt, "e4 e5 Nf3", 2, "e4", "e5 Nf3", after_e4},
      {"white space runs", std::nullopt, "  e4 \t e5\n\nNf3\r\n Nc6\xc2\xa0" "Bb5 ", 3, "e4 e5", "Nf3 Nc6 Bb5",
       fen_after({"e4", "e5"})},
      {"ordinary event", "Open 2024", "e4 e5 Nf3", 2, "e4", "e5 Nf3", after_e4},
      {"six parts with a slash but no FEN", "a/b c d e f g", "e4 e5 Nf3", 2, "e4", "e5 Nf3", after_e4},
      {"FEN with a fifth part missing", "4k3/8/8/8/8/8/4P3/4K3 w - - 1", "e4 e5 Nf3", 2, "e4", "e5 Nf3", after_e4},
      {"set-up start", set_up, "Kd2 Kd7 e4 Ke6", 3, "Kd2 Kd7", "e4 Ke6", fen_after({"Kd2", "Kd7"}, set_up)},
  };
  for (const Case& c : cases) {
    GameRow row = make_row(c.moves);
    row.event = c.event;
    // Copied before the call to show that splitting leaves its input row unchanged.
    const GameRow before = row;
    const auto result = split_row_at_marker(row, c.marker);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().display();
    const auto& [first, second] = *result;
    EXPECT_EQ(row, before) << c.name;
    EXPECT_EQ(first.moves, c.first_moves) << c.name;
    EXPECT_EQ(second.moves, c.second_moves) << c.name;
    EXPECT_EQ(first.event, c.event) << c.name;
    EXPECT_EQ(second.event, c.second_event) << c.name;
  }
}

TEST(SplitRowAtMarker, SecondPartSplitsAgainFromItsFen) {
  const auto once = split_row_at_marker(make_row("e4 e5 Nf3 Nc6 Bb5 a6"), 3);
  ASSERT_TRUE(once.has_value());
  EXPECT_EQ(row_start_fen(once->second), fen_after({"e4", "e5"}));
  // The marker counts from the row's own first move, not the original game's. The row now holds
  // Nf3 Nc6 Bb5 a6, so marker 3 falls on Bb5, which was ply 5 of the full game. This works only
  // because the replay starts from the FEN in the event.
  const auto twice = split_row_at_marker(once->second, 3);
  ASSERT_TRUE(twice.has_value()) << twice.error().display();
  EXPECT_EQ(twice->first.moves, "Nf3 Nc6");
  EXPECT_EQ(twice->second.moves, "Bb5 a6");
  EXPECT_EQ(twice->first.event, fen_after({"e4", "e5"}));
  EXPECT_EQ(twice->second.event, fen_after({"e4", "e5", "Nf3", "Nc6"}));
}

TEST(SplitRowAtMarker, ColumnsIdsAndOpeningFields) {
  GameRow row = make_row("e4 c5 Nf3 d6");
  // The fourth value, 4, appears in neither part's tags after the split.
  row.opening_tags = OpeningFields{"Sicilian", "Najdorf", "English Attack", 4, std::nullopt}.to_json();
  const auto result = split_row_at_marker(row, 3);
  ASSERT_TRUE(result.has_value());
  const auto& [first, second] = *result;

  // The expected rows begin as copies of the input and change only what the split should change,
  // so comparing whole rows also proves that the other columns are carried over.
  GameRow expected_first = row;
  expected_first.moves = "e4 c5";
  expected_first.opening_tags = R"({"Opening":"Sicilian","SubVariation":"English Attack","Variation":"Najdorf"})";
  EXPECT_EQ(first, expected_first);

  GameRow expected_second = row;
  expected_second.game_id = 0;  // assigned by the store when the part is added
  expected_second.event = fen_after({"e4", "c5"});
  expected_second.moves = "Nf3 d6";
  // The second part keeps the opening name but drops the variation and sub-variation; the first
  // part keeps all three.
  expected_second.opening_tags = R"({"Opening":"Sicilian"})";
  EXPECT_EQ(second, expected_second);

  // The optional third argument becomes the id of the second part, while the first keeps the
  // original id.
  const auto with_id = split_row_at_marker(row, 3, 99);
  ASSERT_TRUE(with_id.has_value());
  EXPECT_EQ(with_id->first.game_id, 17u);
  EXPECT_EQ(with_id->second.game_id, 99u);

  GameRow no_opening = make_row("e4 c5 Nf3");
  // Without an opening name nothing is left for the second part, and its tags become no value, not
  // an empty object. The first part keeps the variation but loses LineEndPly.
  no_opening.opening_tags = R"({"Variation":"Najdorf","LineEndPly":"2"})";
  const auto parts = split_row_at_marker(no_opening, 2);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->first.opening_tags, R"({"Variation":"Najdorf"})");
  EXPECT_EQ(parts->second.opening_tags, std::nullopt);
}

// Sets no glyphs; the optional arguments keep the tables below short.
Variation variation(std::uint16_t start, std::vector<std::string> moves, std::vector<Comment> comments = {},
                    std::vector<Variation> subs = {}) {
  Variation v;
  v.start_move = start;
  v.moves = std::move(moves);
  v.comments = std::move(comments);
  v.sub_variations = std::move(subs);
  return v;
}

TEST(SplitRowAtMarker, AnnotationsGoWithTheirMoves) {
  // e4 e5 Nf3 Nc6 Bb5: comments after 0..5 plies, glyphs on moves 0..4,
  // variations replacing moves 1, 2 and 4 (with inner annotations that stay
  // relative to their own line).
  GameRow row = make_row("e4 e5 Nf3 Nc6 Bb5");
  // A comment number counts the plies played before it, while a glyph or variation number is the
  // zero-based index of a move. The two kinds therefore divide differently at the marker.
  const std::vector<Comment> comments = {{0, "game"}, {1, "after e4"}, {2, "after e5"}, {3, "after Nf3"}, {5, "end"}};
  const std::vector<Nag> nags = {{0, 1}, {1, 2}, {2, 3}, {4, 5}};
  const std::vector<Variation> variations = {
      variation(1, {"c5"}, {{1, "sicilian"}}),
      variation(2, {"Bc4"}, {}, {variation(0, {"Nf6"})}),
      variation(4, {"Bc4", "Bc5"}, {{2, "italian"}}),
  };
  row.comments = serialize_comments_json(comments);
  row.nags = serialize_nags_json(nags);
  row.variations = serialize_variations_json(variations);

  struct Case {
    std::uint32_t marker;
    std::vector<Comment> first_comments, second_comments;
    std::vector<Nag> first_nags, second_nags;
    std::vector<Variation> first_variations, second_variations;
  };
  // With k = marker - 1 moves in the first part, comments up to and including k stay, and glyphs
  // and variations stay only below k. The rest move over with k subtracted. For marker 4, k is 3:
  // comment 3 stays and comment 5 becomes 2, while glyph 4 and the variation at 4 both become 1.
  // Numbers inside a variation do not shift, so "sicilian" remains at 1 in every case.
  const std::vector<Case> cases = {
      {2,
       {{0, "game"}, {1, "after e4"}},
       {{1, "after e5"}, {2, "after Nf3"}, {4, "end"}},
       {{0, 1}},
       {{0, 2}, {1, 3}, {3, 5}},
       {},
       {variation(0, {"c5"}, {{1, "sicilian"}}), variation(1, {"Bc4"}, {}, {variation(0, {"Nf6"})}),
        variation(3, {"Bc4", "Bc5"}, {{2, "italian"}})}},
      {4,
       {{0, "game"}, {1, "after e4"}, {2, "after e5"}, {3, "after Nf3"}},
       {{2, "end"}},
       {{0, 1}, {1, 2}, {2, 3}},
       {{1, 5}},
       {variation(1, {"c5"}, {{1, "sicilian"}}), variation(2, {"Bc4"}, {}, {variation(0, {"Nf6"})})},
       {variation(1, {"Bc4", "Bc5"}, {{2, "italian"}})}},
      {5,
       {{0, "game"}, {1, "after e4"}, {2, "after e5"}, {3, "after Nf3"}},
       {{1, "end"}},
       {{0, 1}, {1, 2}, {2, 3}},
       {{0, 5}},
       {variation(1, {"c5"}, {{1, "sicilian"}}), variation(2, {"Bc4"}, {}, {variation(0, {"Nf6"})})},
       {variation(0, {"Bc4", "Bc5"}, {{2, "italian"}})}},
  };
  for (const Case& c : cases) {
    const auto result = split_row_at_marker(row, c.marker);
    ASSERT_TRUE(result.has_value()) << c.marker;
    const auto& [first, second] = *result;
    // An empty side is stored as no value.
    EXPECT_EQ(first.comments, serialize_comments_json(c.first_comments)) << c.marker;
    EXPECT_EQ(second.comments, serialize_comments_json(c.second_comments)) << c.marker;
    EXPECT_EQ(first.nags, serialize_nags_json(c.first_nags)) << c.marker;
    EXPECT_EQ(second.nags, serialize_nags_json(c.second_nags)) << c.marker;
    EXPECT_EQ(first.variations, serialize_variations_json(c.first_variations)) << c.marker;
    EXPECT_EQ(second.variations, serialize_variations_json(c.second_variations)) << c.marker;
  }
}

TEST(SplitRowAtMarker, UnreadableAnnotationColumnIsKeptInTheFirstPart) {
  GameRow row = make_row("e4 e5 Nf3");
  // Valid JSON with a missing key, whereas the glyph column is not JSON at all. Both are handled
  // alike: the split succeeds, the first part keeps the text byte for byte so nothing is lost, and
  // the second part gets no value.
  row.comments = R"([{"move_number":0}])";
  row.nags = "not json";
  row.variations = std::nullopt;
  testing::internal::CaptureStderr();
  const auto result = split_row_at_marker(row, 2);
  // Ends the capture before the first ASSERT, which could otherwise return from the test with
  // standard error still redirected.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->first.comments, row.comments);
  EXPECT_EQ(result->first.nags, row.nags);
  EXPECT_EQ(result->second.comments, std::nullopt);
  EXPECT_EQ(result->second.nags, std::nullopt);
  EXPECT_EQ(result->first.variations, std::nullopt);
  EXPECT_EQ(result->second.variations, std::nullopt);
  // Splitting stays silent about unreadable columns, unlike the deserialize calls, which log a
  // warning.
  EXPECT_EQ(err, "");
}

TEST(RowStartFen, EventRule) {
  struct Case {
    std::optional<std::string> event;
    std::optional<std::string> fen;
  };
  const std::string fen = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";
  // An event counts as a start position only if it has exactly six parts and also reads as a real
  // position. The last case has the right shape but is refused for its missing king.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"Club Championship", std::nullopt},
      {fen, fen},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0", std::nullopt},      // five parts
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 x", std::nullopt},  // seven parts
      {"a/b c d e f g", std::nullopt},                        // shape only
      {"4k3 8 8 8 w -", std::nullopt},                        // no slash
      {"4k3/8/8/8/8/8/8/8 w - - 0 1", std::nullopt},          // no white king
  };
  for (const Case& c : cases) {
    GameRow row = make_row("e4");
    row.event = c.event;
    EXPECT_EQ(row_start_fen(row), c.fen) << c.event.value_or("(none)");
  }
}

TEST(RowStartFen, OpeningTagsComeBeforeTheEvent) {
  struct Case {
    const char* name;
    std::optional<std::string> start_fen;  // the "FEN" member of opening_tags
    std::optional<std::string> event;
    std::optional<std::string> fen;
  };
  // The two FENs differ in pawn and side to move, so the result shows which source was used.
  const std::string tags_fen = "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1";
  const std::string event_fen = "4k3/8/8/8/8/8/3P4/4K3 w - - 0 1";
  // A FEN in the tags wins over one in the event. If it cannot be read, that is no error: the
  // event is tried next, and a plain event name then gives no start at all.
  const std::vector<Case> cases = {
      {"tags only", tags_fen, "Club Championship", tags_fen},
      {"tags over event", tags_fen, event_fen, tags_fen},
      {"unreadable tags fall back to the event", "not a fen", event_fen, event_fen},
      {"unreadable tags, plain event", "4k3/8/8/8/8/8/8/8 w - - 0 1", "Club Championship", std::nullopt},
  };
  for (const Case& c : cases) {
    GameRow row = make_row("e4");
    OpeningFields fields;
    fields.opening = "Study";
    fields.start_fen = c.start_fen;
    row.opening_tags = fields.to_json();
    row.event = c.event;
    EXPECT_EQ(row_start_fen(row), c.fen) << c.name;
  }
}

TEST(SplitRowAtMarker, SetUpGameKeepsItsStartInTheFirstPart) {
  const std::string start = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";
  GameRow row = make_row("e4 Kd7 Kd2 Kd6 Kd3");
  OpeningFields fields;
  fields.opening = "Pawn ending";
  fields.start_fen = start;
  row.opening_tags = fields.to_json();
  // The start comes from the tags here, since the event is an ordinary name, so the moves are
  // legal only if the split looks there too.
  const auto parts = split_row_at_marker(row, 3);
  ASSERT_TRUE(parts.has_value()) << parts.error().display();
  EXPECT_EQ(parts->first.moves, "e4 Kd7");
  EXPECT_EQ(row_start_fen(parts->first), start);
  EXPECT_EQ(parts->second.moves, "Kd2 Kd6 Kd3");
  EXPECT_EQ(parts->second.event, fen_after({"e4", "Kd7"}, start));
  // Tags take precedence over the event, so the second part must not keep the old FEN in its tags.
  // If it did, this call would return the game's original start instead of the position after Kd7.
  EXPECT_EQ(row_start_fen(parts->second), fen_after({"e4", "Kd7"}, start));
  EXPECT_EQ(OpeningFields::from_json(parts->second.opening_tags).opening, "Pawn ending");
}

TEST(DeriveRowPositions, ReplaysFromTheRowsOwnStart) {
  // The same keys serve both derivations below; hashes made with different keys could not be
  // compared.
  const auto& keys = chess::ZobristKeys::standard();
  const GameRow ordinary = make_row("e4 e5 Nf3 Nc6");
  const auto rows = derive_row_positions(keys, ordinary);
  // This event is a plain name, so the result must equal a derivation from the moves alone, with
  // the row's id and result.
  EXPECT_EQ(rows, database::derive_position_rows(keys, 17, std::string_view("e4 e5 Nf3 Nc6"), "1/2-1/2"));
  // Four moves give five rows: one for the start and one after each move.
  ASSERT_EQ(rows.size(), 5u);
  // A fixed value catches a change in the keys, which the comparison above would miss because both
  // of its sides use them.
  EXPECT_EQ(rows[0].position_hash, 0x9e998267619d5ddeULL);

  // The second part of a split is indexed from its own start: its rows are
  // the original game's rows from the marker on.
  const auto parts = split_row_at_marker(ordinary, 3, 18);
  ASSERT_TRUE(parts.has_value());
  const auto second_rows = derive_row_positions(keys, parts->second);
  ASSERT_EQ(second_rows.size(), 3u);
  for (std::size_t i = 0; i < second_rows.size(); ++i) {
    // The second part starts after two plies, so its row 0 matches row 2 of the full game and its
    // last row, 2, matches row 4.
    EXPECT_EQ(second_rows[i].position_hash, rows[i + 2].position_hash) << i;
    EXPECT_EQ(second_rows[i].pawn_structure_hash, rows[i + 2].pawn_structure_hash) << i;
    EXPECT_EQ(second_rows[i].next_move, rows[i + 2].next_move) << i;
    // Numbering restarts at 0 in the second part and does not continue from the original game.
    EXPECT_EQ(second_rows[i].move_number, i);
    EXPECT_EQ(second_rows[i].game_id, 18u);
  }
}

}  // namespace
}  // namespace morvex::database
