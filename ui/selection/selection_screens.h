#pragma once

// How the window makes the Backup tab's view model from the application's
// service client (BackupTab.qml): on the running system's home folder, mount
// table and bookmarks, owned by the tab's screen.

#include "ui/selection/backup_tab_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class SelectionScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `manager`: the application's DaemonManager; `owner`: the screen the
    // view model lives and dies with. Null (and a warning) for another manager.
    Q_INVOKABLE quillborn::ui::BackupTabViewModel* backupTab(QObject* manager, QObject* owner) const;
};

}  // namespace quillborn::ui
