#include "ui/onboarding/finish_steps_view_model.h"

#include "core/shared_task.h"

namespace quillborn::ui {

namespace {

// The step has gone by the time the service answers; a refusal is the
// client's to log.
QCoro::Task<void> startBackup(app::RunCommands& runs) {
    co_await runs.startBackup();
}

}  // namespace

FinishStepsViewModel::FinishStepsViewModel(app::SettingsCommands& settings, app::RunCommands& runs,
                                           app::LoginItemManager& loginItem, QObject* parent)
    : QObject(parent),
      settings_(settings),
      runs_(runs),
      loginItem_(loginItem),
      log_(log::kLibrarySubsystem, QStringLiteral("Onboarding")) {}

void FinishStepsViewModel::finishConfigure() {
    settings_.setOnboardingConfigureSkipped(true);
}

void FinishStepsViewModel::closeGuide() {
    settings_.setBackupAutomationArmed(true);
    settings_.setOnboardingCompleteSeen(true);
    // Once per installation; a failure stays with the login item.
    loginItem_.autoRegisterIfNeeded();
}

void FinishStepsViewModel::closeGuideAndBackUp() {
    closeGuide();
    fireAndForget(startBackup(runs_), log_, QStringLiteral("First backup"));
}

}  // namespace quillborn::ui
