# Part of the installation (cmake/Install.cmake): the files that name
# installed paths, written for the prefix this installation goes to.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(programs "${CMAKE_INSTALL_PREFIX}/${QUILLBORN_INSTALL_DIR}")

set(DAEMON_PROGRAM "${programs}/QuillbornBackupDaemon")
foreach(unit ${QUILLBORN_APP_ID}.daemon.service ${QUILLBORN_APP_ID}.daemon.socket)
  set(target "${root}/${QUILLBORN_INSTALL_DIR}/systemd/${unit}")
  message(STATUS "Installing: ${target}")
  configure_file("${QUILLBORN_UNIT_SOURCE_DIR}/${unit}" "${target}" @ONLY)
endforeach()

set(APP_PROGRAM "${programs}/QuillbornBackup")
set(target "${root}/share/applications/${QUILLBORN_APP_ID}.desktop")
message(STATUS "Installing: ${target}")
configure_file("${QUILLBORN_DESKTOP_SOURCE}" "${target}" @ONLY)

set(link "${root}/bin/QuillbornBackup")
message(STATUS "Installing: ${link}")
file(MAKE_DIRECTORY "${root}/bin")
file(CREATE_LINK "../${QUILLBORN_INSTALL_DIR}/QuillbornBackup" "${link}" SYMBOLIC)
