# Run after a test binary is built (see SuiteTests.cmake): lists its suites
# and writes SUITES_FILE, which registers each with CTest.
#
# Inputs: TEST_EXECUTABLE, TEST_EXECUTOR (a list run before it, may be
# empty), TEST_WORKING_DIR, TEST_FILTER, TEST_SUFFIX, TEST_PROPERTIES (name
# and value pairs), SUITES_FILE.

# Sets `suites_var` to the suites in the order the binary runs them and, for
# each suite S, `cases_S` to its cases ("S.case"), as chosen by `filter`.
function(list_cases filter suites_var)
  set(filter_argument "")
  if(NOT filter STREQUAL "")
    set(filter_argument "--gtest_filter=${filter}")
  endif()
  execute_process(
      COMMAND ${TEST_EXECUTOR} "${TEST_EXECUTABLE}" --gtest_list_tests ${filter_argument}
      WORKING_DIRECTORY "${TEST_WORKING_DIR}"
      TIMEOUT 60
      OUTPUT_VARIABLE listing
      ERROR_VARIABLE errors
      RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${TEST_EXECUTABLE} failed (${result}):\n"
                        "${listing}${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    # A value-parameterized case or a typed suite ends in a comment.
    string(REGEX REPLACE "  #.*" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite} "")
    elseif(line MATCHES "^  (.+)$" AND NOT suite STREQUAL "")
      list(APPEND cases_${suite} "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  foreach(suite IN LISTS suites)
    set(cases_${suite} "${cases_${suite}}" PARENT_SCOPE)
  endforeach()
  set(${suites_var} "${suites}" PARENT_SCOPE)
endfunction()

list_cases("${TEST_FILTER}" suites)

set(properties "")
foreach(item IN LISTS TEST_PROPERTIES)
  string(APPEND properties " [==[${item}]==]")
endforeach()
set(executor "")
foreach(item IN LISTS TEST_EXECUTOR)
  if(NOT item STREQUAL "")
    string(APPEND executor " [==[${item}]==]")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  # Under a filter, which may cut a suite, the suite's test names the cases
  # the filter chose.
  if(TEST_FILTER STREQUAL "")
    set(filter "${suite}.*")
  else()
    list(JOIN cases_${suite} ":" filter)
  endif()
  set(name "${suite}${TEST_SUFFIX}")
  # Until CTest has timed a run, it starts the costliest tests first: a
  # suite counts as a second a case.
  list(LENGTH cases_${suite} cost)
  string(APPEND script
      "add_test([==[${name}]==]${executor} [==[${TEST_EXECUTABLE}]==] "
      "[==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES "
      "WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] COST ${cost}${properties})\n")
endforeach()
file(WRITE "${SUITES_FILE}" "${script}")
