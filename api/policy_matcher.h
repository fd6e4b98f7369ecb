#pragma once

// A backup policy's rules made ready for many items: the lists are lowercased
// and composed once instead of once per item and entry. A pass checks every
// walked item against the policy; folding each list entry per item cost
// several allocations per entry, a few percent of an unchanged run.

#include "api/backup_policy.h"

#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace quillborn {

class PolicyMatcher {
public:
    explicit PolicyMatcher(const BackupPolicy& policy);

    // The same answer as BackupPolicy::rejectionReason.
    std::optional<QString> rejectionReason(const QString& path, bool isFolder, qint64 fileSize, bool isHidden) const;

private:
    struct AbsolutePath {
        QString entry;        // as the policy holds it, for the reason
        QString folded;       // lowercased, composed, without trailing slashes
        QString foldedBelow;  // `folded` and a slash
    };
    struct NamePrefix {
        QString entry;   // "name*" as the policy holds it, for the reason
        QString folded;  // the part before the star, folded
    };

    qint64 maxFilesSize_;
    bool includeHidden_;
    std::vector<AbsolutePath> absolutePaths_;  // in the policy's order
    QSet<QString> folders_;
    QSet<QString> files_;                   // names and "*.ext" patterns
    std::vector<NamePrefix> namePrefixes_;  // in the policy's order: the first match names the entry
};

}  // namespace quillborn
