# Writes share/man/man1/quorvel.1.gz into the install being made, its paths
# under the install's own prefix (QUORVEL_INSTALL_PREFIX), compressed as
# Debian wants it (gzip -9n: no name, no time stamp inside).
configure_file(${QUORVEL_MANUAL_SOURCE} ${QUORVEL_MANUAL_WORK}/quorvel.1 @ONLY)
file(MAKE_DIRECTORY ${QUORVEL_DESTINATION})
set(quorvel_manual ${QUORVEL_DESTINATION}/quorvel.1.gz)
message(STATUS "Installing: ${quorvel_manual}")
execute_process(COMMAND gzip -9nc ${QUORVEL_MANUAL_WORK}/quorvel.1
                OUTPUT_FILE ${quorvel_manual} RESULT_VARIABLE quorvel_gzip)
if(NOT quorvel_gzip EQUAL 0)
  message(FATAL_ERROR "gzip of the manual page failed: ${quorvel_gzip}")
endif()
file(CHMOD ${quorvel_manual} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
