#pragma once

// The guide's first step: this computer becomes a backup client of the
// signed-in account. The service registers; this step starts a registration
// when the service says none is under way (when the step appears and at
// every change of the reported kind, never while one runs, has failed or is
// done), shows that it waits, and offers "Försök igen" after a failed start
// or a failed registration. There are no timers and no automatic retries.

#include "app/account_state.h"
#include "app/commands.h"
#include "core/log.h"
#include "ui/onboarding/guide_presenters.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class RegisterStepViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("OnboardingScreens makes the guide's view models.")
    Q_PROPERTY(Block block READ block NOTIFY contentChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    // Verbatim: the service's or the start's own words.
    Q_PROPERTY(QString message READ message NOTIFY contentChanged)
public:
    enum Block { Waiting, StartFailed, Failed, Finishing };
    Q_ENUM(Block)

    // Being made is the step's appearance: a registration starts now when
    // the service reports none under way.
    RegisterStepViewModel(const app::AccountState& account, app::AccountCommands& commands, QObject* parent = nullptr);

    Block block() const { return static_cast<Block>(content_.block); }
    QString title() const { return content_.title; }
    QString message() const { return content_.message; }

    // "Försök igen": a new start, whatever the state; it clears the failed
    // start's text at once.
    Q_INVOKABLE void retry();

signals:
    void contentChanged();

private:
    void registrationChanged();
    void updateContent();
    void startRegistration();

    const app::AccountState& account_;
    app::AccountCommands& commands_;
    log::Logger log_;
    app::AccountState::RegistrationKind lastKind_;
    RegisterStepContent content_;
};

}  // namespace quillborn::ui
