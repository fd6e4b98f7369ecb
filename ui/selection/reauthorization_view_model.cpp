/*
 * Feeds a banner about unreachable folders and sends the user's answers on as commands. No path
 * list is kept here: paths() and headerText() read selections_ on each call, and its change signal
 * is passed on as pathsChanged so that both are read again. Command results are not returned to
 * the caller.
 */
#include "ui/selection/reauthorization_view_model.h"

#include "core/shared_task.h"
#include "ui/components/texts.h"
#include "ui/components/worker_delivery.h"

#include <QDir>

namespace quillborn::ui {

ReauthorizationViewModel::ReauthorizationViewModel(app::SelectionsState& selections, app::SelectionCommands& commands,
                                                   TickBookmarks::Maker makeBookmark, QThreadPool& workers,
                                                   QObject* parent)
    : QObject(parent),
      selections_(selections),
      commands_(commands),
      makeBookmark_(std::move(makeBookmark)),
      workers_(workers),
      log_(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("Reauthorization")) {
    connect(&selections_, &app::SelectionsState::selectionsNeedingReauthorizationChanged, this,
            &ReauthorizationViewModel::pathsChanged);
}

const QStringList& ReauthorizationViewModel::paths() const {
    return selections_.selectionsNeedingReauthorization();
}

QString ReauthorizationViewModel::headerText() const {
    return T("%1 backup-mappar kunde inte nås").arg(paths().size());
}

// Empties the list itself instead of keeping a hidden flag, so a later report fills the banner
// again.
void ReauthorizationViewModel::hide() {
    commands_.setSelectionsNeedingReauthorization({});
}

void ReauthorizationViewModel::pause(const QString& path) {
    fireAndForget(commands_.pauseSelection(path), log_, QStringLiteral("pauseSelection"));
}

void ReauthorizationViewModel::reauthorize(const QUrl& chosenFolder) {
    if (!chosenFolder.isLocalFile()) {
        return;
    }
    // Drops a trailing or doubled slash, so "/media/x/" is bookmarked and added as "/media/x".
    const QString path = QDir::cleanPath(chosenFolder.toLocalFile());
    // The worker's function holds its own copies of the maker and the path and touches no member.
    // With no maker, or one that throws, the folder is still added, only without a bookmark.
    deliverFromWorker(
        workers_, this,
        [maker = makeBookmark_, path]() -> std::optional<QByteArray> {
            try {
                return maker ? maker(path) : std::nullopt;
            } catch (...) {
                return std::nullopt;
            }
        },
        [this, path](std::optional<QByteArray> bookmark) {
            fireAndForget(commands_.addSelection(path, bookmark), log_, QStringLiteral("addSelection"));
            // Tells that the request was handed over, not that the service accepted it.
            emit reauthorizationSent(path);
        });
}

QString ReauthorizationViewModel::serverRootNameOf(const QString& path) const {
    for (const SelectionDTO& selection : selections_.selections().items()) {
        if (selection.localPath == path) {
            return selection.serverRootName;
        }
    }
    return {};
}

}  // namespace quillborn::ui
