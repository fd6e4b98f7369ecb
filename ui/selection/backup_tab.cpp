/*
 * Turns backup state into plain values for the Backup tab to show. One function builds the action
 * row from a snapshot of counts, switches and the run; the other builds the status area from the
 * run and its transfer rate. Neither keeps state or sends signals, so a caller has to call again
 * after an input changes and decide for itself whether the result differs.
 */
#include "ui/selection/backup_tab.h"

#include "ui/components/number_format.h"
#include "ui/components/rate_format.h"
#include "ui/components/texts.h"

#include <algorithm>

namespace quillborn::ui {

BackupActionRow backupActionRow(const BackupTabState& state) {
    BackupActionRow row;
    // Photos alone is enough to back up: with no folders and photosOn set, the count reads 0 but
    // the start button is enabled.
    row.hasSelection = state.activeSelections > 0 || state.photosOn;
    const int count = int(state.activeSelections);
    row.selectionCountText = state.photosOn ? T("%n objekt + Bilder valda", count) : T("%n objekt valda", count);
    if (state.inactiveSelections > 0) {
        row.inactiveText = T("· %n pausade/borttagna", int(state.inactiveSelections));
    }
    row.isRunning = state.run.isRunning();
    row.isPaused = state.run.phase == app::BackupRun::Phase::Paused;
    row.pausedUntil = state.run.pausedUntil;
    if (state.pendingChanges > 0) {
        row.stagedText = T("%n ändring(ar) ej sparade", state.pendingChanges);
    }
    // A paused run also counts as running, so Start stays off until the run has ended. Staged
    // changes don't block it; they only make the button less prominent.
    row.startEnabled = row.hasSelection && !row.isRunning && !state.restoreActive;
    row.startProminent = state.pendingChanges == 0;
    return row;
}

// Fields that a phase doesn't set keep their defaults, so for None and Idle the result is an
// untouched RunStatus.
RunStatus backupRunStatus(const app::BackupRun& run, double bytesPerSecond) {
    using Phase = app::BackupRun::Phase;
    RunStatus status;
    switch (run.phase) {
    case Phase::None:
    case Phase::Idle:
        break;
    case Phase::Indexing:
        status.kind = RunStatusKind::Busy;
        status.text = T("Indexerar filer…");
        break;
    case Phase::Working:
    case Phase::Paused:
        status.kind = RunStatusKind::Progress;
        status.showsBar = run.totalEvents > 0;
        // Failed items don't move the bar: 3 succeeded and 1 failed of 10 gives 0.3. Without a
        // total the bar is hidden and the division skipped.
        status.fraction = run.totalEvents > 0 ? double(run.succeeded) / double(run.totalEvents) : 0;
        // The remainder is held at 0 because the counts can exceed the total: 5 - 5 - 2 would show
        // as -2.
        status.countsText = T("%1 kvar · %2 klara · %3 misslyckade")
                                .arg(std::max<qint64>(run.totalEvents - run.succeeded - run.failed, 0))
                                .arg(run.succeeded)
                                .arg(run.failed);
        // A paused run shows no rate even when the caller still passes one.
        if (run.phase != Phase::Paused && isRateShown(bytesPerSecond)) {
            status.rateText = formatBytesPerSecond(bytesPerSecond);
        }
        break;
    case Phase::Done:
        status.kind = RunStatusKind::Result;
        // "Nothing to do" needs a reported total of 0.
        if (run.totalReported && run.totalEvents == 0) {
            // This is tested before the failures, so a reported total of 0 wins even with 1
            // failed.
            status.text = T("Allt är redan synkroniserat");
            status.symbol = QStringLiteral("checkmark.circle");
            status.tone = Theme::Positive;
        } else if (run.failed == 0) {
            // A run that reported no total and no failures also ends here and reads "Klar — 0
            // objekt på 0.0s".
            status.text = T("Klar — %1 objekt på %2s").arg(run.succeeded).arg(fixedDecimal(run.durationSeconds, 1));
            status.symbol = QStringLiteral("checkmark.circle");
            status.tone = Theme::Positive;
        } else {
            status.text = T("%1 klara, %2 misslyckade").arg(run.succeeded).arg(run.failed);
            status.symbol = QStringLiteral("exclamationmark.triangle");
            status.tone = Theme::Caution;
        }
        break;
    case Phase::Failed:
        status.kind = RunStatusKind::Failure;
        status.text = T("Säkerhetskopiering misslyckades");
        status.symbol = QStringLiteral("xmark.circle");
        status.tone = Theme::Critical;
        status.detail = run.errorDetail;
        break;
    }
    return status;
}

}  // namespace quillborn::ui
