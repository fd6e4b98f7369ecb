#pragma once

// The command "Sök efter uppdateringar…": enabled exactly while the update
// framework says a check may start, following it as it changes.

#include "app/update_framework.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class CheckForUpdatesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program makes it over its update framework.")
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    explicit CheckForUpdatesViewModel(app::UpdateFramework& updater, QObject* parent = nullptr);
    ~CheckForUpdatesViewModel() override;

    bool canCheckForUpdates() const { return canCheck_; }
    Q_INVOKABLE void checkForUpdates();

signals:
    void canCheckForUpdatesChanged();

private:
    void follow();

    app::UpdateFramework& updater_;
    bool canCheck_ = false;
};

}  // namespace quillborn::ui
