# Third-party libraries. Debian packages are found the usual way; DuckDB and
# Dear ImGui come from third_party/, filled by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(CURL REQUIRED)
find_package(TBB REQUIRED)
find_package(glfw3 3.3 REQUIRED)
find_package(OpenGL REQUIRED)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp)
# Checksums of the key-value store's index files (XXH3).
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
find_library(LMDB_LIBRARY lmdb REQUIRED)
find_path(LMDB_INCLUDE_DIR lmdb.h REQUIRED)
add_library(lmdb::lmdb UNKNOWN IMPORTED)
set_target_properties(lmdb::lmdb PROPERTIES IMPORTED_LOCATION ${LMDB_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${LMDB_INCLUDE_DIR})

set(MORVEX_THIRD_PARTY ${PROJECT_SOURCE_DIR}/third_party)
if(NOT EXISTS ${MORVEX_THIRD_PARTY}/duckdb/libduckdb.so)
  message(FATAL_ERROR "DuckDB is missing: run scripts/setup first")
endif()
add_library(duckdb::duckdb SHARED IMPORTED)
set_target_properties(duckdb::duckdb PROPERTIES
  IMPORTED_LOCATION ${MORVEX_THIRD_PARTY}/duckdb/libduckdb.so
  IMPORTED_NO_SONAME TRUE
  INTERFACE_INCLUDE_DIRECTORIES ${MORVEX_THIRD_PARTY}/duckdb)

set(IMGUI_DIR ${MORVEX_THIRD_PARTY}/imgui)
if(NOT EXISTS ${IMGUI_DIR}/imgui.cpp)
  message(FATAL_ERROR "Dear ImGui is missing: run scripts/setup first")
endif()
# Core ImGui without a back end, so tests can run frames headless.
add_library(imgui_core STATIC EXCLUDE_FROM_ALL
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp ${IMGUI_DIR}/imgui_demo.cpp ${IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp)
target_include_directories(imgui_core SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/misc/cpp)
# 32-bit characters: the interface texts use symbols above U+FFFF.
target_compile_definitions(imgui_core PUBLIC IMGUI_USE_WCHAR32)
# Third-party sources build with their own code's flags and no warnings: our
# -Werror set (cmake/Morvex.cmake) is for our code only.
target_compile_options(imgui_core PRIVATE -w)
# ImGui reports each item it lays out (its text and rectangle) to hooks of
# ours, which record nothing unless a window test listens
# (src/imgui_hooks/imgui_item_log.h): tests find a control by its text, as
# a user does. Unheard, a hook costs one test of a flag per item.
target_sources(imgui_core PRIVATE ${PROJECT_SOURCE_DIR}/src/imgui_hooks/imgui_item_log.cpp)
target_compile_definitions(imgui_core PRIVATE IMGUI_ENABLE_TEST_ENGINE)
target_include_directories(imgui_core PUBLIC ${PROJECT_SOURCE_DIR}/src/imgui_hooks)
add_library(imgui_glfw STATIC EXCLUDE_FROM_ALL
  ${IMGUI_DIR}/backends/imgui_impl_glfw.cpp ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(imgui_glfw SYSTEM PUBLIC ${IMGUI_DIR}/backends)
target_link_libraries(imgui_glfw PUBLIC imgui_core glfw OpenGL::GL ${CMAKE_DL_LIBS})
target_compile_options(imgui_glfw PRIVATE -w)

if(MORVEX_BENCH)
  find_package(benchmark REQUIRED)
endif()
