// Where PGN text may be cut into blocks, and reading a file block by block.

#include <gtest/gtest.h>

#include "pgn/pgn_blocks.h"
#include "import_fixture.h"
#include "pgn/pgn_lexer.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using pgn::last_game_cut;
using pgn::PgnBlockReader;

TEST(PgnBlocks, LastGameCut) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t cut;
  };
  const std::string game = "[Event \"a\"]\n\n1. e4 *\n\n";  // 22 bytes
  const Case cases[] = {
      {"empty", "", 0},
      {"one game", game, 0},
      {"two games", game + game, 22},
      {"three games: the last start", game + game + game, 44},
      {"no blank line before the tag", "[Event \"a\"]\n1. e4 *\n[Event \"b\"]\n", 0},
      {"tag after a blank line", "1. e4 *\n\n[Event \"b\"]\n", 9},
      {"indented tag", "1. e4 *\n\n  [Event \"b\"]\n", 11},
      {"crlf", "1. e4 *\r\n\r\n[Event \"b\"]\r\n", 11},
      {"blank lines with spaces", "1. e4 *\n \t\n\n[Event \"b\"]\n", 12},
      // A comment ends before a tag pair's line after a blank line inside it
      // (its "}" taken to be missing) when a line of moves follows the tags
      // before any "}", as the lexer reads it; closed before, it is whole.
      {"tag pair after a blank line inside a brace comment", "1. e4 {x\n\n[Event \"b\"]\n} *\n", 0},
      {"blank line inside a brace comment without a tag pair", "1. e4 {x\n\n[%cal Ge2e4]\n} *\n\n[Event \"b\"]\n", 28},
      {"unclosed brace comment before the next game's moves", "1. e4 {x\n\n[Event \"b\"]\n\n1. d4 *\n", 10},
      // Whether it closes before moves follow is not known yet: no cut.
      {"unclosed brace comment at the end of the bytes read", "1. e4 *\n\n[Event \"a\"]\n1. e4 {x\n\n[Event \"b\"]\n",
       9},
      {"after a closed comment", "1. e4 {x\n\n} *\n\n[Event \"b\"]\n", 15},
      {"semicolon comment hides a brace", "1. e4 ; {\n\n[Event \"b\"]\n", 11},
      {"escape line hides a brace", "%{\n\n[Event \"b\"]\n", 4},
      {"percent inside a line is no escape", "1. e4 %{\n\n[x]\n}", 0},
      {"tag value ends at its line", "[Event \"a\n\n[Site \"b\"]\n", 11},
      {"brace inside a tag value", "[Event \"{\"]\n\n1. e4 *\n\n[Event \"b\"]\n", 22},
      {"bracket not at a line start", "1. e4 *\n\nx [Event \"b\"]\n", 0},
      {"brackets, percent signs and tabs inside a line of moves", "1. e4 e5 [x] %y 2. Nf3\t*\n\n[Event \"b\"]\n", 26},
      {"comment opened after moves on a line", "1. e4 e5 2. Nf3 {x\n\n} *\n\n[Event \"b\"]\n", 25},
      {"byte-order mark", "\xEF\xBB\xBF" + game + game, 25},
  };
  for (const Case& c : cases) EXPECT_EQ(last_game_cut(c.text), c.cut) << c.name;
}

TEST(PgnBlocks, BlocksJoinToTheFileAndEndAtGameStarts) {
  testing::TempDir dir;
  std::string text = testing::distinct_games(50) + "{long comment\n\n[Event \"x\"]\n" + std::string(3000, 'y') +
                     "}\n\n" + testing::distinct_games(5, 100);
  fs::path file = dir.path() / "blocks.pgn";
  testing::write_text_file(file, text);
  for (std::size_t block_bytes : {std::size_t{1}, std::size_t{64}, std::size_t{1000}, std::size_t{1} << 20}) {
    auto reader = PgnBlockReader::open(file, block_bytes);
    ASSERT_TRUE(reader);
    std::string joined;
    std::size_t blocks = 0;
    while (true) {
      auto block = reader->next();
      ASSERT_TRUE(block);
      if (block->empty()) break;
      ++blocks;
      if (!joined.empty()) {
        EXPECT_TRUE(block->starts_with("[")) << block_bytes;
      }
      // Each block knows the number of its first line in the file.
      EXPECT_EQ(reader->first_line(), 1 + pgn::count_line_ends(joined)) << block_bytes;
      joined += *block;
    }
    EXPECT_EQ(joined, text) << block_bytes;
    if (block_bytes < 1000) {
      EXPECT_GT(blocks, 20u);
    }
  }
  // The shared blocks an import's pipeline passes on carry the same text and
  // line numbers, and the end of the file is a null block.
  auto reader = PgnBlockReader::open(file, 64);
  ASSERT_TRUE(reader);
  std::string joined;
  while (true) {
    auto block = reader->next_shared();
    ASSERT_TRUE(block);
    if (!*block) break;
    EXPECT_EQ((*block)->first_line, 1 + pgn::count_line_ends(joined));
    joined += (*block)->text;
  }
  EXPECT_EQ(joined, text);
  auto after_end = reader->next_shared();
  ASSERT_TRUE(after_end);
  EXPECT_EQ(*after_end, nullptr);
  EXPECT_FALSE(PgnBlockReader::open(dir.path() / "absent.pgn", 64));
}

}  // namespace
}  // namespace morvex::database
