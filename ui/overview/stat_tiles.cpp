/*
 * Builds the Overview's tiles from the account's storage, the run records, the registration and
 * the Photos status. Each builder starts from a neutral or default tile and changes what the given
 * state calls for, so a missing record still yields a tile with a dash. Counting the selected
 * paths is the exception: it asks the disk, while the others only format values they are given.
 */
#include "ui/overview/stat_tiles.h"

#include "ui/components/byte_count_format.h"
#include "ui/components/number_format.h"
#include "ui/components/texts.h"

#include <QFileInfo>

namespace quillborn::ui {

namespace {
const QString kDash = QStringLiteral("—");
}  // namespace

StorageTile storageTile(const app::StorageInfo& storage) {
    const ByteCountOptions binary{.style = ByteCountStyle::Binary};
    StorageTile tile;
    tile.usedBackupText = formatByteCount(storage.usedBackup, binary);
    // At least 1, so that an unknown quota of 0 does not divide by zero. The caption still shows
    // the quota as reported.
    const double total = double(std::max<qint64>(storage.total, 1));
    const double share = double(storage.used) / total;
    // An account over its quota fills the bar and no more: 220 used of 200 is a share of 1.1 and a
    // fraction of 1.
    tile.usedFraction = std::clamp(share, 0.0, 1.0);
    // Takes the share before it is clamped. The limits themselves belong to the calmer colour:
    // exactly 0.7 is still Storage, 0.75 is Caution, 0.9 is Caution and 0.95 is Critical.
    tile.barTone = share > 0.9 ? Theme::Critical : share > 0.7 ? Theme::Caution : Theme::Storage;
    tile.caption =
        T("%1 ledigt av %2").arg(formatByteCount(storage.available, binary), formatByteCount(storage.total, binary));
    return tile;
}

StatTile unknownStorageTile() {
    return {T("Lagring"), kDash, QStringLiteral("internaldrive"), Theme::Neutral};
}

StatTile lastBackupTile(const std::optional<BackupRunStateDTO>& backup) {
    StatTile tile{T("Senaste backup"), kDash, QStringLiteral("clock"), Theme::Neutral};
    // No record keeps the dash and the neutral tone; an idle record says "Väntar" instead.
    if (!backup) {
        return tile;
    }
    using Kind = BackupRunStateDTO::Kind;
    switch (backup->kind) {
    case Kind::idle:
        tile.value = T("Väntar");
        tile.tone = Theme::Caution;
        break;
    case Kind::indexing:
    case Kind::working:
        tile.value = T("Pågår…");
        tile.tone = Theme::Info;
        break;
    case Kind::paused:
        tile.value = T("Pausad");
        tile.tone = Theme::Accent;
        break;
    case Kind::done:
        // The total only decides the wording, the number shown is what succeeded: 4 events with 3
        // succeeded reads "3 objekt". A total of 0 or none reads "Säkrad".
        tile.value =
            backup->totalEvents.value_or(0) > 0 ? T("%1 objekt").arg(backup->succeeded.value_or(0)) : T("Säkrad");
        tile.tone = Theme::Positive;
        break;
    case Kind::failed:
        tile.value = T("Misslyckades");
        tile.tone = Theme::Critical;
        break;
    }
    return tile;
}

StatTile registrationTile(app::AccountState::RegistrationKind registration) {
    using Kind = app::AccountState::RegistrationKind;
    StatTile tile{T("Status"), T("Laddar…"), QStringLiteral("checkmark.shield"), Theme::Neutral};
    switch (registration) {
    // Keeps the initial "Laddar…" in the neutral tone, apart from Loading, which is a check under
    // way.
    case Kind::Unknown:
        break;
    case Kind::Idle:
        tile.value = T("Ej registrerad");
        tile.tone = Theme::Caution;
        break;
    case Kind::Loading:
        tile.value = T("Kontrollerar…");
        tile.tone = Theme::Caution;
        break;
    case Kind::Ready:
        tile.value = T("Registrerad");
        tile.tone = Theme::Positive;
        break;
    case Kind::Error:
        tile.value = T("Fel");
        tile.tone = Theme::Critical;
        break;
    }
    return tile;
}

std::optional<StatTile> photosTile(bool photosEnabled, const std::optional<PhotosBackupStateDTO>& photos,
                                   const std::optional<PhotosStatusDTO>& status) {
    if (!photosEnabled) {
        return std::nullopt;
    }
    using Kind = PhotosBackupStateDTO::Kind;
    StatTile tile{QString(), QString(), QStringLiteral("photo.stack.fill"), Theme::Photos};
    // Only these three kinds count as a pass under way. Any other kind, or no record, shows the
    // library's total from the status instead.
    if (photos
        && (photos->kind == Kind::enumerating || photos->kind == Kind::uploading
            || photos->kind == Kind::writingManifest)) {
        tile.title = T("Bilder säkerhetskopieras");
        tile.value = formatCount(photos->assetsProcessed.value_or(0)) + QStringLiteral(" / ")
                     + formatCount(photos->assetsTotal.value_or(0));
    } else {
        tile.title = T("Bilder säkrade");
        tile.value = status ? formatCount(status->totalAssets) : kDash;
    }
    return tile;
}

SelectionCounts countSelections(const QStringList& localPaths) {
    SelectionCounts counts;
    for (const QString& path : localPaths) {
        const QFileInfo info(path);
        // QFileInfo follows symbolic links, so a link to a directory counts as a folder, and so
        // does a link whose target is gone.
        if (info.exists() && !info.isDir()) {
            ++counts.files;
        } else {
            ++counts.folders;
        }
    }
    return counts;
}

}  // namespace quillborn::ui
