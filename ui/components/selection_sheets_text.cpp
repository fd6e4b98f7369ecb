/*
 * Turns the retention setting, server statistics and a selection's state into the Swedish texts of
 * the sheets. The functions keep no state and can be called in any order. The notice and the
 * button title test the same condition, a negative number of days, and must keep doing so or the
 * sheet would contradict itself.
 */
#include "ui/components/selection_sheets_text.h"

#include "ui/components/byte_count_format.h"
#include "ui/components/number_format.h"
#include "ui/components/texts.h"

namespace quillborn::ui {

QString removalRetentionNotice(qint64 keepDeletedFilesDays) {
    // Zero counts as automatic deletion: only negative values take this branch.
    if (keepDeletedFilesDays < 0) {
        return T(
            "Servern raderar inte filerna automatiskt. Du kan återställa dem via Återställ-fliken eller radera dem "
            "manuellt via webbportalen.");
    }
    return T("Servern raderar filerna automatiskt om %1 dagar enligt din inställning. Du kan återställa dem via "
             "Återställ-fliken tills dess.")
        .arg(keepDeletedFilesDays);
}

QString removalConfirmTitle(qint64 keepDeletedFilesDays) {
    return keepDeletedFilesDays < 0 ? T("Sluta säkerhetskopiera") : T("Ta bort permanent");
}

QString removalServerNameText(const QString& localPath, const QString& serverRootName) {
    // Skipping empty parts makes a trailing slash harmless: "/data/Bilder/" and "/data/Bilder"
    // both give "Bilder".
    const QString folderName = localPath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (serverRootName.isEmpty() || serverRootName == folderName) {
        return {};
    }
    return T("På Quillborn: %1").arg(serverRootName);
}

QString removalCountText(const SelectionServerStatsDTO& stats) {
    return T("%1 filer · %2 på Quillborn").arg(formatCount(stats.fileCount), formatByteCount(stats.totalBytes));
}

QString inactiveCategoryName(InactiveCategory category) {
    return category == InactiveCategory::Paused ? T("Pausade") : T("Borttagna");
}

QString inactiveSelectionStatus(const SelectionDTO& selection) {
    switch (selection.state) {
    case SelectionState::paused:
        // The time can be absent or present but invalid; both fall through to the plain "Pausad".
        // Local time is taken before the date, so a pause late in the evening UTC can show the
        // next day.
        if (selection.stateChangedAt && selection.stateChangedAt->isValid()) {
            return T("Pausad sedan %1").arg(formatShortDate(selection.stateChangedAt->toLocalTime().date()));
        }
        return T("Pausad");
    case SelectionState::removedPendingRetention:
        return T("Borttagen – raderas från servern efter kvarhållningsperioden");
    case SelectionState::active:
        break;
    }
    return {};
}

bool isInCategory(const SelectionDTO& selection, InactiveCategory category) {
    // An active selection matches neither category.
    return category == InactiveCategory::Paused ? selection.state == SelectionState::paused
                                                : selection.state == SelectionState::removedPendingRetention;
}

}  // namespace quillborn::ui
