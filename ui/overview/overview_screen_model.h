#pragma once

#include "ui/components/screen_context.h"
#include "ui/overview/overview_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <memory>

namespace quillborn::ui {

// Makes the Overview's view model from the service client the program hands
// its tabs (as a QObject, the one type QML knows of it), so OverviewScreen
// can be placed with nothing but the client:
//   OverviewScreen { manager: appViewModel.manager }
class OverviewScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Set once; anything but a DaemonManager leaves viewModel null.
    Q_PROPERTY(quillborn::ui::ScreenContext* context READ context WRITE setContext NOTIFY viewModelChanged)
    Q_PROPERTY(quillborn::ui::OverviewViewModel* viewModel READ viewModel NOTIFY viewModelChanged)
public:
    using QObject::QObject;

    ScreenContext* context() const { return context_; }
    void setContext(ScreenContext* context);
    OverviewViewModel* viewModel() const { return viewModel_.get(); }

signals:
    void viewModelChanged();

private:
    QPointer<ScreenContext> context_;
    std::unique_ptr<OverviewViewModel> viewModel_;
};

}  // namespace quillborn::ui
