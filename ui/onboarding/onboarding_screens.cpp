#include "ui/onboarding/onboarding_screens.h"

#include "ui/components/screen_factory.h"

namespace quillborn::ui {

GuideViewModel* OnboardingScreens::guide(QObject* manager, QObject* owner) const {
    return makeScreenObject<GuideViewModel>(manager, owner, "OnboardingScreens.guide");
}

RegisterStepViewModel* OnboardingScreens::registerStep(QObject* manager, QObject* owner) const {
    return makeScreenObject<RegisterStepViewModel>(manager, owner, "OnboardingScreens.registerStep");
}

FolderStepViewModel* OnboardingScreens::folderStep(QObject* manager, QObject* owner) const {
    return makeScreenObject<FolderStepViewModel>(manager, owner, "OnboardingScreens.folderStep");
}

FinishStepsViewModel* OnboardingScreens::finishSteps(QObject* manager, QObject* owner) const {
    return makeScreenObject<FinishStepsViewModel>(manager, owner, "OnboardingScreens.finishSteps");
}

PhotosToggleViewModel* OnboardingScreens::photosToggle(QObject* manager, QObject* owner) const {
    return makeScreenObject<PhotosToggleViewModel>(manager, owner, "OnboardingScreens.photosToggle");
}

}  // namespace quillborn::ui
