#pragma once

// The Restore tab: one of the account's backup clients, its files on the
// server as a tree with check marks, the destination folder, and the
// restore's start, pause, cancel, progress and result. It reads the
// account's backup clients and the runs, and sends the restore commands. A
// listing is built into a tree on a worker; of several listings in flight
// only one for the client still chosen is shown.

#include "app/account_state.h"
#include "app/activity_state.h"
#include "app/commands.h"
#include "core/log.h"
#include "ui/restore/restore_tab.h"
#include "ui/restore/server_file_tree_model.h"

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

namespace quillborn::ui {

class RestoreTabViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window makes the Restore tab's view model.")
    Q_PROPERTY(quillborn::ui::ServerFileTreeModel* tree READ tree CONSTANT)
    Q_PROPERTY(quillborn::ui::RestoreTabViewModel::Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    // "Välj backup…" first, then the clients' names as they came.
    Q_PROPERTY(QStringList clientNames READ clientNames NOTIFY clientsChanged)
    // 0: no client; -1: the chosen client is no longer listed.
    Q_PROPERTY(int clientIndex READ clientIndex NOTIFY clientsChanged)
    Q_PROPERTY(bool isLoadingTree READ isLoadingTree NOTIFY actionRowChanged)

    Q_PROPERTY(quillborn::ui::RestoreTabViewModel::TreeArea treeArea READ treeArea NOTIFY actionRowChanged)
    Q_PROPERTY(bool showsSelection READ showsSelection NOTIFY actionRowChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY actionRowChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY actionRowChanged)
    Q_PROPERTY(QString destinationName READ destinationName NOTIFY actionRowChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY actionRowChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY actionRowChanged)
    Q_PROPERTY(QDateTime pausedUntil READ pausedUntil NOTIFY actionRowChanged)
    Q_PROPERTY(bool startEnabled READ startEnabled NOTIFY actionRowChanged)

    Q_PROPERTY(bool backupActive READ backupActive NOTIFY backupActiveChanged)
    Q_PROPERTY(QString backupNotice READ backupNotice CONSTANT)

    Q_PROPERTY(quillborn::ui::RunStatusModel* status READ status CONSTANT)
    Q_PROPERTY(bool showsTranslationWarning READ showsTranslationWarning NOTIFY translationWarningChanged)

    // Empty: no alert.
    Q_PROPERTY(QString blockedMessage READ blockedMessage NOTIFY blockedMessageChanged)

public:
    enum class Mode { Files, Photos };
    Q_ENUM(Mode)
    enum class TreeArea { Loading, Tree, NoFiles, ChooseClient };
    Q_ENUM(TreeArea)

    // A pause from the tab lasts 30 minutes.
    static constexpr qint64 kPauseSeconds = 30 * 60;

    // Listings are built into trees on `workers`.
    RestoreTabViewModel(const app::AccountState& account, const app::ActivityState& activity,
                        app::RestoreCommands& commands, QThreadPool& workers, QObject* parent = nullptr);

    ServerFileTreeModel* tree() { return &tree_; }
    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    QStringList clientNames() const;
    int clientIndex() const;
    bool isLoadingTree() const { return isLoadingTree_; }
    TreeArea treeArea() const { return TreeArea(int(row_.treeArea)); }
    bool showsSelection() const { return row_.showsSelection; }
    bool hasSelection() const { return row_.hasSelection; }
    QString selectedText() const { return row_.selectedText; }
    QString destinationName() const { return row_.destinationName; }
    const QString& destinationPath() const { return destination_; }
    bool isRunning() const { return row_.isRunning; }
    bool isPaused() const { return row_.isPaused; }
    QDateTime pausedUntil() const { return row_.pausedUntil; }
    bool startEnabled() const { return row_.startEnabled; }
    bool backupActive() const;
    QString backupNotice() const;
    RunStatusModel* status() { return &status_; }
    bool showsTranslationWarning() const { return translationWarning_; }
    const QString& blockedMessage() const { return blockedMessage_; }

    // The tab is shown: the list of backup clients is asked for again.
    Q_INVOKABLE void appear();
    // An entry of clientNames: 0 is "Välj backup…". Loads the client's tree.
    Q_INVOKABLE void chooseClient(int index);
    // The folder the chooser answered with.
    Q_INVOKABLE void chooseDestination(const QUrl& folder);
    Q_INVOKABLE void selectAll() { tree_.selectAll(); }
    Q_INVOKABLE void selectNone() { tree_.selectNone(); }
    // "Återställ nu": every selected id, folders and files alike.
    Q_INVOKABLE void startRestore();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dismissBlockedMessage();

signals:
    void modeChanged();
    void clientsChanged();
    void actionRowChanged();
    void backupActiveChanged();
    void translationWarningChanged();
    void blockedMessageChanged();
    // A listing is in the tree (or the tree was emptied).
    void treeLoaded();

private:
    QCoro::Task<void> loadTree();
    QCoro::Task<void> runStart();
    void setLoading(bool loading);
    void updateActionRow();
    void updateStatus();
    void setBlockedMessage(const QString& text);

    const app::AccountState& account_;
    const app::ActivityState& activity_;
    app::RestoreCommands& commands_;
    QThreadPool& workers_;
    log::Logger log_;
    ServerFileTreeModel tree_;
    Mode mode_ = Mode::Files;
    std::optional<BackupClientDTO> client_;
    QString destination_;
    bool isLoadingTree_ = false;
    RestoreActionRow row_;
    RunStatusModel status_;
    bool translationWarning_ = false;
    QString blockedMessage_;
};

}  // namespace quillborn::ui
