#pragma once

// Opens the selection folders outside the home folder for the length of one
// file-backup run, through the bookmarks the application made when the user
// picked them, and tells which of them cannot be reached:
//
//   acquire(client)                           once, before the engine runs
//     per active selection outside the home folder:
//       bookmark resolves and access starts -> held (stale bookmark refreshed)
//       bookmark says the volume is gone    -> unreachable
//       otherwise: path exists              -> backed up without a bookmark
//                  path missing             -> unreachable
//   release()                                 once, when the run has ended
//
// A different disk mounted at the selection's place is not the selection: its
// bookmark names the disk it was made on. Main thread only.

#include "core/log.h"
#include "persistence/state_db.h"
#include "platform/bookmark.h"

#include <qcoro/qcorotask.h>

#include <QStringList>
#include <memory>

namespace quillborn {

class SelectionAccess {
public:
    SelectionAccess(std::shared_ptr<StateDB> stateDB, std::shared_ptr<const platform::FileSystemLocator> locator,
                    log::Logger log);

    // The local paths of the client's active selections outside the home
    // folder that cannot be reached, in selection order. Refuses (empty list,
    // held accesses kept) while accesses are held or another acquisition
    // runs; an unreadable selection list gives an empty list and no access.
    QCoro::Task<QStringList> acquire(QString clientId);
    // Stops every held access once.
    void release();

    const QStringList& heldAccesses() const { return held_; }
    const platform::Bookmarks& bookmarks() const { return bookmarks_; }

private:
    enum class BookmarkOutcome { opened, notOpened, volumeGone };
    // Opens the selection through its bookmark, if it has one; a resolved
    // stale bookmark is refreshed.
    QCoro::Task<BookmarkOutcome> openThroughBookmark(SelectionPath row, QString clientId, QStringList& opened);
    QCoro::Task<void> refreshStaleBookmark(QString path, QString clientId, QString resolvedPath);

    std::shared_ptr<StateDB> stateDB_;
    std::shared_ptr<const platform::FileSystemLocator> locator_;
    platform::Bookmarks bookmarks_;
    log::Logger log_;
    QStringList held_;
    bool acquiring_ = false;
};

}  // namespace quillborn
