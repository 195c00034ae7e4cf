# `cmake --install --strip` into a scratch prefix puts the executable, the
# desktop entry, the metainfo and the icons where desktops look for them, and
# the desktop's own validators accept what was installed.
if(NOT TARGET quorvel)
  return()
endif()
find_program(QUORVEL_DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(QUORVEL_APPSTREAMCLI appstreamcli)
find_program(QUORVEL_READELF readelf)
add_test(NAME install.layout
  COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-check
          -DAPP_ID=${QUORVEL_APP_ID} -DVERSION=${PROJECT_VERSION}
          -DDESKTOP_FILE_VALIDATE=${QUORVEL_DESKTOP_FILE_VALIDATE} -DAPPSTREAMCLI=${QUORVEL_APPSTREAMCLI}
          -DREADELF=${QUORVEL_READELF}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/install/check_layout.cmake)
set_tests_properties(install.layout PROPERTIES LABELS install)
