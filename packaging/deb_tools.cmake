# Run by CPack once the files are staged, before the package is made.
# Without media tools of its own the player runs the system's ffprobe and
# ffmpeg, so the package depends on them; with its own, statically linked
# ones, lintian is told why they embed FFmpeg's libraries.
set(quorvel_usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(EXISTS "${quorvel_usr}/libexec/quorvel/ffprobe" AND EXISTS "${quorvel_usr}/libexec/quorvel/ffmpeg")
  # Copied, not installed: file(INSTALL) would put it under DESTDIR again.
  set(quorvel_overrides ${quorvel_usr}/share/lintian/overrides)
  file(MAKE_DIRECTORY ${quorvel_overrides})
  file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides-tools ${quorvel_overrides}/quorvel)
  file(CHMOD ${quorvel_usr}/share/lintian ${quorvel_overrides} DIRECTORY_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(CHMOD ${quorvel_overrides}/quorvel PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ffmpeg")
endif()
