/*
 * Backs the removal sheet with two requests, the folder's count and its removal, and with texts
 * worked out from the storage setting on each read. loadCount and confirm start coroutines that
 * run without being awaited. Each coroutine guards itself with a QPointer, because the view model
 * can be destroyed while the answer is pending. State is written before its signal is emitted, so
 * bindings that reread on the signal see the new values.
 */
#include "ui/components/selection_removal_view_model.h"

#include "core/shared_task.h"
#include "ui/components/selection_sheets_text.h"

#include <QPointer>

namespace quillborn::ui {

SelectionRemovalViewModel::SelectionRemovalViewModel(const app::StorageState& storage, app::SelectionCommands& commands,
                                                     const log::Logger& logger, QString localPath,
                                                     QString serverRootName, QObject* parent)
    : QObject(parent),
      storage_(storage),
      commands_(commands),
      log_(logger),
      localPath_(std::move(localPath)),
      serverRootName_(std::move(serverRootName)) {
    // The notice and the title are not stored, so passing the signal on is enough to make QML read
    // them again.
    connect(&storage_, &app::StorageState::keepDeletedFilesDaysChanged, this,
            &SelectionRemovalViewModel::retentionChanged);
}

QString SelectionRemovalViewModel::serverNameText() const {
    return removalServerNameText(localPath_, serverRootName_);
}

QString SelectionRemovalViewModel::countText() const {
    // Empty both before the answer and when the server could not tell; count_ tells the two apart.
    return stats_ ? removalCountText(*stats_) : QString();
}

// Below 0 days, the setting's own default: the server keeps the files.
QString SelectionRemovalViewModel::retentionNotice() const {
    return removalRetentionNotice(storage_.keepDeletedFilesDays());
}

QString SelectionRemovalViewModel::confirmTitle() const {
    return removalConfirmTitle(storage_.keepDeletedFilesDays());
}

void SelectionRemovalViewModel::loadCount() {
    fireAndForget(fetchCount(), log_, QStringLiteral("selectionServerStats"));
}

QCoro::Task<void> SelectionRemovalViewModel::fetchCount() {
    // Taken before the wait: after it, `this` may be gone, and only the local QPointer can be
    // asked.
    QPointer<SelectionRemovalViewModel> self(this);
    const std::optional<SelectionServerStatsDTO> stats = co_await commands_.selectionServerStats(localPath_);
    if (!self) {
        co_return;
    }
    // count_ is not set back to Counting on a repeated load, so the earlier result stays until
    // this point.
    stats_ = stats;
    count_ = stats ? Count::Counted : Count::Unavailable;
    emit countChanged();
}

void SelectionRemovalViewModel::confirm() {
    // remove() sets isRemoving_ before it first waits, so a second click finds it set and sends
    // nothing.
    if (!isRemoving_) {
        fireAndForget(remove(), log_, QStringLiteral("removeSelection"));
    }
}

QCoro::Task<void> SelectionRemovalViewModel::remove() {
    QPointer<SelectionRemovalViewModel> self(this);
    isRemoving_ = true;
    // A new attempt clears the failure of the previous one as soon as it starts.
    removalFailed_ = false;
    emit removalChanged();
    const bool done = co_await commands_.removeSelection(localPath_);
    if (!self) {
        co_return;
    }
    isRemoving_ = false;
    removalFailed_ = !done;
    emit removalChanged();
    if (done) {
        // Comes last, after the state has settled, and no member is touched after it, since a
        // receiver may close the sheet.
        emit removed();
    }
}

}  // namespace quillborn::ui
