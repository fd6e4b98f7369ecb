# The install_layout test: installs BUILD_DIR into a scratch prefix under
# WORK and checks that both programs, the version, the units (naming the
# installed service), the desktop entry and the icons are where the
# programs and the desktop look for them.
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}${err}")
endif()
set(dir "${prefix}/lib/quillborn-backup")
set(failures "")
foreach(file
    "${dir}/QuillbornBackup" "${dir}/QuillbornBackupDaemon" "${dir}/version"
    "${dir}/systemd/se.quillborn.QuillbornBackup.daemon.service"
    "${dir}/systemd/se.quillborn.QuillbornBackup.daemon.socket"
    "${prefix}/bin/QuillbornBackup"
    "${prefix}/share/applications/se.quillborn.QuillbornBackup.desktop"
    "${prefix}/share/icons/hicolor/48x48/apps/se.quillborn.QuillbornBackup.png"
    "${prefix}/share/icons/hicolor/256x256/apps/se.quillborn.QuillbornBackup.png"
    "${prefix}/share/icons/hicolor/scalable/apps/se.quillborn.QuillbornBackup.svg")
  if(NOT EXISTS "${file}")
    string(APPEND failures "missing: ${file}\n")
  endif()
endforeach()
file(READ "${dir}/systemd/se.quillborn.QuillbornBackup.daemon.service" service)
if(NOT service MATCHES "ExecStart=${dir}/QuillbornBackupDaemon\n")
  string(APPEND failures "the service unit does not start the installed service:\n${service}\n")
endif()
file(READ "${prefix}/share/applications/se.quillborn.QuillbornBackup.desktop" entry)
if(NOT entry MATCHES "Exec=${dir}/QuillbornBackup\n")
  string(APPEND failures "the desktop entry does not start the installed application:\n${entry}\n")
endif()
file(READ "${dir}/version" version)
file(READ "${BUILD_DIR}/version" built)
if(NOT version STREQUAL built)
  string(APPEND failures "the installed version differs from the build's\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "installed layout ok")
