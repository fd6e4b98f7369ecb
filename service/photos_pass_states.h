#pragma once

// The states a Photos pass sends the application, built from the pass's
// summaries: counters, failure details and the escalated list.

#include "contract/run_state_records.h"
#include "persistence/photos_records.h"
#include "photos/photos_pass_results.h"

#include <QList>
#include <optional>

namespace quillborn::photos_states {

// A state of that kind with no field set.
PhotosBackupStateDTO bare(PhotosBackupStateDTO::Kind kind);

// A state carrying the summary's counters (`bytesUploaded` as given).
PhotosBackupStateDTO withCounters(PhotosBackupStateDTO::Kind kind, const PhotosBackupSummary& summary,
                                  qint64 bytesUploaded);

// The pass's own failures; none for an empty list.
std::optional<QList<PhotosFailedAssetDTO>> failureDetails(const QList<PhotosAssetFailure>& failures);

// Stored failure rows as the application shows them.
QList<PhotosFailedAssetDTO> escalatedDetails(const QList<PhotoFailedAsset>& rows);

}  // namespace quillborn::photos_states
