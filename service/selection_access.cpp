/*
 * Opens access to a client's selected folders before a backup and closes it afterwards. acquire
 * reads the selections, tries each bookmark outside the home folder and returns the paths that
 * cannot be reached; release ends each access that acquire opened. A second acquire is refused
 * while accesses are held or one is still running.
 */
#include "service/selection_access.h"

namespace quillborn {
namespace {

// "/media/disk/Docs" gives "Docs"; a path without a slash comes back whole.
QString leafOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

}  // namespace

// locator_ takes a copy because the parameter is then moved into bookmarks_. Members are
// initialised in declaration order, so locator_ has to stay declared ahead of bookmarks_.
SelectionAccess::SelectionAccess(std::shared_ptr<StateDB> stateDB,
                                 std::shared_ptr<const platform::FileSystemLocator> locator, log::Logger log)
    : stateDB_(std::move(stateDB)), locator_(locator), bookmarks_(std::move(locator)), log_(std::move(log)) {}

QCoro::Task<QStringList> SelectionAccess::acquire(QString clientId) {
    // held_ is filled only at the end, so during the awaits below acquiring_ alone keeps a second
    // call out.
    if (!held_.isEmpty() || acquiring_) {
        log_.error(QStringLiteral("acquireSelectionAccess called while %1 accesses still held; refusing to re-acquire"),
                   {log::pub(held_.size())});
        co_return QStringList();
    }
    acquiring_ = true;
    QList<SelectionPath> rows;
    try {
        rows = co_await stateDB_->activeSelections(clientId);
    } catch (const std::exception& error) {
        log_.error(QStringLiteral("acquireSelectionAccess: stateDB.activeSelections failed: %1"),
                   {log::pub(describe(error))});
        // Without this reset each later acquire would be refused. The empty list also stands for a
        // failed read, which only the log tells apart.
        acquiring_ = false;
        co_return QStringList();
    }

    const QString home = stateDB_->homeFolder();
    QStringList opened;
    QStringList unreachable;
    for (const SelectionPath& row : rows) {
        const QString& path = row.localPath;
        if (StateDB::isInHomeFolder(path, home)) {
            continue;
        }
        const BookmarkOutcome outcome = co_await openThroughBookmark(row, clientId, opened);
        if (outcome == BookmarkOutcome::opened) {
            continue;
        }
        const log::Value leaf = log::pub(leafOf(path));
        // Without a usable bookmark a path that exists is still backed up. After volumeGone the
        // lookup is skipped, since a folder found there may belong to another disk.
        if (outcome != BookmarkOutcome::volumeGone && locator_->locate(path)) {
            log_.info(
                QStringLiteral(
                    "No security-scoped access for %1 [leaf=%2] but path is reachable — backing up without bookmark"),
                {path, leaf});
            continue;
        }
        log_.error(QStringLiteral("Selection unreachable — needs reauthorization: %1 [leaf=%2]"), {path, leaf});
        unreachable.append(path);
    }
    // Holds only accesses opened through a bookmark; home folders and paths reachable without one
    // need no release.
    held_ = opened;
    acquiring_ = false;
    co_return unreachable;
}

// The row and id are copied into the coroutine; `opened` is a reference, so the caller has to
// await the call, as acquire does.
QCoro::Task<SelectionAccess::BookmarkOutcome> SelectionAccess::openThroughBookmark(SelectionPath row, QString clientId,
                                                                                   QStringList& opened) {
    if (!row.bookmarkData) {
        co_return BookmarkOutcome::notOpened;
    }
    const QString& path = row.localPath;
    const log::Value leaf = log::pub(leafOf(path));
    try {
        // A bookmark made for another folder does not open this one.
        if (platform::Bookmark::decode(*row.bookmarkData).path != path) {
            // Caught below like any bookmark error. This kind ends as notOpened, so acquire still
            // looks for the path itself.
            throw platform::BookmarkError::malformed(QStringLiteral("made for another folder"));
        }
        const platform::Bookmarks::Resolved resolved = bookmarks_.resolve(*row.bookmarkData);
        if (bookmarks_.startAccessing(resolved.path)) {
            // Stored as resolved, because release must pass stopAccessing the same path that
            // startAccessing got.
            opened.append(resolved.path);
            if (resolved.stale) {
                co_await refreshStaleBookmark(path, clientId, resolved.path);
            }
            co_return BookmarkOutcome::opened;
        }
        log_.error(QStringLiteral("Bookmark resolved but startAccessing failed: %1 [leaf=%2]"), {path, leaf});
    } catch (const platform::BookmarkError& error) {
        log_.error(QStringLiteral("Bookmark resolve failed for %1 [leaf=%2]: %3"),
                   {path, leaf, log::pub(error.description())});
        // The bookmark's disk is away (or another one is in its place):
        // whatever is at the path now is not the selection.
        if (error.kind() == platform::BookmarkError::Case::volumeNotMounted
            || error.kind() == platform::BookmarkError::Case::otherVolume) {
            co_return BookmarkOutcome::volumeGone;
        }
    }
    co_return BookmarkOutcome::notOpened;
}

QCoro::Task<void> SelectionAccess::refreshStaleBookmark(QString path, QString clientId, QString resolvedPath) {
    std::optional<QByteArray> fresh;
    try {
        fresh = bookmarks_.create(resolvedPath);
    } catch (const platform::BookmarkError&) {
    }
    // A failed renewal is no error: the access is already open and the old bookmark stays stored.
    if (!fresh) {
        co_return;
    }
    const log::Value leaf = log::pub(leafOf(path));
    try {
        // Saved under the selection's own path, which identifies the row, though the bookmark was
        // made from the resolved one.
        co_await stateDB_->updateSelectionBookmark(path, clientId, *fresh);
        log_.info(QStringLiteral("Silently refreshed stale bookmark for %1 [leaf=%2]"), {path, leaf});
    } catch (const std::exception& error) {
        log_.error(QStringLiteral("Bookmark refresh persist failed for %1 [leaf=%2]: %3"),
                   {path, leaf, log::pub(describe(error))});
    }
}

void SelectionAccess::release() {
    for (const QString& path : held_) {
        bookmarks_.stopAccessing(path);
    }
    // Emptying the list lets the next acquire through and keeps a second release from stopping an
    // access twice.
    held_.clear();
}

}  // namespace quillborn
