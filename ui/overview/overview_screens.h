#pragma once

// How the Overview tab gets its view model (OverviewScreen.qml): made from
// the parts of the screen context it names, owned by the screen that asked.

#include "ui/components/screen_context.h"
#include "ui/overview/overview_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class OverviewScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `owner`: the screen the view model lives and dies with. Null without
    // a context.
    Q_INVOKABLE quillborn::ui::OverviewViewModel* overview(quillborn::ui::ScreenContext* context, QObject* owner) const;
};

}  // namespace quillborn::ui
