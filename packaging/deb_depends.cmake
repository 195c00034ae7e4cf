# Run by CPack once the files are staged, before the package is made: a
# package that carries no media tools of its own plays through the system's
# ffprobe and ffmpeg.
set(quorvel_tools "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/libexec/quorvel")
if(NOT EXISTS "${quorvel_tools}/ffprobe" OR NOT EXISTS "${quorvel_tools}/ffmpeg")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ffmpeg")
endif()
message(STATUS "quorvel depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS} tools=${quorvel_tools}")
