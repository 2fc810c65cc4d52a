// The components this build is made of, for the About window. Kept by hand:
// when scripts/setup or CMakeLists.txt changes what the program links or
// ships, this table changes with it.

#include <array>

#include "app/ui/shell/about_window.h"

namespace morvex::app {

namespace {

constexpr std::array<DependencyEntry, 16> kDependencies = {{
    {"Dear ImGui", "1.86", "MIT", "https://github.com/ocornut/imgui"},
    {"GLFW", "3.3.8", "Zlib", "https://www.glfw.org/"},
    {"Mesa (OpenGL)", "22.3.6", "MIT", "https://www.mesa3d.org/"},
    {"DuckDB", "1.2.2", "MIT", "https://duckdb.org/"},
    {"LMDB", "0.9.24", "OLDAP-2.8", "https://www.symas.com/lmdb"},
    {"libzip", "1.7.3", "BSD-3-Clause", "https://libzip.org/"},
    {"zstd", "1.5.4", "BSD-3-Clause OR GPL-2.0-only", "https://facebook.github.io/zstd/"},
    {"XZ Utils (liblzma)", "5.4.1", "0BSD", "https://tukaani.org/xz/"},
    {"bzip2", "1.0.8", "bzip2-1.0.6", "https://sourceware.org/bzip2/"},
    {"libcurl", "7.88.1", "curl", "https://curl.se/"},
    {"librsvg", "2.54.7", "LGPL-2.1-or-later", "https://wiki.gnome.org/Projects/LibRsvg"},
    {"libpng", "1.6.39", "Libpng", "http://www.libpng.org/pub/png/libpng.html"},
    {"libwebp", "1.2.4", "BSD-3-Clause", "https://chromium.googlesource.com/webm/libwebp"},
    {"oneTBB", "2021.8.0", "Apache-2.0", "https://github.com/oneapi-src/oneTBB"},
    {"DejaVu fonts", "2.37", "Bitstream-Vera AND LicenseRef-Public-Domain", "https://dejavu-fonts.github.io/"},
    {"Symbola font", "2.60", "LicenseRef-Symbola", "https://dn-works.com/ufas/"},
}};

}  // namespace

std::span<const DependencyEntry> dependency_table() { return kDependencies; }

}  // namespace morvex::app
