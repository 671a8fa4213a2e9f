# Helpers shared by every folder of the project.

# pasmo assembles the test and benchmark ROMs; vorn itself does not need it.
find_program(PASMO_EXECUTABLE pasmo)

# vorn_assemble(<target> <source.asm> [OUTPUT <file>])
# Assembles a Z80 source with pasmo into a raw binary (default:
# ${CMAKE_CURRENT_BINARY_DIR}/<name>.bin) and adds <target> that builds it.
# The binary's path is stored in the target property VORN_BINARY.
function(vorn_assemble target source)
  cmake_parse_arguments(ARG "" "OUTPUT" "DEPENDS" ${ARGN})
  if(NOT PASMO_EXECUTABLE)
    message(FATAL_ERROR "pasmo not found (tools/install-deps.sh --test installs it)")
  endif()
  get_filename_component(src "${source}" ABSOLUTE)
  get_filename_component(name "${source}" NAME_WE)
  if(ARG_OUTPUT)
    set(out "${ARG_OUTPUT}")
  else()
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}.bin")
  endif()
  get_filename_component(src_dir "${src}" DIRECTORY)
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${PASMO_EXECUTABLE} --bin "${src}" "${out}"
    WORKING_DIRECTORY "${src_dir}"
    DEPENDS "${src}" ${ARG_DEPENDS}
    COMMENT "Assembling ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${out}")
  set_target_properties(${target} PROPERTIES VORN_BINARY "${out}")
endfunction()

# vorn_fuzz_targets(<out-var>)
# The fuzz targets of fuzz/targets.txt as "name=lib;lib" entries, "machine"
# replaced by every layer of the machine and the disk images beside it.
function(vorn_fuzz_targets out)
  file(STRINGS ${CMAKE_SOURCE_DIR}/fuzz/targets.txt lines REGEX "^[a-z]")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/targets.txt)
  set(result)
  foreach(line ${lines})
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(POP_FRONT fields name)
    list(TRANSFORM fields REPLACE "^machine$" "vorn_frame;vorn_disk")
    string(REPLACE ";" "," libs "${fields}")
    list(APPEND result "${name}=${libs}")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# vorn_gtest(<name> <sources...> LIBS <libs...>)
# One test program per call, its cases registered with CTest.
# VORN_TEST_FLAGS adds options for the test programs' own sources: the
# sanitizer build compiles them at -O0, a fifth of the time at -O2 with the
# sanitizers on, while the code under test keeps the build's options.
set(VORN_TEST_FLAGS "" CACHE STRING "Extra compiler options for the test programs' own sources")
function(vorn_gtest name)
  cmake_parse_arguments(ARG "" "" "LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  separate_arguments(extra UNIX_COMMAND "${VORN_TEST_FLAGS}")
  target_compile_options(${name} PRIVATE ${extra})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VORN_SHARED_DIR="${VORN_SHARED_DIR}"
    VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VORN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  # A case that calls GTEST_SKIP shows as skipped in CTest, not as passed.
  # Cases are named without their parameters' values, which CTest would pad
  # every line of its report to.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 600
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# vorn_core_run_loop(<sources...>)
# The sources that define a machine's memory hooks also compile the core's
# run loop (z80/z80_threaded.inc) with that memory inline: one the plain
# build, one the checked build. They are compiled to machine code straight
# away: a whole-program pass would only compile the loop again for every
# program that links it. They are position-dependent code (programs link
# with -no-pie): the tables the loop indexes on every instruction are then
# addressed directly, not through a base register loaded first.
#
# VORN_RUN_LOOP_FLAGS adds options of a build's own, after those: the
# sanitizer and fuzz builds compile the loop at -O1, where the compilers'
# instrumentation of the one huge function takes a minute or two instead of
# a quarter of an hour.
set(VORN_RUN_LOOP_FLAGS "" CACHE STRING "Extra compiler options for the core's run loop sources")
function(vorn_core_run_loop)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(opts -fno-lto -fno-pie)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # -O2 even in -O3 builds: gcc's -O3 over the one huge function takes
      # half as long again to compile, and with the plain and checked builds
      # in files of their own it also inlines less, so the loop runs slower.
      list(APPEND opts --param=inline-unit-growth=400 --param=large-function-growth=2000)
      # The straight-line vectorizer pairs the loop's counters into vector
      # moves, which keeps them in memory instead of registers: every
      # instruction then waits on a store and a load (a third of the bits
      # workload's speed).
      list(APPEND opts -fno-tree-slp-vectorize)
      if(NOT VORN_FUZZ AND CMAKE_BUILD_TYPE MATCHES "Release|RelWithDebInfo")
        list(APPEND opts -O2)
      endif()
    endif()
    # clang's UndefinedBehaviorSanitizer takes six minutes and more over the
    # one huge function; in the fuzz build the loop keeps AddressSanitizer
    # and coverage, and the sanitizer suite (gcc) checks it for undefined
    # behaviour.
    if(VORN_FUZZ)
      list(APPEND opts -fno-sanitize=undefined)
    endif()
    separate_arguments(extra UNIX_COMMAND "${VORN_RUN_LOOP_FLAGS}")
    list(APPEND opts ${extra})
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${opts})
  endif()
endfunction()
