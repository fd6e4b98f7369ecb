#pragma once

// The Backup tab: the local tree with its staged ticks, the action row
// (what is backed up, pause and cancel of a running backup, the staged
// changes with undo and confirm, the start button), the notice while a
// restore runs, the file backup's status area, and the two alerts (a
// refused start, a refused folder). It owns the tab's tree and its staging,
// which follows the service's selection while nothing is staged; Confirm is
// the staging's commit.

#include "app/activity_state.h"
#include "app/commands.h"
#include "app/photos_state.h"
#include "app/selections_state.h"
#include "core/log.h"
#include "ui/selection/backup_tab.h"
#include "ui/selection/file_tree_model.h"
#include "ui/selection/hidden_entries_filter.h"
#include "ui/selection/local_tree_options.h"
#include "ui/selection/reauthorization_view_model.h"
#include "ui/selection/selection_staging.h"

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>

namespace quillborn::ui {

class BackupTabViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window makes the Backup tab's view model.")
    Q_PROPERTY(quillborn::ui::HiddenEntriesFilter* tree READ tree CONSTANT)
    Q_PROPERTY(quillborn::ui::FileTreeModel* treeModel READ treeModel CONSTANT)
    Q_PROPERTY(quillborn::ui::SelectionStaging* staging READ staging CONSTANT)
    Q_PROPERTY(quillborn::ui::ReauthorizationViewModel* reauthorization READ reauthorization CONSTANT)

    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY actionRowChanged)
    Q_PROPERTY(QString selectionCountText READ selectionCountText NOTIFY actionRowChanged)
    Q_PROPERTY(QString inactiveText READ inactiveText NOTIFY actionRowChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY actionRowChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY actionRowChanged)
    Q_PROPERTY(QDateTime pausedUntil READ pausedUntil NOTIFY actionRowChanged)
    Q_PROPERTY(QString stagedText READ stagedText NOTIFY actionRowChanged)
    Q_PROPERTY(bool startEnabled READ startEnabled NOTIFY actionRowChanged)
    Q_PROPERTY(bool startProminent READ startProminent NOTIFY actionRowChanged)

    Q_PROPERTY(bool restoreActive READ restoreActive NOTIFY restoreActiveChanged)
    Q_PROPERTY(QString restoreNotice READ restoreNotice CONSTANT)

    Q_PROPERTY(quillborn::ui::RunStatusModel* status READ status CONSTANT)

    // Empty: no alert.
    Q_PROPERTY(QString blockedMessage READ blockedMessage NOTIFY blockedMessageChanged)
    Q_PROPERTY(QString selectionError READ selectionError NOTIFY selectionErrorChanged)

public:
    // A pause from the tab lasts 30 minutes.
    static constexpr qint64 kPauseSeconds = 30 * 60;

    BackupTabViewModel(app::SelectionsState& selections, app::ActivityState& activity, app::PhotosState& photos,
                       app::SelectionCommands& selectionCommands, app::RunCommands& runCommands,
                       LocalTreeOptions treeOptions, QObject* parent = nullptr);

    HiddenEntriesFilter* tree() { return &filter_; }
    FileTreeModel* treeModel() { return &tree_; }
    SelectionStaging* staging() { return &staging_; }
    ReauthorizationViewModel* reauthorization() { return &reauthorization_; }

    bool hasSelection() const { return row_.hasSelection; }
    QString selectionCountText() const { return row_.selectionCountText; }
    QString inactiveText() const { return row_.inactiveText; }
    bool isRunning() const { return row_.isRunning; }
    bool isPaused() const { return row_.isPaused; }
    QDateTime pausedUntil() const { return row_.pausedUntil; }
    QString stagedText() const { return row_.stagedText; }
    bool startEnabled() const { return row_.startEnabled; }
    bool startProminent() const { return row_.startProminent; }
    bool restoreActive() const;
    QString restoreNotice() const;
    RunStatusModel* status() { return &status_; }
    const QString& blockedMessage() const { return blockedMessage_; }
    QString selectionError() const;

    // The tab is shown: the service's selection is loaded into the tree
    // afresh (staged ticks are dropped), and the retention and the list of
    // paused and removed folders are asked for.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void startBackup();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void revert();
    Q_INVOKABLE void dismissBlockedMessage();
    Q_INVOKABLE void dismissSelectionError();

signals:
    void actionRowChanged();
    void restoreActiveChanged();
    void blockedMessageChanged();
    void selectionErrorChanged();

private:
    void updateActionRow();
    void updateStatus();
    void setBlockedMessage(const QString& text);
    QCoro::Task<void> runStart();
    QCoro::Task<void> refreshOnAppear();

    app::SelectionsState& selections_;
    app::ActivityState& activity_;
    app::PhotosState& photos_;
    app::SelectionCommands& selectionCommands_;
    app::RunCommands& runCommands_;
    log::Logger log_;
    SelectionStaging staging_;
    FileTreeModel tree_;
    HiddenEntriesFilter filter_;
    ReauthorizationViewModel reauthorization_;
    BackupActionRow row_;
    RunStatusModel status_;
    QString blockedMessage_;
    qsizetype reauthorizationCount_ = 0;
};

}  // namespace quillborn::ui
