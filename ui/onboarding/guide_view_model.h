#pragma once

// The first-run guide's frame: which step shows, how far the progress bar
// is filled, whether "Avbryt" is offered, and the cancel itself. The step is
// the application's (SettingsState::onboardingStep, from the registration,
// the selections and the guide's flags); the guide never moves on by itself.

#include "app/commands.h"
#include "app/settings_state.h"
#include "ui/onboarding/guide_presenters.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class GuideViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("OnboardingScreens makes the guide's view models.")
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    // The current step's segment, from 0; -1 with no step.
    Q_PROPERTY(int progress READ progress NOTIFY stepChanged)
    Q_PROPERTY(int segments READ segments CONSTANT)
    Q_PROPERTY(bool offersCancel READ offersCancel NOTIFY stepChanged)
public:
    // The guide's steps in their order; None: the guide is not due.
    enum Step { None, Register, SelectFolders, Configure, Complete };
    Q_ENUM(Step)

    GuideViewModel(const app::SettingsState& settings, app::SettingsCommands& commands, QObject* parent = nullptr);

    Step step() const { return step_; }
    int progress() const;
    int segments() const { return kGuideSegments; }
    bool offersCancel() const;

    // "Avbryt": the guide goes for the rest of this run of the application;
    // nothing is stored and the service's work goes on.
    Q_INVOKABLE void cancel();

signals:
    void stepChanged();

private:
    void followStep();

    const app::SettingsState& settings_;
    app::SettingsCommands& commands_;
    Step step_ = None;
};

}  // namespace quillborn::ui
