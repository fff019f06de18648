# Helpers shared by every component's CMakeLists.

# Build speed. A cold build of every component and test has to fit a
# two-core machine, and most of its time went into parsing the same outside
# headers (the JSON library, GoogleTest, the standard library) again for
# every source and into optimising test code that only calls ours:
# - every C++ source gets the outside headers precompiled (cmake/pch/);
# - component libraries and test programs are compiled in unity batches, so
#   that one batch parses our headers and instantiates its templates once
#   for all its files;
# - test programs are optimised at -O1 in the optimised builds: they still
#   call the components built at -O2, and -O1 halves their compile time.
# File-local helpers (anonymous namespaces, static functions, using-
# declarations) of two sources of one library or test program therefore need
# distinct names, as in one file, and a source names the namespaces it means
# in full where a nearer one of the same name may be in scope.
set(VORSEL_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)
set(VORSEL_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/suite_tests.cmake)
set(VORSEL_UNITY_BATCH_SIZE 8 CACHE STRING
  "Sources of a library or test program compiled together in one unity batch (0: each on its own)")
# Most of a test batch's compile is the code it makes of the templates its
# sources share (GoogleTest's, the JSON library's, the standard library's),
# made once for each batch: a batch of sixteen test sources took a sixth
# less processor time than the same sources in two batches of eight.
set(VORSEL_TEST_UNITY_BATCH_SIZE 16 CACHE STRING
  "Sources of a test program compiled together in one unity batch (0: each on its own)")

# One precompiled header of each set for the whole build: the headers in it
# come from outside the tree and every target compiles them with the same
# options, so one target builds it and the others reuse it (-Winvalid-pch,
# which CMake adds with -Werror, stops the build if one could not).
function(vorsel_pch_host kind)
  set(host vorsel-pch-${kind})
  if(TARGET ${host})
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/vorsel-pch-host.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Builds the precompiled headers that the project's targets reuse.\n")
  endif()
  add_library(${host} STATIC ${source})
  vorsel_pch_options(${host})
  if(kind STREQUAL "test")
    target_link_libraries(${host} PRIVATE nlohmann_json::nlohmann_json GTest::gmock GTest::gtest)
    target_precompile_headers(${host} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${VORSEL_PCH_DIR}/test.hpp>")
    target_compile_options(${host} PRIVATE "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:RelWithDebInfo,Release>>:-O1>")
  else()
    target_link_libraries(${host} PRIVATE nlohmann_json::nlohmann_json)
    target_precompile_headers(${host} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${VORSEL_PCH_DIR}/common.hpp>")
  endif()
endfunction()

# Options that change what the precompiled headers mean, the same for the
# targets that build them and those that reuse them: GLib's compile flags
# bring -pthread (and so _REENTRANT) to some targets, so every target gets it.
function(vorsel_pch_options target)
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-pthread>")
endfunction()

# vorsel_speed_up(<target> LIBRARY|TEST|BENCHMARK)
function(vorsel_speed_up target kind)
  vorsel_pch_options(${target})
  if(kind STREQUAL "LIBRARY" OR kind STREQUAL "BENCHMARK")
    vorsel_pch_host(common)
    target_precompile_headers(${target} REUSE_FROM vorsel-pch-common)
    if(kind STREQUAL "LIBRARY" AND VORSEL_UNITY_BATCH_SIZE GREATER 0)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORSEL_UNITY_BATCH_SIZE})
      # In a batch every source is an included file, so GCC takes a class
      # with a member of a file-local type for one defined in a header.
      target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>")
    endif()
  elseif(kind STREQUAL "TEST")
    vorsel_pch_host(test)
    target_precompile_headers(${target} REUSE_FROM vorsel-pch-test)
    target_compile_options(${target} PRIVATE "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:RelWithDebInfo,Release>>:-O1>")
    if(VORSEL_TEST_UNITY_BATCH_SIZE GREATER 0)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORSEL_TEST_UNITY_BATCH_SIZE})
    endif()
  else()
    message(FATAL_ERROR "vorsel_speed_up: unknown kind ${kind}")
  endif()
endfunction()

# vorsel_unity_alone(<source>...)
# Sources that include Xlib (directly or through gdk/gdkx.h) are compiled on
# their own: its macros (Bool, Status, None, True …) and its global names
# (Region, Window …) would break every source after them in a unity batch.
function(vorsel_unity_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Warnings as errors on our own code only.
function(vorsel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# vorsel_component(<name> [DIR <folder>] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [TEST_LIBS ...])
# A component: include/ is public, every .cpp/.c/.S under src/ is compiled
# into the library, every .cpp under tests/ into one test executable
# <name>_tests and every .cpp under bench/ into <name>_bench. The folders
# are those of the current CMakeLists, or of its sub-folder DIR (the parts
# of one component that are libraries of their own, as the recorder's
# layers). Sources are globbed so that areas of one component can grow side
# by side without editing a shared list; CONFIGURE_DEPENDS picks up new
# files on rebuild.
function(vorsel_component name)
  cmake_parse_arguments(ARG "" "DIR" "PUBLIC_LIBS;PRIVATE_LIBS;TEST_LIBS" ${ARGN})
  set(root ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIR)
    set(root ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${root}/src/*.cpp
    ${root}/src/*.c
    ${root}/src/*.S)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name}
      PUBLIC ${root}/include
      PRIVATE ${root}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    vorsel_warnings(${name})
    vorsel_speed_up(${name} LIBRARY)
  else()
    add_library(${name} INTERFACE)
    if(EXISTS ${root}/include)
      target_include_directories(${name} INTERFACE ${root}/include)
    endif()
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
  endif()

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${root}/tests/*.cpp)
  if(tests)
    vorsel_test(${name}_tests SOURCES ${tests} LIBS ${name} ${ARG_TEST_LIBS})
    if(TARGET ${name}_tests)
      target_include_directories(${name}_tests PRIVATE ${root}/src ${root}/tests)
    endif()
  endif()

  file(GLOB_RECURSE benches CONFIGURE_DEPENDS ${root}/bench/*.cpp)
  if(benches)
    vorsel_benchmark(${name}_bench SOURCES ${benches} LIBS ${name} ${ARG_TEST_LIBS})
  endif()
endfunction()

# vorsel_test(<name> SOURCES ... [LIBS ...])
# One GoogleTest executable; ctest sees each of its suites as one test
# (cmake/suite_tests.cmake), named <component>:<Suite>.
function(vorsel_test name)
  if(NOT VORSEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  vorsel_warnings(${name})
  vorsel_speed_up(${name} TEST)
  string(REGEX REPLACE "_tests$" "" prefix ${name})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(suite_program [==[$<TARGET_FILE:${name}>]==])
set(suite_prefix [==[${prefix}]==])
set(suite_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(suite_env [==[VORSEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}]==])
include([==[${VORSEL_SUITE_TESTS_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# vorsel_benchmark(<name> SOURCES ... [LIBS ...])
# Built with the tests, never run by ctest; scripts/test runs each once briefly
# so that a broken benchmark is noticed.
function(vorsel_benchmark name)
  if(NOT VORSEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  vorsel_warnings(${name})
  vorsel_speed_up(${name} BENCHMARK)
  set_property(GLOBAL APPEND PROPERTY VORSEL_BENCHMARKS ${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()
