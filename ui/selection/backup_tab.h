#pragma once

// What the Backup tab shows, from the service's state and the tree's staged
// ticks: the action row and the status area of the file backup.

#include "app/run_states.h"
#include "ui/components/run_status.h"

#include <QDateTime>
#include <QString>

namespace quillborn::ui {

struct BackupTabState {
    qsizetype activeSelections = 0;
    qsizetype inactiveSelections = 0;
    bool photosOn = false;
    app::BackupRun run;
    bool restoreActive = false;
    // Ticks and unticks not yet confirmed.
    int pendingChanges = 0;
};

struct BackupActionRow {
    // Something is backed up (folders, or Photos).
    bool hasSelection = false;
    QString selectionCountText;  // "3 objekt valda", "0 objekt + Bilder valda"
    QString inactiveText;        // "· 2 pausade/borttagna", empty when none
    // Indexing, working or paused: pause and "Avbryt" are shown.
    bool isRunning = false;
    bool isPaused = false;
    QDateTime pausedUntil;  // invalid: no end given
    QString stagedText;     // "3 ändring(ar) ej sparade", empty when nothing is staged
    bool startEnabled = false;
    // The start button is the row's main action unless changes wait.
    bool startProminent = true;

    friend bool operator==(const BackupActionRow&, const BackupActionRow&) = default;
};

BackupActionRow backupActionRow(const BackupTabState& state);

// The status area: nothing without a state or when idle; "Indexerar filer…";
// the progress panel; the outcome of a finished or failed run.
RunStatus backupRunStatus(const app::BackupRun& run, double bytesPerSecond);

}  // namespace quillborn::ui
