#include "indexer/local_walker.h"

#include "core/cancellation.h"
#include "indexer/indexer_error.h"
#include "upload/bundle_util.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>

namespace quillborn {
namespace {

// The name as text, or nothing when its bytes are not valid UTF-8.
std::optional<QString> decodedName(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return name;
}

QString lastComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString childPath(const QString& directory, const QString& name) {
    return directory.endsWith(QLatin1Char('/')) ? directory + name : directory + QLatin1Char('/') + name;
}

void walkDirectory(const FileSystem& fs, const QString& directory, const QString& relativePath, qint64 depth,
                   const LocalWalker::Callbacks& callbacks) {
    auto listing = fs.list(directory);
    if (!listing.ok()) {
        callbacks.onError(WalkFailure{directory, listing.errorNumber});
        return;
    }
    for (const DirectoryEntry& entry : *listing.value) {
        const std::optional<QString> name = decodedName(entry.name);
        if (!name) {
            if (callbacks.onUnrepresentable) {
                callbacks.onUnrepresentable(UnrepresentableName{childPath(directory, QString::fromUtf8(entry.name))});
            }
            continue;
        }
        const QString path = childPath(directory, *name);
        if (!entry.status.ok()) {
            callbacks.onError(WalkFailure{path, entry.status.errorNumber});
            continue;
        }
        const FileStatus& status = *entry.status.value;
        if (status.type == FileType::symbolicLink) {
            continue;
        }
        LocalItem item;
        item.absolutePath = path;
        item.relativePath = relativePath.isEmpty() ? *name : relativePath + QLatin1Char('/') + *name;
        item.name = *name;
        if (status.type == FileType::directory) {
            item.isBundle = BundleUtil::hasBundleExtension(path);
            item.isFolder = !item.isBundle;
            item.size = 0;
        } else {
            item.size = status.size;
        }
        item.modificationDate = status.modificationDate.isValid()
                                    ? status.modificationDate
                                    : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        if (!status.identity.isEmpty()) {
            item.fileIdentifier = status.identity;
        }
        item.isHidden = LocalWalker::isHiddenName(*name);
        item.depth = depth;
        callbacks.onItem(item);
        if (item.isFolder) {
            walkDirectory(fs, path, item.relativePath, depth + 1, callbacks);
        }
    }
}

// Shared by the probe's waiter and its worker; the last holder frees it.
struct ProbeBox {
    std::mutex lock;  // guards outcome
    std::optional<LocalWalker::ProbeOutcome> outcome;
    CancellationSource answered;  // main thread only
};

}  // namespace

WalkEnvironment WalkEnvironment::system(Clock& clock) {
    return WalkEnvironment{std::make_shared<PosixFileSystem>(), std::make_shared<ProcMountTable>(), &clock};
}

bool LocalWalker::isNoSuchFileError(int errorNumber) {
    return errorNumber == ENOENT || errorNumber == ENOTDIR;
}

bool LocalWalker::isHiddenName(const QString& name) {
    return name.startsWith(QLatin1Char('.'));
}

QString LocalWalker::errorText(int errorNumber) {
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

bool LocalWalker::checkVolume(const MountTable& mountTable, const QString& selectionRoot) {
    const std::optional<QString> removableRoot = removableRootOf(selectionRoot);
    if (!removableRoot) {
        return false;
    }
    const std::optional<QStringList> points = mountTable.mountPoints();
    if (!points || !isRemovablePathMounted(selectionRoot, *removableRoot, *points)) {
        throw WalkError::volumeNotMounted(selectionRoot);
    }
    return true;
}

QCoro::Task<LocalWalker::ProbeOutcome> LocalWalker::probeReachability(std::shared_ptr<const FileSystem> fileSystem,
                                                                      Clock& clock, QString path,
                                                                      std::chrono::nanoseconds timeout) {
    auto box = std::make_shared<ProbeBox>();
    auto work = [box, fileSystem, path] {
        const FileResult<bool> answer = fileSystem->reachable(path);
        const ProbeOutcome outcome = answer.ok() && *answer.value ? ProbeOutcome::reachable : ProbeOutcome::unreachable;
        std::lock_guard guard(box->lock);
        box->outcome = outcome;
    };
    QFuture<void> future = QtConcurrent::run(std::move(work));
    // Wakes the timed wait below as soon as the worker has answered.
    future.then(QCoreApplication::instance(), [box] { box->answered.cancel(); });
    const CancellationToken token = box->answered.token();
    try {
        co_await clock.sleep(timeout, token);
    } catch (const CancelledError&) {
    }
    std::lock_guard guard(box->lock);
    const ProbeOutcome result = box->outcome.value_or(ProbeOutcome::timedOut);
    co_return result;
}

void LocalWalker::walkTree(const FileSystem& fileSystem, const QString& selectionRoot, const Callbacks& callbacks) {
    QString root = selectionRoot;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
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
    item.isFolder = true;
    item.modificationDate = status.value->modificationDate;
    item.isHidden = isHiddenName(item.name);
    callbacks.onItem(item);
    walkDirectory(fileSystem, root, QString(), 1, callbacks);
}

QCoro::Task<std::vector<LocalWalker::Entry>> LocalWalker::walk(WalkEnvironment env, QString selectionRoot) {
    if (checkVolume(*env.mountTable, selectionRoot)) {
        const ProbeOutcome outcome =
            co_await probeReachability(env.fileSystem, *env.clock, selectionRoot, reachabilityTimeout);
        if (outcome == ProbeOutcome::timedOut) {
            throw WalkError::volumeNotMounted(selectionRoot);
        }
    }
    using Outcome = std::variant<std::vector<Entry>, std::exception_ptr>;
    auto work = [fileSystem = env.fileSystem, selectionRoot]() -> Outcome {
        try {
            std::vector<Entry> entries;
            Callbacks callbacks{[&](const LocalItem& item) { entries.emplace_back(item); },
                                [&](const WalkFailure& failure) { entries.emplace_back(failure); },
                                [&](const UnrepresentableName& name) { entries.emplace_back(name); }};
            walkTree(*fileSystem, selectionRoot, callbacks);
            return entries;
        } catch (...) {
            return std::current_exception();
        }
    };
    QFuture<Outcome> future = QtConcurrent::run(std::move(work));
    Outcome outcome = co_await future;
    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        std::rethrow_exception(*error);
    }
    std::vector<Entry> entries = std::move(std::get<std::vector<Entry>>(outcome));
    co_return entries;
}

}  // namespace quillborn
