# Precompiled headers: the standard library's headers that most sources include are parsed
# once per library (and once for all the tests) instead of once per source. Off with
# -DBRL_PCH=OFF. Only with GCC (the fuzz build's clang compiles without them).
option(BRL_PCH "Precompiled standard headers for the libraries and the tests" ON)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(BRL_PCH OFF)
endif()
set(BRL_PCH_STD <algorithm> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <functional> <map> <memory>
    <mutex> <optional> <set> <sstream> <stdexcept> <string> <string_view> <utility> <vector>)
# The Qt headers most window sources include (libraries with PCH_QT, the tests that use Qt).
set(BRL_PCH_QT <QApplication> <QCheckBox> <QComboBox> <QDialog> <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit>
    <QMenu> <QPushButton> <QString> <QTimer> <QVBoxLayout> <QWidget>)
# A library of this many sources and more gets its own precompiled header (one of fewer
# would spend more on making it than it saves).
set(BRL_PCH_MIN_SOURCES 8)

# brl_gets_qt_widgets(<out> <target or library>...): whether what links these gets the
# compile definitions of Qt6::Widgets (through their public links).
function(brl_gets_qt_widgets out)
  set(_todo ${ARGN})
  set(_seen "")
  set(${out} FALSE PARENT_SCOPE)
  list(LENGTH _todo _left)
  while(_left GREATER 0)
    list(POP_FRONT _todo _t)
    list(LENGTH _todo _left)
    if(_t STREQUAL "Qt6::Widgets")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${_t} OR _t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    get_target_property(_deps ${_t} INTERFACE_LINK_LIBRARIES)
    if(NOT _deps)
      continue()
    endif()
    foreach(_d IN LISTS _deps)
      if(NOT _d MATCHES "^\\$<")  # $<LINK_ONLY:...>: linked, its definitions not passed on
        list(APPEND _todo ${_d})
      endif()
    endforeach()
    list(LENGTH _todo _left)
  endwhile()
endfunction()

# brl_library(NAME DIR <dir> [DEPS ...] [PCH_QT])
# One static library per source folder; sources are the folder's *.cpp files.
# A folder without sources yet gives an INTERFACE library so dependents link.
# PCH_QT: its precompiled header holds the common Qt headers too (a library of windows).
function(brl_library name)
  cmake_parse_arguments(A "PCH_QT" "DIR" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.c)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    list(LENGTH _srcs _n)
    if(BRL_PCH AND _n GREATER_EQUAL BRL_PCH_MIN_SOURCES)
      target_precompile_headers(${name} PRIVATE ${BRL_PCH_STD})
      if(A_PCH_QT)
        target_precompile_headers(${name} PRIVATE ${BRL_PCH_QT})
      endif()
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

set(BRL_TEST_COMPILE_OPTIONS -O0 -g1 CACHE STRING "Compiler options of the test sources")
# The test sources are compiled as position-independent code for shared libraries (the Qt
# programs need it, and the others take it too): all of them then share one precompiled
# header, which GCC takes only where the options are the same.
set(BRL_TEST_PIC -fPIC)
# The precompiled header of the test sources (brl_test_pch, in tests/support).
set(BRL_PCH_TEST <gtest/gtest.h> ${BRL_PCH_STD} <atomic> <filesystem> <fstream> <thread>)

# brl_test_sources(<target> [<what it links>...]): a target of test sources (a program or a
# library of helpers) compiled as the test sources are, with their precompiled header.
# Those whose sources include Qt headers and that get Qt's widgets (through what they
# link, named after the target) share the one with the common Qt headers too
# (brl_test_pch_qt); a larger header would only slow the others.
function(brl_test_sources target)
  target_compile_options(${target} PRIVATE ${BRL_TEST_COMPILE_OPTIONS} ${BRL_TEST_PIC})
  if(NOT BRL_PCH)
    return()
  endif()
  set(_qt FALSE)
  get_target_property(_srcs ${target} SOURCES)
  foreach(_s IN LISTS _srcs)
    get_filename_component(_s ${_s} ABSOLUTE)
    if(EXISTS ${_s})
      file(STRINGS ${_s} _qtinc REGEX "^#include <Q")
      if(_qtinc)
        brl_gets_qt_widgets(_qt ${ARGN})
        break()
      endif()
    endif()
  endforeach()
  if(_qt AND TARGET brl_test_pch_qt)
    target_precompile_headers(${target} REUSE_FROM brl_test_pch_qt)
  else()
    target_precompile_headers(${target} REUSE_FROM brl_test_pch)
  endif()
endfunction()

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
  # The whole apps server's library is what older programs named for the helpers of its
  # e2e suites: they get those helpers' library too (a new program names just that one).
  if("brl_appsserver" IN_LIST A_DEPS)
    list(APPEND A_DEPS brl_appsserver_test_support)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} brl_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # Test sources are macro-heavy and run little code of their own: build them fast.
  brl_test_sources(${name} ${A_DEPS})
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
