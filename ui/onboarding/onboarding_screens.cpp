#include "ui/onboarding/onboarding_screens.h"

#include "ui/components/screen_factory.h"

namespace quillborn::ui {

GuideViewModel* OnboardingScreens::guide(ScreenContext* context, QObject* owner) const {
    return makeScreenObject<GuideViewModel>(context, owner, "OnboardingScreens.guide");
}

RegisterStepViewModel* OnboardingScreens::registerStep(ScreenContext* context, QObject* owner) const {
    return makeScreenObject<RegisterStepViewModel>(context, owner, "OnboardingScreens.registerStep");
}

FolderStepViewModel* OnboardingScreens::folderStep(ScreenContext* context, QObject* owner) const {
    return makeScreenObject<FolderStepViewModel>(context, owner, "OnboardingScreens.folderStep");
}

FinishStepsViewModel* OnboardingScreens::finishSteps(ScreenContext* context, QObject* owner) const {
    return makeScreenObject<FinishStepsViewModel>(context, owner, "OnboardingScreens.finishSteps");
}

PhotosToggleViewModel* OnboardingScreens::photosToggle(ScreenContext* context, QObject* owner) const {
    return makeScreenObject<PhotosToggleViewModel>(context, owner, "OnboardingScreens.photosToggle");
}

}  // namespace quillborn::ui
