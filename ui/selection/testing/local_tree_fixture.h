#pragma once

// A home folder and a mount table for the local tree's tests, in a
// temporary folder:
//
//   LocalTreeFixture files;
//   files.make("Documents/report.pdf", 1200);
//   SelectionStaging staging(selections, commands, files.stagingOptions());
//   FileTreeModel tree(files.treeOptions(), staging);
//   staging.loadSelections({});
//   tree.buildRootsOnce();
//   files.waitIdle(tree, staging);

#include "ui/selection/file_tree_model.h"
#include "ui/selection/local_tree_options.h"
#include "ui/selection/selection_staging.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <atomic>

namespace quillborn::ui::testing {

// The service's selection records of these folders (the server names them
// after the folder).
QList<SelectionDTO> selectionsOf(const QStringList& paths);

class LocalTreeFixture {
public:
    LocalTreeFixture();

    // A bookmark made by the fixture's bookmark maker.
    static QByteArray bookmarkOf(const QString& path) { return "bookmark:" + path.toUtf8(); }

    // Makes `relative` under the home folder with its parents: a folder when
    // it ends with "/", else a file of `size` bytes. Returns its path.
    QString make(const QString& relative, qint64 size = 0);
    QString pathOf(const QString& relative) const { return home + QLatin1Char('/') + relative; }
    // The mount table: "/" and these lines ("<id> <point> <type>" each).
    void writeMountTable(const QList<std::tuple<int, QString, QString>>& mounts);

    FileTreeModel::Options treeOptions(platform::VolumeMonitor* monitor = nullptr);
    // Bookmarks made by bookmarkOf, counted in bookmarksMade.
    SelectionStaging::Options stagingOptions();
    LocalTreeOptions options(platform::VolumeMonitor* monitor = nullptr);
    // Run the event loop until nothing of `tree` or `staging` is on a worker.
    bool waitIdle(const FileTreeModel& tree, const SelectionStaging& staging);
    bool waitIdle(const SelectionStaging& staging);

    QTemporaryDir dir;
    QString home;
    QString mountInfoPath;
    QThreadPool workers;
    std::atomic<int> bookmarksMade{0};
};

}  // namespace quillborn::ui::testing
