#pragma once

// How the window makes the Backup tab's view model and the first-run guide's
// folder tree from a screen's context (BackupTab.qml, GuideFolderTree.qml):
// on the running system's home folder, mount table and bookmarks, owned by
// the screen that asked.

#include "ui/components/screen_context.h"
#include "ui/selection/backup_tab_view_model.h"
#include "ui/selection/guide_folder_picker.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class SelectionScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `owner`: the screen the view model lives and dies with. Null without
    // a context.
    Q_INVOKABLE quillborn::ui::BackupTabViewModel* backupTab(quillborn::ui::ScreenContext* context,
                                                             QObject* owner) const;
    // The first-run guide's own tree (GuideFolderTree), a new one per visit
    // of its folder step.
    Q_INVOKABLE quillborn::ui::GuideFolderPicker* guideFolders(quillborn::ui::ScreenContext* context,
                                                               QObject* owner) const;
};

}  // namespace quillborn::ui
