#pragma once

// The presenters of this tab (hero_card.h, stat_tiles.h, recent_files.h)
// read the service's records; the slices hold them as display values
// (app/run_states.h, app/photos_state.h). These put the values back into
// records, none while nothing was reported. What the display values drop
// stays absent: an error code (its text becomes the message), a zero
// duration, an empty current item, and whether a Photos pass said it was
// transferring (false reads as "comparing").

#include "app/photos_state.h"
#include "app/run_states.h"
#include "contract/photos_records.h"
#include "contract/run_state_records.h"

#include <optional>

namespace quillborn::ui {

std::optional<BackupRunStateDTO> backupRecord(const app::BackupRun& run);
std::optional<RestoreRunStateDTO> restoreRecord(const app::RestoreRun& run);
std::optional<PhotosBackupStateDTO> photosPassRecord(const app::PhotosBackupRun& run);
std::optional<PhotosStatusDTO> photosStatusRecord(const app::PhotosState& photos);

}  // namespace quillborn::ui
