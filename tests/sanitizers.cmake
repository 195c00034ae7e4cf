# The C++ tests again under AddressSanitizer with UndefinedBehaviorSanitizer,
# and the concurrency tests under ThreadSanitizer. Each variant is its own
# build tree (the asan and tsan presets), built and run by one CTest entry of
# the main build, so `make test` runs both beside the plain tests and its
# summary names a variant that failed. Registered in the main build only
# (engineers' own build folders would otherwise all rebuild the variants).
if(NOT QUORVEL_SANITIZE STREQUAL "" OR QUORVEL_BUILD_FUZZ)
  return()
endif()
if(CMAKE_BINARY_DIR STREQUAL "${CMAKE_SOURCE_DIR}/build")
  set(quorvel_sanitizer_default ON)
else()
  set(quorvel_sanitizer_default OFF)
endif()
option(QUORVEL_SANITIZER_TESTS "Run the tests under the sanitizers as part of ctest"
       ${quorvel_sanitizer_default})
if(NOT QUORVEL_SANITIZER_TESTS)
  return()
endif()

# Every GoogleTest program of this folder carries its folder's name as label,
# the corpus replays the label fuzz; the variant runs those and leaves out the script-driven tests (pages, window)
# that exercise no C++ of their own.
get_directory_property(quorvel_test_targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} BUILDSYSTEM_TARGETS)
set(quorvel_cxx_labels fuzz)
foreach(target ${quorvel_test_targets})
  if(target MATCHES "^quorvel_(.+)_tests$" AND NOT CMAKE_MATCH_1 STREQUAL "window")
    list(APPEND quorvel_cxx_labels ${CMAKE_MATCH_1})
  endif()
endforeach()
list(JOIN quorvel_cxx_labels "|" quorvel_cxx_label_regex)

set(quorvel_sanitizer_script ${CMAKE_SOURCE_DIR}/scripts/run-sanitizer-tests)
add_test(NAME sanitizers.asan
         COMMAND ${quorvel_sanitizer_script} asan -L "^(${quorvel_cxx_label_regex})$")
# A concurrency test says so in its name, with one of these words: the
# parallel probe (Parallel..., ...AtOnce, SlotBox), simultaneous first track
# requests (Overlapping...), simultaneous drops (Concurrent...), many
# connections (Burst..., ...Concurrent..., WorkerPool, AcceptLoop).
set(quorvel_concurrency_names "Concurren|Simultaneous|Parallel|AtOnce|Overlapping|Burst|WorkerPool|SlotBox|AcceptLoop")
# Only the programs that hold such tests are built for it (the executable and
# the preloads come with the e2e and faults programs); a concurrency test in
# another folder needs its program added here.
set(quorvel_concurrency_programs catalogue names server e2e faults)
set(quorvel_tsan_targets "")
foreach(folder ${quorvel_concurrency_programs})
  list(APPEND quorvel_tsan_targets --target quorvel_${folder}_tests)
endforeach()
# The bundled tools come from the main build's cache (the presets share it).
if(TARGET quorvel_tools)
  list(APPEND quorvel_tsan_targets --target quorvel_tools)
endif()
add_test(NAME sanitizers.tsan
         COMMAND ${quorvel_sanitizer_script} tsan ${quorvel_tsan_targets}
                 -L "^(${quorvel_cxx_label_regex})$" -R "${quorvel_concurrency_names}")
# Started first (highest cost) so they overlap the plain tests; their own
# builds and test runs take far longer than any single test.
set_tests_properties(sanitizers.asan sanitizers.tsan PROPERTIES
  LABELS sanitizers TIMEOUT 4800 COST 100000
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
