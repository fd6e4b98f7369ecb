#pragma once

// The words of the two sheets about backed-up folders that several screens
// open: the removal sheet (is the folder to be removed for good?) and the
// sheet of paused and removed folders.

#include "contract/response_records.h"

#include <QString>
#include <optional>

namespace quillborn::ui {

// --- removal sheet

// What the server does with the folder's files, by the retention setting in
// days (below 0: it never deletes them by itself).
QString removalRetentionNotice(qint64 keepDeletedFilesDays);
// The confirming button: "Sluta säkerhetskopiera" when the server keeps the
// files, "Ta bort permanent" when it deletes them in time.
QString removalConfirmTitle(qint64 keepDeletedFilesDays);
// "På Quillborn: <name>" when the server's name for the folder is known and
// differs from the folder's own name; else empty.
QString removalServerNameText(const QString& localPath, const QString& serverRootName);
// "1 234 filer · 5,6 MB på Quillborn".
QString removalCountText(const SelectionServerStatsDTO& stats);

// --- paused and removed folders

enum class InactiveCategory { Paused, Removed };

QString inactiveCategoryName(InactiveCategory category);
// "Pausad sedan 3 feb. 2025", "Pausad", or the removed folder's line; empty
// for a folder that is active.
QString inactiveSelectionStatus(const SelectionDTO& selection);
// Whether the selection belongs to the category's list.
bool isInCategory(const SelectionDTO& selection, InactiveCategory category);

}  // namespace quillborn::ui
