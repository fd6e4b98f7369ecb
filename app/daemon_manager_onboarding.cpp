// The first-run guide's step and its one-time migration, and the derived
// flags the screens read to tell whether a run is under way.

#include "app/daemon_manager.h"

namespace quillborn::app {

std::optional<OnboardingStep> DaemonManager::onboardingStep() const {
    if (onboardingDismissedThisSession_ || prefs_.onboardingCompleteSeen) {
        return std::nullopt;
    }
    if (!registrationState_ || registrationState_->kind != RegistrationStateDTO::Kind::ready) {
        return OnboardingStep::registerComputer;
    }
    // The folder step waits for the service's list of selections.
    if (!selectionsFetched_) {
        return std::nullopt;
    }
    if (selections_.isEmpty() || !prefs_.onboardingFoldersConfirmed) {
        return OnboardingStep::selectFolders;
    }
    if (!prefs_.onboardingConfigureSkipped) {
        return OnboardingStep::configure;
    }
    return OnboardingStep::complete;
}

void DaemonManager::setOnboardingDismissedThisSession(bool value) {
    assignIfChanged(onboardingDismissedThisSession_, value, "onboardingDismissedThisSession");
}

void DaemonManager::migrateOnboardingFlags() {
    if (options_.preferences->boolean(PreferenceKeys::onboardingMigrated).value_or(false)) {
        return;
    }
    // Undecidable until the computer is registered with at least one
    // selection; the next call tries again.
    if (!registrationState_ || registrationState_->kind != RegistrationStateDTO::Kind::ready || selections_.isEmpty()) {
        return;
    }
    const bool anyFlag =
        prefs_.onboardingFoldersConfirmed || prefs_.onboardingConfigureSkipped || prefs_.onboardingCompleteSeen;
    if (!anyFlag) {
        setOnboardingFoldersConfirmed(true);
        setOnboardingConfigureSkipped(true);
        setOnboardingCompleteSeen(true);
        setBackupAutomationArmed(true);
    }
    options_.preferences->setBoolean(PreferenceKeys::onboardingMigrated, true);
}

bool DaemonManager::isBackupActive() const {
    using B = BackupRunStateDTO::Kind;
    using P = PhotosBackupStateDTO::Kind;
    if (backupState_
        && (backupState_->kind == B::indexing || backupState_->kind == B::working || backupState_->kind == B::paused)) {
        return true;
    }
    return photosState_
           && (photosState_->kind == P::enumerating || photosState_->kind == P::uploading
               || photosState_->kind == P::writingManifest);
}

bool DaemonManager::isRestoreActive() const {
    return isRestoreInProgress() || (restoreState_ && restoreState_->kind == RestoreRunStateDTO::Kind::paused);
}

}  // namespace quillborn::app
