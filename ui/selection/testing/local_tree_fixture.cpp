/*
 * Builds a throwaway home folder and mount table on disk and hands out options that point the tree
 * and its staging at them. The constructor leaves an empty home and a table with only the root
 * mount, which tests then fill. Both sets of options use the fixture's thread pool and the
 * bookmark maker counts in the fixture, so it must outlive whatever is built from them.
 */
#include "ui/selection/testing/local_tree_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

namespace quillborn::ui::testing {

// The name is what follows the last slash: "/home/anna/Documents" gives "Documents". A path ending
// in a slash would get an empty name.
QList<SelectionDTO> selectionsOf(const QStringList& paths) {
    QList<SelectionDTO> list;
    for (const QString& path : paths) {
        SelectionDTO selection;
        selection.localPath = path;
        selection.serverRootName = path.section(QLatin1Char('/'), -1);
        list.append(selection);
    }
    return list;
}

// Both paths are derived from dir, which must therefore stay declared before them in the class.
LocalTreeFixture::LocalTreeFixture()
    : home(QDir::cleanPath(dir.path() + QStringLiteral("/home/anna"))),
      mountInfoPath(dir.path() + QStringLiteral("/mountinfo")) {
    QDir().mkpath(home);
    writeMountTable({});
}

QString LocalTreeFixture::make(const QString& relative, qint64 size) {
    const QString path = pathOf(relative);
    if (relative.endsWith(QLatin1Char('/'))) {
        QDir().mkpath(path);
        return path.chopped(1);
    }
    // Opening a file for writing does not create its folders, so they are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    return path;
}

void LocalTreeFixture::writeMountTable(const QList<std::tuple<int, QString, QString>>& mounts) {
    QByteArray text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    for (const auto& [id, point, type] : mounts) {
        QString escaped = point;
        // The mount table separates its fields with spaces, so a space inside a mount point is
        // written as \040.
        escaped.replace(QLatin1Char(' '), QStringLiteral("\\040"));
        // For id 25, "/media/My Disk" and ext4 the line is "25 1 8:25 / /media/My\040Disk rw -
        // ext4 /dev/sd25 rw"; the second field makes the root mount its parent.
        text += QStringLiteral("%1 1 8:%1 / %2 rw - %3 /dev/sd%1 rw\n").arg(id).arg(escaped, type).toUtf8();
    }
    QFile file(mountInfoPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

FileTreeModel::Options LocalTreeFixture::treeOptions(platform::VolumeMonitor* monitor) {
    FileTreeModel::Options options;
    options.homePath = home;
    options.volumes = std::make_shared<MountTableVolumes>(mountInfoPath);
    options.volumeMonitor = monitor;
    options.workers = &workers;
    return options;
}

SelectionStaging::Options LocalTreeFixture::stagingOptions() {
    SelectionStaging::Options options;
    options.workers = &workers;
    options.makeBookmark = [this](const QString& path) -> std::optional<QByteArray> {
        // Runs on worker threads, hence the atomic counter.
        ++bookmarksMade;
        return bookmarkOf(path);
    };
    return options;
}

LocalTreeOptions LocalTreeFixture::options(platform::VolumeMonitor* monitor) {
    return {.tree = treeOptions(monitor), .staging = stagingOptions()};
}

bool LocalTreeFixture::waitIdle(const FileTreeModel& tree, const SelectionStaging& staging) {
    // Real time only bounds a hang; the wait ends as soon as the work is in.
    const bool idle = QTest::qWaitFor([&] { return tree.isIdle() && staging.isIdle(); }, 20000);
    // A failed expectation does not stop the test; the returned value lets the caller do so.
    EXPECT_TRUE(idle) << "the tree's work on its workers did not end";
    return idle;
}

bool LocalTreeFixture::waitIdle(const SelectionStaging& staging) {
    const bool idle = QTest::qWaitFor([&] { return staging.isIdle(); }, 20000);
    EXPECT_TRUE(idle) << "the staging's bookmarks were not all made";
    return idle;
}

}  // namespace quillborn::ui::testing
