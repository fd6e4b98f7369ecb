# `cmake --install BUILD --prefix PREFIX` lays the application out as one
# folder of programs, so each finds the other beside it:
#
#   PREFIX/lib/quillborn-backup/QuillbornBackup          the application
#   PREFIX/lib/quillborn-backup/QuillbornBackupDaemon    the service
#   PREFIX/lib/quillborn-backup/version                  the version text both read
#   PREFIX/lib/quillborn-backup/systemd/*.service|socket the service's user units,
#                                                        registered by the application
#   PREFIX/bin/QuillbornBackup                           a link to the application
#   PREFIX/share/applications/se.quillborn.QuillbornBackup.desktop
#   PREFIX/share/icons/hicolor/<size>/apps/se.quillborn.QuillbornBackup.png|svg
#
# The units name the service program by its installed path, filled in when
# they are installed (so --prefix at install time counts).
set(QUILLBORN_INSTALL_DIR lib/quillborn-backup)
set(QUILLBORN_APP_ID se.quillborn.QuillbornBackup)

install(TARGETS QuillbornBackup QuillbornBackupDaemon RUNTIME DESTINATION ${QUILLBORN_INSTALL_DIR})
install(FILES "${PROJECT_BINARY_DIR}/version" DESTINATION ${QUILLBORN_INSTALL_DIR})

install(CODE "
  set(QUILLBORN_UNIT_SOURCE_DIR \"${PROJECT_SOURCE_DIR}/service/systemd\")
  set(QUILLBORN_DESKTOP_SOURCE \"${PROJECT_SOURCE_DIR}/ui/shell/art/${QUILLBORN_APP_ID}.desktop.in\")
  set(QUILLBORN_INSTALL_DIR \"${QUILLBORN_INSTALL_DIR}\")
  set(QUILLBORN_APP_ID \"${QUILLBORN_APP_ID}\")
")
install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/InstallGenerated.cmake")

foreach(size IN LISTS QUILLBORN_ICON_SIZES)
  install(FILES "${QUILLBORN_ICON_DIR}/${size}.png"
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${QUILLBORN_APP_ID}.png)
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/ui/shell/art/QuillbornCloud.svg"
  DESTINATION share/icons/hicolor/scalable/apps RENAME ${QUILLBORN_APP_ID}.svg)

# Installing into a scratch prefix and checking what landed where.
add_test(NAME install_layout
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK=${PROJECT_BINARY_DIR}/install-check
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckInstall.cmake)
set_tests_properties(install_layout PROPERTIES LABELS install)
