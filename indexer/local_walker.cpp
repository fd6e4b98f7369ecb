/*
 * Reads a selection folder into a flat list of items and failures, after deciding whether its
 * volume is there at all. The coroutine first probes a mounted removable volume under a time
 * limit, then hands a worker the volume check and the recursive walk. Callbacks append to one
 * list, which keeps the walk order across the kinds of entry. Cancellation reaches the worker as a
 * stop flag, read before a folder is listed.
 */
#include "indexer/local_walker.h"

#include "core/on_worker.h"
#include "files/bundle_util.h"
#include "indexer/indexer_error.h"

#include <QDir>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <optional>

namespace quillborn {
namespace {

// The name as text, or nothing when its bytes are not valid UTF-8.
std::optional<QString> decodedName(const QByteArray& bytes) {
    // Stateless decoding also takes a sequence cut off at the end of the name as an error, instead
    // of keeping it for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return name;
}

// For "/" the result is empty, so a selection of the file system root has no name.
QString lastComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// `parent` "/" `name` in one block (two concatenations made a temporary
// each, for every entry of every walk).
QString joined(const QString& parent, const QString& name) {
    QString path;
    path.reserve(parent.size() + 1 + name.size());
    path += parent;
    path += QLatin1Char('/');
    path += name;
    return path;
}

QString childPath(const QString& directory, const QString& name) {
    // Only a directory such as "/" ends in a slash here; joining it plainly would give "//etc" for
    // "etc".
    return directory.endsWith(QLatin1Char('/')) ? directory + name : joined(directory, name);
}

// Reports the entries of one folder and recurses into its subfolders. `depth` is that of the
// entries, not of `directory` itself. The folder's own item has been reported by the caller.
void walkDirectory(const FileSystem& fs, const QString& directory, const QString& relativePath, qint64 depth,
                   const LocalWalker::Callbacks& callbacks, const std::atomic<bool>& stop) {
    // Read once per folder, so a folder that is already listed is reported up to its next
    // subfolder. Relaxed order is enough, as the flag is only a signal to stop.
    if (stop.load(std::memory_order_relaxed)) {
        throw CancelledError();
    }
    auto listing = fs.list(directory);
    if (!listing.ok()) {
        // The folder's item is already out, so an unreadable folder yields two entries: the item,
        // then this failure.
        callbacks.onError(WalkFailure{directory, listing.errorNumber});
        return;
    }
    for (DirectoryEntry& entry : *listing.value) {
        const std::optional<QString> name = decodedName(entry.name);
        if (!name) {
            // This callback may be left empty; the other two are called without a check and must
            // be set.
            if (callbacks.onUnrepresentable) {
                callbacks.onUnrepresentable(UnrepresentableName{childPath(directory, QString::fromUtf8(entry.name))});
            }
            continue;
        }
        QString path = childPath(directory, *name);
        if (!entry.status.ok()) {
            callbacks.onError(WalkFailure{path, entry.status.errorNumber});
            continue;
        }
        FileStatus& status = *entry.status.value;
        // Skipped before an item is built or a folder entered, so a link to a parent folder cannot
        // send the walk round in circles.
        if (status.type == FileType::symbolicLink) {
            continue;
        }
        // Handed over, not copied: the list holds every entry of the walk.
        LocalItem item;
        // Children of the root get their bare name, "a" and not "/a"; below that "a" and "b" give
        // "a/b".
        item.relativePath = relativePath.isEmpty() ? *name : joined(relativePath, *name);
        item.name = *name;
        if (status.type == FileType::directory) {
            // The extension alone makes a directory a bundle. It is then no folder, so it takes
            // the leaf branch below and its contents are never listed.
            item.isBundle = BundleUtil::hasBundleExtension(path);
            item.isFolder = !item.isBundle;
            item.size = 0;
        } else {
            item.size = status.size;
        }
        // An entry without a date gets 1970-01-01 UTC and stays in the walk; only the root is
        // refused for a missing date.
        item.modificationDate = status.modificationDate.isValid() ? std::move(status.modificationDate)
                                                                  : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        if (!status.identity.isEmpty()) {
            item.fileIdentifier = std::move(status.identity);
        }
        item.isHidden = LocalWalker::isHiddenName(*name);
        item.depth = depth;
        // Files and bundles end here and can give their path away. A folder keeps its path for the
        // recursion, so its item takes a copy.
        if (!item.isFolder) {
            item.absolutePath = std::move(path);
            callbacks.onItem(std::move(item));
            continue;
        }
        item.absolutePath = path;
        // Copied out first, because the next line moves the item away and the recursion still
        // needs the path.
        const QString childRelative = item.relativePath;
        callbacks.onItem(std::move(item));
        walkDirectory(fs, path, childRelative, depth + 1, callbacks, stop);
    }
}

// Cancels `deadline` after `delay` of the clock, unless `answered` fires first.
QCoro::Task<void> cancelAfter(Clock& clock, std::chrono::nanoseconds delay, CancellationSource deadline,
                              CancellationToken answered) {
    try {
        // Waking through `answered` surfaces as CancelledError, which here means the timer is no
        // longer needed. It must not cancel the deadline.
        co_await clock.sleep(delay, answered);
    } catch (const CancelledError&) {
        co_return;
    }
    deadline.cancel();
}

}  // namespace

// The clock and pools are stored as plain pointers and not owned. The rest is shared, so work on a
// thread can hold on to it.
WalkEnvironment WalkEnvironment::system(Clock& clock, QThreadPool& workers, QThreadPool& hashing) {
    return WalkEnvironment{
        std::make_shared<PosixFileSystem>(),
        std::make_shared<ProcMountTable>(),
        &clock,
        &workers,
        &hashing,
        std::make_shared<platform::Bookmarks>(std::make_shared<platform::SystemFileSystemLocator>())};
}

bool LocalWalker::isNoSuchFileError(int errorNumber) {
    // ENOTDIR comes up when a parent in the path is not a directory, so the item cannot exist
    // either.
    return errorNumber == ENOENT || errorNumber == ENOTDIR;
}

bool LocalWalker::isHiddenName(const QString& name) {
    return name.startsWith(QLatin1Char('.'));
}

QString LocalWalker::errorText(int errorNumber) {
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

bool LocalWalker::isOnMountedRemovableVolume(const MountTable& mountTable, const QString& selectionRoot) {
    const std::optional<QString> removableRoot = removableRootOf(selectionRoot);
    if (!removableRoot) {
        return false;
    }
    // The mount table is read only for a path under a removable root; a selection in a home folder
    // never depends on it.
    const std::optional<QStringList> points = mountTable.mountPoints();
    return points && isRemovablePathMounted(selectionRoot, *removableRoot, *points);
}

bool LocalWalker::isVolumeGone(const FileSystem& fileSystem, const platform::Bookmarks* bookmarks,
                               const QString& selectionRoot, const std::optional<QByteArray>& bookmark,
                               bool onMountedRemovableVolume) {
    if (bookmarks && bookmark) {
        try {
            // A bookmark of another folder says nothing about this one.
            if (platform::Bookmark::decode(*bookmark).path == QDir::cleanPath(selectionRoot)) {
                // Only whether this throws matters: a bookmark that resolves proves the volume is
                // there, and the result is dropped.
                bookmarks->resolve(*bookmark);
                return false;
            }
        } catch (const platform::BookmarkError& error) {
            switch (error.kind()) {
            case platform::BookmarkError::Case::volumeNotMounted:
            case platform::BookmarkError::Case::otherVolume:
                return true;
            case platform::BookmarkError::Case::notFound:
                return false;  // deleted from its mounted volume: the walk says so
            case platform::BookmarkError::Case::malformed:
                // A malformed bookmark proves nothing, so the decision falls to the path checks
                // below, as if there were none.
                break;
            }
        }
    }
    if (onMountedRemovableVolume || !removableRootOf(selectionRoot)) {
        return false;
    }
    const FileResult<FileStatus> status = fileSystem.status(selectionRoot, true);
    if (!status.ok()) {
        // Other errors, such as EACCES, do not count as gone; the walk meets them again and
        // reports the root as inaccessible.
        return isNoSuchFileError(status.errorNumber);
    }
    if (status.value->type != FileType::directory) {
        return false;
    }
    const FileResult<std::vector<DirectoryEntry>> listing = fileSystem.list(selectionRoot);
    // A listing that fails is no proof of a bare mount point, so only one that succeeds and is
    // empty counts.
    return listing.ok() && listing.value->empty();
}

QCoro::Task<LocalWalker::ProbeOutcome> LocalWalker::probeReachability(std::shared_ptr<const FileSystem> fileSystem,
                                                                      Clock& clock, QThreadPool& workers, QString path,
                                                                      std::chrono::nanoseconds timeout,
                                                                      CancellationToken cancel) {
    // The probe gives up when the caller cancels or the time is up, whichever
    // comes first; a disk that never answers keeps only its worker.
    CancellationSource deadline = CancellationSource::linkedTo(cancel);
    // The two sources work against each other: the timer cancels `deadline` to end the wait for
    // the worker, and `answered` ends the timer once the wait is over.
    CancellationSource answered;
    // Named tokens: g++ 12 mishandles temporaries passed to a coroutine's parameters.
    const CancellationToken answeredToken = answered.token();
    const CancellationToken deadlineToken = deadline.token();
    QCoro::Task<void> timer = cancelAfter(clock, timeout, deadline, answeredToken);
    // Holds its own share of the file system and a copy of the path, since the call may still be
    // running when this coroutine has returned. An error counts as not reachable.
    auto work = [fileSystem, path](const std::atomic<bool>&) {
        const FileResult<bool> answer = fileSystem->reachable(path);
        return answer.ok() && *answer.value;
    };
    std::optional<bool> reachable;
    try {
        reachable = co_await onWorker(workers, std::move(work), deadlineToken);
    } catch (const CancelledError&) {
    }
    // Without this the timer would sleep on for the full timeout after a quick answer.
    answered.cancel();
    // The catch above swallows both causes of cancellation. The caller's is rethrown here, so an
    // empty answer below can only mean that the time ran out.
    cancel.throwIfCancelled();
    if (!reachable) {
        co_return ProbeOutcome::timedOut;
    }
    co_return *reachable ? ProbeOutcome::reachable : ProbeOutcome::unreachable;
}

void LocalWalker::walkTree(const FileSystem& fileSystem, const QString& selectionRoot, const Callbacks& callbacks,
                           const std::atomic<bool>& stop) {
    QString root = selectionRoot;
    // Stops at one character, so "/Volumes/" becomes "/Volumes" but "/" stays.
    while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    // The checks come before the first callback, so a root that fails them has reported nothing.
    const FileResult<FileStatus> status = fileSystem.status(root, true);
    if (!status.ok()) {
        if (isNoSuchFileError(status.errorNumber)) {
            throw WalkError::selectionRootMissing(selectionRoot);
        }
        throw WalkError::selectionRootInaccessible(selectionRoot, errorText(status.errorNumber));
    }
    if (!status.value->modificationDate.isValid()) {
        throw IndexerError::localFileError(root, QStringLiteral("Missing modificationDate"));
    }
    LocalItem item;
    item.absolutePath = root;
    item.name = lastComponent(root);
    // Set whatever the status says: a root named like a bundle is still walked, and a regular file
    // turns into a folder whose listing fails.
    item.isFolder = true;
    item.modificationDate = status.value->modificationDate;
    item.isHidden = isHiddenName(item.name);
    callbacks.onItem(std::move(item));
    walkDirectory(fileSystem, root, QString(), 1, callbacks, stop);
}

QCoro::Task<std::vector<LocalWalker::Entry>> LocalWalker::walk(WalkEnvironment env, QString selectionRoot,
                                                               CancellationToken cancel,
                                                               std::optional<QByteArray> bookmark,
                                                               std::size_t expectedEntries) {
    const bool onMountedVolume = isOnMountedRemovableVolume(*env.mountTable, selectionRoot);
    if (onMountedVolume) {
        const ProbeOutcome outcome = co_await probeReachability(env.fileSystem, *env.clock, *env.workers, selectionRoot,
                                                                reachabilityTimeout, cancel);
        // Only silence ends the walk here. An `unreachable` answer goes on, and the root's status
        // then decides.
        if (outcome == ProbeOutcome::timedOut) {
            throw WalkError::volumeNotMounted(selectionRoot);
        }
    }
    // Captures copies and shared pointers, because a cancelled walk may return while the worker
    // still runs. The volume check belongs on the worker too, as it may block.
    auto work = [fileSystem = env.fileSystem, bookmarks = env.bookmarks, selectionRoot, bookmark, onMountedVolume,
                 expectedEntries](const std::atomic<bool>& stop) {
        if (isVolumeGone(*fileSystem, bookmarks.get(), selectionRoot, bookmark, onMountedVolume)) {
            throw WalkError::volumeNotMounted(selectionRoot);
        }
        std::vector<Entry> entries;
        entries.reserve(expectedEntries);
        // Capturing the list by reference is sound because walkTree calls back on this thread and
        // is done before the list is returned.
        Callbacks callbacks{[&](LocalItem&& item) { entries.emplace_back(std::move(item)); },
                            [&](const WalkFailure& failure) { entries.emplace_back(failure); },
                            [&](const UnrepresentableName& name) { entries.emplace_back(name); }};
        walkTree(*fileSystem, selectionRoot, callbacks, stop);
        return entries;
    };
    std::vector<Entry> entries = co_await onWorker(*env.workers, std::move(work), cancel);
    co_return entries;
}

}  // namespace quillborn
