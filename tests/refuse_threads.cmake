# Preload libraries for the fault tests, each making one system call fail as
# when the system runs short: thread creation once a few threads have started
# (refuse_threads), and watching a connected socket (refuse_watch), so the
# server's answer to each is reachable. The tests find each under the name
# given (QUORVEL_..._LIBRARY).
function(quorvel_fault_preload name definition source)
  add_library(${name} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/faults/preload/${source})
  # The sanitizer flags would make the preload need their runtime first.
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  target_compile_options(${name} PRIVATE -fno-sanitize=all)
  target_link_options(${name} PRIVATE -fno-sanitize=all)
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(quorvel_faults_tests ${name})
  target_compile_definitions(quorvel_faults_tests PRIVATE ${definition}="$<TARGET_FILE:${name}>")
endfunction()

if(TARGET quorvel_faults_tests)
  quorvel_fault_preload(quorvel_refuse_threads QUORVEL_REFUSE_THREADS_LIBRARY refuse_threads.cpp)
  quorvel_fault_preload(quorvel_refuse_watch QUORVEL_REFUSE_WATCH_LIBRARY refuse_watch.cpp)
endif()
