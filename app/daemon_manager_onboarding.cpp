// The first-run guide's step and its one-time migration, and the derived
// flags the screens read to tell whether a run is under way.

#include "app/daemon_manager.h"

namespace quillborn::app {

std::optional<OnboardingStep> DaemonManager::onboardingStep() const {
    if (m_onboardingDismissedThisSession || m_prefs.onboardingCompleteSeen) {
        return std::nullopt;
    }
    if (!m_registrationState || m_registrationState->kind != RegistrationStateDTO::Kind::ready) {
        return OnboardingStep::registerComputer;
    }
    // The folder step waits for the service's list of selections.
    if (!m_selectionsFetched) {
        return std::nullopt;
    }
    if (m_selections.isEmpty() || !m_prefs.onboardingFoldersConfirmed) {
        return OnboardingStep::selectFolders;
    }
    if (!m_prefs.onboardingConfigureSkipped) {
        return OnboardingStep::configure;
    }
    return OnboardingStep::complete;
}

void DaemonManager::setOnboardingDismissedThisSession(bool value) {
    assignIfChanged(m_onboardingDismissedThisSession, value, "onboardingDismissedThisSession");
}

void DaemonManager::migrateOnboardingFlags() {
    if (m_options.preferences->boolean(PreferenceKeys::onboardingMigrated).value_or(false)) {
        return;
    }
    // Undecidable until the computer is registered with at least one
    // selection; the next call tries again.
    if (!m_registrationState || m_registrationState->kind != RegistrationStateDTO::Kind::ready ||
        m_selections.isEmpty()) {
        return;
    }
    const bool anyFlag =
        m_prefs.onboardingFoldersConfirmed || m_prefs.onboardingConfigureSkipped || m_prefs.onboardingCompleteSeen;
    if (!anyFlag) {
        setOnboardingFoldersConfirmed(true);
        setOnboardingConfigureSkipped(true);
        setOnboardingCompleteSeen(true);
        setBackupAutomationArmed(true);
    }
    m_options.preferences->setBoolean(PreferenceKeys::onboardingMigrated, true);
}

bool DaemonManager::isBackupActive() const {
    using B = BackupRunStateDTO::Kind;
    using P = PhotosBackupStateDTO::Kind;
    if (m_backupState && (m_backupState->kind == B::indexing || m_backupState->kind == B::working ||
                          m_backupState->kind == B::paused)) {
        return true;
    }
    return m_photosState && (m_photosState->kind == P::enumerating || m_photosState->kind == P::uploading ||
                             m_photosState->kind == P::writingManifest);
}

bool DaemonManager::isRestoreActive() const {
    return isRestoreInProgress() || (m_restoreState && m_restoreState->kind == RestoreRunStateDTO::Kind::paused);
}

}  // namespace quillborn::app
