#pragma once

// How the sheets about backed-up folders make their view models from the
// ScreenContext they were given: each view model lives as long as the sheet
// (`owner`) that asked for it.

#include "ui/components/manage_selections_view_model.h"
#include "ui/components/screen_context.h"
#include "ui/components/selection_removal_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class Sheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Null without a context.
    Q_INVOKABLE quillborn::ui::ManageSelectionsViewModel* manageSelections(quillborn::ui::ScreenContext* context,
                                                                           QObject* owner) const;
    // For the folder at `localPath`, named `serverRootName` on the server.
    Q_INVOKABLE quillborn::ui::SelectionRemovalViewModel* selectionRemoval(quillborn::ui::ScreenContext* context,
                                                                           const QString& localPath,
                                                                           const QString& serverRootName,
                                                                           QObject* owner) const;
};

}  // namespace quillborn::ui
