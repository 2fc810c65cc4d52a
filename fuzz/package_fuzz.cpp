// The package reader on whole archives: whatever the file holds, opening it
// writes nothing but the members it reports, as regular files and folders
// (never links) inside the one folder beside the package (with the folder's
// marker of where it came from), and a failed open leaves nothing behind.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>

#include "database/package/package_import.h"
#include "database/package/package_paths.h"
#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;

// Everything below `root`, as paths relative to it.
std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.insert(fs::relative(entry.path(), root).generic_string());
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace morvex::database::package;
  // In memory where the system offers it: every input writes and flushes files.
  static const fs::path root = (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                               ("morvex-package-fuzz-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path package = root / "fuzz.morvex";
  {
    std::ofstream out(package, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  PackageImportOptions options;
  options.size_limit = 1 << 20;  // keeps a run fast; larger tables are refused
  auto opened = import_package(package, options);
  const std::set<std::string> found = tree_of(root);
  if (!opened) {
    FUZZ_CHECK(found == std::set<std::string>{"fuzz.morvex"});
  } else {
    FUZZ_CHECK(opened->folder.parent_path() == root);
    const std::string folder = opened->folder.filename().string();
    std::set<std::string> expected = {"fuzz.morvex", folder, folder + "/" + std::string(kImportMarkerName)};
    for (const std::string& member : opened->extracted) {
      // The member's path as the folder holds it ("a//b/" is the folder "a/b").
      std::string inside = fs::path(member).lexically_normal().generic_string();
      while (!inside.empty() && inside.back() == '/') inside.pop_back();
      if (inside.empty() || inside == ".") continue;
      FUZZ_CHECK(!inside.starts_with("../") && inside != "..");
      const fs::path written = opened->folder / inside;
      FUZZ_CHECK(!fs::is_symlink(written));
      FUZZ_CHECK(member.back() == '/' ? fs::is_directory(written) : fs::is_regular_file(written));
      // The member and every folder on its way.
      for (fs::path part = inside; !part.empty(); part = part.parent_path())
        expected.insert(folder + "/" + part.generic_string());
    }
    FUZZ_CHECK(!opened->extracted.empty());
    FUZZ_CHECK(found == expected);
  }
  fs::remove_all(root);
  return 0;
}
