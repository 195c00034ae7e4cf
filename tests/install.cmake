# `cmake --install` into a scratch prefix puts the executable, the desktop
# entry and the icon where desktops look for them.
if(NOT TARGET quorvel)
  return()
endif()
add_test(NAME install.layout
  COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-check
          -P ${CMAKE_CURRENT_SOURCE_DIR}/install/check_layout.cmake)
set_tests_properties(install.layout PROPERTIES LABELS install)
