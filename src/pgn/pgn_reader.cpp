/*
 * Runs the reading loop templates for the abstract PgnVisitor, with a virtual call per token, and
 * holds fill_buffer, the read step that read_stream and read_whole_stream both repeat until it
 * reports the end of the stream.
 */
#include "pgn/pgn_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "pgn/pgn_reader_loop.h"

namespace morvex::pgn {

namespace reader_loop {

std::expected<bool, std::error_code> fill_buffer(std::istream& in, PgnBuffer& buffer) {
  // Doubling zero gives no room, so callers reserve a nonzero capacity first.
  if (buffer.size() == buffer.capacity() && !buffer.reserve(buffer.capacity() * 2)) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
  // A value left in errno by an earlier call must not pass for this read's error.
  errno = 0;
  in.read(buffer.data() + buffer.size(), static_cast<std::streamsize>(buffer.capacity() - buffer.size()));
  // A short read at the end sets failbit too, yet gcount still holds the bytes that arrived. A
  // read that exactly fills the room leaves eof unset, so the end shows only on the next call.
  buffer.set_size(buffer.size() + static_cast<std::size_t>(in.gcount()));
  if (in.bad()) {
    int err = errno != 0 ? errno : EIO;
    return std::unexpected(std::error_code(err, std::generic_category()));
  }
  return in.eof();
}

}  // namespace reader_loop

void read_pgn(std::string_view data, PgnVisitor& visitor, std::uint64_t first_line) {
  reader_loop::read_games(data, visitor, first_line);
}

std::expected<void, std::error_code> read_pgn_stream(std::istream& in, PgnVisitor& visitor, std::size_t block_bytes) {
  return reader_loop::read_stream(in, visitor, block_bytes);
}

std::expected<PgnBuffer, std::error_code> read_whole_stream(std::istream& in) {
  if (in.bad()) return std::unexpected(std::make_error_code(std::errc::io_error));
  // A seekable stream tells its size: one read of size + 1 bytes then both
  // fills the buffer and finds the end, without regrowing a buffer of
  // hundreds of megabytes.
  std::size_t expected = 0;
  auto start = in.tellg();
  if (start != std::istream::pos_type(-1)) {
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    in.seekg(start);
    if (end != std::istream::pos_type(-1) && end > start) expected = static_cast<std::size_t>(end - start);
  }
  // Left set, failbit would make the next read extract nothing without reaching eof, and the loop
  // below would not end.
  in.clear(in.rdstate() & ~std::ios::failbit);  // a stream that cannot seek
  PgnBuffer data;
  if (!data.reserve(expected > 0 ? expected + 1 : std::size_t{1} << 20)) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
  while (true) {
    const auto filled = reader_loop::fill_buffer(in, data);
    if (!filled) return std::unexpected(filled.error());
    if (*filled) break;
  }
  return data;
}

}  // namespace morvex::pgn
