# Installs the build tree into PREFIX, stripped, and checks what desktops need.
file(REMOVE_RECURSE ${PREFIX})
# One install of the tree at a time: the installed-tools tests install it too,
# and two at once write its install manifest over each other.
execute_process(COMMAND flock ${BINARY_DIR}/.install.lock
                        ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${PREFIX} --strip
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(entry_path share/applications/${APP_ID}.desktop)
set(metainfo_path share/metainfo/${APP_ID}.metainfo.xml)
set(expected bin/quorvel ${entry_path} ${metainfo_path} share/icons/hicolor/scalable/apps/${APP_ID}.svg)
foreach(size 16 22 24 32 48 64 128 256 512)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

# The bundled tools, when the build made them, with FFmpeg's licence and how
# they were built.
if(EXISTS ${BINARY_DIR}/libexec/quorvel/ffprobe)
  foreach(path libexec/quorvel/ffprobe libexec/quorvel/ffmpeg share/doc/quorvel/ffmpeg-COPYING.LGPLv2.1
               share/doc/quorvel/ffmpeg-build-info)
    if(NOT EXISTS ${PREFIX}/${path})
      message(FATAL_ERROR "not installed: ${path}")
    endif()
  endforeach()
  foreach(tool ffprobe ffmpeg)
    execute_process(COMMAND ${PREFIX}/libexec/quorvel/${tool} -hide_banner -version
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "installed ${tool} does not run: ${result}")
    endif()
  endforeach()
  file(READ ${PREFIX}/share/doc/quorvel/ffmpeg-build-info info)
  if(NOT info MATCHES "version [0-9]+:[^ ]+\\." OR NOT info MATCHES "\nconfigure --disable-everything ")
    message(FATAL_ERROR "ffmpeg-build-info lacks the version or the configure line:\n${info}")
  endif()
endif()

# Each PNG is the size its folder says.
foreach(size 16 256 512)
  file(READ ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 32 8 width)
  string(SUBSTRING "${header}" 40 8 height)
  math(EXPR width_value "0x${width}")
  math(EXPR height_value "0x${height}")
  if(NOT width_value EQUAL size OR NOT height_value EQUAL size)
    message(FATAL_ERROR "the ${size} px icon is ${width_value} by ${height_value}")
  endif()
endforeach()

# The desktop's validators, when present (scripts/install-deps installs them).
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/${entry_path}
                  RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT result EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${result} ${said}")
  endif()
else()
  message(FATAL_ERROR "desktop-file-validate is missing (scripts/install-deps installs it)")
endif()
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${PREFIX}/${metainfo_path}
                  RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate: ${result} ${said}")
  endif()
else()
  message(FATAL_ERROR "appstreamcli is missing (scripts/install-deps installs it)")
endif()

file(READ ${PREFIX}/${entry_path} entry)
# (A list cannot hold the semicolons of Categories and MimeType: they are
# looked for one by one.)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Quorvel" "Exec=quorvel %U"
             "Icon=${APP_ID}" "StartupNotify=true")
  string(FIND "\n${entry}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${APP_ID}.desktop lacks the line ${line}")
  endif()
endforeach()
foreach(type flac mpeg mp4 aac ogg x-opus+ogg x-wav x-aiff)
  string(FIND "${entry}" "audio/${type};" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${APP_ID}.desktop does not open audio/${type}")
  endif()
endforeach()

# The metainfo names the entry and carries this version as its newest release.
file(READ ${PREFIX}/${metainfo_path} metainfo)
foreach(part "<id>${APP_ID}</id>" "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
             "<project_license>GPL-3.0-or-later</project_license>"
             "<release version=\"${VERSION}\"" "<content_rating" "<screenshot type=\"default\">")
  string(FIND "${metainfo}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${APP_ID}.metainfo.xml lacks ${part}")
  endif()
endforeach()

# Stripped: no symbol table left.
if(READELF)
  execute_process(COMMAND ${READELF} -S ${PREFIX}/bin/quorvel OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.symtab" OR sections MATCHES "\\.debug_info")
    message(FATAL_ERROR "the installed quorvel is not stripped")
  endif()
endif()

# The installed executable runs from its new place.
execute_process(COMMAND ${PREFIX}/bin/quorvel --version OUTPUT_VARIABLE version RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT version STREQUAL "quorvel ${VERSION}\n")
  message(FATAL_ERROR "installed quorvel --version: ${result} ${version}")
endif()

# The copyright file names the player's licence, and the manual page the
# paths of this install.
file(READ ${PREFIX}/share/doc/quorvel/copyright copyright)
string(FIND "${copyright}" "License: GPL-3+\n This program is free software" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the copyright file does not give the GPL-3+ licence")
endif()
execute_process(COMMAND gzip -dc ${PREFIX}/share/man/man1/quorvel.1.gz OUTPUT_VARIABLE manual
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the manual page is not installed: ${result}")
endif()
foreach(path "${PREFIX}/share/quorvel/app/dist" "${PREFIX}/libexec/quorvel")
  string(FIND "${manual}" "${path}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manual page does not name ${path}")
  endif()
endforeach()
string(FIND "${manual}" "/usr/share/quorvel" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the manual page names /usr paths in an install under ${PREFIX}")
endif()
file(REMOVE_RECURSE ${PREFIX})
