#pragma once

// The command "Sök efter uppdateringar…": enabled exactly while the update
// framework says a check may start, following it as it changes, and what the
// last check found, shown beside the command (up to date, a newer version,
// or that it failed).

#include "app/update_framework.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class CheckForUpdatesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program makes it over its update framework.")
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    // Empty until a check ends.
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)
    Q_PROPERTY(bool resultIsFailure READ resultIsFailure NOTIFY resultChanged)
public:
    explicit CheckForUpdatesViewModel(app::UpdateFramework& updater, QObject* parent = nullptr);
    ~CheckForUpdatesViewModel() override;

    bool canCheckForUpdates() const { return canCheck_; }
    QString resultText() const { return resultText_; }
    bool resultIsFailure() const { return resultIsFailure_; }
    Q_INVOKABLE void checkForUpdates();

signals:
    void canCheckForUpdatesChanged();
    void resultChanged();

private:
    void follow();
    void showOutcome(const app::UpdateCheckOutcome& outcome);

    app::UpdateFramework& updater_;
    bool canCheck_ = false;
    QString resultText_;
    bool resultIsFailure_ = false;
};

}  // namespace quillborn::ui
