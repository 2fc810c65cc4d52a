#pragma once
// The one assertion of the fuzz targets: a property that fails stops the
// run with a message, so libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace morvex::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz property failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace morvex::fuzz

#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) ::morvex::fuzz::fail(#condition, __FILE__, __LINE__); \
  } while (false)

namespace morvex::fuzz {

// Reads `text` with `read`, writes the record with `write` and reads that
// again: the two records must be equal (a save never loses what a load
// took in).
template <class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
  auto first = read(text);
  if (!first) return;
  const std::string written = write(*first);
  auto second = read(written);
  FUZZ_CHECK(second.has_value());
  FUZZ_CHECK(*second == *first);
}

}  // namespace morvex::fuzz
