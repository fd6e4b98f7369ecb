#pragma once

// How the guide's views make their view models from the ScreenContext they
// were given: each view model gets the slices and commands its constructor
// names and lives as long as the view (`owner`) that asked for it, so a step
// that appears again starts afresh.

#include "ui/components/screen_context.h"
#include "ui/onboarding/finish_steps_view_model.h"
#include "ui/onboarding/folder_step_view_model.h"
#include "ui/onboarding/guide_view_model.h"
#include "ui/onboarding/photos_toggle_view_model.h"
#include "ui/onboarding/register_step_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class OnboardingScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Null without a context.
    Q_INVOKABLE quillborn::ui::GuideViewModel* guide(quillborn::ui::ScreenContext* context, QObject* owner) const;
    Q_INVOKABLE quillborn::ui::RegisterStepViewModel* registerStep(quillborn::ui::ScreenContext* context,
                                                                   QObject* owner) const;
    Q_INVOKABLE quillborn::ui::FolderStepViewModel* folderStep(quillborn::ui::ScreenContext* context,
                                                               QObject* owner) const;
    Q_INVOKABLE quillborn::ui::FinishStepsViewModel* finishSteps(quillborn::ui::ScreenContext* context,
                                                                 QObject* owner) const;
    Q_INVOKABLE quillborn::ui::PhotosToggleViewModel* photosToggle(quillborn::ui::ScreenContext* context,
                                                                   QObject* owner) const;
};

}  // namespace quillborn::ui
