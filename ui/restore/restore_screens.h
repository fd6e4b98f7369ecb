#pragma once

// How the window makes the Restore tab's view model from the parts of the
// screen context it was given (RestoreTab.qml), owned by the tab's screen.

#include "ui/components/screen_context.h"
#include "ui/restore/restore_tab_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class RestoreScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `owner`: the screen the view model lives and dies with. Null without
    // a context.
    Q_INVOKABLE quillborn::ui::RestoreTabViewModel* restoreTab(quillborn::ui::ScreenContext* context,
                                                               QObject* owner) const;
};

}  // namespace quillborn::ui
