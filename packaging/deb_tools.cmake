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

# The programs as Debian's own packaging strips them: CPack has stripped the
# symbols; the compilers' .comment notes go too.
file(GLOB quorvel_programs ${quorvel_usr}/bin/* ${quorvel_usr}/libexec/quorvel/*)
foreach(program ${quorvel_programs})
  file(READ ${program} quorvel_magic LIMIT 4 HEX)
  if(NOT quorvel_magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note ${program}
                  RESULT_VARIABLE quorvel_strip_result)
  if(NOT quorvel_strip_result EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()
