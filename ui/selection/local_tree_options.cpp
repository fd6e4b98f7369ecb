/*
 * Fills in the options for the running system. The tree and the staging share one worker pool, and
 * only its address is kept, so the pool has to outlive both.
 */
#include "ui/selection/local_tree_options.h"

#include "platform/bookmark.h"
#include "platform/filesystem_locator.h"

#include <QDir>
#include <memory>

namespace quillborn::ui {

LocalTreeOptions systemLocalTreeOptions(QThreadPool& workers, platform::VolumeMonitor* volumeMonitor) {
    auto locator = std::make_shared<platform::SystemFileSystemLocator>();
    LocalTreeOptions options;
    options.tree.workers = &workers;
    options.tree.homePath = QDir::cleanPath(QDir::homePath());
    options.tree.volumes = std::make_shared<MountTableVolumes>();
    options.tree.volumeMonitor = volumeMonitor;
    options.staging.workers = &workers;
    // The maker shares ownership of the locator, which therefore lives as long as any copy of this
    // function. A bookmark that cannot be made becomes an empty result.
    options.staging.makeBookmark = [locator](const QString& path) -> std::optional<QByteArray> {
        try {
            return platform::Bookmarks(locator).create(path);
        } catch (const platform::BookmarkError&) {
            return std::nullopt;
        }
    };
    return options;
}

}  // namespace quillborn::ui
