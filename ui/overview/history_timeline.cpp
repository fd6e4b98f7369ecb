/*
 * Turns the stored records of finished runs into plain display values and keeps no state of its
 * own. Records of both kinds are merged into one date-ordered list, and each item then becomes a
 * row through the builder for its kind. Ages are worked out against a `now` the caller passes in,
 * so one rebuild can measure all its rows from the same moment. A file run can also be copied into
 * a sheet value, from which the counts, copy text and categories are read without going back to
 * the record.
 */
#include "ui/overview/history_timeline.h"

#include "ui/components/age_format.h"
#include "ui/components/duration_format.h"
#include "ui/components/texts.h"

#include <QCoreApplication>
#include <algorithm>

namespace quillborn::ui {

// The generic lambda is compiled for both record types, so each must have a `date` of the same
// type. Another kind of record in the variant needs one too, or this no longer compiles.
QDateTime historyItemDate(const HistoryTimelineItem& item) {
    return std::visit([](const auto& entry) { return entry.date; }, item);
}

QString historyItemId(const HistoryTimelineItem& item) {
    return std::visit([](const auto& entry) { return entry.id; }, item);
}

// The limit applies to each list before the merge: with limit 5, seven file runs and three Photos
// passes give eight items. A zero or negative limit gives an empty list.
QList<HistoryTimelineItem> makeHistoryTimeline(const QList<app::HistoryEntry>& files,
                                               const QList<app::PhotosHistoryEntry>& photos, qsizetype limit) {
    QList<HistoryTimelineItem> items;
    // The file runs must be appended first, because the stable sort below keeps this order for
    // equal dates.
    for (qsizetype i = 0; i < std::min(limit, files.size()); ++i) {
        items.append(files[i]);
    }
    for (qsizetype i = 0; i < std::min(limit, photos.size()); ++i) {
        items.append(photos[i]);
    }
    std::stable_sort(items.begin(), items.end(), [](const HistoryTimelineItem& a, const HistoryTimelineItem& b) {
        return historyItemDate(a) > historyItemDate(b);
    });
    return items;
}

namespace {

// Takes an optional list. An absent list and an empty one both count as nothing to show, and the
// list is read only once it is known to be there.
bool hasItems(const auto& list) {
    return list && !list->isEmpty();
}

HistoryRow fileRow(const app::HistoryEntry& entry, const QDateTime& now) {
    // Any kind other than "backup" is shown as a restore.
    const bool backup = entry.kind == QLatin1String("backup");
    HistoryRow row;
    row.symbol = backup ? QStringLiteral("arrow.up.circle.fill") : QStringLiteral("arrow.down.circle.fill");
    // A file run with failures gets Caution even if nothing succeeded; Critical is kept for failed
    // Photos passes.
    row.tone = entry.failed > 0 ? Theme::Caution : Theme::Positive;
    row.title = backup ? T("Filer") : T("Återställning");
    row.age = formatRelativeAge(entry.date, now);
    row.outcome = T("%1 klara").arg(entry.succeeded);
    // The number comes from the counter and the link from the kept paths, so a run with 12
    // succeeded items and no kept paths shows "12 klara" as plain text.
    row.outcomeIsLink = hasItems(entry.succeededPaths);
    if (hasItems(entry.filtered)) {
        row.filtered = T("· %1 filtrerade").arg(entry.filtered->size());
    }
    if (entry.failed > 0) {
        row.failed = T("· %1 misslyckade").arg(entry.failed);
        row.failedIsLink = hasItems(entry.failures);
    }
    if (hasItems(entry.suspectedUploadLoopPaths)) {
        row.reuploadCount = entry.suspectedUploadLoopPaths->size();
        // The tooltip is the heading followed by the paths, one per line.
        row.reuploadHelp =
            L("history.reuploadLoop.help", QStringLiteral("Uppladdas om varje körning utan att synas på servern:"))
            + u'\n' + entry.suspectedUploadLoopPaths->join(u'\n');
    }
    row.duration = QStringLiteral("· ") + formatDuration(entry.durationSeconds);
    return row;
}

HistoryRow photosRow(const app::PhotosHistoryEntry& entry, const QDateTime& now) {
    HistoryRow row;
    row.isPhotos = true;
    row.symbol = entry.succeeded ? QStringLiteral("photo.stack.fill") : QStringLiteral("exclamationmark.triangle.fill");
    // A failed pass is Critical whatever its failed count. A pass that succeeded with some failed
    // photos is Caution but keeps the normal symbol.
    row.tone = !entry.succeeded ? Theme::Critical : entry.failedAssets > 0 ? Theme::Caution : Theme::Positive;
    row.title = T("Bilder");
    row.age = formatRelativeAge(entry.date, now);
    // Filled in before the early return below, so that a failed pass still shows and links its
    // failed photos.
    if (entry.failedAssets > 0) {
        row.failed = T("· %1 misslyckade").arg(entry.failedAssets);
        row.failedIsLink = hasItems(entry.failures);
    }
    if (!entry.succeeded) {
        // The fallback text is used only when no message is present.
        row.outcome = entry.errorMessage ? *entry.errorMessage : T("Misslyckades");
        row.outcomeTone = Theme::Critical;
        return row;
    }
    if (entry.resourcesUploaded == 1) {
        row.outcome = T("1 ny");
    } else if (entry.resourcesUploaded != 0) {
        row.outcome = T("%1 nya").arg(entry.resourcesUploaded);
    } else {
        // "Inga ändringar" needs a pass with nothing uploaded, failed or skipped. With 0 uploaded
        // and 2 skipped the row reads "Inga nya" and "· 2 hoppade över".
        row.outcome = entry.failedAssets == 0 && entry.skippedCloudOnly == 0 ? T("Inga ändringar") : T("Inga nya");
    }
    if (entry.skippedCloudOnly > 0) {
        row.skipped = T("· %1 hoppade över").arg(entry.skippedCloudOnly);
    }
    row.duration = QStringLiteral("· ") + formatDuration(entry.durationSeconds);
    return row;
}

}  // namespace

HistoryRow historyRow(const HistoryTimelineItem& item, const QDateTime& now) {
    if (const auto* file = std::get_if<app::HistoryEntry>(&item)) {
        return fileRow(*file, now);
    }
    // With two alternatives, whatever is not a file run is a Photos pass. A third alternative
    // would make this std::get throw.
    return photosRow(std::get<app::PhotosHistoryEntry>(item), now);
}

ItemSheetData itemSheetData(const app::HistoryEntry& entry, ItemCategory category, const QDateTime& now) {
    ItemSheetData data;
    // The two words go in as they stand, without a lookup.
    data.title = (entry.kind == QLatin1String("backup") ? QStringLiteral("Filer") : QStringLiteral("Återställning"))
                 + QStringLiteral(" — ") + formatRelativeAge(entry.date, now);
    // Absent lists become empty ones, so the sheet can't tell "not recorded" from "none".
    data.succeededPaths = entry.succeededPaths.value_or(QStringList());
    data.succeededTruncated = entry.succeededPathsTruncated.value_or(0);
    data.filtered = entry.filtered.value_or(QList<app::FilteredEntry>());
    data.failures = entry.failures.value_or(QList<app::FailureEntry>());
    data.initialCategory = category;
    return data;
}

qint64 itemCount(const ItemSheetData& data, ItemCategory category) {
    switch (category) {
    case ItemCategory::Succeeded:
        // With 40 kept paths and 10 dropped ones this gives 50, while itemCopyText can copy only
        // the 40.
        return data.succeededPaths.size() + data.succeededTruncated;
    case ItemCategory::Filtered:
        return data.filtered.size();
    case ItemCategory::Failed:
        return data.failures.size();
    }
    return 0;
}

QString itemCopyText(const ItemSheetData& data, ItemCategory category) {
    QStringList lines;
    switch (category) {
    case ItemCategory::Succeeded:
        return data.succeededPaths.join(u'\n');
    case ItemCategory::Filtered:
        lines.reserve(data.filtered.size());
        for (const app::FilteredEntry& entry : data.filtered) {
            lines.append(entry.path + u'\t' + entry.reason);
        }
        break;
    case ItemCategory::Failed:
        lines.reserve(data.failures.size());
        for (const app::FailureEntry& entry : data.failures) {
            lines.append(entry.path + u'\t' + entry.error);
        }
        break;
    }
    return lines.join(u'\n');
}

QString itemCategoryTitle(ItemCategory category) {
    switch (category) {
    case ItemCategory::Succeeded:
        return T("Klara");
    case ItemCategory::Filtered:
        return T("Filtrerade");
    case ItemCategory::Failed:
        // The third argument is part of the translation lookup, not just a note: changing it here
        // alone loses the translated text.
        return QCoreApplication::translate(kTextContext, "Misslyckade", "Filter chip plural — items that failed");
    }
    return QString();
}

}  // namespace quillborn::ui
