# Read by ctest as it starts (see vorsel_test in VorselTargets.cmake): adds
# one ctest test for each GoogleTest suite of a test program, from the
# program's own list, so that a program rebuilt since cmake ran is listed
# as it now is. A suite's tests run one after another in one process: on a
# small machine starting the large test programs once per test cost more
# than most tests take. `ctest -R <Suite>` runs a suite; one test of it runs
# with `<program> --gtest_filter=<Suite>.<Test>`.
#
# Set by the including file: suite_program, suite_prefix, suite_dir,
# suite_env.
if(NOT EXISTS "${suite_program}")
  add_test("${suite_prefix}:NOT_BUILT" "${suite_prefix}_NOT_BUILT")
  return()
endif()
execute_process(
  COMMAND "${suite_program}" --gtest_list_tests
  WORKING_DIRECTORY "${suite_dir}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE listed
  TIMEOUT 60)
if(NOT listed EQUAL 0)
  add_test("${suite_prefix}:NOT_LISTED" "${suite_prefix}_NOT_LISTED")
  return()
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line is its name and a full stop, perhaps followed by a
  # comment on the type it was made for; its tests' lines are indented.
  if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
      continue()
    endif()
    set(name "${suite_prefix}:${suite}")
    add_test("${name}" "${suite_program}" "--gtest_filter=${suite}.*")
    set_tests_properties("${name}" PROPERTIES
      WORKING_DIRECTORY "${suite_dir}"
      ENVIRONMENT "${suite_env}")
  endif()
endforeach()
