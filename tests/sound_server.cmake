# A private PulseAudio for the tests that play in the window or in Chromium, as
# on a desktop: started before them and ended after them (a ctest fixture), its
# socket in the build tree. Tests that listen load a null sink of their own on it
# and record that sink's monitor. With QUORVEL_SOUND_SERVER=pipewire in ctest's
# environment it is PipeWire with its pulse server instead (the same socket).
find_program(QUORVEL_PULSEAUDIO pulseaudio)
find_program(QUORVEL_PAREC parec)
find_program(QUORVEL_PACTL pactl)
if(NOT QUORVEL_PULSEAUDIO OR NOT QUORVEL_PAREC OR NOT QUORVEL_PACTL)
  message(WARNING "The tests that play need pulseaudio and pulseaudio-utils (scripts/install-deps installs them)")
  return()
endif()
set(QUORVEL_SOUND_SERVER_DIR ${CMAKE_BINARY_DIR}/tests/sound-server)
set(QUORVEL_SOUND_SERVER "unix:${QUORVEL_SOUND_SERVER_DIR}/native")
add_test(NAME sound_server_start
         COMMAND ${CMAKE_SOURCE_DIR}/tests/support/sound-server start ${QUORVEL_SOUND_SERVER_DIR})
add_test(NAME sound_server_stop
         COMMAND ${CMAKE_SOURCE_DIR}/tests/support/sound-server stop ${QUORVEL_SOUND_SERVER_DIR})
set_tests_properties(sound_server_start PROPERTIES FIXTURES_SETUP sound_server LABELS sound TIMEOUT 30)
set_tests_properties(sound_server_stop PROPERTIES FIXTURES_CLEANUP sound_server LABELS sound TIMEOUT 30)
# What a test that plays adds to its properties.
set(QUORVEL_SOUND_PROPERTIES FIXTURES_REQUIRED sound_server)
set(QUORVEL_SOUND_ENVIRONMENT "PULSE_SERVER=${QUORVEL_SOUND_SERVER}")
