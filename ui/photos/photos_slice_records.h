#pragma once

// The Photos presenters (photos_card.h) read the service's records; the
// slices hold them as display values (app/photos_state.h,
// app/run_states.h). These put the values back into records, none while
// nothing was reported. What the display values drop stays absent: a
// cloud mode other than "download" or "skip" reads as "download" (as the
// service treats it), an error code becomes its text, and a pass that did
// not say whether it was transferring reads as comparing.

#include "app/photos_state.h"
#include "app/run_states.h"
#include "contract/photos_records.h"
#include "contract/run_state_records.h"

#include <optional>

namespace quillborn::ui {

std::optional<PhotosSettingsDTO> photosSettingsOf(const app::PhotosState& photos);
std::optional<PhotosStatusDTO> photosStatusOf(const app::PhotosState& photos);
std::optional<PhotosRestorePreviewDTO> photosPreviewOf(const app::PhotosState& photos);
std::optional<PhotosBackupStateDTO> photosPassOf(const app::PhotosBackupRun& run);
std::optional<PhotosRestoreStateDTO> photosRestoreOf(const app::PhotosRestoreRun& run);

}  // namespace quillborn::ui
