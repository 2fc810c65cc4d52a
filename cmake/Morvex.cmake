# Helpers shared by every area's CMakeLists.txt.
#
# morvex_library(<name> DEPS <targets...>)
#   Builds morvex_<name> from every .cpp in the calling folder and in its
#   subfolders that have no CMakeLists.txt (a subfolder with one is an area of
#   its own; one without only groups the area's files). Includes are rooted at src/, but the
#   library exposes only its own folder, and reaches only the areas in DEPS
#   (scripts/check_layering.py, run as a test, checks every include).
# morvex_test(<name> DEPS <targets...> [LABELS <labels...>] [TIMEOUT <s>]
#             [PROPERTIES <test properties...>])
#   Builds one GoogleTest executable morvex_<name>_tests from every .cpp in the
#   calling folder and registers each of its cases with CTest as
#   <name>.<Suite>.<Case>, labelled <name>.

include(GoogleTest)

function(morvex_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Werror)
  # The fuzz build (clang) shows clang's own warnings without refusing the
  # build: the warnings gate is the g++ build's.
  if(MORVEX_FUZZ)
    target_compile_options(${target} PRIVATE -Wno-error)
  endif()
  # GCC 12 reports overlapping copies inside std::string's own operator+ when
  # it inlines it at -O3 (a known false positive of that release); the check
  # is off for Release builds so the benchmarks' builds are not refused. Other
  # build types keep their flags (and their compiled objects) unchanged.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
endfunction()

# The include root of one area: a folder in the build tree that holds only a
# link named like the area's path under src/ (e.g. database/types) to the
# area's folder. Includes stay rooted at src/ ("database/types/store_row.h"),
# yet a target sees only the headers of the areas it links: an include of an
# undeclared area does not compile.
function(morvex_area_include_root name out)
  file(RELATIVE_PATH area ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include_roots/${name})
  get_filename_component(parent ${root}/${area} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${area} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The .cpp files of the calling folder and of its subfolders that are no
# area of their own (the same rule as scripts/check_layering.py).
function(morvex_area_sources out)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${lists})
    get_filename_component(sub ${list_file} DIRECTORY)
    list(FILTER all EXCLUDE REGEX "^${sub}/")
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(morvex_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  morvex_area_sources(srcs)
  morvex_area_include_root(${name} root)
  if(srcs)
    add_library(morvex_${name} STATIC ${srcs})
    target_include_directories(morvex_${name} PUBLIC ${root})
    target_link_libraries(morvex_${name} PUBLIC ${ARG_DEPS})
    morvex_warnings(morvex_${name})
  else()
    add_library(morvex_${name} INTERFACE)
    target_include_directories(morvex_${name} INTERFACE ${root})
    target_link_libraries(morvex_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

function(morvex_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS;PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    message(STATUS "No test sources yet in ${CMAKE_CURRENT_SOURCE_DIR}")
    return()
  endif()
  add_executable(morvex_${name}_tests ${srcs})
  target_link_libraries(morvex_${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(morvex_${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(morvex_${name}_tests PRIVATE
    MORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MORVEX_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared"
    MORVEX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  morvex_warnings(morvex_${name}_tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  # One CTest test per GoogleTest case, named <name>.<Suite>.<Case>, so
  # `ctest -j` spreads the slow cases over the cores and `-R <name>` still
  # selects one area. Listed when the tests run, so a build does not start
  # every test executable.
  gtest_discover_tests(morvex_${name}_tests
    TEST_PREFIX "${name}."
    EXTRA_ARGS --gtest_brief=1
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS};${name}" ${ARG_PROPERTIES})
endfunction()
