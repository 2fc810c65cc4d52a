#pragma once
// A fresh folder under the system's temporary folder, removed with its content
// when the test ends.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace morvex::settings::testing {

// The settings tests call it TempFolder.
class TempFolder : public morvex::testing::TempDir {
 public:
  TempFolder() : TempDir("morvex-settings") {}
};

inline void write_text(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace morvex::settings::testing
