# Each source folder builds one object library; the engine library is made of
# all of them, so the order in which folders are linked does not matter.
function(hm_object_library name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY HM_OBJECT_LIBRARIES ${name})
endfunction()

# Links third-party libraries that no public header of the folder exposes:
# users of the engine link them, but only the folder's sources see their
# headers.
function(hm_link_private name)
  foreach(library ${ARGN})
    target_link_libraries(${name} PRIVATE ${library} INTERFACE $<LINK_ONLY:${library}>)
  endforeach()
endfunction()

# One test executable per top folder. Test suites are labelled by their name:
# suites ending in GLTest need the software GPU device, WindowTest a window
# system, NetTest the loopback network; every other suite is plain CPU work.
# X11WindowTest runs only under the virtual X server that fixes its display
# size (tests/Core/CMakeLists.txt), never against a developer's desktop.
set(HM_TEST_TIMEOUT 300 CACHE STRING "Seconds before a hung test fails")
# An executable's GPU suites run as one test of a few hundred cases on the
# software rasteriser, which shares the processors with every other test.
set(HM_GPU_TEST_TIMEOUT 900 CACHE STRING "Seconds before an executable's hung GPU suites fail")
# Suites ending in CompileTest compile large effects under many defines; each
# of their tests is its own entry with a longer limit.
set(HM_COMPILE_TEST_TIMEOUT 900 CACHE STRING "Seconds before a hung effect-compiling test fails")

# Graphics and window-system libraries keep allocations for the life of the
# process; leak checking stays on for our code. (Windows go to SDL's
# off-screen driver: tests/TestSupport/OffscreenWindows.cpp.)
set(HM_TEST_ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")

function(hm_test_executable name)
  add_executable(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/tests/TestSupport/OffscreenWindows.cpp)
  target_link_libraries(${name} PRIVATE halvenmark GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE HM_TEST_ROOT="${PROJECT_SOURCE_DIR}/tests")
  # Under the sanitizers every test program runs through a launcher that
  # gives a second run only to a crash of the leak checker's own exit walk.
  if(HM_SANITIZE)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/TestSupport/run-test.sh)
  endif()
  set(special "*GLTest.*:*WindowTest.*:*NetTest.*:*CompileTest.*")
  set(common TIMEOUT ${HM_TEST_TIMEOUT} ENVIRONMENT "${HM_TEST_ENVIRONMENT}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "-${special}"
    PROPERTIES LABELS cpu ${common})
  set(gpu_sources ${ARGN})
  list(FILTER gpu_sources INCLUDE REGEX "GLTest\\.cpp$")
  # Each GPU suite named after its file (FooGLTest.cpp holding suite
  # FooGLTest) runs as a test of its own: effects are compiled per process
  # and some suites make large ones for every device they open, so apart
  # they share the processors instead of one limit. Suites named otherwise
  # run together in the executable's GLTests entry.
  set(own_suites "")
  foreach(source ${gpu_sources})
    get_filename_component(suite ${source} NAME_WE)
    add_test(NAME ${name}.${suite} COMMAND ${name} --gtest_filter=${suite}.*)
    set_tests_properties(${name}.${suite} PROPERTIES LABELS gpu ${common} TIMEOUT ${HM_GPU_TEST_TIMEOUT})
    list(APPEND own_suites "${suite}.*")
  endforeach()
  set(gpu_filter "*GLTest.*")
  if(own_suites)
    list(JOIN own_suites ":" excluded)
    set(gpu_filter "*GLTest.*-${excluded}")
  endif()
  if(gpu_sources)
    add_test(NAME ${name}.GLTests COMMAND ${name} --gtest_filter=${gpu_filter})
    set_tests_properties(${name}.GLTests PROPERTIES LABELS gpu ${common} TIMEOUT ${HM_GPU_TEST_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*WindowTest.*-X11WindowTest.*"
    PROPERTIES LABELS window ${common})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*NetTest.*"
    PROPERTIES LABELS net ${common})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*CompileTest.*"
    PROPERTIES LABELS cpu TIMEOUT ${HM_COMPILE_TEST_TIMEOUT} ENVIRONMENT "${HM_TEST_ENVIRONMENT}")
endfunction()

function(hm_benchmark name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE halvenmark benchmark::benchmark benchmark::benchmark_main)
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/HalvenmarkEffects.cmake)
