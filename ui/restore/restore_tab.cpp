/*
 * Turns the restore state into what the tab shows, through functions that keep no state between
 * calls. One settles the tree area, the destination and whether a start is possible; another turns
 * the run's phase and counts into a status text or progress bar; the last decides on a warning
 * after a finished run.
 */
#include "ui/restore/restore_tab.h"

#include "ui/components/number_format.h"
#include "ui/components/rate_format.h"
#include "ui/components/texts.h"

#include <algorithm>

namespace quillborn::ui {

namespace {

using Phase = app::RestoreRun::Phase;

// A paused run counts as running, so it still blocks a new start.
bool isRunning(const app::RestoreRun& run) {
    return run.phase == Phase::FetchingFileList || run.phase == Phase::CreatingFolders
           || run.phase == Phase::Downloading || run.phase == Phase::Paused;
}

}  // namespace

RestoreActionRow restoreActionRow(const RestoreTabState& state) {
    RestoreActionRow row;
    // The first match wins: loading hides a tree that is already there, and an empty tree without
    // a client keeps the row's default area.
    if (state.isLoadingTree) {
        row.treeArea = RestoreTreeArea::Loading;
    } else if (!state.treeIsEmpty) {
        row.treeArea = RestoreTreeArea::Tree;
    } else if (state.hasClient) {
        row.treeArea = RestoreTreeArea::NoFiles;
    }
    row.showsSelection = !state.treeIsEmpty;
    row.hasSelection = state.selectedCount > 0;
    row.selectedText = T("%n objekt valda", state.selectedCount);
    // The run's own destination goes before the chosen one. startEnabled below looks at the choice
    // alone, so a path shown only because of the run doesn't allow a start.
    row.destinationPath = state.run.destinationRoot.isEmpty() ? state.chosenDestination : state.run.destinationRoot;
    // Empty parts are skipped, so "/home/u/Export/" gives "Export". For "/" nothing is left, and
    // the whole path becomes the name.
    row.destinationName = row.destinationPath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (row.destinationName.isEmpty() && !row.destinationPath.isEmpty()) {
        row.destinationName = row.destinationPath;  // "/"
    }
    row.isRunning = isRunning(state.run);
    row.isPaused = state.run.phase == Phase::Paused;
    row.pausedUntil = state.run.pausedUntil;
    row.startEnabled = state.hasClient && !state.chosenDestination.isEmpty() && !row.isRunning
                       && state.selectedCount > 0 && !state.backupActive;
    return row;
}

RunStatus restoreRunStatus(const app::RestoreRun& run, double bytesPerSecond) {
    RunStatus status;
    const qint64 total = run.totalFiles;
    const qint64 downloaded = run.downloaded;
    const qint64 skipped = run.skipped;
    const qint64 failed = run.failed;
    switch (run.phase) {
    case Phase::None:
    case Phase::Idle:
        break;
    case Phase::FetchingFileList:
        status.kind = RunStatusKind::Busy;
        status.text = T("Hämtar fillista…");
        break;
    case Phase::CreatingFolders:
        // A line of text without a spinner.
        status.kind = RunStatusKind::Result;
        status.text = T("Skapar mappstruktur…");
        break;
    case Phase::Downloading:
    case Phase::Paused:
        status.kind = RunStatusKind::Progress;
        status.showsBar = total > 0;
        // Skipped and failed files count as handled: of 10 files with 4 downloaded, 1 skipped and
        // 1 failed, the bar stands at 0.6 and the text says 4 are left. A total of 0 hides the bar
        // and avoids the division.
        status.fraction = total > 0 ? double(downloaded + skipped + failed) / double(total) : 0;
        status.countsText = T("%1 kvar · %2 hämtade · %3 skippade · %4 misslyckade")
                                .arg(std::max<qint64>(total - (downloaded + skipped + failed), 0))
                                .arg(downloaded)
                                .arg(skipped)
                                .arg(failed);
        // A paused run shows no rate, even if the caller still passes one.
        if (run.phase != Phase::Paused && isRateShown(bytesPerSecond)) {
            status.rateText = formatBytesPerSecond(bytesPerSecond);
        }
        break;
    case Phase::Done:
        status.kind = RunStatusKind::Result;
        // Tested first, because a run without files normally has no failures either and would read
        // as a success with 0 downloads.
        if (total == 0) {
            status.text = T("Inga filer att återställa.");
        } else if (failed == 0) {
            status.text = T("Klar — %1 hämtade på %2s").arg(downloaded).arg(fixedDecimal(run.durationSeconds, 1));
            status.symbol = QStringLiteral("checkmark.circle");
            status.tone = Theme::Positive;
        } else {
            status.text = T("%1 hämtade, %2 misslyckade").arg(downloaded).arg(failed);
            status.symbol = QStringLiteral("exclamationmark.triangle");
            status.tone = Theme::Caution;
        }
        break;
    case Phase::Failed:
        status.kind = RunStatusKind::Failure;
        status.text = run.errorDetail.isEmpty() ? T("Misslyckades") : run.errorDetail;
        status.symbol = QStringLiteral("xmark.circle");
        status.tone = Theme::Critical;
        break;
    }
    return status;
}

bool showsTranslationWarning(const app::RestoreRun& run) {
    // A run that is still going, has failed or had no files gives no warning, whatever
    // translationsIncomplete says.
    return run.phase == Phase::Done && run.totalFiles > 0 && run.translationsIncomplete;
}

}  // namespace quillborn::ui
