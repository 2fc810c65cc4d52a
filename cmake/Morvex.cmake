# Helpers shared by every area's CMakeLists.txt.
#
# morvex_library(<name> DEPS <targets...>)
#   Builds morvex_<name> from every .cpp in the calling folder (not recursive:
#   a subfolder is an area of its own). Includes are rooted at src/.
# morvex_test(<name> DEPS <targets...> [LABELS <labels...>])
#   Builds one GoogleTest executable morvex_<name>_tests from every .cpp in the
#   calling folder and registers it with CTest.

function(morvex_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

function(morvex_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(morvex_${name} STATIC ${srcs})
    target_include_directories(morvex_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(morvex_${name} PUBLIC ${ARG_DEPS})
    morvex_warnings(morvex_${name})
  else()
    add_library(morvex_${name} INTERFACE)
    target_include_directories(morvex_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(morvex_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

function(morvex_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    message(STATUS "No test sources yet in ${CMAKE_CURRENT_SOURCE_DIR}")
    return()
  endif()
  add_executable(morvex_${name}_tests ${srcs})
  target_link_libraries(morvex_${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(morvex_${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(morvex_${name}_tests PRIVATE
    MORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MORVEX_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared"
    MORVEX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  morvex_warnings(morvex_${name}_tests)
  add_test(NAME ${name} COMMAND morvex_${name}_tests --gtest_brief=1)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()
