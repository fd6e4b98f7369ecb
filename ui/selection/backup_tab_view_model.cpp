/*
 * Connects the service's state to the Backup tab and sends the tab's actions back as commands.
 * Signals from selections, photos, activity and staging lead to a fresh snapshot, from which the
 * action row or the status area is computed again. Commands run as detached coroutines and don't
 * touch the row themselves; it changes when the state they affect reports back. Code that
 * continues after an await must allow for the view model being gone.
 */
#include "ui/selection/backup_tab_view_model.h"

#include "core/shared_task.h"
#include "ui/components/texts.h"

#include <QPointer>

namespace quillborn::ui {

// Members are initialised in the order the header declares them, and that order matters: tree_
// needs staging_, filter_ needs tree_, and reauthorization_ comes last because it moves
// makeBookmark out of the options that staging_ is built from. The workers pointer is dereferenced
// here, so it must be set.
BackupTabViewModel::BackupTabViewModel(app::SelectionsState& selections, app::ActivityState& activity,
                                       app::PhotosState& photos, app::SelectionCommands& selectionCommands,
                                       app::RunCommands& runCommands, LocalTreeOptions treeOptions, QObject* parent)
    : QObject(parent),
      selections_(selections),
      activity_(activity),
      photos_(photos),
      selectionCommands_(selectionCommands),
      runCommands_(runCommands),
      log_(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("BackupView")),
      staging_(selections, selectionCommands, treeOptions.staging),
      tree_(std::move(treeOptions.tree), staging_),
      filter_(tree_),
      reauthorization_(selections, selectionCommands, std::move(treeOptions.staging.makeBookmark),
                       *treeOptions.staging.workers) {
    app::RecordListModelBase* active = selections_.selectionsModel();
    connect(active, &QAbstractItemModel::modelReset, this, &BackupTabViewModel::updateActionRow);
    connect(active, &QAbstractItemModel::dataChanged, this, &BackupTabViewModel::updateActionRow);
    app::RecordListModelBase* inactive = selections_.inactiveSelectionsModel();
    // The row shows just the number of inactive folders, so a change of count is the one thing to
    // follow here.
    connect(inactive, &app::RecordListModelBase::countChanged, this, &BackupTabViewModel::updateActionRow);
    connect(&photos_, &app::PhotosState::settingsChanged, this, &BackupTabViewModel::updateActionRow);
    // The run feeds both the action row and the status area, whereas the rate below concerns the
    // status area alone.
    connect(&activity_, &app::ActivityState::backupRunChanged, this, [this] {
        updateActionRow();
        updateStatus();
    });
    connect(&activity_, &app::ActivityState::backupBytesPerSecondChanged, this, &BackupTabViewModel::updateStatus);
    connect(&activity_, &app::ActivityState::isRestoreActiveChanged, this, [this] {
        updateActionRow();
        emit restoreActiveChanged();
    });
    connect(&staging_, &SelectionStaging::stagingChanged, this, &BackupTabViewModel::updateActionRow);
    connect(&selections_, &app::SelectionsState::selectionErrorChanged, this,
            &BackupTabViewModel::selectionErrorChanged);
    // Kept for the log. A list that changes but keeps its length is not logged.
    connect(&selections_, &app::SelectionsState::selectionsNeedingReauthorizationChanged, this, [this] {
        const qsizetype count = selections_.selectionsNeedingReauthorization().size();
        if (count != reauthorizationCount_) {
            reauthorizationCount_ = count;
            log_.info(QStringLiteral("selectionsNeedingReauthorization changed to %1"), {log::pub(qint64(count))});
        }
    });
    // Starts from the current count, so the first signal is compared with the real value and not
    // with 0.
    reauthorizationCount_ = selections_.selectionsNeedingReauthorization().size();
    row_ = backupActionRow({});
    updateActionRow();
    updateStatus();
}

bool BackupTabViewModel::restoreActive() const {
    return activity_.isRestoreActive();
}

QString BackupTabViewModel::restoreNotice() const {
    return L("backup.blockedByRestore.caption",
             T("Återställning pågår — säkerhetskopieringen körs automatiskt efteråt."));
}

QString BackupTabViewModel::selectionError() const {
    return selections_.selectionError();
}

void BackupTabViewModel::updateActionRow() {
    BackupTabState state;
    state.activeSelections = selections_.selections().items().size();
    state.inactiveSelections = selections_.inactiveSelections().items().size();
    state.photosOn = photos_.enabled();
    state.run = activity_.backupRun();
    state.restoreActive = activity_.isRestoreActive();
    state.pendingChanges = staging_.pendingChangeCount();
    BackupActionRow row = backupActionRow(state);
    // Every row property shares one signal, so an unchanged row must not emit: it would make all
    // bindings on the row evaluate again. row_ is replaced before the signal because the getters
    // read from it.
    if (row != row_) {
        row_ = std::move(row);
        emit actionRowChanged();
    }
}

void BackupTabViewModel::updateStatus() {
    status_.set(backupRunStatus(activity_.backupRun(), activity_.backupBytesPerSecond()));
}

void BackupTabViewModel::appear() {
    const QList<SelectionDTO>& selections = selections_.selections().items();
    log_.info(
        QStringLiteral("BackupView.onAppear: %1 selections, %2 need reauth, roots: %3"),
        {log::pub(qint64(selections.size())), log::pub(qint64(selections_.selectionsNeedingReauthorization().size())),
         log::pub(qint64(tree_.rootCount()))});
    staging_.loadSelections(selections);
    tree_.buildRootsOnce();
    log_.info(QStringLiteral("BackupView.onAppear: load done, roots: %1"), {log::pub(qint64(tree_.rootCount()))});
    // appear() returns without waiting for this. The inactive list reaches the row later, through
    // the countChanged connection made in the constructor.
    fireAndForget(refreshOnAppear(), log_, QStringLiteral("Backup tab refresh"));
}

QCoro::Task<void> BackupTabViewModel::refreshOnAppear() {
    // The second goes even when the tab went meanwhile, as long as the
    // service client (whose state goes with it) is there.
    QPointer<app::SelectionsState> client(&selections_);
    // Taken before the first await, since `this` may be destroyed during it and its members can't
    // be read afterwards. The local references don't depend on the view model.
    app::RunCommands& runs = runCommands_;
    app::SelectionCommands& selections = selectionCommands_;
    co_await runs.refreshBackupPolicyInfo();
    if (client) {
        co_await selections.listInactiveSelections();
    }
}

void BackupTabViewModel::startBackup() {
    fireAndForget(runStart(), log_, QStringLiteral("startBackup"));
}

QCoro::Task<void> BackupTabViewModel::runStart() {
    // The tab can be closed while the service is answering; the guard keeps the result from being
    // written to a destroyed object.
    QPointer<BackupTabViewModel> self(this);
    const std::optional<QString> refusal = co_await runCommands_.startBackup();
    if (self) {
        // An accepted start gives no refusal, so the message becomes empty and an alert from an
        // earlier attempt goes away.
        setBlockedMessage(refusal.value_or(QString()));
    }
}

void BackupTabViewModel::pause() {
    fireAndForget(runCommands_.pauseBackup(kPauseSeconds), log_, QStringLiteral("pauseBackup"));
}

void BackupTabViewModel::resume() {
    fireAndForget(runCommands_.resumeBackup(), log_, QStringLiteral("resumeBackup"));
}

void BackupTabViewModel::cancel() {
    fireAndForget(runCommands_.cancelBackup(), log_, QStringLiteral("cancelBackup"));
}

void BackupTabViewModel::confirm() {
    fireAndForget(staging_.commitStagedChanges(), log_, QStringLiteral("commit"));
}

void BackupTabViewModel::revert() {
    staging_.revertStagedChanges();
}

// The same text twice emits nothing. Dismissing therefore has to clear the message, or a second
// refusal with the same words would not open the alert again.
void BackupTabViewModel::setBlockedMessage(const QString& text) {
    if (blockedMessage_ != text) {
        blockedMessage_ = text;
        emit blockedMessageChanged();
    }
}

void BackupTabViewModel::dismissBlockedMessage() {
    setBlockedMessage({});
}

void BackupTabViewModel::dismissSelectionError() {
    // The error belongs to the selections state, not to this class, so it is cleared by command;
    // the tab learns of it through selectionErrorChanged.
    selectionCommands_.setSelectionError(std::nullopt);
}

}  // namespace quillborn::ui
