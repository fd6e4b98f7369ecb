#pragma once

// The ticked paths of the local tree and the check mark they give a node.
// Paths are compared by whole components: "/Users/a/Doc" says nothing about
// "/Users/a/Docs". "P plus a slash" below means P itself when it already ends
// with "/", else P with "/" appended.

#include "ui/components/check_mark.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace quillborn::ui {

QString withTrailingSlash(const QString& path);

// `path` is `ancestor` or lies below it.
bool isSameOrDescendantPath(const QString& path, const QString& ancestor);

class PathSelection {
public:
    PathSelection() = default;
    explicit PathSelection(QSet<QString> paths);

    const QSet<QString>& paths() const { return paths_; }
    bool contains(const QString& path) const { return paths_.contains(path); }
    bool isEmpty() const { return paths_.isEmpty(); }

    // Some selected path lies below `path` (at any depth).
    bool hasSelectedBelow(const QString& path) const;
    // `path` lies below some selected path.
    bool hasSelectedAbove(const QString& path) const;
    // The selected paths that are `path` or lie below it.
    QStringList sameOrBelow(const QString& path) const;

    // The check mark of a node at `path`, the first rule that holds:
    // selected → checked; a folder with something selected below →
    // partial; below something selected → checked; else unchecked.
    // `selectedAbove` is hasSelectedAbove(path), which a walk down the tree
    // carries from parent to child instead of asking again.
    CheckState stateOf(const QString& path, bool isFolder, bool selectedAbove) const;

    friend bool operator==(const PathSelection& a, const PathSelection& b) { return a.paths_ == b.paths_; }

private:
    QSet<QString> paths_;
    // The same paths in code-unit order: every path that begins with a
    // given prefix sits in one run from the prefix's lower bound on.
    QStringList sorted_;
};

}  // namespace quillborn::ui
