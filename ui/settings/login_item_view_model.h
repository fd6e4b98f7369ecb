#pragma once

// The open-at-login switch of the computer column over the application's
// LoginItemManager: the box follows the status the desktop reports (a change
// that failed snaps it back), the red line the last change's error.

#include "app/login_item_manager.h"
#include "core/log.h"
#include "ui/settings/login_item_toggle.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class LoginItemViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Settings tab makes it from the application's state.")
    Q_PROPERTY(bool checked READ checked NOTIFY stateChanged)
    // Empty: no error line.
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY stateChanged)
public:
    explicit LoginItemViewModel(app::LoginItemManager& loginItem, QObject* parent = nullptr);

    bool checked() const { return state_.checked; }
    QString errorLine() const { return state_.errorLine; }

    // Each time the tab comes on screen: the desktop's settings may have
    // changed the entry meanwhile.
    Q_INVOKABLE void refresh();
    // The user's change; the box shows the outcome once the item reports it.
    Q_INVOKABLE void setEnabled(bool enabled);

signals:
    void stateChanged();

private:
    void update();

    app::LoginItemManager& loginItem_;
    log::Logger log_;
    LoginItemToggleState state_;
};

}  // namespace quillborn::ui
