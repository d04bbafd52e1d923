# velmora_add_test_suites(<target> LABELS <label> TIMEOUT <seconds>)
#
# One CTest test per GoogleTest suite of <target>: the binary runs once for all the tests of a
# suite. A test per case would start the binary once per case, which under the sanitizers costs
# more than most cases take. The suites are listed when CTest starts (the binary may be built
# after CMake ran), as gtest_discover_tests does in its PRE_TEST mode.

set(VELMORA_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)

function(velmora_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LABELS;TIMEOUT" "")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(VELMORA_SUITES_BINARY \"$<TARGET_FILE:${target}>\")
set(VELMORA_SUITES_TARGET \"${target}\")
set(VELMORA_SUITES_LABELS \"${ARG_LABELS}\")
set(VELMORA_SUITES_TIMEOUT \"${ARG_TIMEOUT}\")
set(VELMORA_SUITES_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}\")
include(\"${VELMORA_TEST_SUITES_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
