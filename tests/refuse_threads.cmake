# A preload library for the fault tests that makes thread creation fail once
# a few threads have started, so the server's answer to thread exhaustion is
# reachable.
if(TARGET quorvel_faults_tests)
  add_library(quorvel_refuse_threads MODULE ${CMAKE_CURRENT_SOURCE_DIR}/faults/preload/refuse_threads.cpp)
  # The sanitizer flags would make the preload need their runtime first.
  set_target_properties(quorvel_refuse_threads PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  target_compile_options(quorvel_refuse_threads PRIVATE -fno-sanitize=all)
  target_link_options(quorvel_refuse_threads PRIVATE -fno-sanitize=all)
  target_link_libraries(quorvel_refuse_threads PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(quorvel_faults_tests quorvel_refuse_threads)
  target_compile_definitions(quorvel_faults_tests PRIVATE
    QUORVEL_REFUSE_THREADS_LIBRARY="$<TARGET_FILE:quorvel_refuse_threads>")
endif()

# One more that makes watching a connected socket fail, so what the intake
# does with a connection it cannot watch is reachable.
if(TARGET quorvel_faults_tests)
  add_library(quorvel_refuse_watch MODULE ${CMAKE_CURRENT_SOURCE_DIR}/faults/preload/refuse_watch.cpp)
  set_target_properties(quorvel_refuse_watch PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  target_compile_options(quorvel_refuse_watch PRIVATE -fno-sanitize=all)
  target_link_options(quorvel_refuse_watch PRIVATE -fno-sanitize=all)
  target_link_libraries(quorvel_refuse_watch PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(quorvel_faults_tests quorvel_refuse_watch)
  target_compile_definitions(quorvel_faults_tests PRIVATE
    QUORVEL_REFUSE_WATCH_LIBRARY="$<TARGET_FILE:quorvel_refuse_watch>")
endif()
