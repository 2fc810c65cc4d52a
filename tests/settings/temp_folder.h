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
#include "support/files.h"

namespace morvex::settings::testing {

// The settings tests call it TempFolder.
class TempFolder : public morvex::testing::TempDir {
 public:
  TempFolder() : TempDir("morvex-settings") {}
};

inline void write_text(const std::filesystem::path& file, std::string_view text) {
  morvex::testing::write_file(file, text);
}
inline std::string read_text(const std::filesystem::path& file) { return morvex::testing::read_file(file); }

}  // namespace morvex::settings::testing
