# Checks over the sources themselves: the folder graph of src/ (no #include
# against src/layers.txt) and no import circle among the pages' modules,
# clang-tidy over src/ with the checks .clang-tidy configures and every warning
# an error, and svelte-check over the pages.
add_test(NAME lint.layers COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-layers ${CMAKE_SOURCE_DIR}/src
                                   ${CMAKE_SOURCE_DIR}/web/src)
# The check itself, on a small tree that breaks the rule in each way it can.
add_test(NAME lint.layers_catches
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/lint/check_layers_catches.sh
                 ${CMAKE_SOURCE_DIR}/scripts/check-layers)

find_program(QUORVEL_CLANG_TIDY NAMES clang-tidy clang-tidy-14)
if(QUORVEL_CLANG_TIDY)
  # Every file of src/ in this build's compilation database, the window's too
  # when it is built; a file found clean is checked again only once what it
  # compiles from (its preprocessed text with every header, its command, the
  # checks) changes. One CTest entry: its run uses several cores itself. Any
  # warning or error it prints fails the entry.
  add_test(NAME lint.clang_tidy
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-clang-tidy ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR}/src 4)
  set_tests_properties(lint.clang_tidy PROPERTIES TIMEOUT 1800 COST 1000 PROCESSORS 4
                       FAIL_REGULAR_EXPRESSION "error:|warning:")
else()
  message(WARNING "clang-tidy not found (scripts/install-deps installs it)")
endif()

# Like the pages' own tests, skipped until `make web` has installed web/node_modules.
add_test(NAME lint.svelte_check
         COMMAND sh -c "[ -d node_modules ] || { echo 'web/node_modules is missing (make web installs it); skipping'; exit 77; }; exec npx svelte-check --tsconfig ./tsconfig.json --fail-on-warnings"
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
set_tests_properties(lint.layers lint.layers_catches lint.svelte_check PROPERTIES LABELS lint)
set_tests_properties(lint.svelte_check PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
if(QUORVEL_RUN_CLANG_TIDY)
  set_tests_properties(lint.clang_tidy PROPERTIES LABELS lint)
endif()
