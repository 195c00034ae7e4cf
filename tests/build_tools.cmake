# The bundled-tools build when no package source can be reached.
add_test(NAME build_tools.without_source
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/build_tools/without_source.sh
                 ${CMAKE_SOURCE_DIR}/scripts/build-tools)
set_tests_properties(build_tools.without_source PROPERTIES LABELS build_tools)
