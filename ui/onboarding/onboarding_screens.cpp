/*
 * Makes the view models for the guide's views, a new one on each call. Each method picks from the
 * ScreenContext the state and commands its view model needs, makes the owner its parent and passes
 * it through ownedByScreen(). The null check comes first because the context is dereferenced for
 * the constructor's arguments.
 */
#include "ui/onboarding/onboarding_screens.h"

#include "ui/components/screen_factory.h"

namespace quillborn::ui {

GuideViewModel* OnboardingScreens::guide(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    return ownedByScreen(new GuideViewModel(context->settings(), context->settingsCommands(), owner));
}

RegisterStepViewModel* OnboardingScreens::registerStep(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    return ownedByScreen(new RegisterStepViewModel(context->account(), context->accountCommands(), owner));
}

FolderStepViewModel* OnboardingScreens::folderStep(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    return ownedByScreen(new FolderStepViewModel(context->selections(), context->photos(), context->selectionCommands(),
                                                 context->runCommands(), context->photosCommands(),
                                                 context->settingsCommands(), owner));
}

FinishStepsViewModel* OnboardingScreens::finishSteps(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    // Gets commands and the login item but no settings state: these steps set the guide's flags,
    // and the step change that follows is seen by GuideViewModel.
    return ownedByScreen(
        new FinishStepsViewModel(context->settingsCommands(), context->runCommands(), context->loginItem(), owner));
}

PhotosToggleViewModel* OnboardingScreens::photosToggle(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    return ownedByScreen(new PhotosToggleViewModel(context->photos(), context->photosCommands(), owner));
}

}  // namespace quillborn::ui
