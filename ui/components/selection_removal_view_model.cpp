#include "ui/components/selection_removal_view_model.h"

#include "core/shared_task.h"
#include "ui/components/selection_sheets_text.h"

#include <QPointer>

namespace quillborn::ui {

SelectionRemovalViewModel::SelectionRemovalViewModel(app::DaemonManager& manager, QString localPath,
                                                     QString serverRootName, QObject* parent)
    : QObject(parent), manager_(manager), localPath_(std::move(localPath)), serverRootName_(std::move(serverRootName)) {
    connect(&manager_.storage(), &app::StorageState::keepDeletedFilesDaysChanged, this,
            &SelectionRemovalViewModel::retentionChanged);
}

QString SelectionRemovalViewModel::serverNameText() const {
    return removalServerNameText(localPath_, serverRootName_);
}

QString SelectionRemovalViewModel::countText() const {
    return stats_ ? removalCountText(*stats_) : QString();
}

QString SelectionRemovalViewModel::retentionNotice() const {
    return removalRetentionNotice(manager_.storage().keepDeletedFilesDays());
}

QString SelectionRemovalViewModel::confirmTitle() const {
    return removalConfirmTitle(manager_.storage().keepDeletedFilesDays());
}

void SelectionRemovalViewModel::loadCount() {
    fireAndForget(fetchCount(), manager_.logger(), QStringLiteral("selectionServerStats"));
}

QCoro::Task<void> SelectionRemovalViewModel::fetchCount() {
    QPointer<SelectionRemovalViewModel> self(this);
    const std::optional<SelectionServerStatsDTO> stats = co_await manager_.selectionServerStats(localPath_);
    if (!self) {
        co_return;
    }
    stats_ = stats;
    count_ = stats ? Count::Counted : Count::Unavailable;
    emit countChanged();
}

void SelectionRemovalViewModel::confirm() {
    if (isRemoving_) {
        return;
    }
    fireAndForget(remove(), manager_.logger(), QStringLiteral("removeSelection"));
}

QCoro::Task<void> SelectionRemovalViewModel::remove() {
    QPointer<SelectionRemovalViewModel> self(this);
    isRemoving_ = true;
    removalFailed_ = false;
    emit removalChanged();
    const bool done = co_await manager_.removeSelection(localPath_);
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
