# The player pages' tests: Vitest for the pure logic, Playwright driving the
# system Chromium against the real executable and the built pages. Both need
# web/node_modules, which `make web` installs; without it they are skipped.
set(quorvel_web_dir ${CMAKE_SOURCE_DIR}/web)
set(quorvel_web_guard
    "[ -d node_modules ] || { echo 'web/node_modules is missing (make web installs it); skipping'; exit 77; }")

add_test(NAME web_unit
         COMMAND sh -c "${quorvel_web_guard}; exec npx vitest run"
         WORKING_DIRECTORY ${quorvel_web_dir})

set_tests_properties(web_unit PROPERTIES LABELS web SKIP_RETURN_CODE 77 TIMEOUT 120)

# The Playwright suite as one run of eight workers beside the rest of the
# suite: Playwright hands each free worker the next test, which keeps them all
# busy to the end (fixed shards would wait on the one that drew the heavy
# accessibility tests). It claims no processors of ctest's: an entry that needs
# eight free at once would start only once most of the suite had run. It runs
# at a lower priority, so that where the cores are short the window tests'
# players, which must start playing within their patience, go first. Its
# set-up reads a library of 1,600 files once, which takes minutes on a small
# machine.
set(quorvel_e2e_workers 8)
add_test(NAME web_e2e
         COMMAND sh -c "${quorvel_web_guard}; exec nice -n 10 npx playwright test --workers=${quorvel_e2e_workers}"
         WORKING_DIRECTORY ${quorvel_web_dir})
set_tests_properties(web_e2e PROPERTIES
  LABELS web
  SKIP_RETURN_CODE 77
  TIMEOUT 900
  ENVIRONMENT "CI=1;QUORVEL_EXE=${CMAKE_BINARY_DIR}/bin/quorvel;QUORVEL_DIST=${CMAKE_BINARY_DIR}/share/quorvel/app/dist;${QUORVEL_PAGES_SOUND_ENVIRONMENT}")
# Chromium plays to a private sound server of its own, as on a desktop.
if(QUORVEL_SOUND_SERVER)
  set_tests_properties(web_e2e PROPERTIES ${QUORVEL_PAGES_SOUND_PROPERTIES})
endif()
