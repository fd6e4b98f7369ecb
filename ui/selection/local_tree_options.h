#pragma once

// What a local tree and its staging are made on: the home folder, the
// volumes and their monitor, the bookmark maker and the worker pool. The
// running system's, or a test's (ui/selection/testing).

#include "ui/selection/file_tree_model.h"
#include "ui/selection/selection_staging.h"

#include <QThreadPool>

namespace quillborn::platform {
class VolumeMonitor;
}

namespace quillborn::ui {

struct LocalTreeOptions {
    FileTreeModel::Options tree;
    SelectionStaging::Options staging;
};

// The user's home folder, the kernel's mount table and the platform's
// bookmarks, with the program's `workers`.
LocalTreeOptions systemLocalTreeOptions(QThreadPool& workers, platform::VolumeMonitor* volumeMonitor);

}  // namespace quillborn::ui
