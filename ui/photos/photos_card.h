#pragma once

// The Photos screens' rule tables: the access pill, the Photos backup card
// (its subtitle, buttons, progress and notices), the Photos settings section
// and the Photos restore section's texts.

#include "app/history_records.h"
#include "contract/photos_records.h"
#include "contract/run_state_records.h"
#include "ui/components/photo_access.h"
#include "ui/components/photos_notice_list.h"
#include "ui/components/theme.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace quillborn::ui {

// The small coloured label of the app's Photos access; nothing is drawn
// while nobody was asked.
struct PermissionPill {
    bool visible = false;
    QString text;
    QString symbol;
    Theme::Tone tone = Theme::Neutral;
    friend bool operator==(const PermissionPill&, const PermissionPill&) = default;
};
PermissionPill permissionPill(PhotoAccessStatus status);

struct PhotosCardInputs {
    std::optional<PhotosSettingsDTO> settings;
    std::optional<PhotosBackupStateDTO> state;
    std::optional<PhotosStatusDTO> status;
    QList<app::PhotosFailureEntry> escalatedFailures;
    double photosBytesPerSecond = 0;
    PhotoAccessStatus access = PhotoAccessStatus::notDetermined;
};

struct PhotosCard {
    // What the lower part shows, the first that holds.
    enum class Lower { None, Progress, Notices };

    bool enabled = false;  // the switch
    PermissionPill pill;   // shown only while enabled
    QString subtitle;
    bool showsOptions = false;  // "Alternativ"
    bool showsCancel = false;   // "Avbryt"
    Lower lower = Lower::None;
    // Progress: a bar only with a total, the counts line, and the upload
    // rate while uploading faster than 1000 bytes per second.
    std::optional<double> progress;
    QString countsLine;
    QString rateText;
    // Notices: the access notice, or the failure notices in their order.
    QList<PhotosNoticeSpec> notices;

    friend bool operator==(const PhotosCard&, const PhotosCard&) = default;
};

PhotosCard photosCard(const PhotosCardInputs& in, const QDateTime& now);

// A pass is enumerating, uploading or writing its manifest.
bool isPhotosPassRunning(const std::optional<PhotosBackupStateDTO>& state);

// The settings the Photos screens send: the current ones (or the defaults:
// off, no hidden, no shared, "download") with one field changed.
PhotosSettingsDTO currentPhotosSettings(const std::optional<PhotosSettingsDTO>& settings);

struct PhotosSettingsSection {
    enum class Content {
        Nothing,  // settings absent or Photos off
        Denied,   // only the denied notice
        Options,  // the options, notes and status line
    };
    bool enabled = false;
    PermissionPill pill;  // shown only while enabled
    Content content = Content::Nothing;
    bool showsLimitedNotice = false;
    bool includeHidden = false;
    QString icloudMode;         // "download", "skip" or what the service sent
    QString icloudExplanation;  // by the mode
    QString statusLine;         // empty: none
    friend bool operator==(const PhotosSettingsSection&, const PhotosSettingsSection&) = default;
};

PhotosSettingsSection photosSettingsSection(const std::optional<PhotosSettingsDTO>& settings,
                                            const std::optional<PhotosStatusDTO>& status, PhotoAccessStatus access,
                                            const QDateTime& now);

// The Photos restore section's texts.
QString photosRestoreStatusText(const PhotosRestoreStateDTO& state);
// "<n> bilder · <albums> album"
QString photosPreviewSummary(const PhotosRestorePreviewDTO& preview);
// "<n> bilder", with the locale's digit grouping.
QString photoCountText(qint64 count);

}  // namespace quillborn::ui
