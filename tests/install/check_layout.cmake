# Installs the build tree into PREFIX and checks what desktops need.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(path bin/quorvel share/applications/quorvel.desktop share/icons/hicolor/scalable/apps/quorvel.svg)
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

file(READ ${PREFIX}/share/applications/quorvel.desktop entry)
# (A list cannot hold the semicolons of Categories: it is looked for on its own.)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Quorvel" "Exec=quorvel" "Icon=quorvel" "Categories")
  if(line STREQUAL "Categories")
    set(line "Categories=AudioVideo;Audio;Player;")
  endif()
  string(FIND "\n${entry}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "quorvel.desktop lacks the line ${line}")
  endif()
endforeach()

# The installed executable runs from its new place.
execute_process(COMMAND ${PREFIX}/bin/quorvel --version OUTPUT_VARIABLE version RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT version MATCHES "^quorvel ")
  message(FATAL_ERROR "installed quorvel --version: ${result} ${version}")
endif()
file(REMOVE_RECURSE ${PREFIX})
