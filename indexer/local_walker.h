#pragma once

// LocalWalker turns one selection folder into its entries, depth-first in
// pre-order: the root, then each child as the folder lists it, a folder
// before everything below it. Bundles are single items, symbolic links are
// skipped and never followed, unreadable entries are reported and the walk
// goes on. Only the root checks end a walk (WalkError, or IndexerError when
// the root has no modification date).
//
//   walk(env, root, cancel, bookmark)       main thread
//     root on a volume mounted below a removable mount root?
//       probe on a worker, 10 s on env.clock; no answer -> volumeNotMounted
//     on a worker thread:
//       isVolumeGone                       -> volumeNotMounted
//       walkTree                           -> entries, handed back in order
//
// The tree is walked off the main thread so the service keeps answering while
// a large selection is read. A cancelled walk ends at once with
// CancelledError; its worker stops before the next folder it would list.

#include "core/cancellation.h"
#include "core/clock.h"
#include "files/file_system.h"
#include "files/mount_table.h"
#include "indexer/local_item.h"
#include "platform/bookmark.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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
    // Resolves selection bookmarks (on the walk's worker); without it
    // bookmarks are not consulted.
    std::shared_ptr<const platform::Bookmarks> bookmarks = nullptr;

    // The real file system, mount table and bookmarks with the given clock and pools.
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
        std::function<void(LocalItem&&)> onItem;  // the item is the callee's to keep
        std::function<void(const WalkFailure&)> onError;
        std::function<void(const UnrepresentableName&)> onUnrepresentable;
    };

    // The whole walk of a selection (see the top of this file). Throws the
    // root checks' errors; then nothing has been reported. `expectedEntries`
    // (the last walk's count, say) sizes the list up front: growing a list of
    // hundreds of thousands of entries moves them and touches fresh memory
    // several times over.
    static QCoro::Task<std::vector<Entry>> walk(WalkEnvironment env, QString selectionRoot, CancellationToken cancel,
                                                std::optional<QByteArray> bookmark = std::nullopt,
                                                std::size_t expectedEntries = 0);

    // Whether the path lies on a volume mounted below its removable mount
    // root (false off removable roots and when the table cannot be read).
    static bool isOnMountedRemovableVolume(const MountTable& mountTable, const QString& selectionRoot);

    // Whether the selection's volume is gone, so that the selection is
    // unreachable rather than deleted. A readable bookmark of this root
    // decides: gone when no mounted file system is the bookmark's, or another
    // one lies at the path. Without one, only a root under a removable mount
    // root and on no volume mounted below it can be gone: when it is missing,
    // or an empty folder (the bare mount point). A non-empty folder there is
    // an ordinary folder of the file system above. May block: call off the
    // main thread.
    static bool isVolumeGone(const FileSystem& fileSystem, const platform::Bookmarks* bookmarks,
                             const QString& selectionRoot, const std::optional<QByteArray>& bookmark,
                             bool onMountedRemovableVolume);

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
