# lumenkite_suite_tests(target [TEST_FILTER filter] [TEST_SUFFIX suffix]
#                       [PROPERTIES name value ...])
#
# Registers each GoogleTest suite of `target` with CTest as one test that runs
# the suite's cases in one process. Starting a sanitized binary that loads Qt
# costs more than most of its cases, so a process per case spends most of a
# parallel run on start-ups; a process per suite keeps the runs side by side
# and a failure still names its suite (and, in the output, its case).
#
# The suites are listed after each build of `target` (as gtest_discover_tests
# does), so a new suite or case needs no change here. TEST_FILTER is a
# GoogleTest filter that chooses the cases; a suite it cuts runs exactly the
# cases it keeps.
function(lumenkite_suite_tests target)
  cmake_parse_arguments(ARG "" "TEST_FILTER;TEST_SUFFIX" "PROPERTIES" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  # One list per filter and suffix, since a target may be registered twice.
  string(MAKE_C_IDENTIFIER "${ARG_TEST_FILTER}${ARG_TEST_SUFFIX}" variant)
  set(suites_file "${base}_suites${variant}.cmake")
  set(include_file "${base}_suites${variant}_include.cmake")
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  # Relinked, and so listed again, when the listing changes.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${LUMENKITE_SUITE_LISTING_SCRIPT}")
  add_custom_command(
      TARGET ${target} POST_BUILD
      BYPRODUCTS "${suites_file}"
      COMMAND "${CMAKE_COMMAND}"
              -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
              -D "TEST_EXECUTOR=${emulator}"
              -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
              -D "TEST_FILTER=${ARG_TEST_FILTER}"
              -D "TEST_SUFFIX=${ARG_TEST_SUFFIX}"
              -D "TEST_PROPERTIES=${ARG_PROPERTIES}"
              -D "SUITES_FILE=${suites_file}"
              -P "${LUMENKITE_SUITE_LISTING_SCRIPT}"
      VERBATIM)
  file(WRITE "${include_file}"
      "if(EXISTS \"${suites_file}\")\n"
      "  include(\"${suites_file}\")\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

set(LUMENKITE_SUITE_LISTING_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/SuiteTestsList.cmake")
