#pragma once

// The Overview's status card: what the service is doing right now, by
// priority (a file restore, then a Photos pass that runs alone, then the
// file backup), how far the running transfer has come, and the one action
// that fits. Each look is picked by an ordered list of rules; the first
// rule that matches wins.

#include "contract/run_state_records.h"
#include "ui/components/theme.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace quillborn::ui {

struct HeroCardInputs {
    std::optional<BackupRunStateDTO> backup;
    std::optional<RestoreRunStateDTO> restore;
    std::optional<PhotosBackupStateDTO> photos;
    bool hasSelections = false;
    bool isNetworkConnected = true;
    // A file restore (also paused) or a Photos restore is moving.
    bool isRestoreActive = false;
    // False while the service cannot be reached: the card says so ahead of
    // any run it last reported, and offers no start.
    bool serviceReachable = true;
    double backupBytesPerSecond = 0;
    double restoreBytesPerSecond = 0;
    double photosBytesPerSecond = 0;
};

struct HeroCard {
    enum class Action {
        StartBackup,     // nothing runs: "Säkerhetskopiera nu"
        ControlRestore,  // pause or resume, and cancel, the file restore
        ControlBackup,   // the same for the file backup
        CancelPhotos,    // a Photos pass alone: cancel it
    };

    QString symbol;
    Theme::Tone tone = Theme::Neutral;
    QString title;
    QString subtitle;
    // The bar's value out of 1; none: no bar.
    std::optional<double> progress;
    Action action = Action::StartBackup;
    // For ControlRestore and ControlBackup: the run is paused, until when.
    bool paused = false;
    QDateTime pausedUntil;
    bool startEnabled = false;
    // Something runs: the symbol pulses.
    bool running = false;

    friend bool operator==(const HeroCard&, const HeroCard&) = default;
};

HeroCard heroCard(const HeroCardInputs& in, const QDateTime& now);

// The Photos title and second line of a pass that runs alone.
QString photosHeroTitle(const std::optional<PhotosBackupStateDTO>& photos);
QString photosHeroSubtitle(const std::optional<PhotosBackupStateDTO>& photos, double photosBytesPerSecond);

}  // namespace quillborn::ui
