#pragma once

// The card of the files a running backup or restore finished most recently,
// newest first; before the first one finishes, which file is on its way and
// how much has moved so far.

#include "contract/run_state_records.h"
#include "ui/components/theme.h"

#include <QList>
#include <QString>
#include <optional>

namespace quillborn::ui {

struct RecentFilesCard {
    enum class Kind { Backup, Restore };

    struct Row {
        QString name;    // the path's last component
        QString folder;  // the path without it (empty for a bare name)
        friend bool operator==(const Row&, const Row&) = default;
    };

    Kind kind = Kind::Backup;
    QString title;
    QString rowSymbol;  // green, on every file row
    QList<Row> rows;    // newest first
    // Without rows: the placeholder line and, once bytes moved, "<n> hittills".
    QString placeholder;
    QString bytesSoFar;

    friend bool operator==(const RecentFilesCard&, const RecentFilesCard&) = default;
};

RecentFilesCard recentFilesCard(RecentFilesCard::Kind kind, const QStringList& paths,
                                std::optional<qint64> bytesTransferredSoFar, const std::optional<QString>& currentItem);

// The card the Overview shows: a running restore's (paused included), else a
// running backup's; none when neither runs.
std::optional<RecentFilesCard> activeRecentFilesCard(const std::optional<BackupRunStateDTO>& backup,
                                                     const std::optional<RestoreRunStateDTO>& restore);

// A path's last component and what comes before it.
RecentFilesCard::Row splitPath(const QString& path);

}  // namespace quillborn::ui
