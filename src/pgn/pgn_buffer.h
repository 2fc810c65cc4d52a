#pragma once
// An owning, growable byte buffer for whole PGN files (hundreds of
// megabytes). Unlike std::string it grows without zero-filling, and on Linux
// large buffers ask for transparent huge pages: on virtual machines the
// faults and TLB misses of 4 KiB pages cost as much as lexing the bytes.

#include <cstddef>
#include <string_view>

namespace morvex::pgn {

class PgnBuffer {
 public:
  PgnBuffer() = default;
  PgnBuffer(PgnBuffer&& other) noexcept;
  PgnBuffer& operator=(PgnBuffer&& other) noexcept;
  // Copying hundreds of megabytes by accident is never wanted.
  PgnBuffer(const PgnBuffer&) = delete;
  PgnBuffer& operator=(const PgnBuffer&) = delete;
  ~PgnBuffer();

  // Makes room for `capacity` bytes, keeping the content; false when the
  // memory is not available (the buffer is then unchanged).
  bool reserve(std::size_t capacity);
  // Sets the number of bytes in use (at most capacity()); the bytes between
  // the old and the new size are whatever the caller wrote there.
  void set_size(std::size_t size) { size_ = size < capacity_ ? size : capacity_; }

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace morvex::pgn
