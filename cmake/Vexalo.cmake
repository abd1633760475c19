# Shared helpers for the folder libraries, tests and benchmarks.

set(VEXALO_WARNINGS -Wall -Wextra)

# How long CTest lets one test binary run. The longest binary takes about two minutes on a machine
# loaded three times over; every wait of a test ends at the wait helper's limit (two minutes), and a
# dialog left open is closed then, so a binary that passes this bound hangs, and costs minutes.
set(VEXALO_TEST_TIMEOUT 600)
if(VEXALO_WERROR)
  list(APPEND VEXALO_WARNINGS -Werror)
endif()

# vexalo_library(<target> [DEPS <targets>...] [OPTIONS <compile options>...])
# One static library of every .cpp in the calling folder.
function(vexalo_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;OPTIONS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    # A folder whose first sources are still to come links as an empty library.
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VEXALO_WARNINGS} ${ARG_OPTIONS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# vexalo_test(<folder-name> DEPS <targets>...)
# One GoogleTest executable of every .cpp in the calling test folder, run whole as one CTest test
# named after the folder: its cases share one process and its per-process set-up (the interpreter,
# Qt, private X servers), and the executables run in parallel under `ctest -j`. A failure names its
# cases in GoogleTest's summary at the end of the output; `ctest -R <name> -V`, or the executable
# with --gtest_filter, runs one case.
#
# SHARDS <n> runs the cases as n CTest tests, <name>.1 to <name>.n, each a process of its own taking
# every n-th case (GoogleTest's sharding), with its own user data: for a folder whose cases, run one
# after another, come near the per-test timeout on a slow or busy machine.
function(vexalo_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target vexalo_test_${name})
  # FailureRecap: the failures told again at the end of the output.
  add_executable(${target} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/FailureRecap.cpp)
  target_compile_options(${target} PRIVATE ${VEXALO_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT ARG_LABELS)
    set(ARG_LABELS ${name})
  endif()
  # No test talks to a session bus. Without one, Qt's accessibility bridge
  # (set up when a window is first activated) makes libdbus fork a bus
  # launcher out of the multithreaded test, and that child can hang for ever
  # on a lock another thread held at the fork: an address that cannot be
  # reached makes the bridge give up at once.
  #
  # Each test binary keeps its user data and settings (module folder, user
  # defaults) in a folder of its own in the build tree, never in the home
  # folder of whoever runs the tests.
  set(bus "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vexalo-test-bus")
  if(NOT ARG_SHARDS)
    add_test(NAME ${name} COMMAND ${target})
    vexalo_test_home(${name} home)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${VEXALO_TEST_TIMEOUT}
      ENVIRONMENT "${bus};${home}")
    return()
  endif()
  foreach(shard RANGE 1 ${ARG_SHARDS})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${name}.${shard} COMMAND ${target})
    vexalo_test_home(${name}.${shard} home)
    set_tests_properties(${name}.${shard} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${VEXALO_TEST_TIMEOUT}
      ENVIRONMENT "${bus};${home};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# vexalo_unsanitized_test(<name> SOURCES <files>... [INCLUDES <folders>...])
# A GoogleTest executable built and linked without the sanitizers of VEXALO_SANITIZE, in every
# build, run by CTest as test <name> in a process of its own: for tests of the C library's allocator,
# which the sanitizers' runtime replaces. Its sources are compiled into it whole, without the folder
# libraries, which are sanitized in a sanitizer build.
function(vexalo_unsanitized_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES" ${ARGN})
  set(target vexalo_test_${name})
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FailureRecap.cpp)
  # The sanitizers come in through the top folder's compile and link options: replaced here.
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${VEXALO_WARNINGS})
  set_property(TARGET ${target} PROPERTY LINK_OPTIONS "")
  target_include_directories(${target} PRIVATE ${ARG_INCLUDES} ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${target})
  vexalo_test_home(${name} home)
  set_tests_properties(${name} PROPERTIES LABELS ${name} TIMEOUT ${VEXALO_TEST_TIMEOUT} ENVIRONMENT "${home}")
endfunction()

# vexalo_test_home(<name> <variable>)
# Sets <variable> to the environment entries that give test <name> its own
# user data and settings folders under the build tree (made here).
function(vexalo_test_home name variable)
  set(root ${CMAKE_BINARY_DIR}/test-home/${name})
  file(MAKE_DIRECTORY ${root}/data ${root}/config)
  set(${variable} "XDG_DATA_HOME=${root}/data;XDG_CONFIG_HOME=${root}/config" PARENT_SCOPE)
endfunction()

# vexalo_benchmark(<name> DEPS <targets>...)
# A Google Benchmark executable of bench/<name>.cpp, with a short smoke run under CTest.
function(vexalo_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(target bench_${name})
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_compile_options(${target} PRIVATE ${VEXALO_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
  add_test(NAME bench.${name} COMMAND ${target} --benchmark_min_time=0.001)
  # VEXALO_BENCH_SMOKE tells a benchmark with large fixed work to do a small share of it.
  vexalo_test_home(bench.${name} home)
  set_tests_properties(bench.${name} PROPERTIES LABELS bench TIMEOUT 600 ENVIRONMENT "VEXALO_BENCH_SMOKE=1;${home}")
endfunction()

# vexalo_pack_document(<tree> <output> COMMAND <command>... [DEPENDS <targets or files>...])
# Packs the document source folder <tree> into <output> with <command> whenever a file of the
# tree changes, is added or is deleted. The tree is listed at every build (CONFIGURE_DEPENDS);
# the list is kept in a file rewritten only when it changes, so a file that leaves the tree (which
# makes no remaining input newer than the output) repacks the document as well.
function(vexalo_pack_document tree output)
  cmake_parse_arguments(ARG "" "" "COMMAND;DEPENDS" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${tree}/*)
  list(SORT files)
  get_filename_component(name ${output} NAME)
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${name}.files)
  string(REPLACE ";" "\n" lines "${files}")
  file(CONFIGURE OUTPUT ${listing} CONTENT "${lines}\n" @ONLY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${ARG_COMMAND}
    DEPENDS ${ARG_DEPENDS} ${files} ${listing}
    COMMENT "Packing ${name}"
    VERBATIM)
endfunction()
