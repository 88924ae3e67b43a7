# Build cost. A folder's sources compile in batches (one compiler run reads
# the headers they share once), and the standard headers, the ground floor
# and the test framework are precompiled once for every folder and test
# program. A name a batch shares must be unique: two files of one folder
# cannot both hold a file-local helper of the same name and signature.
option(HM_UNITY_BUILD "Compile each folder's sources in batches" ON)
option(HM_PRECOMPILED_HEADERS "Precompile the headers every source includes" ON)
set(HM_UNITY_BATCH_SIZE 8 CACHE STRING "Engine sources in one batch")
set(HM_TEST_UNITY_BATCH_SIZE 12 CACHE STRING "Test sources in one batch")

function(hm_batch_sources target size)
  if(HM_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
    # In a batch every source is an included file, so a class of one source
    # with a member of that source's file-local type looks to the compiler
    # like a header's class leaking a file-local type.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The headers nearly every engine source includes. Only the standard library
# and the ground floor, which every folder may stand on: a family's header
# here would let a lower folder compile against it unseen.
set(HM_ENGINE_PCH_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <functional> <map> <memory> <mutex> <optional> <set> <string>
  <string_view> <unordered_map> <utility> <vector>
  ${PROJECT_SOURCE_DIR}/src/Base/LogMessage.h ${PROJECT_SOURCE_DIR}/src/Base/Ref.h)
# The test programs' set adds the test framework and the standard headers
# tests use beyond the engine's.
set(HM_TEST_PCH_HEADERS ${HM_ENGINE_PCH_HEADERS}
  <filesystem> <fstream> <sstream> <thread> <gtest/gtest.h> <gmock/gmock.h>)

# In the sanitizer build the tests' own code is compiled without
# optimisation: it is thin glue around the engine, whose code keeps its
# build type's optimisation, and at -O2 the expanded assertion macros cost
# four times as much to compile as at -O0. Benchmarks there are compiled
# only so that they cannot rot (they are measured in the release build), so
# they get neither optimisation nor debug information.
set(HM_TEST_COMPILE_OPTIONS "")
set(HM_BENCH_COMPILE_OPTIONS "")
if(HM_SANITIZE)
  set(HM_TEST_COMPILE_OPTIONS -O0)
  set(HM_BENCH_COMPILE_OPTIONS -O0 -g0)
endif()

# The targets whose precompiled headers the others reuse; a reusing target
# must compile with the same options.
function(hm_precompiled_header_targets)
  if(NOT HM_PRECOMPILED_HEADERS)
    return()
  endif()
  set(source "${PROJECT_BINARY_DIR}/hm_pch.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Compiles only the precompiled headers.\n")
  endif()
  add_library(hm_engine_pch OBJECT "${source}")
  target_include_directories(hm_engine_pch PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_precompile_headers(hm_engine_pch PRIVATE ${HM_ENGINE_PCH_HEADERS})
endfunction()

# Each source folder builds one object library; the engine library is made of
# all of them, so the order in which folders are linked does not matter.
function(hm_object_library name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY HM_OBJECT_LIBRARIES ${name})
  hm_batch_sources(${name} ${HM_UNITY_BATCH_SIZE})
  if(HM_PRECOMPILED_HEADERS)
    target_precompile_headers(${name} REUSE_FROM hm_engine_pch)
  endif()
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
# A GPU suite runs as one test of up to a few hundred cases on the software
# rasteriser, which shares the processors with every other test.
set(HM_GPU_TEST_TIMEOUT 900 CACHE STRING "Seconds before a hung GPU suite fails")
# Suites ending in CompileTest compile large effects under many defines; each
# of their tests is its own entry with a longer limit.
set(HM_COMPILE_TEST_TIMEOUT 900 CACHE STRING "Seconds before a hung effect-compiling test fails")

# Graphics and window-system libraries keep allocations for the life of the
# process; leak checking stays on for our code. (Windows go to SDL's
# off-screen driver: tests/TestSupport/OffscreenWindows.cpp.)
set(HM_TEST_ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")

set(HM_SUITE_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/SuiteTests.cmake")

# One ctest entry NAME.SUITE per suite of the built program that FILTER
# selects, with the test properties that follow. The list is taken when
# ctest starts, and again whenever the program was rebuilt since.
function(hm_suite_tests name filter)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites")
  get_property(runner TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR)
  set(properties "")
  foreach(word IN LISTS ARGN)
    string(APPEND properties " [==[${word}]==]")
  endforeach()
  string(CONCAT content
    "set(HM_SUITES_PROGRAM [==[$<TARGET_FILE:${name}>]==])\n"
    "set(HM_SUITES_RUNNER [==[${runner}]==])\n"
    "set(HM_SUITES_FILTER [==[${filter}]==])\n"
    "set(HM_SUITES_PREFIX [==[${name}.]==])\n"
    "set(HM_SUITES_FILE [==[${base}_tests.cmake]==])\n"
    "if(NOT EXISTS \"\${HM_SUITES_PROGRAM}\")\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "  return()\n"
    "endif()\n"
    "if(NOT EXISTS \"\${HM_SUITES_FILE}\" OR\n"
    "   NOT \"\${HM_SUITES_FILE}\" IS_NEWER_THAN \"\${HM_SUITES_PROGRAM}\" OR\n"
    "   NOT \"\${HM_SUITES_FILE}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "  include([==[${HM_SUITE_TESTS_SCRIPT}]==])\n"
    "endif()\n"
    "include(\"\${HM_SUITES_FILE}\")\n"
    "if(hm_suite_entries)\n"
    "  set_tests_properties(\${hm_suite_entries} PROPERTIES${properties})\n"
    "endif()\n"
    # Gigabytes of memory a suite takes at its peak under the sanitizers
    # (the software rasteriser's programs and their shadow memory): a
    # suite that plays projects through players holds several of them at
    # once, the particle meshing suite's refined grids peak near six, and
    # any suite on the software rasteriser takes one to three (measured:
    # the point-based GI and point-cache voxel-cone suites near four, the
    # bidirectional path tracer's three and a half, the reflection
    # raytracer's two suites between two and three, the final
    # gathering scene frame just above two, the raytracer's two suites near
    # two and a half).
    # The test script hands ctest the machine's memory as that many
    # slots, so that parallel suites never run it out; without the script's
    # resource file ctest ignores these groups.
    "foreach(entry IN LISTS hm_suite_entries)\n"
    "  set(gigabytes 1)\n"
    "  if(entry MATCHES \"MeshingParticleNode2GLTest\")\n"
    "    set(gigabytes 6)\n"
    "  elseif(entry MATCHES \"PointBasedGINodeGLTest|VoxelConePointCacheGLTest|BidirectionalPathTracerGLTest\")\n"
    "    set(gigabytes 4)\n"
    "  elseif(entry MATCHES \"EndToEnd|Raytracer(Node|Scene)GLTest|FinalGatheringSceneGLTest\")\n"
    "    set(gigabytes 3)\n"
    "  elseif(entry MATCHES \"Project|GLTest\")\n"
    "    set(gigabytes 2)\n"
    "  endif()\n"
    "  set_tests_properties(\"\${entry}\" PROPERTIES RESOURCE_GROUPS \"memory:\${gigabytes}\")\n"
    "endforeach()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

function(hm_test_executable name)
  add_executable(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/tests/TestSupport/OffscreenWindows.cpp
                 ${PROJECT_SOURCE_DIR}/tests/TestSupport/EmptyRunFails.cpp)
  target_link_libraries(${name} PRIVATE halvenmark GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${HM_TEST_COMPILE_OPTIONS})
  hm_batch_sources(${name} ${HM_TEST_UNITY_BATCH_SIZE})
  if(HM_PRECOMPILED_HEADERS)
    if(NOT TARGET hm_test_pch)
      add_library(hm_test_pch OBJECT "${PROJECT_BINARY_DIR}/hm_pch.cpp")
      target_include_directories(hm_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/src)
      target_link_libraries(hm_test_pch PRIVATE GTest::gtest GTest::gmock)
      # Compiled as the programs' own sources are (position-independent
      # executable code), or the compiler would not use it for them.
      set_target_properties(hm_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(hm_test_pch PRIVATE -fPIE ${HM_TEST_COMPILE_OPTIONS})
      target_precompile_headers(hm_test_pch PRIVATE ${HM_TEST_PCH_HEADERS})
    endif()
    target_precompile_headers(${name} REUSE_FROM hm_test_pch)
  endif()
  hm_test_paths(${name} HM_TEST_ROOT "${PROJECT_SOURCE_DIR}/tests")
  # Under the sanitizers every test program runs through a launcher that
  # gives a second run only to a crash of the leak checker's own exit walk.
  if(HM_SANITIZE)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/TestSupport/run-test.sh)
  endif()
  set(special "*GLTest.*:*WindowTest.*:*NetTest.*:*CompileTest.*")
  set(common TIMEOUT ${HM_TEST_TIMEOUT} ENVIRONMENT "${HM_TEST_ENVIRONMENT}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "-${special}"
    PROPERTIES LABELS cpu ${common})
  # Each GPU suite runs as a test of its own: effects are compiled per
  # process and some suites make large ones for every device they open, so
  # apart they share the processors instead of one limit. The suites are
  # read from the built program, as the entries above are, so a suite gets
  # its entry whatever file holds it.
  hm_suite_tests(${name} "*GLTest.*" LABELS gpu ${common} TIMEOUT ${HM_GPU_TEST_TIMEOUT})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*WindowTest.*-X11WindowTest.*"
    PROPERTIES LABELS window ${common})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*NetTest.*"
    PROPERTIES LABELS net ${common})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*CompileTest.*"
    PROPERTIES LABELS cpu TIMEOUT ${HM_COMPILE_TEST_TIMEOUT} ENVIRONMENT "${HM_TEST_ENVIRONMENT}")
endfunction()

# Paths of this build that a test program needs (its fixtures, the programs
# and archives it runs) become constants of one generated source of the
# program, declared in its generated "TestPaths.h" as the macros the tests
# use. No other source's command line then names the clone's folder, so a
# clone in another folder finds them in the compiler cache.
#   hm_test_paths(target NAME value [NAME value ...])
# Values may hold generator expressions; a later call adds to the set.
function(hm_test_paths target)
  set(arguments ${ARGN})
  while(arguments)
    list(POP_FRONT arguments name value)
    set_property(TARGET ${target} APPEND PROPERTY HM_TEST_PATH_NAMES ${name})
    set_property(TARGET ${target} APPEND PROPERTY HM_TEST_PATH_VALUES "${value}")
  endwhile()
  get_property(added TARGET ${target} PROPERTY HM_TEST_PATHS_ADDED)
  if(NOT added)
    set_property(TARGET ${target} PROPERTY HM_TEST_PATHS_ADDED TRUE)
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}_paths")
    target_sources(${target} PRIVATE "${folder}/TestPaths.cpp")
    set_source_files_properties("${folder}/TestPaths.cpp" PROPERTIES GENERATED TRUE SKIP_UNITY_BUILD_INCLUSION TRUE)
    target_include_directories(${target} PRIVATE "${folder}")
    # Written once the folder has named them all.
    # (A deferred call reads its arguments when it runs, so they are baked in.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL hm_write_test_paths [[${target}]] [[${folder}]])")
  endif()
endfunction()

function(hm_write_test_paths target folder)
  get_property(names TARGET ${target} PROPERTY HM_TEST_PATH_NAMES)
  get_property(values TARGET ${target} PROPERTY HM_TEST_PATH_VALUES)
  set(banner "// Generated: the paths of this build that the tests need.\n")
  set(header "#pragma once\n${banner}namespace Halvenmark::TestPaths {\n")
  set(source "${banner}namespace Halvenmark::TestPaths {\n")
  foreach(name value IN ZIP_LISTS names values)
    string(APPEND header "extern const char* const k${name};\n")
    string(APPEND source "extern const char* const k${name} = \"${value}\";\n")
  endforeach()
  string(APPEND header "}\n")
  foreach(name ${names})
    string(APPEND header "#define ${name} (::Halvenmark::TestPaths::k${name})\n")
  endforeach()
  string(APPEND source "}\n")
  file(GENERATE OUTPUT "${folder}/TestPaths.h" CONTENT "${header}")
  file(GENERATE OUTPUT "${folder}/TestPaths.cpp" CONTENT "${source}")
endfunction()

function(hm_benchmark name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE halvenmark benchmark::benchmark benchmark::benchmark_main)
  target_compile_options(${name} PRIVATE ${HM_BENCH_COMPILE_OPTIONS})
  if(HM_SANITIZE)
    # Nor do they carry the engine's debug information: it would make each
    # program hundreds of megabytes and its link slow.
    target_link_options(${name} PRIVATE -Wl,--strip-debug)
    # Linking proves the program still links; keeping it would not. Each
    # holds the whole sanitized engine, a hundred megabytes or more, and a
    # hundred and fifty of them filled a build machine's disk. So the
    # program is replaced by a note that points at the release build, and
    # its fresh time stamp keeps it built until its sources change.
    set(note "${PROJECT_BINARY_DIR}/bench-measured-in-release.sh")
    if(NOT EXISTS "${note}")
      file(WRITE "${note}" "#!/bin/sh\n"
        "echo \"benchmarks are measured in the release build: scripts/build.sh release\" >&2\n"
        "exit 2\n")
    endif()
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND cp "${note}" "$<TARGET_FILE:${name}>"
      VERBATIM)
  endif()
  # One batch a program: its sources are compiled to keep them building.
  hm_batch_sources(${name} 0)
  if(HM_PRECOMPILED_HEADERS)
    if(NOT TARGET hm_bench_pch)
      add_library(hm_bench_pch OBJECT "${PROJECT_BINARY_DIR}/hm_pch.cpp")
      target_include_directories(hm_bench_pch PRIVATE ${PROJECT_SOURCE_DIR}/src)
      target_link_libraries(hm_bench_pch PRIVATE benchmark::benchmark)
      # Compiled as the programs' own sources are, as for the tests.
      set_target_properties(hm_bench_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(hm_bench_pch PRIVATE -fPIE ${HM_BENCH_COMPILE_OPTIONS})
      target_precompile_headers(hm_bench_pch PRIVATE ${HM_ENGINE_PCH_HEADERS} <benchmark/benchmark.h>)
    endif()
    target_precompile_headers(${name} REUSE_FROM hm_bench_pch)
  endif()
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/HalvenmarkEffects.cmake)
