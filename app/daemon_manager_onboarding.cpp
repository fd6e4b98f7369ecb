// The first-run guide's step and its one-time migration.

#include "app/daemon_manager.h"
#include "app/onboarding_rule.h"

namespace quillborn::app {

OnboardingStep onboardingStepFor(const OnboardingInputs& in) {
    if (in.dismissedThisSession || in.completeSeen) {
        return OnboardingStep::None;
    }
    if (in.registration != RegistrationStateDTO::Kind::ready) {
        return OnboardingStep::RegisterComputer;
    }
    // The folder step waits for the service's list of selections.
    if (!in.selectionsFetched) {
        return OnboardingStep::None;
    }
    if (!in.foldersConfirmed) {
        return OnboardingStep::SelectFolders;
    }
    // Confirmed with nothing to back up (a refused folder, say) asks again;
    // the Photos library alone is something to back up.
    if (!in.hasSelections && !in.photosOn) {
        return OnboardingStep::SelectFolders;
    }
    if (!in.configureSkipped) {
        return OnboardingStep::Configure;
    }
    return OnboardingStep::Complete;
}

OnboardingStep DaemonManager::onboardingStep() const {
    const AppPreferences& prefs = settings_->preferences();
    const std::optional<RegistrationStateDTO>& registration = account_->registrationState();
    return onboardingStepFor({.dismissedThisSession = settings_->onboardingDismissedThisSession(),
                              .completeSeen = prefs.onboardingCompleteSeen,
                              .registration = registration ? std::optional(registration->kind) : std::nullopt,
                              .selectionsFetched = selections_->selectionsHaveBeenFetched(),
                              .hasSelections = !selections_->selections().items().isEmpty(),
                              .foldersConfirmed = prefs.onboardingFoldersConfirmed,
                              .configureSkipped = prefs.onboardingConfigureSkipped,
                              .photosOn = photos_->enabled()});
}

void DaemonManager::followOnboardingInputs() {
    const auto update = [this] { settings_->setOnboardingStep(onboardingStep()); };
    connect(settings_, &SettingsState::onboardingDismissedThisSessionChanged, this, update);
    connect(settings_, &SettingsState::onboardingCompleteSeenChanged, this, update);
    connect(settings_, &SettingsState::onboardingFoldersConfirmedChanged, this, update);
    connect(settings_, &SettingsState::onboardingConfigureSkippedChanged, this, update);
    connect(account_, &AccountState::registrationStateChanged, this, update);
    connect(selections_, &SelectionsState::selectionsHaveBeenFetchedChanged, this, update);
    connect(selections_->selectionsModel(), &RecordListModelBase::countChanged, this, update);
    connect(photos_, &PhotosState::settingsChanged, this, update);
    update();
}

void DaemonManager::setOnboardingDismissedThisSession(bool value) {
    settings_->setOnboardingDismissedThisSession(value);
}

void DaemonManager::migrateOnboardingFlags() {
    if (options_.preferences->boolean(PreferenceKeys::onboardingMigrated).value_or(false)) {
        return;
    }
    // Undecidable until the computer is registered with at least one
    // selection; the next call tries again.
    const std::optional<RegistrationStateDTO>& registration = account_->registrationState();
    if (!registration || registration->kind != RegistrationStateDTO::Kind::ready
        || selections_->selections().items().isEmpty()) {
        return;
    }
    const AppPreferences& prefs = settings_->preferences();
    const bool anyFlag =
        prefs.onboardingFoldersConfirmed || prefs.onboardingConfigureSkipped || prefs.onboardingCompleteSeen;
    // Folders chosen here in this process are a guide's at work (the
    // signed-in follow-ups that call this may finish after the user's first
    // choice): it keeps its own steps and marks them itself.
    if (!anyFlag && !foldersChosenThisSession_) {
        setOnboardingFoldersConfirmed(true);
        setOnboardingConfigureSkipped(true);
        setOnboardingCompleteSeen(true);
        setBackupAutomationArmed(true);
    }
    options_.preferences->setBoolean(PreferenceKeys::onboardingMigrated, true);
}

}  // namespace quillborn::app
