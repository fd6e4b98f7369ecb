#pragma once

// The account's resolved backup policy: an immutable value built from the
// policy document, with the built-in exclusions added and a default for every
// absent or unparseable value.

#include "api/policy_document.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn {

struct BackupPolicy {
    QStringList blackListFiles;            // lowercase names and patterns: the document's, then the built-in ones
    QSet<QString> blackListDirectories;    // lowercase folder names
    QStringList blacklistedAbsolutePaths;  // home filled in, case as sent: the document's, then the built-in ones
    bool includeHidden = false;
    qint64 maxFilesSize = kDefaultMaxFilesSize;  // below 1: no limit
    int keepDeletedFilesDays = -1;               // -1: automatic deletion off by default
    QList<int> availableDeleteOptions;           // ascending
    bool autoDeleteDefaultEnabled = false;
    bool autoDeleteUserCanChange = true;
    qint64 maxUploadSpeedBps = 0;    // bits per second, 0: no cap
    qint64 maxDownloadSpeedBps = 0;  // bits per second, 0: no cap

    static constexpr qint64 kDefaultMaxFilesSize = 2147483648LL;  // 2 GiB
    static const QStringList builtInBlackListFiles;
    static const QStringList builtInBlackListDirectories;
    static const QStringList builtInBlacklistedAbsolutePaths;

    BackupPolicy() = default;
    // Resolves against the current user's home folder.
    explicit BackupPolicy(const PolicyDTO& document);
    // Resolves against `homeFolder` (no trailing slash).
    static BackupPolicy resolve(const PolicyDTO& document, const QString& homeFolder);

    qint64 maxUploadSpeedBytes() const { return maxUploadSpeedBps / 8; }
    qint64 maxDownloadSpeedBytes() const { return maxDownloadSpeedBps / 8; }

    // The Swedish reason the policy leaves the item out, or nothing when it is
    // allowed. Pure: touches no file. `fileSize` is ignored for folders.
    std::optional<QString> rejectionReason(const QString& path, bool isFolder, qint64 fileSize, bool isHidden) const;
    // No reason with the hidden flag off.
    bool pathConformsToPolicy(const QString& path, bool isFolder, qint64 fileSize) const;

    // Signed 64-bit decimal text: optional sign, digits, nothing else.
    static std::optional<qint64> parseDecimal(const QString& text);
};

}  // namespace quillborn
