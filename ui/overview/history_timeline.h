#pragma once

// The history card's rows: finished file backups and restores and finished
// Photos passes, merged newest first, each with its outcome symbol, title
// and one caption line (age, counts, duration). Counts with a list behind
// them are links that open the item list or the failed photos.

#include "app/history_records.h"
#include "ui/components/theme.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <variant>

namespace quillborn::ui {

// One row: a file run or a Photos pass.
using HistoryTimelineItem = std::variant<app::HistoryEntry, app::PhotosHistoryEntry>;

QDateTime historyItemDate(const HistoryTimelineItem& item);
QString historyItemId(const HistoryTimelineItem& item);

// The first `limit` file runs and the first `limit` Photos passes, each in
// its stored order, sorted stably by date, newest first: with equal dates a
// file run comes before a Photos pass. Nothing is cut after the merge.
QList<HistoryTimelineItem> makeHistoryTimeline(const QList<app::HistoryEntry>& files,
                                               const QList<app::PhotosHistoryEntry>& photos, qsizetype limit);

// What a row shows. An empty text is a piece the row leaves out.
struct HistoryRow {
    bool isPhotos = false;
    QString symbol;
    Theme::Tone tone = Theme::Positive;
    QString title;
    QString age;
    // A file run's "<n> klara", or a Photos pass's outcome in its tone.
    QString outcome;
    Theme::Tone outcomeTone = Theme::Neutral;
    bool outcomeIsLink = false;
    QString filtered;  // "· <n> filtrerade": always a link
    QString failed;    // "· <n> misslyckade": a link when its list was kept
    bool failedIsLink = false;
    QString skipped;  // "· <n> hoppade över" (Photos)
    qint64 reuploadCount = 0;
    QString reuploadHelp;  // the re-upload warning's tooltip
    QString duration;      // "· <duration>"; empty for a failed Photos pass

    friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

HistoryRow historyRow(const HistoryTimelineItem& item, const QDateTime& now);

// The item list of a file run: which list and the data it opens with.
enum class ItemCategory { Succeeded, Filtered, Failed };

struct ItemSheetData {
    QString title;
    QStringList succeededPaths;
    qint64 succeededTruncated = 0;
    QList<app::FilteredEntry> filtered;
    QList<app::FailureEntry> failures;
    ItemCategory initialCategory = ItemCategory::Succeeded;
};

// "Filer — <age>" or "Återställning — <age>", the age as of `now`.
ItemSheetData itemSheetData(const app::HistoryEntry& entry, ItemCategory category, const QDateTime& now);

// Every item of a category, the dropped succeeded paths included.
qint64 itemCount(const ItemSheetData& data, ItemCategory category);
// The category's list as "Kopiera alla" copies it: succeeded paths one per
// line; filtered and failed items as "path<TAB>reason" lines.
QString itemCopyText(const ItemSheetData& data, ItemCategory category);
QString itemCategoryTitle(ItemCategory category);

}  // namespace quillborn::ui
