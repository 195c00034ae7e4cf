# The Debian package, made by CPack from this build tree and checked as a user
# installing it would see it (tests/package/check_deb). Skipped where the
# dpkg tools are missing.
if(NOT TARGET quorvel)
  return()
endif()
add_test(NAME package.deb
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check_deb ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${CMAKE_CPACK_COMMAND})
# A few seconds of work (cpack, dpkg-shlibdeps, lintian) that runs many
# programs: on a machine short of memory each start is slow, hence the room.
set_tests_properties(package.deb PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 1800)
