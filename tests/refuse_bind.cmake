# A preload library for the e2e tests that makes every bind fail, so the
# executable's "could not open an address" refusal is reachable.
if(TARGET quorvel_e2e_tests)
  add_library(quorvel_refuse_bind MODULE ${CMAKE_CURRENT_SOURCE_DIR}/e2e/preload/refuse_bind.cpp)
  # The sanitizer flags would make the preload need their runtime first.
  set_target_properties(quorvel_refuse_bind PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  target_compile_options(quorvel_refuse_bind PRIVATE -fno-sanitize=all)
  target_link_options(quorvel_refuse_bind PRIVATE -fno-sanitize=all)
  add_dependencies(quorvel_e2e_tests quorvel_refuse_bind)
  target_compile_definitions(quorvel_e2e_tests PRIVATE
    QUORVEL_REFUSE_BIND_LIBRARY="$<TARGET_FILE:quorvel_refuse_bind>")
endif()
