#pragma once

// What the first-run guide shows, from the state it reads: the progress bar,
// the cancel link, the register step's block, and the folder step's bottom
// row. Pure functions, tested by tables.

#include "app/account_state.h"
#include "app/settings_state.h"

#include <QString>

namespace quillborn::ui {

using GuideStep = app::SettingsState::OnboardingStep;

// The bar always has this many segments: one per step.
inline constexpr int kGuideSegments = 4;

// The step's place in the bar, counted from 0; -1 when no guide is due.
int guideProgress(GuideStep step);
// "Avbryt" is offered on every step but the last.
bool guideOffersCancel(GuideStep step);

// The register step's content.
enum class RegisterBlock {
    Waiting,      // the service registers, or has not said yet
    StartFailed,  // the start itself failed; the message is the start's error
    Failed,       // the service reports a failed registration
    Finishing,    // ready: the guide moves on by itself
};

struct RegisterStepContent {
    RegisterBlock block = RegisterBlock::Waiting;
    QString title;    // the failure blocks' heading
    QString message;  // shown verbatim
    friend bool operator==(const RegisterStepContent&, const RegisterStepContent&) = default;
};

// `startError`: why the last start failed, empty when it did not (only read
// while the service reports no finished outcome).
RegisterStepContent registerStepContent(app::AccountState::RegistrationKind kind, const QString& errorMessage,
                                        const QString& startError);
// The step starts a registration by itself only when the service says none
// is under way.
bool startsRegistration(app::AccountState::RegistrationKind kind);

// The folder step's bottom row.
struct FolderStepFooter {
    QString countText;  // "3 objekt valda"
    // Something will be backed up: the tick symbol turns green.
    bool hasChoice = false;
    bool showsPhotos = false;  // "· Bilder på"
    bool continueEnabled = false;
    friend bool operator==(const FolderStepFooter&, const FolderStepFooter&) = default;
};

FolderStepFooter folderStepFooter(int selectedCount, bool photosOn);

}  // namespace quillborn::ui
