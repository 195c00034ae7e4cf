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
# Two of them: one for the window tests, one for Chromium in the Playwright
# suite, whose eight workers play at once and would otherwise crowd the sound
# server the window tests' players start their streams on.
foreach(server IN ITEMS sound_server pages_sound_server)
  string(REPLACE "_" "-" folder ${server})
  add_test(NAME ${server}_start
           COMMAND ${CMAKE_SOURCE_DIR}/tests/support/sound-server start ${CMAKE_BINARY_DIR}/tests/${folder})
  add_test(NAME ${server}_stop
           COMMAND ${CMAKE_SOURCE_DIR}/tests/support/sound-server stop ${CMAKE_BINARY_DIR}/tests/${folder})
  set_tests_properties(${server}_start PROPERTIES FIXTURES_SETUP ${server} LABELS sound TIMEOUT 30)
  set_tests_properties(${server}_stop PROPERTIES FIXTURES_CLEANUP ${server} LABELS sound TIMEOUT 30)
endforeach()
set(QUORVEL_SOUND_SERVER_DIR ${CMAKE_BINARY_DIR}/tests/sound-server)
set(QUORVEL_SOUND_SERVER "unix:${QUORVEL_SOUND_SERVER_DIR}/native")
# What a test that plays adds to its properties (a Playwright run: the PAGES ones).
set(QUORVEL_SOUND_PROPERTIES FIXTURES_REQUIRED sound_server)
set(QUORVEL_SOUND_ENVIRONMENT "PULSE_SERVER=${QUORVEL_SOUND_SERVER}")
set(QUORVEL_PAGES_SOUND_PROPERTIES FIXTURES_REQUIRED pages_sound_server)
set(QUORVEL_PAGES_SOUND_ENVIRONMENT "PULSE_SERVER=unix:${CMAKE_BINARY_DIR}/tests/pages-sound-server/native")
