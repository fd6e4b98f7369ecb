#pragma once

// LocalWalker turns one selection folder into its entries, depth-first in
// pre-order: the root, then each child as the folder lists it, a folder
// before everything below it. Bundles are single items, symbolic links are
// skipped and never followed, unreadable entries are reported and the walk
// goes on. Only the root checks end a walk (WalkError, or IndexerError when
// the root has no modification date).
//
//   walk(env, root, cancel)                 main thread
//     root under a removable mount root?
//       volume not in the mount table     -> volumeNotMounted
//       probe on a worker, 10 s on env.clock; no answer -> volumeNotMounted
//     walkTree on a worker thread         -> entries, handed back in order
//
// The tree is walked off the main thread so the service keeps answering while
// a large selection is read. A cancelled walk ends at once with
// CancelledError; its worker stops before the next folder it would list.

#include "core/cancellation.h"
#include "core/clock.h"
#include "files/file_system.h"
#include "files/mount_table.h"
#include "indexer/local_item.h"

#include <QString>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace quillborn {

struct WalkEnvironment {
    std::shared_ptr<const FileSystem> fileSystem;
    std::shared_ptr<const MountTable> mountTable;
    // Bounds the reachability probe; must outlive every walk.
    Clock* clock = nullptr;
    // Runs the walk, the probe and file checks; must outlive every walk.
    QThreadPool* workers = nullptr;
    // Runs move detection's hashing (see ContentDigest); must outlive every pass.
    QThreadPool* hashing = nullptr;

    // The real file system and mount table with the given clock and pools.
    static WalkEnvironment system(Clock& clock, QThreadPool& workers, QThreadPool& hashing);
};

class LocalWalker {
public:
    LocalWalker() = delete;

    // How long a removable volume may take to answer before it counts as absent.
    static constexpr std::chrono::seconds reachabilityTimeout{10};

    enum class ProbeOutcome { unreachable, reachable, timedOut };

    using Entry = std::variant<LocalItem, WalkFailure, UnrepresentableName>;

    struct Callbacks {
        std::function<void(const LocalItem&)> onItem;
        std::function<void(const WalkFailure&)> onError;
        std::function<void(const UnrepresentableName&)> onUnrepresentable;
    };

    // The whole walk of a selection (see the top of this file). Throws the
    // root checks' errors; then nothing has been reported.
    static QCoro::Task<std::vector<Entry>> walk(WalkEnvironment env, QString selectionRoot, CancellationToken cancel);

    // The removable mount root of the path's volume check: throws
    // volumeNotMounted when the table cannot be read or the volume is absent.
    // Returns whether the path lies under a removable root at all.
    static bool checkVolume(const MountTable& mountTable, const QString& selectionRoot);

    // Asks the file system whether the path answers, on a worker thread, for
    // at most `timeout` of the clock. A late answer is dropped. Throws
    // CancelledError when `cancel` fires first.
    static QCoro::Task<ProbeOutcome> probeReachability(std::shared_ptr<const FileSystem> fileSystem, Clock& clock,
                                                       QThreadPool& workers, QString path,
                                                       std::chrono::nanoseconds timeout, CancellationToken cancel);

    // The root's status checks and the walk of the tree below it, on the
    // calling thread, reporting through the callbacks in walk order. Throws
    // CancelledError before listing a folder once `stop` is set.
    static void walkTree(const FileSystem& fileSystem, const QString& selectionRoot, const Callbacks& callbacks,
                         const std::atomic<bool>& stop);

    // ENOENT and ENOTDIR: the item is not there.
    static bool isNoSuchFileError(int errorNumber);
    // Dot files are hidden on Linux.
    static bool isHiddenName(const QString& name);
    // The system's text for an errno value.
    static QString errorText(int errorNumber);
};

}  // namespace quillborn
