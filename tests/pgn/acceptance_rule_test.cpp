// One acceptance rule for both stores: the record builder (key-value store)
// and the row builder (columnar store) keep the same games from the same
// text, with the same moves, annotations, header values and warnings. A
// game whose main line can be played is kept; header values that do not
// read and repairs are warnings of that game.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "game/game_record.h"
#include "pgn/game_record_builder.h"
#include "pgn/game_row_builder.h"
#include "pgn/import_warning.h"

namespace morvex::pgn {
namespace {

using game::Comment;
using game::Nag;
using game::Variation;
using Kind = ImportWarningKind;

// Runs the same PGN text through both game builders and compares each result with one hand-written
// list of expected games. record_games and row_games turn the builders' different outputs into the
// common Game form, with refused games in their place in the input. The expected side starts from
// kept, kept_ab or refused, and small lambdas passed to with add what a case changes. Since Game
// compares all its members, an unexpected comment, warning or header value fails a case just as a
// wrong move does.
struct Warned {
  Kind kind;
  std::string text;
  bool operator==(const Warned&) const = default;
};

// What both builders must agree on for one game.
struct Game {
  std::string refusal;  // empty: kept
  std::vector<std::string> moves;
  std::vector<Comment> comments;
  std::vector<Nag> nags;
  std::vector<Variation> variations;
  // A missing name and an empty one both end as "?", so cases without player tags need not set it.
  std::string white = "?";
  std::string black = "?";
  std::optional<std::string> date;  // as the Date tag is written back
  std::optional<std::uint16_t> white_elo;
  std::vector<Warned> warnings;
  bool operator==(const Game&) const = default;
};

// Recurses, so a nested side line prints inside its parent's parentheses. It stands above the
// printer for Game, which calls it and can only find what is already declared.
void PrintTo(const Variation& v, std::ostream* os) {
  *os << "(@" << v.start_move;
  for (const auto& m : v.moves) *os << ' ' << m;
  for (const auto& c : v.comments) *os << " {" << c.move_number << ':' << c.text << '}';
  for (const auto& sub : v.sub_variations) {
    *os << ' ';
    PrintTo(sub, os);
  }
  *os << ')';
}

// GoogleTest finds this by argument-dependent lookup and uses it when two game lists differ. A
// refused game prints its reason alone.
void PrintTo(const Game& g, std::ostream* os) {
  if (!g.refusal.empty()) {
    *os << "refused: " << g.refusal;
    return;
  }
  *os << g.white << " - " << g.black << " [" << g.date.value_or("no date") << "]";
  if (g.white_elo) *os << " elo " << *g.white_elo;
  *os << " moves:";
  for (const auto& m : g.moves) *os << ' ' << m;
  for (const auto& c : g.comments) *os << " {" << c.move_number << ':' << c.text << '}';
  for (const auto& n : g.nags) *os << " $" << int(n.value) << '@' << n.move_index;
  for (const auto& v : g.variations) {
    *os << ' ';
    PrintTo(v, os);
  }
  for (const auto& w : g.warnings) *os << " <" << import_warning_kind_text(w.kind) << ": " << w.text << '>';
}

// The kept games carry no number that is used here, while refusals and warnings carry one that
// starts at 1. Refusals are therefore placed first, and the kept games then fill the free slots in
// order. With game 1 refused and game 2 kept, out[0] gets the message, next moves on to 1, and the
// first kept record lands in out[1].
std::vector<Game> record_games(const std::string& text) {
  GameRecordBuilder builder(1);
  read_pgn(text, builder);
  // Must be read before finish, which consumes the builder. It gives the number of slots, refused
  // games included.
  const std::uint64_t count = builder.game_number();
  ParsedPgn parsed = std::move(builder).finish();
  std::vector<Game> out(count);
  // The message must not be empty: an empty refusal marks a slot as free, and the loop below would
  // put a kept game there.
  for (const auto& r : parsed.rejected) out.at(r.game_number - 1).refusal = r.message;
  std::size_t next = 0;
  for (auto& record : parsed.games) {
    while (!out.at(next).refusal.empty()) ++next;
    Game& g = out[next++];
    g.moves = record.moves;
    g.comments = record.comments;
    g.nags = record.nags;
    g.variations = record.variations;
    g.white = record.metadata.white;
    g.black = record.metadata.black;
    const std::string date = game::date_tag_value(record.metadata);
    // The text form of a wholly unknown date is turned into nullopt, so that it equals what the
    // row side gives.
    if (date != "????.??.??") g.date = date;
    g.white_elo = record.metadata.white_elo;
  }
  for (const auto& w : parsed.warnings) out.at(w.game_number - 1).warnings.push_back({w.kind, w.text});
  return out;
}

// Kept and refused games come in one sequence, a refusal being an item that holds an error, so no
// slots need to be worked out.
std::vector<Game> row_games(const std::string& text) {
  GameRowBuilder builder(std::nullopt, std::nullopt, GameRowBuilder::Clock::now());
  read_pgn(text, builder);
  std::vector<Game> out;
  for (auto& item : builder.take_items()) {
    Game g;
    if (!item) {
      g.refusal = item.error();
    } else {
      g.moves = item->moves;
      g.comments = item->comments;
      g.nags = item->nags;
      g.variations = item->variations;
      g.white = item->white;
      g.black = item->black;
      g.date = item->date;
      g.white_elo = item->white_elo;
      for (const auto& w : item->warnings) g.warnings.push_back({w.kind, w.text});
    }
    out.push_back(std::move(g));
  }
  return out;
}

// What is not set stays at its default, which makes it an expectation too: no comments, no
// warnings, players "?".
Game kept(std::vector<std::string> moves) {
  Game g;
  g.moves = std::move(moves);
  return g;
}
Game refused(std::string why) {
  Game g;
  g.refusal = std::move(why);
  return g;
}
// Takes the game by value, so the change is made to a copy and calls can be nested, as in kept_ab
// within a case.
Game with(Game g, auto&& change) {
  change(g);
  return g;
}
// start counts the half-moves played before the line begins. An alternative to 1. e4 starts at 0,
// an alternative to Black's reply at 1.
Variation line(std::uint16_t start, std::vector<std::string> moves) {
  Variation v;
  v.start_move = start;
  v.moves = std::move(moves);
  return v;
}

// Has to stand above the case arrays: they are built at start-up in the order of the file and copy
// this string into their texts.
const std::string kAB = "[White \"A\"]\n[Black \"B\"]\n";

Game kept_ab(std::vector<std::string> moves) {
  return with(kept(std::move(moves)), [](Game& g) {
    g.white = "A";
    g.black = "B";
  });
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique within its array. The games are in input order, refused ones included.
struct RuleCase {
  const char* name;
  std::string text;
  std::vector<Game> games;
};

class AcceptanceRule : public testing::TestWithParam<RuleCase> {};

// Both builders are held to the written expectation and not to each other, so a mistake they share
// still fails.
TEST_P(AcceptanceRule, BothBuildersKeepTheSameGames) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(record_games(c.text), c.games) << "record builder (key-value store)";
  EXPECT_EQ(row_games(c.text), c.games) << "row builder (columnar store)";
}

// A result ends a game, which is how one line of text can hold two games. A second result straight
// after it closes a game with nothing in it, and that is refused.
const RuleCase kPlayers[] = {
    // The board's own default: a new game saved and exported reads back.
    {"unknown_players_are_kept", "[White \"?\"]\n[Black \"?\"]\n\n1. e4 *\n", {kept({"e4"})}},
    {"empty_player_names_are_unknown", "[White \"\"]\n[Black \"\"]\n\n1. e4 *\n", {kept({"e4"})}},
    {"games_without_tags_are_kept", "1. e4 e5 1-0 1. d4 d5 0-1", {kept({"e4", "e5"}), kept({"d4", "d5"})}},
    // Stray text between games is no game; the report names it.
    {"a_comment_alone_is_no_game", "{just a note}\n\n" + kAB + "\n1. e4 *\n",
     {refused(std::string(kNotAGame)), kept_ab({"e4"})}},
    {"a_second_result_is_no_game", kAB + "\n1. e4 1-0 1-0", {kept_ab({"e4"}), refused(std::string(kNotAGame))}},
};
INSTANTIATE_TEST_SUITE_P(Players, AcceptanceRule, testing::ValuesIn(kPlayers), [](const auto& i) { return i.param.name; });

// A bad value costs the header, not the game. "?" and the empty value are the usual ways to say
// unknown and give no warning, while "+" alone has no digits and does. A leading plus before
// digits is accepted.
const RuleCase kHeaderValues[] = {
    {"rating_that_does_not_read_is_dropped", "[WhiteElo \"not a number\"]\n" + kAB + "\n1. e4 *\n",
     {with(kept_ab({"e4"}), [](Game& g) {
       g.warnings = {{Kind::HeaderValueNotRead, "WhiteElo 'not a number' does not read: dropped"}};
     })}},
    {"unknown_rating_is_no_warning", "[WhiteElo \"?\"]\n[BlackElo \"\"]\n" + kAB + "\n1. e4 *\n", {kept_ab({"e4"})}},
    {"rating_reads", "[WhiteElo \"+2800\"]\n" + kAB + "\n1. e4 *\n",
     {with(kept_ab({"e4"}), [](Game& g) { g.white_elo = 2800; })}},
    {"ply_count_that_does_not_read", "[PlyCount \"+\"]\n" + kAB + "\n1. e4 *\n",
     {with(kept_ab({"e4"}), [](Game& g) { g.warnings = {{Kind::HeaderValueNotRead, "PlyCount '+' does not read: dropped"}}; })}},
    // A tag whose name is no PGN name could not be written back.
    {"tag_without_a_name_is_dropped", "[ \"Somewhere\"]\n" + kAB + "\n1. e4 *\n",
     {with(kept_ab({"e4"}), [](Game& g) {
       g.warnings = {{Kind::TagNameDropped, "Tag '' (value 'Somewhere') dropped: its name is no PGN tag name"}};
     })}},
};
INSTANTIATE_TEST_SUITE_P(HeaderValues, AcceptanceRule, testing::ValuesIn(kHeaderValues),
                         [](const auto& i) { return i.param.name; });

// Warnings default to none, so a date that is kept as written must name its warning. June has 30
// days, so 1926.06.31 needs one; 1993.00.00 does not, as its zeros count as unknown.
Game dated(std::optional<std::string> date, std::vector<Warned> warnings = {}) {
  return with(kept_ab({"e4"}), [&](Game& g) {
    g.date = std::move(date);
    g.warnings = std::move(warnings);
  });
}
std::string with_date(const std::string& date) { return "[Date \"" + date + "\"]\n" + kAB + "\n1. e4 *\n"; }

// Unknown months and days stay unknown; nothing is invented; a date that
// does not exist is kept as written, with a warning.
const RuleCase kDates[] = {
    {"full_date", with_date("1993.05.17"), {dated("1993.05.17")}},
    {"year_only", with_date("1993.??.??"), {dated("1993.??.??")}},
    {"year_and_month", with_date("1993.05.??"), {dated("1993.05.??")}},
    {"zero_month_and_day_are_unknown", with_date("1993.00.00"), {dated("1993.??.??")}},
    {"one_digit_parts", with_date("1993.5.3"), {dated("1993.05.03")}},
    {"unknown_date", with_date("????.??.??"), {dated(std::nullopt)}},
    {"question_mark", with_date("?"), {dated(std::nullopt)}},
    {"day_that_does_not_exist", with_date("1926.06.31"),
     {dated("1926.06.31", {{Kind::HeaderValueNotRead, "Date '1926.06.31' does not read: kept as written"}})}},
    {"month_thirteen", with_date("2023.13.45"),
     {dated("2023.13.45", {{Kind::HeaderValueNotRead, "Date '2023.13.45' does not read: kept as written"}})}},
    {"day_without_month", with_date("1993.??.05"),
     {dated("1993.??.05", {{Kind::HeaderValueNotRead, "Date '1993.??.05' does not read: kept as written"}})}},
    {"not_a_date", with_date("last spring"),
     {dated("last spring", {{Kind::HeaderValueNotRead, "Date 'last spring' does not read: kept as written"}})}},
};
INSTANTIATE_TEST_SUITE_P(Dates, AcceptanceRule, testing::ValuesIn(kDates), [](const auto& i) { return i.param.name; });

// Warnings are compared in order and by their full text. Castling written with zeros becomes O-O
// without a warning, unlike a pawn move written with its letter.
const RuleCase kRepairs[] = {
    {"stray_close_paren", kAB + "\n1. e4 ) e5 *\n",
     {with(kept_ab({"e4", "e5"}), [](Game& g) { g.warnings = {{Kind::StrayVariationEnd, "')' without an open '(' dropped"}}; })}},
    {"unclosed_paren_at_the_end", kAB + "\n1. e4 e5 (1... c5\n",
     {with(kept_ab({"e4", "e5"}), [](Game& g) {
       // The line is closed where the game ends and keeps the move it had.
       g.variations = {line(1, {"c5"})};
       g.warnings = {{Kind::UnclosedVariation, "1 '(' was not closed: closed at the end of the game"}};
     })}},
    {"empty_side_line_from_doubled_parens", kAB + "\n1. e4 c5 ((1... e5)) 2. Nf3 *\n",
     {with(kept_ab({"e4", "c5", "Nf3"}), [](Game& g) {
       // The outer pair has no move of its own, so it is dropped and the inner line hangs directly
       // on the main line, still starting at 1.
       g.variations = {line(1, {"e5"})};
       g.warnings = {{Kind::EmptyVariation, "'( )' without a move dropped"}};
     })}},
    {"empty_side_line_keeps_its_comment", kAB + "\n1. e4 ({an idea}) e5 *\n",
     {with(kept_ab({"e4", "e5"}), [](Game& g) {
       // The comment moves to the main line at the point where the empty line stood: one move, e4,
       // had been played.
       g.comments = {{1, "an idea"}};
       g.warnings = {{Kind::EmptyVariation, "'( )' without a move dropped"}};
     })}},
    {"pawn_letter", kAB + "\n1. Pe4 d5 2. Pxd5 *\n",
     {with(kept_ab({"e4", "d5", "exd5"}), [](Game& g) {
       // Dropping the P is enough for Pe4, but a capture also needs the file the pawn comes from.
       // Only the pawn on e4 can take on d5, so Pxd5 becomes exd5.
       g.warnings = {{Kind::PawnLetter, "'Pe4' read as 'e4'"}, {Kind::PawnLetter, "'Pxd5' read as 'exd5'"}};
     })}},
    {"castling_with_zeros", kAB + "\n1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. 0-0 Nf6 5. d3 0-0 *\n",
     {kept_ab({"e4", "e5", "Nf3", "Nc6", "Bc4", "Bc5", "O-O", "Nf6", "d3", "O-O"})}},
    // A side line that cannot be played is cut there; the game is kept.
    {"illegal_side_line_move_cuts_the_line", kAB + "\n1. e4 (1. d4 d5 2. Ke8 Nf6) e5 *\n",
     {with(kept_ab({"e4", "e5"}), [](Game& g) {
       // Nf6 goes as well: what follows the illegal move has no position to be played from.
       g.variations = {line(0, {"d4", "d5"})};
       g.warnings = {{Kind::VariationCut, "Illegal move 'Ke8' in a side line at move 2.: invalid SAN 'Ke8': no legal "
                                          "move matches this SAN; the side line is cut there"}};
     })}},
    {"illegal_first_side_line_move", kAB + "\n1. e4 (1. Ke8) e5 *\n",
     {with(kept_ab({"e4", "e5"}), [](Game& g) {
       // With its first move illegal nothing of the line is left, so no variation is stored. The
       // cut is the only warning; no second one reports an empty line.
       g.warnings = {{Kind::VariationCut, "Illegal move 'Ke8' in a side line at move 1.: invalid SAN 'Ke8': no legal "
                                          "move matches this SAN; the side line is cut there"}};
     })}},
    // A side line opened before the first move of another is one more
    // alternative beside it, for both stores.
    {"side_line_opened_before_the_first_move_of_another", kAB + "\n1. e4 ((1. d4) 1. c4) e5 *\n",
     {with(kept_ab({"e4", "e5"}), [](Game& g) { g.variations = {line(0, {"d4"}), line(0, {"c4"})}; })}},
    {"comment_before_a_side_lines_first_move", kAB + "\n1. e4 e5 ({More active is} 1... c5 $1) 2. Nf3 *\n",
     {with(kept_ab({"e4", "e5", "Nf3"}), [](Game& g) {
       Variation v = line(1, {"c5"});
       // Comments count the moves of their own line played before them, so 0 stands before c5. The
       // mark's 0 is an index instead, and means c5 itself.
       v.comments = {{0, "More active is"}};
       v.nags = {{0, 1}};
       g.variations = {v};
     })}},
};
INSTANTIATE_TEST_SUITE_P(Repairs, AcceptanceRule, testing::ValuesIn(kRepairs), [](const auto& i) { return i.param.name; });

// Refusals name the move as a player reads it, also in set-up games.
TEST(AcceptanceRuleMessages, IllegalMovesOfSetUpGamesNameTheirRealMoveNumber) {
  // The set-up starts with Black's move 30, and White has only king and rook, so e4 cannot be
  // played at move 31. The builders word this differently, which is why it is not a case in the
  // tables above.
  const std::string text = kAB + "[FEN \"4k3/8/8/8/8/8/8/4K2R b K - 0 30\"]\n\n30... Kd7 31. e4 *\n";
  const auto records = record_games(text);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].refusal, "Invalid move 'e4' at move 31.: invalid SAN 'e4': no legal move matches this SAN");
  const auto rows = row_games(text);
  ASSERT_EQ(rows.size(), 1u);
  // The ply counts from White's first move of a full game: 30 full moves make 60 plies, so White's
  // move 31 is ply 61.
  EXPECT_EQ(rows[0].refusal, "Illegal move 'e4' at ply 61: invalid SAN 'e4': no legal move matches this SAN");
}

}  // namespace
}  // namespace morvex::pgn
