# Writes share/doc/quorvel/copyright into the install being made
# (QUORVEL_PREFIX): the bundled media tools and their licence are named only
# when this install holds them.
set(quorvel_debian ${QUORVEL_PACKAGING_SOURCE_DIR}/debian)
set(QUORVEL_FFMPEG_FILES "")
set(QUORVEL_FFMPEG_LICENSE "")
if(EXISTS "${QUORVEL_PREFIX}/libexec/quorvel/ffprobe" OR EXISTS "${QUORVEL_PREFIX}/libexec/quorvel/ffmpeg")
  file(READ ${quorvel_debian}/copyright-ffmpeg-files QUORVEL_FFMPEG_FILES)
  file(READ ${quorvel_debian}/copyright-ffmpeg-license QUORVEL_FFMPEG_LICENSE)
endif()
file(READ ${quorvel_debian}/copyright.in text)
string(CONFIGURE "${text}" text @ONLY)
# Paragraphs left out leave their blank lines behind.
string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
string(STRIP "${text}" text)

set(quorvel_copyright "${QUORVEL_PREFIX}/share/doc/quorvel/copyright")
message(STATUS "Installing: ${quorvel_copyright}")
file(WRITE ${quorvel_copyright} "${text}\n")
file(CHMOD ${quorvel_copyright} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
