#include "ui/onboarding/register_step_view_model.h"

#include "core/shared_task.h"

#include <QPointer>

namespace quillborn::ui {

namespace {

// The manager may go while the start waits (the application quits).
QCoro::Task<void> runStart(QPointer<app::DaemonManager> manager) {
    if (manager) {
        co_await manager->startRegistrationViaDaemon();
    }
}

}  // namespace

RegisterStepViewModel::RegisterStepViewModel(app::DaemonManager& manager, QObject* parent)
    : QObject(parent),
      manager_(manager),
      log_(log::kLibrarySubsystem, QStringLiteral("Onboarding")),
      lastKind_(manager.account().registrationKind()) {
    app::AccountState& account = manager_.account();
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
    const app::AccountState::RegistrationKind kind = manager_.account().registrationKind();
    if (kind == lastKind_) {
        return;
    }
    lastKind_ = kind;
    if (startsRegistration(kind)) {
        startRegistration();
    }
}

void RegisterStepViewModel::updateContent() {
    const app::AccountState& account = manager_.account();
    RegisterStepContent content = registerStepContent(account.registrationKind(), account.registrationErrorMessage(),
                                                      account.registrationError());
    if (content == content_) {
        return;
    }
    content_ = std::move(content);
    emit contentChanged();
}

void RegisterStepViewModel::startRegistration() {
    fireAndForget(runStart(QPointer<app::DaemonManager>(&manager_)), log_, QStringLiteral("Registration start"));
}

}  // namespace quillborn::ui
