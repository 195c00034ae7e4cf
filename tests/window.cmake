# The player window, driven on a private Xvfb display against the real
# executable. Registered only when the executable was built with the window.
if(NOT TARGET quorvel)
  return()
endif()
get_target_property(quorvel_definitions quorvel COMPILE_DEFINITIONS)
if(NOT "QUORVEL_HAVE_WINDOW=1" IN_LIST quorvel_definitions)
  return()
endif()
find_program(QUORVEL_XVFB Xvfb)
find_program(QUORVEL_XDOTOOL xdotool)
pkg_check_modules(QUORVEL_X11 IMPORTED_TARGET x11)
pkg_check_modules(QUORVEL_TEST_ZLIB IMPORTED_TARGET zlib)
if(NOT QUORVEL_XVFB OR NOT QUORVEL_XDOTOOL OR NOT QUORVEL_X11_FOUND OR NOT QUORVEL_TEST_ZLIB_FOUND)
  message(WARNING "Player window tests need Xvfb, xdotool, Xlib and zlib (scripts/install-deps installs them)")
  return()
endif()

# Every window test runs with the tests' private sound server, as on a desktop.
# The tests that listen to what plays, or wait for the engine to report
# playing, run apart from the rest of the suite: on a machine whose every core
# is busy with the rest of the suite the engine drops sound and starts late,
# and they would be measuring the load. They run all at once, in window.together.
set(quorvel_window_apart
    TOGETHER "Listening.*:Desktop.PlayingKeeps*:Desktop.EveryWayOfQuitting*")
if(QUORVEL_SOUND_SERVER)
  quorvel_test_folder(window quorvel_server ${QUORVEL_SOUND_PROPERTIES}
                      ENVIRONMENT ${QUORVEL_SOUND_ENVIRONMENT} ${quorvel_window_apart})
else()
  quorvel_test_folder(window quorvel_server ${quorvel_window_apart})
endif()
target_link_libraries(quorvel_window_tests PRIVATE PkgConfig::QUORVEL_X11 PkgConfig::QUORVEL_TEST_ZLIB)
target_compile_definitions(quorvel_window_tests PRIVATE
  QUORVEL_XVFB_PATH="${QUORVEL_XVFB}"
  QUORVEL_XDOTOOL_PATH="${QUORVEL_XDOTOOL}"
  QUORVEL_PAREC_PATH="${QUORVEL_PAREC}"
  QUORVEL_PACTL_PATH="${QUORVEL_PACTL}")
add_dependencies(quorvel_window_tests quorvel)

# The e2e tests' preload library (refuse_bind.cmake) makes every bind fail,
# so that the player can open no address.
if(TARGET quorvel_refuse_bind)
  add_dependencies(quorvel_window_tests quorvel_refuse_bind)
  target_compile_definitions(quorvel_window_tests PRIVATE
    QUORVEL_REFUSE_BIND_LIBRARY="$<TARGET_FILE:quorvel_refuse_bind>")
endif()

# A second GTK 4 application to drag files from, stand-ins for the
# notification service and the session manager, and the real pages for the
# tests that need the player itself.
pkg_check_modules(QUORVEL_DRAG_GTK IMPORTED_TARGET gtk4)
add_executable(quorvel_drag_source ${CMAKE_CURRENT_SOURCE_DIR}/window/drag_source/drag_source.cpp)
target_link_libraries(quorvel_drag_source PRIVATE PkgConfig::QUORVEL_DRAG_GTK)
set_target_properties(quorvel_drag_source PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(quorvel_window_tests quorvel_drag_source)
add_executable(quorvel_session_services
               ${CMAKE_CURRENT_SOURCE_DIR}/window/session_services/session_services.cpp)
target_link_libraries(quorvel_session_services PRIVATE PkgConfig::QUORVEL_DRAG_GTK)
set_target_properties(quorvel_session_services PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(quorvel_window_tests quorvel_session_services)
target_compile_definitions(quorvel_window_tests PRIVATE
  QUORVEL_SESSION_SERVICES_PATH="$<TARGET_FILE:quorvel_session_services>"
  QUORVEL_DRAG_SOURCE_PATH="$<TARGET_FILE:quorvel_drag_source>"
  QUORVEL_PAGES_DIR="${QUORVEL_SHARE_DIR}/app/dist")
