# Checks the user units with systemd-analyze, the program path filled in.
# Prints "SKIPPED:" (and passes as skipped) where systemd is not installed.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(NOT SYSTEMD_ANALYZE)
  message("SKIPPED: systemd-analyze not found; the units were not verified")
  return()
endif()
set(work "${CMAKE_CURRENT_BINARY_DIR}/verified-units")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(DAEMON_PROGRAM "${PROGRAM}")
foreach(unit se.quillborn.QuillbornBackup.daemon.service se.quillborn.QuillbornBackup.daemon.socket)
  configure_file("${UNIT_DIR}/${unit}" "${work}/${unit}" @ONLY)
endforeach()
# verify builds a user manager, which needs a runtime folder of its own.
set(runtime "${work}/runtime")
file(MAKE_DIRECTORY "${runtime}")
file(CHMOD "${runtime}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env XDG_RUNTIME_DIR=${runtime} ${SYSTEMD_ANALYZE} --user verify --man=no
          "${work}/se.quillborn.QuillbornBackup.daemon.socket"
          "${work}/se.quillborn.QuillbornBackup.daemon.service"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  # Without a user manager (containers, CI) verify cannot run at all; that
  # is no verdict on the units.
  if(err MATCHES "Failed to connect to|user manager|No such file or directory.*bus|Failed to initialize manager")
    message("SKIPPED: systemd-analyze cannot run here: ${err}")
    return()
  endif()
  message(FATAL_ERROR "systemd-analyze verify failed:\n${out}${err}")
endif()
# verify only warns about a value it ignores; for our own units that is a failure.
if("${out}${err}" MATCHES "se\\.quillborn\\.QuillbornBackup\\.daemon\\.(service|socket)")
  message(FATAL_ERROR "systemd-analyze verify complained:\n${out}${err}")
endif()
message(STATUS "units verified")
