// Reads PGN files that show what users' files look like: an annotated
// collection from the shared corpus, pgn-extract's opening table (Debian
// package), and our own small fixtures in tests/data/pgn that gather the
// oddities of real files (set-up positions numbered from 0, arrows in
// comments, study chapters without players, Latin-1 names, broken tag
// lines, blank lines and comments inside the moves, CRLF line ends).
// A game whose moves can be played is kept, players or not.
// Checks that no game is lost or merged (every header in the file begins
// exactly one game), that nothing crashes, that every refusal has one of the
// known reasons, and reconciles the counts with pgn-extract's on the same
// files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "pgn/game_record_builder.h"
#include "pgn/tag_values.h"
#include "util/utf8.h"

namespace morvex::pgn {
namespace {

namespace fs = std::filesystem;

// Forwards everything to a GameRecordBuilder and notes, per game, where it
// began and what kind of header it had.
class ObservingVisitor : public PgnVisitor {
 public:
  struct GameInfo {
    std::size_t first_line = 0;  // start of the line of the game's first token
    bool starts_with_tag = false;
    bool set_up = false;  // has a FEN tag
  };

  ObservingVisitor(std::string_view data, GameRecordBuilder& builder) : data_(data), builder_(builder) {}

  std::vector<GameInfo> games;
  std::vector<std::string> white_names;  // decoded as the builder decodes them

  void begin_game() override {
    games.emplace_back();
    fresh_ = true;
    builder_.begin_game();
  }
  void tag(std::string_view name, std::string_view value) override {
    note(name, true);
    if (name == "FEN") games.back().set_up = true;
    if (name == "White") white_names.push_back(decode_tag_value(value));
    builder_.tag(name, value);
  }
  void begin_movetext() override { builder_.begin_movetext(); }
  void san(std::string_view text) override {
    note(text, false);
    builder_.san(text);
  }
  void nag(std::uint8_t value) override {
    fresh_ = false;
    builder_.nag(value);
  }
  void comment(std::string_view text) override {
    note(text, false);
    builder_.comment(text);
  }
  void begin_variation() override {
    fresh_ = false;
    builder_.begin_variation();
  }
  void end_variation() override { builder_.end_variation(); }
  void result(std::string_view text) override {
    note(text, false);
    builder_.result(text);
  }
  void end_game() override { builder_.end_game(); }
  void read_error(std::string_view message) override { builder_.read_error(message); }

 private:
  void note(std::string_view text, bool is_tag) {
    if (!fresh_) return;
    fresh_ = false;
    std::size_t offset = static_cast<std::size_t>(text.data() - data_.data());
    std::size_t line = data_.rfind('\n', offset == 0 ? 0 : offset - 1);
    games.back().first_line = line == std::string_view::npos ? 0 : line + 1;
    games.back().starts_with_tag = is_tag;
  }

  std::string_view data_;
  GameRecordBuilder& builder_;
  bool fresh_ = false;
};

// Starts of the lines that open a header: a line beginning with "[",
// outside any "{...}" comment, whose previous non-blank line does not.
// Found with a plain line scan, without the lexer.
std::set<std::size_t> header_starts(std::string_view data) {
  std::set<std::size_t> starts;
  bool previous_is_tag = false;
  bool in_comment = false;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t end = data.find('\n', pos);
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(pos, end - pos);
    bool blank = line.find_first_not_of(" \t\r") == std::string_view::npos;
    if (!blank) {
      bool is_tag = !in_comment && line.starts_with('[');
      if (is_tag && !previous_is_tag) starts.insert(pos);
      previous_is_tag = is_tag;
      if (!is_tag) {
        for (char ch : line) {
          if (in_comment) {
            in_comment = ch != '}';
          } else if (ch == '{') {
            in_comment = true;
          } else if (ch == ';') {
            break;
          }
        }
      }
    }
    pos = end + 1;
  }
  return starts;
}

struct Counts {
  std::uint64_t games = 0;
  std::uint64_t headers = 0;
  std::uint64_t accepted = 0;
  std::uint64_t rejected = 0;
  std::uint64_t stray = 0;             // games begun by text outside any header
  std::uint64_t set_up_rejected = 0;   // refused games with a FEN tag
  std::vector<std::string> white_names;
  std::vector<std::string> refusals;  // the refused games' messages, in file order
};

Counts read_and_check(const std::string& data, const std::string& label) {
  SCOPED_TRACE(label);
  GameRecordBuilder builder(1);
  ObservingVisitor visitor(data, builder);
  read_pgn(data, visitor);
  Counts c;
  c.games = builder.game_number();
  c.accepted = builder.games().size();
  c.rejected = builder.rejected().size();
  c.white_names = visitor.white_names;
  EXPECT_EQ(visitor.games.size(), c.games);
  EXPECT_EQ(c.accepted + c.rejected, c.games);

  // No game lost or merged: the headers found by a plain line scan are
  // exactly the places where the reader began a game with a tag.
  std::set<std::size_t> expected = header_starts(data);
  std::set<std::size_t> begun;
  for (const auto& g : visitor.games) {
    if (g.starts_with_tag) {
      begun.insert(g.first_line);
    } else {
      ++c.stray;
    }
  }
  c.headers = expected.size();
  EXPECT_EQ(begun, expected);
  EXPECT_EQ(c.games, c.headers + c.stray);

  // Every refusal has one of the known reasons; anything else is a fault.
  for (const auto& r : builder.rejected()) {
    c.refusals.push_back(r.message);
    const auto& info = visitor.games.at(r.game_number - 1);
    if (!info.starts_with_tag) {
      // Stray text between games: no game at all, or words of a comment's
      // tail read as moves that cannot be played.
      EXPECT_TRUE(r.message == kNotAGame || r.message.starts_with("Invalid move '")) << r.message;
    } else if (info.set_up) {
      ++c.set_up_rejected;
    } else {
      ADD_FAILURE() << "game " << r.game_number << " refused: " << r.message;
    }
  }
  // Accepted games are complete and replayable records.
  for (const auto& g : builder.games()) {
    EXPECT_TRUE(util::is_valid_utf8(g.metadata.white));
    for (const auto& comment : g.comments) EXPECT_TRUE(util::is_valid_utf8(comment.text));
  }
  return c;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  auto data = read_whole_stream(in);
  return data ? std::string(data->view()) : std::string();
}

// `xz -dc` of the file into memory, or nothing when xz fails.
std::optional<std::string> decompress_xz(const fs::path& path) {
  std::string command = "xz -dc '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

TEST(RealPgnFiles, AnnotatedCollectionFromTheCorpus) {
  // MORVEX_SHARED_DIR in the environment names the shared folder when the
  // tree is not beside it (a worktree), as for the benchmark scripts.
  const char* shared = std::getenv("MORVEX_SHARED_DIR");
  fs::path path = fs::path(shared ? shared : MORVEX_SHARED_DIR) / "corpus" / "jvr-annotated.pgn.xz";
  if (!fs::exists(path)) GTEST_SKIP() << path << " is absent";
  auto data = decompress_xz(path);
  ASSERT_TRUE(data.has_value()) << "xz -dc failed on " << path;
  Counts c = read_and_check(*data, path.string());
  // 18,314 headers; 14 pieces of stray text between games (leftover
  // comment tails and results) form games of their own.
  EXPECT_EQ(c.headers, 18314u);
  EXPECT_EQ(c.stray, 14u);
  EXPECT_EQ(c.games, 18328u);
  // Every game of a header is kept: the 93 set-up games (FEN tag) are
  // played from their position, 12 of them without a Black tag. (Replayed
  // from the standard start, all 93 were refused and 18,221 games accepted;
  // refused for the missing tag, the 12 were.) The stray pieces are refused.
  EXPECT_EQ(c.accepted, 18314u);
  EXPECT_EQ(c.set_up_rejected, 0u);
  EXPECT_EQ(c.rejected, 14u);
  // pgn-extract 19.04 ("pgn-extract -o out.pgn jvr-annotated.pgn"): "18323
  // games matched out of 18330". It keeps every game as we do, and writes
  // out 9 of the stray pieces as empty games (+9); it cuts the stray text
  // into 16 pieces where our reader finds 14 (+2 games).
  constexpr std::uint64_t kPgnExtractGames = 18330, kPgnExtractAccepted = 18323;
  EXPECT_EQ(kPgnExtractAccepted, c.accepted + c.set_up_rejected + 9);
  EXPECT_EQ(kPgnExtractGames, c.games + 2);
}

TEST(RealPgnFiles, OpeningTableOfPgnExtract) {
  fs::path path = "/usr/share/pgn-extract/eco.pgn";
  if (!fs::exists(path)) GTEST_SKIP() << path << " is absent (Debian package pgn-extract)";
  Counts c = read_and_check(read_file(path), path.string());
  // 2,014 lines of play with ECO, Opening and Variation tags but no seven
  // tag roster, all kept, after a leading comment that is no game.
  EXPECT_EQ(c.headers, 2014u);
  EXPECT_EQ(c.stray, 1u);
  EXPECT_EQ(c.accepted, 2014u);
  EXPECT_EQ(c.rejected, 1u);
  // pgn-extract: "2014 games matched out of 2014": it needs no White and
  // Black tags and takes the leading comment as part of the first game.
  constexpr std::uint64_t kPgnExtractGames = 2014, kPgnExtractAccepted = 2014;
  EXPECT_EQ(kPgnExtractAccepted, c.accepted);
  EXPECT_EQ(kPgnExtractGames, c.games - c.stray);
}

// Our fixtures, in tests/data/pgn.
fs::path fixture(const char* name) { return fs::path(MORVEX_SOURCE_DIR) / "tests" / "data" / "pgn" / name; }

TEST(RealPgnFiles, SetUpPuzzles) {
  const fs::path path = fixture("set_up_puzzles.pgn");
  Counts c = read_and_check(read_file(path), path.string());
  EXPECT_EQ(c.headers, 10u);
  EXPECT_EQ(c.stray, 0u);
  // Set-up positions with arrows and highlights in comments, played from
  // their FEN (three number the first move 0, read as 1): eight are kept,
  // one of them a position and a result alone (no moves, no players), one
  // without White and Black, one that lost its White to a tag line with
  // unescaped inner quotes, and one with a date with dashes (kept as
  // written, with a warning). The two refused: one castles without the
  // rook, one has a FEN with seven squares on a rank.
  EXPECT_EQ(c.accepted, 8u);
  EXPECT_EQ(c.set_up_rejected, 2u);
  EXPECT_EQ(c.rejected, 2u);
  EXPECT_EQ(c.refusals, (std::vector<std::string>{
                            "Invalid move 'O-O-O' at move 1.: invalid SAN 'O-O-O': castling is not legal in this position",
                            "Invalid FEN: Invalid FEN string: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1",
                        }));
  // The file is Latin-1: its names come out with U+FFFD.
  EXPECT_NE(std::find(c.white_names.begin(), c.white_names.end(), "Judit Polg\xEF\xBF\xBDr"), c.white_names.end());
  // The tag line [White ""Mirage""] is one tag with an empty value.
  EXPECT_NE(std::find(c.white_names.begin(), c.white_names.end(), ""), c.white_names.end());
  // pgn-extract 19.04 ("pgn-extract -o out.pgn set_up_puzzles.pgn"): "10
  // games matched out of 11". It accepts the set-up games but the castling
  // one (it needs no players, pads the short rank, ignores the date) and
  // splits the [White ""Mirage""] line's game in two, accepting both.
  constexpr std::uint64_t kPgnExtractGames = 11, kPgnExtractAccepted = 10;
  EXPECT_EQ(kPgnExtractAccepted, c.accepted + (c.set_up_rejected - 1) + 1);
  EXPECT_EQ(kPgnExtractGames, c.games + 1);
}

TEST(RealPgnFiles, StudyChapters) {
  const fs::path path = fixture("study_chapters.pgn");
  Counts c = read_and_check(read_file(path), path.string());
  EXPECT_EQ(c.headers, 6u);
  EXPECT_EQ(c.stray, 0u);
  // Chapters of an online study carry no White and Black tags: they are
  // kept all the same. Refused: the set-up chapter of an empty board.
  EXPECT_EQ(c.accepted, 5u);
  EXPECT_EQ(c.set_up_rejected, 1u);
  EXPECT_EQ(c.rejected, 1u);
  EXPECT_EQ(c.refusals, (std::vector<std::string>{
                            "Invalid FEN: The board specified did not pass sanity checks.  Are you sure the kings "
                            "exist and the side to move cannot capture the opposing king?",
                        }));
  EXPECT_NE(std::find(c.white_names.begin(), c.white_names.end(), "R\xC3\xA9ti, Richard"), c.white_names.end());
  // pgn-extract: "6 games matched out of 6", all accepted (set-up games
  // replayed from their FEN; no roster needed).
  constexpr std::uint64_t kPgnExtractGames = 6, kPgnExtractAccepted = 6;
  EXPECT_EQ(kPgnExtractAccepted, c.accepted + c.set_up_rejected);
  EXPECT_EQ(kPgnExtractGames, c.games);
}

TEST(RealPgnFiles, LayoutsAndOddTagValues) {
  const fs::path path = fixture("layout_and_tags.pgn");
  const std::string data = read_file(path);
  GameRecordBuilder builder(1);
  read_pgn(data, builder);
  Counts c = read_and_check(data, path.string());
  EXPECT_EQ(c.headers, 5u);
  // The comment before the first header and the one between two games
  // are no games: refused as such.
  EXPECT_EQ(c.stray, 2u);
  EXPECT_EQ(c.accepted, 5u);
  EXPECT_EQ(c.rejected, 2u);
  // Blank lines inside the moves, a comment over three lines (one of them
  // beginning with "["), an escape line and a rest-of-line comment holding
  // "{" and "[" leave the games whole.
  ASSERT_EQ(builder.games().size(), 5u);
  const auto& first = builder.games()[0];
  EXPECT_EQ(first.moves.size(), 20u);
  ASSERT_EQ(first.comments.size(), 1u);
  EXPECT_EQ(first.comments[0].text, "A comment\n[that starts a line with a bracket]\nand goes on.");
  EXPECT_EQ(first.metadata.site, "Town \"Hall\"");
  // Nested variations, glyphs and a suffix glued to its move (read as a
  // glyph of its own).
  const auto& second = builder.games()[1];
  EXPECT_EQ(second.moves.size(), 20u);
  ASSERT_EQ(second.variations.size(), 1u);
  EXPECT_EQ(second.variations[0].sub_variations.size(), 1u);
  EXPECT_EQ(second.variations[0].nags.size(), 1u);
  EXPECT_EQ(second.nags.size(), 2u);
  EXPECT_EQ(second.metadata.black, "M\xC3\xBCller, J\xC3\xB6rg");
  // A value ending in a backslash, a "]" inside a value, blanks after a
  // tag name, and a game without a result token before the next header.
  const auto& third = builder.games()[2];
  EXPECT_EQ(third.metadata.site, "C:\\");
  EXPECT_EQ(third.metadata.event, "Open [A]");
  EXPECT_EQ(third.metadata.round, "5");
  EXPECT_EQ(builder.games()[3].moves.size(), 3u);
  EXPECT_TRUE(builder.games()[4].moves.empty());
  // pgn-extract: "5 games matched out of 5": it takes the two comments
  // outside any game as part of the games beside them.
  constexpr std::uint64_t kPgnExtractGames = 5, kPgnExtractAccepted = 5;
  EXPECT_EQ(kPgnExtractAccepted, c.accepted);
  EXPECT_EQ(kPgnExtractGames, c.games - c.stray);
}

TEST(RealPgnFiles, MasterGamesWithCrlfLineEnds) {
  // Five games of players.pgn as they stand there: CRLF line ends, empty
  // rating tags, an event name ending in a blank, unknown date parts.
  const fs::path path = fixture("master_games_crlf.pgn");
  Counts c = read_and_check(read_file(path), path.string());
  EXPECT_EQ(c.headers, 5u);
  EXPECT_EQ(c.stray, 0u);
  EXPECT_EQ(c.accepted, 5u);
  // pgn-extract: "5 games matched out of 5".
  constexpr std::uint64_t kPgnExtractGames = 5, kPgnExtractAccepted = 5;
  EXPECT_EQ(kPgnExtractAccepted, c.accepted);
  EXPECT_EQ(kPgnExtractGames, c.games);
}

}  // namespace
}  // namespace morvex::pgn
