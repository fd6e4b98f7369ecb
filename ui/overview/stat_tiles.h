#pragma once

// The Overview's row of tiles: the account's storage, the selected folders
// and files, the last backup, this computer's registration and, while
// Photos backup is on, the Photos library.

#include "app/account_state.h"
#include "app/storage_state.h"
#include "contract/photos_records.h"
#include "contract/run_state_records.h"
#include "ui/components/theme.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn::ui {

// A tile of one value: a symbol, the value and a caption under it.
struct StatTile {
    QString title;
    QString value;
    QString symbol;
    Theme::Tone tone = Theme::Neutral;
    friend bool operator==(const StatTile&, const StatTile&) = default;
};

// The storage tile: the backups' share as its headline, the whole account's
// use against the quota as a bar whose colour warns above 70 % and 90 %.
struct StorageTile {
    QString usedBackupText;
    double usedFraction = 0;  // 0 to 1
    Theme::Tone barTone = Theme::Storage;
    QString caption;  // "<free> ledigt av <quota>"
    friend bool operator==(const StorageTile&, const StorageTile&) = default;
};

StorageTile storageTile(const app::StorageInfo& storage);
// While the storage is not known.
StatTile unknownStorageTile();
StatTile lastBackupTile(const std::optional<BackupRunStateDTO>& backup);
StatTile registrationTile(app::AccountState::RegistrationKind registration);
// None while Photos backup is off.
std::optional<StatTile> photosTile(bool photosEnabled, const std::optional<PhotosBackupStateDTO>& photos,
                                   const std::optional<PhotosStatusDTO>& status);

struct SelectionCounts {
    qint64 folders = 0;
    qint64 files = 0;
    friend bool operator==(const SelectionCounts&, const SelectionCounts&) = default;
};

// Asks the file system about each selected path: a directory counts as a
// folder, anything else that exists as a file, and a path that is gone as a
// folder (it was selected as one). Blocking: call it on a worker.
SelectionCounts countSelections(const QStringList& localPaths);

}  // namespace quillborn::ui
