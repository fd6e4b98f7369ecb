// BackupPolicy::rejectionReason: the checks run in a fixed order and the first
// match gives the reason: root, size, absolute paths, folder names (folders),
// file names / extensions / prefix patterns (files), hidden items.

#include "api/backup_policy.h"
#include "core/unicode.h"

namespace quillborn {

namespace {

// Lowercased and composed, so canonically equivalent texts compare equal.
QString folded(const QString& text) {
    return unicode::nfc(text.toLower());
}

QString lastComponent(const QString& path) {
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == QLatin1Char('/')) {
        --end;
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

// The text after the last "." of the name; a name whose only "." leads (".tmp")
// has none, as a hidden file's name is not an extension.
QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        return QString();
    }
    return name.mid(dot + 1);
}

QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return text;
}

}  // namespace

std::optional<QString> BackupPolicy::rejectionReason(const QString& path, bool isFolder, qint64 fileSize,
                                                     bool isHidden) const {
    if (path == QLatin1String("/")) {
        return QStringLiteral("Rotvägen är inte en giltig backup-källa");
    }
    if (!isFolder && maxFilesSize > 0 && fileSize > maxFilesSize) {
        return QStringLiteral("Filen är större än policyns gräns (%1 byte)").arg(maxFilesSize);
    }

    const QString lowerPath = folded(path);
    for (const QString& entry : blacklistedAbsolutePaths) {
        const QString prefix = withoutTrailingSlashes(folded(entry));
        if (prefix.isEmpty()) {
            continue;
        }
        if (lowerPath == prefix || lowerPath.startsWith(prefix + QLatin1Char('/'))) {
            return QStringLiteral("Sökväg matchar policyns blacklist (") + entry + QLatin1Char(')');
        }
    }

    const QString name = lastComponent(path);
    const QString lowerName = folded(name);
    if (isFolder) {
        for (const QString& entry : blackListDirectories) {
            if (folded(entry) == lowerName) {
                return QStringLiteral("Mappnamn finns i policyns blacklist (") + name + QLatin1Char(')');
            }
        }
    } else {
        for (const QString& entry : blackListFiles) {
            if (folded(entry) == lowerName) {
                return QStringLiteral("Filnamn finns i policyns blacklist (") + name + QLatin1Char(')');
            }
        }
        const QString extension = extensionOf(lowerName);
        if (!extension.isEmpty()) {
            const QString pattern = QStringLiteral("*.") + extension;
            for (const QString& entry : blackListFiles) {
                if (folded(entry) == pattern) {
                    return QStringLiteral("Filändelse ") + extension + QStringLiteral(" blockerad av policy");
                }
            }
        }
        for (const QString& entry : blackListFiles) {
            if (!entry.endsWith(QLatin1Char('*'))) {
                continue;
            }
            if (lowerName.startsWith(folded(entry.chopped(1)))) {
                return QStringLiteral("Filnamn matchar policy-mönster ") + entry;
            }
        }
    }

    if (includeHidden) {
        return std::nullopt;
    }
    if (name.startsWith(QLatin1Char('.')) || isHidden) {
        return QStringLiteral("Dolda filer/mappar är inte tillåtna av policy");
    }
    return std::nullopt;
}

bool BackupPolicy::pathConformsToPolicy(const QString& path, bool isFolder, qint64 fileSize) const {
    return !rejectionReason(path, isFolder, fileSize, false).has_value();
}

}  // namespace quillborn
