# brl_library(NAME DIR <dir> [DEPS ...])
# One static library per source folder; sources are the folder's *.cpp files.
# A folder without sources yet gives an INTERFACE library so dependents link.
function(brl_library name)
  cmake_parse_arguments(A "" "DIR" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.c)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

set(BRL_TEST_COMPILE_OPTIONS -O0 -g1 CACHE STRING "Compiler options of the test sources")

# Run times (s) of the test programs, measured: ctest starts the longest first, so that
# its parallel jobs end together on a fresh build folder. Once a folder has run its tests,
# ctest orders them by its own record (Testing/Temporary/CTestCostData.txt) instead.
file(STRINGS ${PROJECT_SOURCE_DIR}/tests/durations.txt _brl_durations REGEX "^[A-Za-z0-9_]+ +[0-9.]+$")
foreach(_l IN LISTS _brl_durations)
  string(REGEX REPLACE " +" ";" _l "${_l}")
  list(GET _l 0 _n)
  list(GET _l 1 _s)
  set(BRL_TEST_COST_${_n} ${_s})
endforeach()

# Every test runs through brl-test-launcher: a system drive, home, settings and temporary
# folder of its own, no process of its left behind, and the machine's own system drive and
# home checked at the end of the run (fixture brl_machine). By hand:
#   add_test(NAME <name> COMMAND ${BRL_TEST_LAUNCHER} <name> <program path> [ARG ...])
#   set_tests_properties(<name> PROPERTIES FIXTURES_REQUIRED brl_machine)
set(BRL_TEST_LAUNCHER brl-test-launcher --run ${PROJECT_BINARY_DIR}/Testing/machine)

# brl_add_test(<name> <program target> [ARG ...])
function(brl_add_test name program)
  add_test(NAME ${name} COMMAND ${BRL_TEST_LAUNCHER} ${name} $<TARGET_FILE:${program}> ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED brl_machine)
endfunction()

# brl_test(NAME LABEL <label> [TIMEOUT s] [SHARDS n] [SOURCES ...] [DEPS ...])
# A GoogleTest executable registered with CTest under LABEL. With SHARDS, a long program
# is n CTest tests, <name>_shard0 to <name>_shard<n-1>, each running its share of the cases
# (GoogleTest's sharding: every n-th case, whatever cases the program has), so that
# parallel jobs run them side by side.
function(brl_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT;SHARDS" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 900)
  endif()
  # Sanitized code runs several times slower.
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 3")
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} brl_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # Test sources are macro-heavy and run little code of their own: build them fast.
  target_compile_options(${name} PRIVATE ${BRL_TEST_COMPILE_OPTIONS})
  # One CTest test per executable (or per shard): every process pays the database
  # engine's start-up, so the cases of a suite share one process.
  if(NOT A_SHARDS OR A_SHARDS LESS 2)
    brl_add_test(${name} ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT})
    if(DEFINED BRL_TEST_COST_${name})
      set_tests_properties(${name} PROPERTIES COST ${BRL_TEST_COST_${name}})
    endif()
    return()
  endif()
  math(EXPR _last "${A_SHARDS} - 1")
  foreach(_k RANGE ${_last})
    set(_t ${name}_shard${_k})
    # env(1) gives the program its shard and runs it in its own place, under the launcher.
    add_test(NAME ${_t} COMMAND ${BRL_TEST_LAUNCHER} ${_t} /usr/bin/env GTEST_TOTAL_SHARDS=${A_SHARDS}
      GTEST_SHARD_INDEX=${_k} $<TARGET_FILE:${name}>)
    set_tests_properties(${_t} PROPERTIES FIXTURES_REQUIRED brl_machine LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT})
    if(DEFINED BRL_TEST_COST_${_t})
      set_tests_properties(${_t} PROPERTIES COST ${BRL_TEST_COST_${_t}})
    elseif(DEFINED BRL_TEST_COST_${name})
      string(REGEX REPLACE "[.].*" "" _c "${BRL_TEST_COST_${name}}")
      math(EXPR _c "${_c} / ${A_SHARDS}")
      set_tests_properties(${_t} PROPERTIES COST ${_c})
    endif()
  endforeach()
endfunction()
