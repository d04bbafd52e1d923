# Run by CTest as it starts, once per test binary (see TestSuites.cmake): lists the binary's
# suites and adds a test for each. Listing a sanitizer binary takes seconds on a busy machine.
if(NOT EXISTS "${VELMORA_SUITES_BINARY}")
  add_test("${VELMORA_SUITES_TARGET}_NOT_BUILT" "${VELMORA_SUITES_TARGET}_NOT_BUILT")
  return()
endif()

execute_process(COMMAND "${VELMORA_SUITES_BINARY}" --gtest_list_tests
  WORKING_DIRECTORY "${VELMORA_SUITES_DIRECTORY}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status
  TIMEOUT 300)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${VELMORA_SUITES_BINARY} failed (${status}):\n${listing}")
endif()

# A suite's line ends in "." and carries no indent: "Suite.", "Kinds/Suite.", "Suite/0.  # TypeParam = ...".
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${suite}" "${VELMORA_SUITES_BINARY}" "--gtest_filter=${suite}.*")
    set_tests_properties("${suite}" PROPERTIES
      LABELS "${VELMORA_SUITES_LABELS}"
      TIMEOUT "${VELMORA_SUITES_TIMEOUT}"
      WORKING_DIRECTORY "${VELMORA_SUITES_DIRECTORY}")
  endif()
endforeach()
