# Every fuzz target replays its corpus (tests/fuzz/corpus/<target>) as a test:
# the seeds and every input that once broke a target are checked on each
# build, under the sanitizers too. Some targets use libFuzzer's
# FuzzedDataProvider, a plain header that clang ships in its own include
# folder (libclang-rt-14-dev); where it is missing those targets are left out.
include(${CMAKE_CURRENT_SOURCE_DIR}/fuzz/targets.cmake)
file(GLOB quorvel_clang_include_dirs /usr/lib/llvm-*/lib/clang/*/include)
find_path(QUORVEL_FUZZED_DATA_PROVIDER_DIR fuzzer/FuzzedDataProvider.h HINTS ${quorvel_clang_include_dirs})
# Copied alone: clang's folder also holds its own C headers, which must not
# shadow the compiler's.
set(quorvel_fuzz_include ${CMAKE_CURRENT_BINARY_DIR}/fuzz-include)
if(QUORVEL_FUZZED_DATA_PROVIDER_DIR)
  configure_file(${QUORVEL_FUZZED_DATA_PROVIDER_DIR}/fuzzer/FuzzedDataProvider.h
                 ${quorvel_fuzz_include}/fuzzer/FuzzedDataProvider.h COPYONLY)
endif()
foreach(target ${QUORVEL_FUZZ_TARGETS})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${target}_fuzz.cpp)
  file(READ ${source} text)
  if(text MATCHES "FuzzedDataProvider" AND NOT QUORVEL_FUZZED_DATA_PROVIDER_DIR)
    continue()
  endif()
  add_executable(quorvel_fuzz_${target}_replay ${source} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_include_directories(quorvel_fuzz_${target}_replay PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                             ${quorvel_fuzz_include})
  target_link_libraries(quorvel_fuzz_${target}_replay PRIVATE ${QUORVEL_FUZZ_LIBRARY_${target}})
  add_test(NAME fuzz.replay.${target}
           COMMAND quorvel_fuzz_${target}_replay ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${target})
  set_tests_properties(fuzz.replay.${target} PROPERTIES LABELS fuzz)
endforeach()
