/*
 * Turns the records of a backup and a restore into the one card of recently finished files. The
 * choice between the two runs comes first; the chosen run's paths, byte count and current item
 * then go to a builder both kinds share. That builder splits each path into a row or, when no file
 * is done yet, writes the placeholder and byte lines instead. Nothing is kept between calls, so a
 * card depends on the arguments and the texts looked up.
 */
#include "ui/overview/recent_files.h"

#include "ui/components/byte_count_format.h"
#include "ui/components/texts.h"

namespace quillborn::ui {

RecentFilesCard::Row splitPath(const QString& path) {
    QString trimmed = path;
    // Trailing slashes would leave the name empty, so they go first: "/a/b//" becomes "/a/b", then
    // "b" in "/a". The size check stops at one character, which keeps a lone "/" from being cut to
    // nothing.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) {
        trimmed.chop(1);
    }
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0) {
        return {trimmed, QString()};
    }
    // For a slash at index 0, left(0) would be empty and look like a bare name, so the root is
    // written out: "/a.txt" gives "a.txt" in "/".
    return {trimmed.mid(slash + 1), slash == 0 ? QStringLiteral("/") : trimmed.left(slash)};
}

RecentFilesCard recentFilesCard(RecentFilesCard::Kind kind, const QStringList& paths,
                                std::optional<qint64> bytesTransferredSoFar,
                                const std::optional<QString>& currentItem) {
    const bool backup = kind == RecentFilesCard::Kind::Backup;
    RecentFilesCard card;
    card.kind = kind;
    card.title = backup ? T("Senast överfört") : T("Senast återställt");
    card.rowSymbol = backup ? QStringLiteral("arrow.up.circle.fill") : QStringLiteral("arrow.down.circle.fill");
    // Walked backwards because the list's last path has to be the first row: {a, b} gives rows b,
    // a.
    for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
        card.rows.append(splitPath(*it));
    }
    // Rows win over the placeholder: once one file is done, the placeholder and the byte line stay
    // empty whatever else was passed.
    if (!card.rows.isEmpty()) {
        return card;
    }
    if (currentItem && !currentItem->isEmpty()) {
        const QString name = splitPath(*currentItem).name;
        card.placeholder = backup ? T("Laddar upp %1…").arg(name) : T("Hämtar %1…").arg(name);
    } else {
        card.placeholder = backup ? T("Laddar upp första filen…") : T("Hämtar första filen…");
    }
    if (bytesTransferredSoFar && *bytesTransferredSoFar > 0) {
        const ByteCountOptions options{
            .style = ByteCountStyle::File, .smallest = ByteUnit::Megabyte, .largest = ByteUnit::Gigabyte};
        card.bytesSoFar = T("%1 hittills").arg(formatByteCount(*bytesTransferredSoFar, options));
    }
    return card;
}

std::optional<RecentFilesCard> activeRecentFilesCard(const std::optional<BackupRunStateDTO>& backup,
                                                     const std::optional<RestoreRunStateDTO>& restore) {
    using RestoreKind = RestoreRunStateDTO::Kind;
    using BackupKind = BackupRunStateDTO::Kind;
    // Tested before the backup, so a restore under way hides a backup running at the same time. A
    // restore of another kind, or none, falls through to the backup. A missing path list is read
    // as an empty one and leads to the placeholder.
    if (restore
        && (restore->kind == RestoreKind::fetchingFileList || restore->kind == RestoreKind::creatingFolders
            || restore->kind == RestoreKind::downloading || restore->kind == RestoreKind::paused)) {
        return recentFilesCard(RecentFilesCard::Kind::Restore, restore->recentlyCompletedPaths.value_or(QStringList()),
                               restore->bytesDownloaded, restore->currentFile);
    }
    if (backup
        && (backup->kind == BackupKind::indexing || backup->kind == BackupKind::working
            || backup->kind == BackupKind::paused)) {
        return recentFilesCard(RecentFilesCard::Kind::Backup, backup->recentlyCompletedPaths.value_or(QStringList()),
                               backup->bytesProcessed, backup->currentItem);
    }
    return std::nullopt;
}

}  // namespace quillborn::ui
