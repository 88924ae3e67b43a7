# Run by ctest before it lists or runs the tests (hm_suite_tests writes the
# file that includes this one): asks the built test program which suites its
# filter selects and writes one entry per suite into HM_SUITES_FILE, so that
# a suite gets its entry whatever file holds it and however it is named.
#
# In: HM_SUITES_PROGRAM, HM_SUITES_RUNNER (the launcher, may be empty),
#     HM_SUITES_FILTER, HM_SUITES_PREFIX, HM_SUITES_FILE.
# Out: HM_SUITES_FILE, which adds the entries and lists their names in
#      hm_suite_entries.
execute_process(
  COMMAND ${HM_SUITES_RUNNER} "${HM_SUITES_PROGRAM}" --gtest_list_tests "--gtest_filter=${HM_SUITES_FILTER}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the suites of ${HM_SUITES_PROGRAM} failed (${result}):\n${listing}")
endif()

# The listing names each suite on a line of its own ("Suite." or, for a
# typed suite, "Suite/0.  # TypeParam = ..."), its tests indented below.
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "set(hm_suite_entries)\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(entry "${HM_SUITES_PREFIX}${suite}")
    string(APPEND script "add_test([==[${entry}]==]")
    foreach(word IN LISTS HM_SUITES_RUNNER)
      string(APPEND script " [==[${word}]==]")
    endforeach()
    string(APPEND script " [==[${HM_SUITES_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n")
    if(suite MATCHES "^DISABLED_")
      string(APPEND script "set_tests_properties([==[${entry}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
    string(APPEND script "list(APPEND hm_suite_entries [==[${entry}]==])\n")
  endif()
endforeach()
file(WRITE "${HM_SUITES_FILE}" "${script}")
