// Reads real PGN files that nobody on this project wrote: an annotated
// collection from the shared corpus and the PGN files of two Debian packages
// (pgn-extract's opening table, pychess's puzzles and lessons). Checks that
// no game is lost or merged (every header in the file begins exactly one
// game), that nothing crashes, that every refusal has one of the known
// reasons, and reconciles the counts with pgn-extract's on the same files.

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
  std::uint64_t no_players = 0;        // refused for missing White/Black only
  std::vector<std::string> white_names;

  Counts& operator+=(const Counts& o) {
    games += o.games;
    headers += o.headers;
    accepted += o.accepted;
    rejected += o.rejected;
    stray += o.stray;
    set_up_rejected += o.set_up_rejected;
    no_players += o.no_players;
    white_names.insert(white_names.end(), o.white_names.begin(), o.white_names.end());
    return *this;
  }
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
    const auto& info = visitor.games.at(r.game_number - 1);
    if (!info.starts_with_tag) {
      EXPECT_NE(r.message.find("Missing required tag"), std::string::npos) << r.message;
    } else if (info.set_up) {
      ++c.set_up_rejected;
    } else if (r.message == "Missing required tag: White; Missing required tag: Black") {
      ++c.no_players;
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

std::vector<fs::path> pgn_files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".pgn") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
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
  // Set-up games (FEN tag) are played from their position: 81 of the 93
  // are accepted; the other 12 have no Black tag. (Replayed from the
  // standard start, all 93 were refused and 18,221 games accepted.)
  EXPECT_EQ(c.accepted, 18302u);
  EXPECT_EQ(c.set_up_rejected, 12u);
  EXPECT_EQ(c.rejected, 12u + 14u);
  // pgn-extract 19.04 ("pgn-extract -o out.pgn jvr-annotated.pgn"): "18323
  // games matched out of 18330". It replays set-up games from their FEN
  // as we do and needs no Black tag (+12), and writes out 9 of the stray
  // pieces as empty games (+9); it cuts the stray text into 16 pieces where
  // our reader finds 14 (+2 games).
  constexpr std::uint64_t kPgnExtractGames = 18330, kPgnExtractAccepted = 18323;
  EXPECT_EQ(kPgnExtractAccepted, c.accepted + c.set_up_rejected + 9);
  EXPECT_EQ(kPgnExtractGames, c.games + 2);
}

TEST(RealPgnFiles, OpeningTableOfPgnExtract) {
  fs::path path = "/usr/share/pgn-extract/eco.pgn";
  if (!fs::exists(path)) GTEST_SKIP() << path << " is absent (Debian package pgn-extract)";
  Counts c = read_and_check(read_file(path), path.string());
  // 2,014 lines of play with ECO, Opening and Variation tags but no seven
  // tag roster, after a leading comment that forms a game of its own.
  EXPECT_EQ(c.headers, 2014u);
  EXPECT_EQ(c.stray, 1u);
  EXPECT_EQ(c.accepted, 0u);
  EXPECT_EQ(c.no_players, 2014u);
  EXPECT_EQ(c.rejected, 2015u);
  // pgn-extract: "2014 games matched out of 2014": it needs no White and
  // Black tags and takes the leading comment as part of the first game.
  constexpr std::uint64_t kPgnExtractGames = 2014, kPgnExtractAccepted = 2014;
  EXPECT_EQ(kPgnExtractAccepted, c.accepted + c.no_players);
  EXPECT_EQ(kPgnExtractGames, c.games - c.stray);
}

TEST(RealPgnFiles, PuzzlesOfPychess) {
  fs::path dir = "/usr/share/pychess/learn/puzzles";
  auto files = pgn_files_in(dir);
  if (files.empty()) GTEST_SKIP() << dir << " holds no PGN files (Debian package pychess)";
  Counts c;
  for (const auto& file : files) c += read_and_check(read_file(file), file.string());
  EXPECT_EQ(files.size(), 22u);
  EXPECT_EQ(c.headers, 1110u);
  EXPECT_EQ(c.stray, 0u);
  // Set-up positions with arrows and highlights in comments, played from
  // their FEN (most number the first move 0, read as 1). 908 of the 1096
  // with moves are accepted, with the 14 chapters of a position and a
  // result alone (games without moves). The 188 refused: 183 lack White or
  // Black tags, 3 lack them and hold an illegal move, 1 has an unreadable
  // date, 1 an impossible FEN. (Replayed from the standard start, all 1096
  // were refused.)
  EXPECT_EQ(c.accepted, 922u);
  EXPECT_EQ(c.set_up_rejected, 188u);
  EXPECT_EQ(c.rejected, 188u);
  // mate_in_2.pgn is not UTF-8: its Latin-1 names come out with U+FFFD.
  EXPECT_NE(std::find(c.white_names.begin(), c.white_names.end(), "Judit Polg\xEF\xBF\xBDr"), c.white_names.end());
  // pgn-extract, file by file: 1122 games, 1121 accepted. It accepts the
  // set-up games but one (an illegal move from the FEN in the-fork), and
  // splits the 8 tag lines with unquoted inner quotes ([White ""Mirage""])
  // of mate_in_3 and mate_in_4 off into 12 extra empty games, which it
  // accepts; our lexer reads each such line as one tag with an empty value.
  constexpr std::uint64_t kPgnExtractGames = 1122, kPgnExtractAccepted = 1121;
  EXPECT_EQ(kPgnExtractAccepted, c.accepted + (c.set_up_rejected - 1) + 12);
  EXPECT_EQ(kPgnExtractGames, c.games + 12);
}

TEST(RealPgnFiles, LessonsOfPychess) {
  fs::path dir = "/usr/share/pychess/learn/lessons";
  auto files = pgn_files_in(dir);
  if (files.empty()) GTEST_SKIP() << dir << " holds no PGN files (Debian package pychess)";
  Counts c;
  for (const auto& file : files) c += read_and_check(read_file(file), file.string());
  EXPECT_EQ(files.size(), 9u);
  EXPECT_EQ(c.headers, 209u);
  EXPECT_EQ(c.stray, 0u);
  EXPECT_EQ(c.accepted, 1u);
  // Played from their FEN, the set-up games are still refused: 204 lack
  // White and Black tags (lichess chapters), 1 has an impossible FEN.
  EXPECT_EQ(c.set_up_rejected, 205u);
  EXPECT_EQ(c.no_players, 3u);  // lichess chapters carry no White and Black tags
  EXPECT_EQ(c.rejected, 208u);
  // pgn-extract: 209 games, all accepted (set-up games replayed from their
  // FEN; no roster needed).
  constexpr std::uint64_t kPgnExtractGames = 209, kPgnExtractAccepted = 209;
  EXPECT_EQ(kPgnExtractAccepted, c.accepted + c.set_up_rejected + c.no_players);
  EXPECT_EQ(kPgnExtractGames, c.games);
}

}  // namespace
}  // namespace morvex::pgn
