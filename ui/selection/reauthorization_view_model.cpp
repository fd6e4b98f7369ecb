#include "ui/selection/reauthorization_view_model.h"

#include "core/shared_task.h"
#include "ui/components/texts.h"
#include "ui/components/worker_delivery.h"

#include <QDir>

namespace quillborn::ui {

ReauthorizationViewModel::ReauthorizationViewModel(app::DaemonManager& manager,
                                                   FileTreeModel::BookmarkMaker makeBookmark, QThreadPool& workers,
                                                   QObject* parent)
    : QObject(parent), manager_(manager), makeBookmark_(std::move(makeBookmark)), workers_(workers) {
    connect(&manager_.selections(), &app::SelectionsState::selectionsNeedingReauthorizationChanged, this,
            &ReauthorizationViewModel::pathsChanged);
}

const QStringList& ReauthorizationViewModel::paths() const {
    return manager_.selections().selectionsNeedingReauthorization();
}

QString ReauthorizationViewModel::headerText() const {
    return T("%1 backup-mappar kunde inte nås").arg(paths().size());
}

void ReauthorizationViewModel::hide() {
    manager_.setSelectionsNeedingReauthorization({});
}

void ReauthorizationViewModel::pause(const QString& path) {
    fireAndForget(manager_.pauseSelection(path), manager_.logger(), QStringLiteral("pauseSelection"));
}

void ReauthorizationViewModel::reauthorize(const QUrl& chosenFolder) {
    if (!chosenFolder.isLocalFile()) {
        return;
    }
    const QString path = QDir::cleanPath(chosenFolder.toLocalFile());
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
            fireAndForget(manager_.addSelection(path, bookmark), manager_.logger(), QStringLiteral("addSelection"));
            emit reauthorizationSent(path);
        });
}

QString ReauthorizationViewModel::serverRootNameOf(const QString& path) const {
    for (const SelectionDTO& selection : manager_.daemonSelections()) {
        if (selection.localPath == path) {
            return selection.serverRootName;
        }
    }
    return {};
}

void ReauthorizationViewModel::setContext(ScreenContext* context) {
    context_ = context;
}

}  // namespace quillborn::ui
