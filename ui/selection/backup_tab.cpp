#include "ui/selection/backup_tab.h"

#include "app/run_states.h"
#include "ui/components/number_format.h"
#include "ui/components/rate_format.h"
#include "ui/components/texts.h"

#include <algorithm>

namespace quillborn::ui {

namespace {

bool isRunning(const std::optional<BackupRunStateDTO>& run) {
    return run
           && (run->kind == BackupRunStateDTO::Kind::indexing || run->kind == BackupRunStateDTO::Kind::working
               || run->kind == BackupRunStateDTO::Kind::paused);
}

}  // namespace

BackupActionRow backupActionRow(const BackupTabState& state) {
    BackupActionRow row;
    row.hasSelection = state.activeSelections > 0 || state.photosOn;
    const int count = int(state.activeSelections);
    row.selectionCountText = state.photosOn ? T("%n objekt + Bilder valda", count) : T("%n objekt valda", count);
    if (state.inactiveSelections > 0) {
        row.inactiveText = T("· %n pausade/borttagna", int(state.inactiveSelections));
    }
    row.isRunning = isRunning(state.run);
    row.isPaused = state.run && state.run->kind == BackupRunStateDTO::Kind::paused;
    row.pausedUntil = state.run ? state.run->pausedUntil.value_or(QDateTime()) : QDateTime();
    if (state.pendingChanges > 0) {
        row.stagedText = T("%n ändring(ar) ej sparade", state.pendingChanges);
    }
    row.startEnabled = row.hasSelection && !row.isRunning && !state.restoreActive;
    row.startProminent = state.pendingChanges == 0;
    return row;
}

RunStatus backupRunStatus(const std::optional<BackupRunStateDTO>& run, double bytesPerSecond) {
    RunStatus status;
    if (!run) {
        return status;
    }
    const qint64 total = run->totalEvents.value_or(0);
    const qint64 succeeded = run->succeeded.value_or(0);
    const qint64 failed = run->failed.value_or(0);
    switch (run->kind) {
    case BackupRunStateDTO::Kind::idle:
        break;
    case BackupRunStateDTO::Kind::indexing:
        status.kind = RunStatusKind::Busy;
        status.text = T("Indexerar filer…");
        break;
    case BackupRunStateDTO::Kind::working:
    case BackupRunStateDTO::Kind::paused:
        status.kind = RunStatusKind::Progress;
        status.showsBar = total > 0;
        status.fraction = total > 0 ? double(succeeded) / double(total) : 0;
        status.countsText = T("%1 kvar · %2 klara · %3 misslyckade")
                                .arg(std::max<qint64>(total - succeeded - failed, 0))
                                .arg(succeeded)
                                .arg(failed);
        if (run->kind != BackupRunStateDTO::Kind::paused && isRateShown(bytesPerSecond)) {
            status.rateText = formatBytesPerSecond(bytesPerSecond);
        }
        break;
    case BackupRunStateDTO::Kind::done:
        status.kind = RunStatusKind::Result;
        if (run->totalEvents && *run->totalEvents == 0) {
            status.text = T("Allt är redan synkroniserat");
            status.symbol = QStringLiteral("checkmark.circle");
            status.tone = Theme::Positive;
        } else if (failed == 0) {
            status.text =
                T("Klar — %1 objekt på %2s").arg(succeeded).arg(fixedDecimal(run->durationSeconds.value_or(0), 1));
            status.symbol = QStringLiteral("checkmark.circle");
            status.tone = Theme::Positive;
        } else {
            status.text = T("%1 klara, %2 misslyckade").arg(succeeded).arg(failed);
            status.symbol = QStringLiteral("exclamationmark.triangle");
            status.tone = Theme::Caution;
        }
        break;
    case BackupRunStateDTO::Kind::failed:
        status.kind = RunStatusKind::Failure;
        status.text = T("Säkerhetskopiering misslyckades");
        status.symbol = QStringLiteral("xmark.circle");
        status.tone = Theme::Critical;
        status.detail = app::BackupRun::from(run).errorDetail;
        break;
    }
    return status;
}

}  // namespace quillborn::ui
