#include "ui/onboarding/onboarding_screens.h"

#include <QQmlEngine>

namespace quillborn::ui {

namespace {

template <class ViewModel>
ViewModel* make(QObject* manager, QObject* owner, const char* what) {
    auto* daemon = qobject_cast<app::DaemonManager*>(manager);
    if (!daemon) {
        qWarning("OnboardingScreens.%s: not the application's service client", what);
        return nullptr;
    }
    auto* viewModel = new ViewModel(*daemon, owner);
    QQmlEngine::setObjectOwnership(viewModel, QQmlEngine::CppOwnership);
    return viewModel;
}

}  // namespace

GuideViewModel* OnboardingScreens::guide(QObject* manager, QObject* owner) const {
    return make<GuideViewModel>(manager, owner, "guide");
}

RegisterStepViewModel* OnboardingScreens::registerStep(QObject* manager, QObject* owner) const {
    return make<RegisterStepViewModel>(manager, owner, "registerStep");
}

FolderStepViewModel* OnboardingScreens::folderStep(QObject* manager, QObject* owner) const {
    return make<FolderStepViewModel>(manager, owner, "folderStep");
}

FinishStepsViewModel* OnboardingScreens::finishSteps(QObject* manager, QObject* owner) const {
    return make<FinishStepsViewModel>(manager, owner, "finishSteps");
}

}  // namespace quillborn::ui
