#include "ui/selection/backup_tab_view_model.h"

#include "core/shared_task.h"
#include "ui/components/texts.h"

#include <QPointer>

namespace quillborn::ui {

BackupTabViewModel::BackupTabViewModel(app::DaemonManager& manager, FileTreeModel::Options treeOptions, QObject* parent)
    : QObject(parent),
      manager_(manager),
      log_(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("BackupView")),
      tree_(treeOptions),
      filter_(tree_),
      reauthorization_(manager, treeOptions.makeBookmark, *treeOptions.workers) {
    app::RecordListModelBase* active = manager_.selections().selectionsModel();
    connect(active, &QAbstractItemModel::modelReset, this, &BackupTabViewModel::selectionsChanged);
    connect(active, &QAbstractItemModel::dataChanged, this, &BackupTabViewModel::selectionsChanged);
    app::RecordListModelBase* inactive = manager_.selections().inactiveSelectionsModel();
    connect(inactive, &app::RecordListModelBase::countChanged, this, &BackupTabViewModel::updateActionRow);
    connect(&manager_.photos(), &app::PhotosState::settingsChanged, this, &BackupTabViewModel::updateActionRow);
    app::ActivityState& activity = manager_.activity();
    connect(&activity, &app::ActivityState::backupRunChanged, this, [this] {
        updateActionRow();
        updateStatus();
    });
    connect(&activity, &app::ActivityState::backupBytesPerSecondChanged, this, &BackupTabViewModel::updateStatus);
    connect(&activity, &app::ActivityState::isRestoreActiveChanged, this, [this] {
        updateActionRow();
        emit restoreActiveChanged();
    });
    connect(&tree_, &FileTreeModel::stagingChanged, this, &BackupTabViewModel::updateActionRow);
    connect(&manager_.selections(), &app::SelectionsState::selectionErrorChanged, this,
            &BackupTabViewModel::selectionErrorChanged);
    connect(&manager_.selections(), &app::SelectionsState::selectionsNeedingReauthorizationChanged, this, [this] {
        const qsizetype count = manager_.selections().selectionsNeedingReauthorization().size();
        if (count != reauthorizationCount_) {
            reauthorizationCount_ = count;
            log_.info(QStringLiteral("selectionsNeedingReauthorization changed to %1"), {log::pub(qint64(count))});
        }
    });
    localPaths_ = orderedLocalPaths(manager_.daemonSelections());
    reauthorizationCount_ = manager_.selections().selectionsNeedingReauthorization().size();
    row_ = backupActionRow({});
    updateActionRow();
    updateStatus();
}

bool BackupTabViewModel::restoreActive() const {
    return manager_.isRestoreActive();
}

QString BackupTabViewModel::restoreNotice() const {
    return L("backup.blockedByRestore.caption",
             T("Återställning pågår — säkerhetskopieringen körs automatiskt efteråt."));
}

QString BackupTabViewModel::selectionError() const {
    return manager_.selections().selectionError();
}

void BackupTabViewModel::selectionsChanged() {
    updateActionRow();
    // The tree follows a change of the service's folders, not of their other
    // fields.
    const QStringList paths = orderedLocalPaths(manager_.daemonSelections());
    if (paths != localPaths_) {
        localPaths_ = paths;
        tree_.syncCommittedSelections(manager_.daemonSelections());
    }
}

void BackupTabViewModel::updateActionRow() {
    BackupTabState state;
    state.activeSelections = manager_.daemonSelections().size();
    state.inactiveSelections = manager_.daemonInactiveSelections().size();
    state.photosOn = manager_.photos().enabled();
    state.run = manager_.daemonBackupState();
    state.restoreActive = manager_.isRestoreActive();
    state.pendingChanges = tree_.pendingChangeCount();
    BackupActionRow row = backupActionRow(state);
    if (row != row_) {
        row_ = std::move(row);
        emit actionRowChanged();
    }
}

void BackupTabViewModel::updateStatus() {
    status_.set(backupRunStatus(manager_.daemonBackupState(), manager_.activity().backupBytesPerSecond()));
}

void BackupTabViewModel::appear() {
    log_.info(QStringLiteral("BackupView.onAppear: %1 selections, %2 need reauth, roots: %3"),
              {log::pub(qint64(manager_.daemonSelections().size())),
               log::pub(qint64(manager_.selections().selectionsNeedingReauthorization().size())),
               log::pub(qint64(tree_.rootCount()))});
    tree_.loadSelections(manager_.daemonSelections());
    localPaths_ = orderedLocalPaths(manager_.daemonSelections());
    log_.info(QStringLiteral("BackupView.onAppear: load done, roots: %1"), {log::pub(qint64(tree_.rootCount()))});
    fireAndForget(refreshOnAppear(), log_, QStringLiteral("Backup tab refresh"));
}

QCoro::Task<void> BackupTabViewModel::refreshOnAppear() {
    QPointer<app::DaemonManager> manager(&manager_);
    co_await manager->refreshBackupPolicyInfo();
    if (manager) {
        co_await manager->listInactiveSelections();
    }
}

void BackupTabViewModel::startBackup() {
    fireAndForget(runStart(), log_, QStringLiteral("startBackup"));
}

QCoro::Task<void> BackupTabViewModel::runStart() {
    QPointer<BackupTabViewModel> self(this);
    const std::optional<QString> refusal = co_await manager_.startBackup();
    if (self) {
        setBlockedMessage(refusal.value_or(QString()));
    }
}

void BackupTabViewModel::pause() {
    fireAndForget(manager_.pauseBackup(kPauseSeconds), log_, QStringLiteral("pauseBackup"));
}

void BackupTabViewModel::resume() {
    fireAndForget(manager_.resumeBackup(), log_, QStringLiteral("resumeBackup"));
}

void BackupTabViewModel::cancel() {
    fireAndForget(manager_.cancelBackup(), log_, QStringLiteral("cancelBackup"));
}

void BackupTabViewModel::confirm() {
    fireAndForget(tree_.commitStagedChanges(manager_), log_, QStringLiteral("commit"));
}

void BackupTabViewModel::revert() {
    tree_.revertStagedChanges();
}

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
    manager_.setSelectionError(std::nullopt);
}

void BackupTabViewModel::setContext(ScreenContext* context) {
    context_ = context;
    reauthorization_.setContext(context);
}

}  // namespace quillborn::ui
