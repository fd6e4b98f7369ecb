#pragma once

// The first-run guide's step from what it depends on, first match deciding:
// dismissed for this run or seen to the end: none; this computer not
// registered yet: register; the service's folders not listed yet: none;
// folders not confirmed, or confirmed with nothing to back up (no folder
// and the Photos library off): the folders; schedule not done: configure;
// else the closing step.

#include "app/settings_state.h"
#include "contract/response_records.h"

#include <optional>

namespace quillborn::app {

struct OnboardingInputs {
    bool dismissedThisSession = false;
    bool completeSeen = false;
    std::optional<RegistrationStateDTO::Kind> registration;  // none: not reported yet
    bool selectionsFetched = false;
    bool hasSelections = false;
    bool foldersConfirmed = false;
    bool configureSkipped = false;
    bool photosOn = false;
};

SettingsState::OnboardingStep onboardingStepFor(const OnboardingInputs& in);

}  // namespace quillborn::app
