#pragma once

// The guide's last two steps. Schedule and bandwidth: the settings rows
// apply each change as it is made, so "Hoppa över" and "Klar" only mark the
// step done. The closing step: "Stäng guiden" arms automatic backup (sent to
// the service again even when it was on), marks the guide seen and lets the
// application open at login once; "Säkerhetskopiera nu" does the same and
// then starts a backup. The marks are set before anything is sent and stay
// set whatever the service answers.

#include "app/commands.h"
#include "app/login_item_manager.h"
#include "core/log.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class FinishStepsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("OnboardingScreens makes the guide's view models.")
public:
    FinishStepsViewModel(app::SettingsCommands& settings, app::RunCommands& runs, app::LoginItemManager& loginItem,
                         QObject* parent = nullptr);

    // "Hoppa över" and "Klar".
    Q_INVOKABLE void finishConfigure();
    // "Stäng guiden".
    Q_INVOKABLE void closeGuide();
    // "Säkerhetskopiera nu".
    Q_INVOKABLE void closeGuideAndBackUp();

private:
    app::SettingsCommands& settings_;
    app::RunCommands& runs_;
    app::LoginItemManager& loginItem_;
    log::Logger log_;
};

}  // namespace quillborn::ui
