/*
 * Answers whether ticked paths lie at, above or below a given path. The paths are held twice, in a
 * hash set for exact lookups and in a sorted list for prefix ranges, and both must hold the same
 * paths. No method edits them, so a changed set of ticks means a new PathSelection.
 */
#include "ui/selection/path_selection.h"

#include <algorithm>

namespace quillborn::ui {

QString withTrailingSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

bool isSameOrDescendantPath(const QString& path, const QString& ancestor) {
    return path == ancestor || path.startsWith(withTrailingSlash(ancestor));
}

// sorted_ is filled from paths_, not from the moved-from argument, so paths_ must stay declared
// before sorted_.
PathSelection::PathSelection(QSet<QString> paths) : paths_(std::move(paths)), sorted_(paths_.begin(), paths_.end()) {
    std::sort(sorted_.begin(), sorted_.end());
}

bool PathSelection::hasSelectedBelow(const QString& path) const {
    const QString prefix = withTrailingSlash(path);
    const auto first = std::lower_bound(sorted_.begin(), sorted_.end(), prefix);
    return first != sorted_.end() && first->startsWith(prefix) && *first != path;
}

bool PathSelection::hasSelectedAbove(const QString& path) const {
    // Every proper prefix ending at a slash, with and without that slash.
    for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash >= 0 && slash < path.size() - 1;
         slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        // For "/a/b" this tests "/", then "/a" and "/a/". The loop stops before a final slash, so
        // "/a/" does not count "/a" as above it.
        if ((slash > 0 && paths_.contains(path.left(slash))) || paths_.contains(path.left(slash + 1))) {
            return true;
        }
    }
    return false;
}

QStringList PathSelection::sameOrBelow(const QString& path) const {
    QStringList found;
    if (paths_.contains(path)) {
        found.append(path);
    }
    const QString prefix = withTrailingSlash(path);
    for (auto it = std::lower_bound(sorted_.begin(), sorted_.end(), prefix);
         it != sorted_.end() && it->startsWith(prefix); ++it) {
        // A path that ends with "/" equals its own prefix, so it turns up in this run after being
        // appended above.
        if (*it != path) {
            found.append(*it);
        }
    }
    return found;
}

CheckState PathSelection::stateOf(const QString& path, bool isFolder, bool selectedAbove) const {
    if (paths_.contains(path)) {
        return CheckState::Checked;
    }
    if (isFolder && hasSelectedBelow(path)) {
        return CheckState::Partial;
    }
    return selectedAbove ? CheckState::Checked : CheckState::Unchecked;
}

}  // namespace quillborn::ui
