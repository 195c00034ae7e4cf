# The bundled-tools build: its fallback without a package source, and its
# private sources list.
add_test(NAME build_tools.without_source
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/build_tools/without_source.sh
                 ${CMAKE_SOURCE_DIR}/scripts/build-tools)
set_tests_properties(build_tools.without_source PROPERTIES LABELS build_tools)
# The private sources list made from the system's Debian entries.
add_test(NAME build_tools.private_sources
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/build_tools/private_sources.sh
                 ${CMAKE_SOURCE_DIR}/scripts/build-tools)
set_tests_properties(build_tools.private_sources PROPERTIES LABELS build_tools)
