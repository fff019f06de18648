# Helpers shared by every component's CMakeLists.

# Warnings as errors on our own code only.
function(vorsel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# vorsel_component(<name> [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [TEST_LIBS ...])
# A component: include/ is public, every .cpp/.c/.S under src/ is compiled
# into the library, every .cpp under tests/ into one test executable
# <name>_tests and every .cpp under bench/ into <name>_bench. Sources are
# globbed so that areas of one component can grow side by side without
# editing a shared list; CONFIGURE_DEPENDS picks up new files on rebuild.
function(vorsel_component name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS;TEST_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.S)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name}
      PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    vorsel_warnings(${name})
    set(linkage PRIVATE)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
  endif()

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    vorsel_test(${name}_tests SOURCES ${tests} LIBS ${name} ${ARG_TEST_LIBS})
    if(TARGET ${name}_tests)
      target_include_directories(${name}_tests PRIVATE
        ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    endif()
  endif()

  file(GLOB_RECURSE benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(benches)
    vorsel_benchmark(${name}_bench SOURCES ${benches} LIBS ${name} ${ARG_TEST_LIBS})
  endif()
endfunction()

# vorsel_test(<name> SOURCES ... [LIBS ...])
# One GoogleTest executable; ctest sees each of its tests on its own.
function(vorsel_test name)
  if(NOT VORSEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  vorsel_warnings(${name})
  # ctest names are the tests' own names; the cases of parameterised tests
  # are named after their descriptions (testkit/case_name.hpp), so their
  # printed values are left out of the names.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "VORSEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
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
  set_property(GLOBAL APPEND PROPERTY VORSEL_BENCHMARKS ${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()
