#include "ui/onboarding/finish_steps_view_model.h"

#include "core/shared_task.h"

#include <QPointer>

namespace quillborn::ui {

namespace {

// The step has gone by the time the service answers; a refusal is the
// manager's to log.
QCoro::Task<void> startBackup(QPointer<app::DaemonManager> manager) {
    if (manager) {
        co_await manager->startBackup();
    }
}

}  // namespace

FinishStepsViewModel::FinishStepsViewModel(app::DaemonManager& manager, QObject* parent)
    : QObject(parent), manager_(manager), log_(log::kLibrarySubsystem, QStringLiteral("Onboarding")) {}

void FinishStepsViewModel::finishConfigure() {
    manager_.setOnboardingConfigureSkipped(true);
}

void FinishStepsViewModel::closeGuide() {
    manager_.setBackupAutomationArmed(true);
    manager_.setOnboardingCompleteSeen(true);
    // Once per installation; a failure stays with the login item.
    manager_.loginItem().autoRegisterIfNeeded();
}

void FinishStepsViewModel::closeGuideAndBackUp() {
    closeGuide();
    fireAndForget(startBackup(QPointer<app::DaemonManager>(&manager_)), log_, QStringLiteral("First backup"));
}

}  // namespace quillborn::ui
