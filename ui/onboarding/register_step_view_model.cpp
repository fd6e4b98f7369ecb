/*
 * Starts a registration when the reported kind calls for one and turns the account's state into
 * the step's text. Both account signals rebuild the content, but only a change of kind can lead to
 * a new start. retry() skips that check and starts directly.
 */
#include "ui/onboarding/register_step_view_model.h"

#include "core/shared_task.h"

namespace quillborn::ui {

RegisterStepViewModel::RegisterStepViewModel(const app::AccountState& account, app::AccountCommands& commands,
                                             QObject* parent)
    : QObject(parent),
      account_(account),
      commands_(commands),
      log_(log::kLibrarySubsystem, QStringLiteral("Onboarding")),
      lastKind_(account.registrationKind()) {
    connect(&account, &app::AccountState::registrationStateChanged, this, &RegisterStepViewModel::registrationChanged);
    connect(&account, &app::AccountState::registrationErrorChanged, this, &RegisterStepViewModel::updateContent);
    updateContent();
    if (startsRegistration(lastKind_)) {
        startRegistration();
    }
}

void RegisterStepViewModel::retry() {
    startRegistration();
}

void RegisterStepViewModel::registrationChanged() {
    updateContent();
    const app::AccountState::RegistrationKind kind = account_.registrationKind();
    if (kind == lastKind_) {
        return;
    }
    // Stored before the start, so a further signal with the same kind returns above and does not
    // start a second registration.
    lastKind_ = kind;
    if (startsRegistration(kind)) {
        startRegistration();
    }
}

void RegisterStepViewModel::updateContent() {
    RegisterStepContent content = registerStepContent(account_.registrationKind(), account_.registrationErrorMessage(),
                                                      account_.registrationError());
    // Equal content emits nothing, so bindings are not re-evaluated when a signal changes nothing
    // that is shown.
    if (content == content_) {
        return;
    }
    content_ = std::move(content);
    emit contentChanged();
}

void RegisterStepViewModel::startRegistration() {
    fireAndForget(commands_.startRegistrationViaDaemon(), log_, QStringLiteral("Registration start"));
}

}  // namespace quillborn::ui
