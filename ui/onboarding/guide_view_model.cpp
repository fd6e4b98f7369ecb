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
        break;
    }
    return GuideViewModel::None;
}

}  // namespace

GuideViewModel::GuideViewModel(app::DaemonManager& manager, QObject* parent)
    : QObject(parent), manager_(manager), step_(stepOf(manager.settings().onboardingStep())) {
    connect(&manager_.settings(), &app::SettingsState::onboardingStepChanged, this, &GuideViewModel::followStep);
}

int GuideViewModel::progress() const {
    return guideProgress(manager_.settings().onboardingStep());
}

bool GuideViewModel::offersCancel() const {
    return guideOffersCancel(manager_.settings().onboardingStep());
}

void GuideViewModel::cancel() {
    manager_.setOnboardingDismissedThisSession(true);
}

void GuideViewModel::followStep() {
    const Step step = stepOf(manager_.settings().onboardingStep());
    if (step == step_) {
        return;
    }
    step_ = step;
    emit stepChanged();
}

}  // namespace quillborn::ui
