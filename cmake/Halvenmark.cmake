# Each source folder builds one object library; the engine library is made of
# all of them so that subsystems may call each other in both directions.
function(hm_object_library name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY HM_OBJECT_LIBRARIES ${name})
endfunction()

# One test executable per top folder. Test suites are labelled by their name:
# suites ending in GLTest need the software GPU device, WindowTest a window
# system, NetTest the loopback network; every other suite is plain CPU work.
function(hm_test_executable name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE halvenmark GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE HM_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    HM_TEST_ROOT="${PROJECT_SOURCE_DIR}/tests")
  set(special "*GLTest.*:*WindowTest.*:*NetTest.*")
  # Graphics and window-system libraries keep allocations for the life of
  # the process; leak checking stays on for our code.
  set(env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "-${special}"
    PROPERTIES LABELS cpu ENVIRONMENT "${env}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*GLTest.*"
    PROPERTIES LABELS gpu ENVIRONMENT "${env}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*WindowTest.*"
    PROPERTIES LABELS window ENVIRONMENT "${env}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*NetTest.*"
    PROPERTIES LABELS net ENVIRONMENT "${env}")
endfunction()

function(hm_benchmark name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE halvenmark benchmark::benchmark benchmark::benchmark_main)
endfunction()
