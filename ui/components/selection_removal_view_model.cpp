#include "ui/components/selection_removal_view_model.h"

#include "core/shared_task.h"
#include "ui/components/selection_sheets_text.h"

namespace quillborn::ui {

SelectionRemovalViewModel::SelectionRemovalViewModel(QObject* parent) : QObject(parent) {}

SelectionRemovalViewModel::SelectionRemovalViewModel(app::DaemonManager& manager, QString localPath,
                                                     QString serverRootName, QObject* parent)
    : QObject(parent), localPath_(std::move(localPath)), serverRootName_(std::move(serverRootName)) {
    setClient(&manager);
}

void SelectionRemovalViewModel::setContext(ScreenContext* context) {
    context_ = context;
    setClient(context ? &context->manager() : nullptr);
}

void SelectionRemovalViewModel::setClient(app::DaemonManager* daemon) {
    if (daemon == manager_) {
        return;
    }
    if (manager_) {
        disconnect(&manager_->storage(), nullptr, this, nullptr);
    }
    manager_ = daemon;
    if (manager_) {
        connect(&manager_->storage(), &app::StorageState::keepDeletedFilesDaysChanged, this,
                &SelectionRemovalViewModel::retentionChanged);
    }
    emit contextChanged();
    emit retentionChanged();
}

void SelectionRemovalViewModel::setLocalPath(const QString& path) {
    if (localPath_ != path) {
        localPath_ = path;
        emit targetChanged();
    }
}

void SelectionRemovalViewModel::setServerRootName(const QString& name) {
    if (serverRootName_ != name) {
        serverRootName_ = name;
        emit targetChanged();
    }
}

qint64 SelectionRemovalViewModel::keepDeletedFilesDays() const {
    // Below 0, the setting's own default: the server keeps the files.
    return manager_ ? manager_->storage().keepDeletedFilesDays() : -1;
}

QString SelectionRemovalViewModel::serverNameText() const {
    return removalServerNameText(localPath_, serverRootName_);
}

QString SelectionRemovalViewModel::countText() const {
    return stats_ ? removalCountText(*stats_) : QString();
}

QString SelectionRemovalViewModel::retentionNotice() const {
    return removalRetentionNotice(keepDeletedFilesDays());
}

QString SelectionRemovalViewModel::confirmTitle() const {
    return removalConfirmTitle(keepDeletedFilesDays());
}

void SelectionRemovalViewModel::loadCount() {
    if (manager_) {
        fireAndForget(fetchCount(), manager_->logger(), QStringLiteral("selectionServerStats"));
    }
}

QCoro::Task<void> SelectionRemovalViewModel::fetchCount() {
    QPointer<SelectionRemovalViewModel> self(this);
    const QString path = localPath_;
    const std::optional<SelectionServerStatsDTO> stats = co_await manager_->selectionServerStats(path);
    if (!self) {
        co_return;
    }
    stats_ = stats;
    count_ = stats ? Count::Counted : Count::Unavailable;
    emit countChanged();
}

void SelectionRemovalViewModel::confirm() {
    if (isRemoving_ || !manager_) {
        return;
    }
    fireAndForget(remove(), manager_->logger(), QStringLiteral("removeSelection"));
}

QCoro::Task<void> SelectionRemovalViewModel::remove() {
    QPointer<SelectionRemovalViewModel> self(this);
    isRemoving_ = true;
    removalFailed_ = false;
    emit removalChanged();
    const QString path = localPath_;
    const bool done = co_await manager_->removeSelection(path);
    if (!self) {
        co_return;
    }
    isRemoving_ = false;
    removalFailed_ = !done;
    emit removalChanged();
    if (done) {
        emit removed();
    }
}

}  // namespace quillborn::ui
