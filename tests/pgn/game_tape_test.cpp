// Game tapes: a recorded game replayed gives a builder exactly what the
// reader gave it, and the digest tells apart every change of a game's text
// but not its place in the file.

#include "pgn/game_tape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pgn/game_row_builder.h"

namespace morvex::pgn {
namespace {

using Clock = GameRowBuilder::Clock;

struct Built {
  std::vector<ParsedPgnItem> items;
  std::vector<std::uint64_t> lines;
  bool operator==(const Built&) const = default;
};

Built take(GameRowBuilder& builder) { return Built{builder.take_items(), builder.take_item_lines()}; }

Built read_directly(std::string_view text) {
  GameRowBuilder builder(std::nullopt, std::nullopt, Clock::now());
  read_pgn(text, builder, 10);
  return take(builder);
}

// Every game recorded whole, then replayed into the builder.
Built read_replayed(std::string_view text, std::vector<GameDigest>* digests = nullptr) {
  GameRowBuilder builder(std::nullopt, std::nullopt, Clock::now());
  GameTapeRecorder recorder([&](const GameTape& tape) {
    tape.replay(builder);
    if (digests) digests->push_back(tape.digest());
  });
  read_pgn(text, recorder, 10);
  return take(builder);
}

// Every event handed on as it comes.
Built read_forwarded(std::string_view text) {
  GameRowBuilder builder(std::nullopt, std::nullopt, Clock::now());
  GameTapeRecorder recorder([](const GameTape&) {}, &builder);
  read_pgn(text, recorder, 10);
  return take(builder);
}

std::vector<GameDigest> digests_of(std::string_view text) {
  std::vector<GameDigest> digests;
  (void)read_replayed(text, &digests);
  return digests;
}

constexpr std::string_view kGame =
    "[Event \"E\"]\n[White \"A\"]\n[Black \"B\"]\n[Date \"2001.02.03\"]\n[Result \"1-0\"]\n\n"
    "1. e4 {opening} e5 $1 2. Nf3 (2. f4 exf4) Nc6 3. Bb5 1-0\n\n";

TEST(GameTape, ReplayGivesTheBuilderWhatTheReaderGave) {
  const std::string_view cases[] = {
      kGame,
      // Tricky input: escapes, lines inside comments, nested and unclosed
      // side lines, glyphs on moves, a set-up start, a tag-only game, stray text.
      "[White \"a \\\"quoted\\\" name\"]\n[Black \"B\"]\n\n1. e4!? {a\n\n[Event \"x\"]\n} e5 ((1... c5) 1... e6) 2. Pd4 *\n\n"
      "[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1. e4 Kd7 2. e5 ( 2. Kd2 *\n\n"
      "[White \"only tags\"]\n\n"
      "stray words\n\n1. d4 d5\n\n1. c4 c5",
      // Refused games: an illegal move, an unclosed comment, an unclosed tag value.
      "[White \"A\"]\n\n1. e4 e5 2. Ke3 *\n\n[White \"B\"]\n\n1. e4 {never closed\n",
      "[White \"C\n[Black \"D\"]\n\n1. e4 *\n",
      "",
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    const Built direct = read_directly(text);
    EXPECT_EQ(read_replayed(text), direct);
    EXPECT_EQ(read_forwarded(text), direct);
  }
}

TEST(GameTape, DigestChangesWithTheGameButNotWithItsPlace) {
  const std::vector<GameDigest> base = digests_of(kGame);
  ASSERT_EQ(base.size(), 1u);
  // The same game after another one: another line, the same digest.
  const std::vector<GameDigest> later = digests_of("[White \"X\"]\n\n1. d4 *\n\n" + std::string(kGame));
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[1], base[0]);

  const std::pair<std::string_view, std::string_view> changes[] = {
      {"{opening}", "{opening!}"}, {"e5 $1", "e5 $2"},     {"(2. f4 exf4) ", ""},
      {"Bb5", "Bc4"},              {"\"A\"", "\"a\""},     {"2001.02.03", "2001.02.04"},
      {"[Event \"E\"]\n", ""},     {"Event", "Site"},      {"3. Bb5 1-0", "3. Bb5 0-1"},
  };
  for (auto [from, to] : changes) {
    SCOPED_TRACE(std::string(from) + " -> " + std::string(to));
    std::string changed(kGame);
    changed.replace(changed.find(from), from.size(), to);
    const std::vector<GameDigest> digests = digests_of(changed);
    ASSERT_EQ(digests.size(), 1u);
    EXPECT_NE(digests[0], base[0]);
  }
}

}  // namespace
}  // namespace morvex::pgn
