// The policy's checks, in a fixed order where the first match gives the
// reason: root, size, absolute paths, folder names (folders), file names /
// extensions / prefix patterns (files), hidden items.

#include "api/backup_policy.h"
#include "api/policy_matcher.h"
#include "core/unicode.h"

namespace quillborn {

namespace {

// Lowercased and composed, so canonically equivalent texts compare equal.
QString folded(const QString& text) {
    // Lists and paths both go through this function before they are compared. Text folded on one
    // side only would miss entries that differ in case or in how accents are encoded.
    return unicode::nfc(text.toLower());
}

// Trailing slashes are skipped first, so a folder path yields its name with or without them: for
// "/a/b/" end stops at 4, the slash found before it is at 2, and one character, "b", is returned.
// A path without a slash comes back whole.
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

// The constructor below adds exactly one slash to the result, so an entry sent as "/data/" must
// not keep its own, or "/data//" would match nothing beneath the folder.
QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return text;
}

}  // namespace

// Does the folding of the policy's lists once, up front, so that a check folds only the path at
// hand. The entries are kept in their original spelling beside the folded forms because the
// reasons quote them.
PolicyMatcher::PolicyMatcher(const BackupPolicy& policy)
    : maxFilesSize_(policy.maxFilesSize), includeHidden_(policy.includeHidden) {
    for (const QString& entry : policy.blacklistedAbsolutePaths) {
        QString prefix = withoutTrailingSlashes(folded(entry));
        // An entry of slashes only is now empty. Kept, its "below" form would be "/", which every
        // absolute path starts with.
        if (!prefix.isEmpty()) {
            QString below = prefix + QLatin1Char('/');
            absolutePaths_.push_back(AbsolutePath{entry, std::move(prefix), std::move(below)});
        }
    }
    for (const QString& entry : policy.blackListDirectories) {
        folders_.insert(folded(entry));
    }
    for (const QString& entry : policy.blackListFiles) {
        // Patterns go into the set as literal text too: "*.tmp" is found later by looking up "*."
        // joined to the file's extension.
        files_.insert(folded(entry));
        if (entry.endsWith(QLatin1Char('*'))) {
            // An entry "draft*" becomes the prefix "draft". A lone "*" leaves an empty prefix,
            // which every file name starts with.
            namePrefixes_.push_back(NamePrefix{entry, folded(entry.chopped(1))});
        }
    }
}

std::optional<QString> PolicyMatcher::rejectionReason(const QString& path, bool isFolder, qint64 fileSize,
                                                      bool isHidden) const {
    if (path == QLatin1String("/")) {
        return QStringLiteral("Rotvägen är inte en giltig backup-källa");
    }
    // A file of exactly the limit passes; one byte more is refused.
    if (!isFolder && maxFilesSize_ > 0 && fileSize > maxFilesSize_) {
        return QStringLiteral("Filen är större än policyns gräns (%1 byte)").arg(maxFilesSize_);
    }

    if (!absolutePaths_.empty()) {
        const QString lowerPath = folded(path);
        for (const AbsolutePath& prefix : absolutePaths_) {
            // Equality covers the listed item itself, the slash-ended form what lies beneath it.
            // "/data" thus blocks "/data" and "/data/x" but not "/database".
            if (lowerPath == prefix.folded || lowerPath.startsWith(prefix.foldedBelow)) {
                return QStringLiteral("Sökväg matchar policyns blacklist (") + prefix.entry + QLatin1Char(')');
            }
        }
    }

    const QString name = lastComponent(path);
    const QString lowerName = folded(name);
    if (isFolder) {
        if (folders_.contains(lowerName)) {
            return QStringLiteral("Mappnamn finns i policyns blacklist (") + name + QLatin1Char(')');
        }
    } else {
        if (files_.contains(lowerName)) {
            return QStringLiteral("Filnamn finns i policyns blacklist (") + name + QLatin1Char(')');
        }
        const QString extension = extensionOf(lowerName);
        // Only the last extension counts, so "a.tar.gz" is looked up as "*.gz". A name ending in a
        // dot has an empty extension and skips the lookup.
        if (!extension.isEmpty() && files_.contains(QStringLiteral("*.") + extension)) {
            return QStringLiteral("Filändelse ") + extension + QStringLiteral(" blockerad av policy");
        }
        for (const NamePrefix& prefix : namePrefixes_) {
            if (lowerName.startsWith(prefix.folded)) {
                return QStringLiteral("Filnamn matchar policy-mönster ") + prefix.entry;
            }
        }
    }

    if (includeHidden_) {
        return std::nullopt;
    }
    if (name.startsWith(QLatin1Char('.')) || isHidden) {
        return QStringLiteral("Dolda filer/mappar är inte tillåtna av policy");
    }
    return std::nullopt;
}

std::optional<QString> BackupPolicy::rejectionReason(const QString& path, bool isFolder, qint64 fileSize,
                                                     bool isHidden) const {
    // Builds a matcher, and so folds every list, on each call. For many paths, one PolicyMatcher
    // kept by the caller does that work once.
    return PolicyMatcher(*this).rejectionReason(path, isFolder, fileSize, isHidden);
}

bool BackupPolicy::pathConformsToPolicy(const QString& path, bool isFolder, qint64 fileSize) const {
    // With the flag off, a name starting with a dot is still refused when the policy excludes
    // hidden items.
    return !rejectionReason(path, isFolder, fileSize, false).has_value();
}

}  // namespace quillborn
