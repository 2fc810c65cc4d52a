#pragma once
// Reading a PGN file in blocks of whole games, so that an import holds a few
// blocks instead of the whole file.
//
// A block ends right before a tag pair that the PGN lexer would read as a
// tag pair following a blank line (outside comments, escape lines and tag
// values); the PGN reader always begins a new game there. Reading the blocks
// one after another therefore yields exactly the games, in the same order,
// that reading the whole file at once yields.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <system_error>

namespace morvex::pgn {

// Offset of the last place in `data` (after offset 0) where a block may end,
// or 0 when there is none.
std::size_t last_game_cut(std::string_view data);

// A block of whole games and the number of its first line in the file, as
// an import hands it from the reading thread to a parsing one.
struct PgnTextBlock {
  std::string text;
  std::uint64_t first_line = 1;
};

class PgnBlockReader {
 public:
  // Opens the file; the system's error when it cannot be opened. `block_bytes` is the least
  // size of a block (the last block and single games may differ).
  [[nodiscard]] static std::expected<PgnBlockReader, std::error_code> open(const std::filesystem::path& path,
                                                        std::size_t block_bytes);

  // The next block of whole games; an empty text at the end of the file.
  // The system's error when reading fails.
  [[nodiscard]] std::expected<std::string, std::error_code> next();
  // The next block with the number of its first line, as an import's
  // reading stage hands it on; nullptr at the end of the file.
  [[nodiscard]] std::expected<std::shared_ptr<PgnTextBlock>, std::error_code> next_shared();
  // The number in the file of the first line of the block next() gave last
  // (from 1), for messages that name lines: pass it to read_pgn.
  std::uint64_t first_line() const { return first_line_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  PgnBlockReader(std::unique_ptr<std::FILE, FileCloser> file, std::size_t block_bytes)
      : file_(std::move(file)), block_bytes_(block_bytes) {}
  // Appends up to `bytes` bytes; false at the end of the file.
  [[nodiscard]] std::expected<bool, std::error_code> read_more(std::size_t bytes);

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::size_t block_bytes_;
  std::string buffer_;   // unread bytes; always begins where a block may begin
  bool at_end_ = false;
  std::uint64_t first_line_ = 1;
  std::uint64_t next_line_ = 1;  // of the first line of buffer_
};

// Result of the pre-count: `complete` false when the deadline passed (or the
// file could not be opened) and `count` is what was counted until then.
struct PgnGameCount {
  bool complete = false;
  std::uint64_t count = 0;
  bool operator==(const PgnGameCount&) const = default;
};

// Counts tag sections: "[" lines that open the file or follow a blank line.
// The file is read `block_bytes` at a time and the clock is read before
// each read.
PgnGameCount count_pgn_games(const std::filesystem::path& path, std::chrono::duration<double> deadline,
                             std::size_t block_bytes);

}  // namespace morvex::pgn
