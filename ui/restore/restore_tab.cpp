#include "ui/restore/restore_tab.h"

#include "app/run_states.h"
#include "ui/components/number_format.h"
#include "ui/components/rate_format.h"
#include "ui/components/texts.h"

#include <algorithm>

namespace quillborn::ui {

namespace {

using Kind = RestoreRunStateDTO::Kind;

bool isRunning(const std::optional<RestoreRunStateDTO>& run) {
    return run
           && (run->kind == Kind::fetchingFileList || run->kind == Kind::creatingFolders
               || run->kind == Kind::downloading || run->kind == Kind::paused);
}

}  // namespace

RestoreActionRow restoreActionRow(const RestoreTabState& state) {
    RestoreActionRow row;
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
    row.destinationPath =
        state.run && state.run->destinationRoot ? *state.run->destinationRoot : state.chosenDestination;
    row.destinationName = row.destinationPath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (row.destinationName.isEmpty() && !row.destinationPath.isEmpty()) {
        row.destinationName = row.destinationPath;  // "/"
    }
    row.isRunning = isRunning(state.run);
    row.isPaused = state.run && state.run->kind == Kind::paused;
    row.pausedUntil = state.run ? state.run->pausedUntil.value_or(QDateTime()) : QDateTime();
    row.startEnabled = state.hasClient && !state.chosenDestination.isEmpty() && !row.isRunning
                       && state.selectedCount > 0 && !state.backupActive;
    return row;
}

RunStatus restoreRunStatus(const std::optional<RestoreRunStateDTO>& run, double bytesPerSecond) {
    RunStatus status;
    if (!run) {
        return status;
    }
    const qint64 total = run->totalFiles.value_or(0);
    const qint64 downloaded = run->downloaded.value_or(0);
    const qint64 skipped = run->skipped.value_or(0);
    const qint64 failed = run->failed.value_or(0);
    switch (run->kind) {
    case Kind::idle:
        break;
    case Kind::fetchingFileList:
        status.kind = RunStatusKind::Busy;
        status.text = T("Hämtar fillista…");
        break;
    case Kind::creatingFolders:
        // A line of text without a spinner.
        status.kind = RunStatusKind::Result;
        status.text = T("Skapar mappstruktur…");
        break;
    case Kind::downloading:
    case Kind::paused:
        status.kind = RunStatusKind::Progress;
        status.showsBar = total > 0;
        status.fraction = total > 0 ? double(downloaded + skipped + failed) / double(total) : 0;
        status.countsText = T("%1 kvar · %2 hämtade · %3 skippade · %4 misslyckade")
                                .arg(std::max<qint64>(total - (downloaded + skipped + failed), 0))
                                .arg(downloaded)
                                .arg(skipped)
                                .arg(failed);
        if (run->kind != Kind::paused && isRateShown(bytesPerSecond)) {
            status.rateText = formatBytesPerSecond(bytesPerSecond);
        }
        break;
    case Kind::done:
        status.kind = RunStatusKind::Result;
        if (total == 0) {
            status.text = T("Inga filer att återställa.");
        } else if (failed == 0) {
            status.text =
                T("Klar — %1 hämtade på %2s").arg(downloaded).arg(fixedDecimal(run->durationSeconds.value_or(0), 1));
            status.symbol = QStringLiteral("checkmark.circle");
            status.tone = Theme::Positive;
        } else {
            status.text = T("%1 hämtade, %2 misslyckade").arg(downloaded).arg(failed);
            status.symbol = QStringLiteral("exclamationmark.triangle");
            status.tone = Theme::Caution;
        }
        break;
    case Kind::failed: {
        status.kind = RunStatusKind::Failure;
        const QString detail = app::RestoreRun::from(run).errorDetail;
        status.text = detail.isEmpty() ? T("Misslyckades") : detail;
        status.symbol = QStringLiteral("xmark.circle");
        status.tone = Theme::Critical;
        break;
    }
    }
    return status;
}

bool showsTranslationWarning(const std::optional<RestoreRunStateDTO>& run) {
    return run && run->kind == Kind::done && run->totalFiles.value_or(0) > 0 && run->translationsIncomplete;
}

}  // namespace quillborn::ui
