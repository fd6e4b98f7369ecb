/*
 * Follows the application's onboarding step and offers it to QML as a Step. The constructor takes
 * the current value and followStep() takes later changes. cancel() does not touch step_: it sets
 * the dismissed flag through the commands, and the change to None comes back through the same
 * signal.
 */
#include "ui/onboarding/guide_view_model.h"

namespace quillborn::ui {

namespace {

GuideViewModel::Step stepOf(GuideStep step) {
    switch (step) {
    case GuideStep::RegisterComputer:
        return GuideViewModel::Register;
    case GuideStep::SelectFolders:
        return GuideViewModel::SelectFolders;
    case GuideStep::Configure:
        return GuideViewModel::Configure;
    case GuideStep::Complete:
        return GuideViewModel::Complete;
    case GuideStep::None:
        // Leaves the switch for the shared return, so a value outside the named steps also becomes
        // None.
        break;
    }
    return GuideViewModel::None;
}

}  // namespace

GuideViewModel::GuideViewModel(const app::SettingsState& settings, app::SettingsCommands& commands, QObject* parent)
    : QObject(parent), settings_(settings), commands_(commands), step_(stepOf(settings.onboardingStep())) {
    connect(&settings_, &app::SettingsState::onboardingStepChanged, this, &GuideViewModel::followStep);
}

int GuideViewModel::progress() const {
    return guideProgress(settings_.onboardingStep());
}

bool GuideViewModel::offersCancel() const {
    return guideOffersCancel(settings_.onboardingStep());
}

void GuideViewModel::cancel() {
    commands_.setOnboardingDismissedThisSession(true);
}

void GuideViewModel::followStep() {
    const Step step = stepOf(settings_.onboardingStep());
    // A signal without a real change ends here, so stepChanged always means a new step.
    if (step == step_) {
        return;
    }
    step_ = step;
    emit stepChanged();
}

}  // namespace quillborn::ui
