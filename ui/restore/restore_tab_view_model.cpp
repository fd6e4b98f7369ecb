/*
 * Combines the account and activity slices with the tab's own choices into an action row and a
 * status, both worked out anew when an input changes. User actions go the other way, as commands
 * sent without waiting; a restore's progress comes back through the activity signals and not
 * through the call that started it. Loading a listing and starting a restore are coroutines: they
 * copy what they need before they suspend, and afterwards check that the view model still exists.
 * A listing must also still belong to the chosen client before it reaches the tree.
 */
#include "ui/restore/restore_tab_view_model.h"

#include "core/on_worker.h"
#include "core/shared_task.h"
#include "ui/components/texts.h"

#include <QDir>
#include <QPointer>

namespace quillborn::ui {

RestoreTabViewModel::RestoreTabViewModel(const app::AccountState& account, const app::ActivityState& activity,
                                         app::RestoreCommands& commands, QThreadPool& workers, QObject* parent)
    : QObject(parent),
      account_(account),
      activity_(activity),
      commands_(commands),
      workers_(workers),
      log_(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("ServerFileTree")) {
    const app::RecordListModelBase* clients = &account_.backupClients();
    connect(clients, &QAbstractItemModel::modelReset, this, &RestoreTabViewModel::clientsChanged);
    connect(clients, &QAbstractItemModel::dataChanged, this, &RestoreTabViewModel::clientsChanged);
    // A change of run touches both parts: the row's buttons and destination, and the status text.
    // A change of speed, connected below, touches the status alone.
    connect(&activity_, &app::ActivityState::restoreRunChanged, this, [this] {
        updateActionRow();
        updateStatus();
    });
    connect(&activity_, &app::ActivityState::restoreBytesPerSecondChanged, this, &RestoreTabViewModel::updateStatus);
    connect(&activity_, &app::ActivityState::isBackupActiveChanged, this, [this] {
        updateActionRow();
        emit backupActiveChanged();
    });
    connect(&tree_, &ServerFileTreeModel::selectionChanged, this, &RestoreTabViewModel::updateActionRow);
    connect(&tree_, &ServerFileTreeModel::treeChanged, this, &RestoreTabViewModel::updateActionRow);
    // The signals report later changes only, so a run already under way at construction is picked
    // up here.
    updateActionRow();
    updateStatus();
}

void RestoreTabViewModel::setMode(Mode mode) {
    if (mode_ != mode) {
        mode_ = mode;
        emit modeChanged();
    }
}

QStringList RestoreTabViewModel::clientNames() const {
    // This first entry shifts the clients by one. clientIndex adds the one and chooseClient takes
    // it off, so the three must change together.
    QStringList names{T("Välj backup…")};
    for (const BackupClientDTO& client : account_.backupClients().items()) {
        names.append(client.name);
    }
    return names;
}

int RestoreTabViewModel::clientIndex() const {
    if (!client_) {
        return 0;
    }
    const qsizetype found = account_.backupClients().items().indexOf(*client_);
    return found < 0 ? -1 : int(found) + 1;
}

bool RestoreTabViewModel::backupActive() const {
    return activity_.isBackupActive();
}

QString RestoreTabViewModel::backupNotice() const {
    return L("restore.blockedByBackup.caption", T("Säkerhetskopiering pågår — du kan återställa när den är klar."));
}

void RestoreTabViewModel::appear() {
    fireAndForget(commands_.listBackupClients(), log_, QStringLiteral("listBackupClients"));
}

void RestoreTabViewModel::chooseClient(int index) {
    const QList<BackupClientDTO>& clients = account_.backupClients().items();
    std::optional<BackupClientDTO> chosen;
    // Index 0, a negative index and one past the end all leave the choice empty, which means no
    // client.
    if (index >= 1 && index <= clients.size()) {
        chosen = clients[index - 1];
    }
    // Choosing the same client again does not load its tree anew, and the selection made in it is
    // kept.
    if (chosen == client_) {
        return;
    }
    client_ = chosen;
    // Sent after client_ is set, because clientIndex is read again on this signal. loadTree reads
    // client_ too.
    emit clientsChanged();
    fireAndForget(loadTree(), log_, QStringLiteral("loadTree"));
}

QCoro::Task<void> RestoreTabViewModel::loadTree() {
    // Turns null if the view model is destroyed while the coroutine is suspended. The coroutine
    // can resume after that, so self is tested before a member is touched.
    QPointer<RestoreTabViewModel> self(this);
    if (!client_ || !client_->folderId) {
        // Nothing to list. A load still on its way is dropped when it comes,
        // so its spinner stops here.
        tree_.clear();
        setLoading(false);
        emit treeLoaded();
        co_return;
    }
    // Copied before the first suspension, since client_ may hold another client or none when the
    // answer comes.
    const QString clientId = client_->id;
    const QString folderId = *client_->folderId;
    setLoading(true);
    const QList<ServerFileItemDTO> items = co_await commands_.fetchBackupFileTree(folderId);
    // If c1 is chosen and then c2, the answer for c1 finds c2 here and stops. It leaves the
    // loading flag alone, because that now belongs to the later choice.
    if (!self || !client_ || client_->id != clientId) {
        co_return;  // another client was chosen meanwhile
    }
    // Built off the main thread; the worker owns its copy of the listing.
    // (Named locals: g++ 12 mishandles temporaries handed to a coroutine.)
    auto build = [items](const std::atomic<bool>&) { return ServerFileTree::build(items); };
    const CancellationToken noCancel = CancellationToken::none();
    ServerFileTree built = co_await onWorker(workers_, build, noCancel);
    // Checked again, since the choice can also change while the worker builds the tree.
    if (!self || !client_ || client_->id != clientId) {
        co_return;
    }
    // The tree is set before loading ends. In the other order an empty tree would show as NoFiles
    // for a moment before the new rows came.
    tree_.setTree(std::move(built));
    setLoading(false);
    emit treeLoaded();
}

void RestoreTabViewModel::setLoading(bool loading) {
    if (isLoadingTree_ != loading) {
        isLoadingTree_ = loading;
        // The row carries the tree area, and isLoadingTree is announced by the row's signal as
        // well.
        updateActionRow();
    }
}

void RestoreTabViewModel::chooseDestination(const QUrl& folder) {
    if (!folder.isLocalFile()) {
        return;  // cancelled, or not a folder of this computer
    }
    // Removes doubled and trailing slashes, so "/d//x/" is kept as "/d/x" and its last component
    // is a name.
    destination_ = QDir::cleanPath(folder.toLocalFile());
    updateActionRow();
}

void RestoreTabViewModel::startRestore() {
    fireAndForget(runStart(), log_, QStringLiteral("startRestore"));
}

QCoro::Task<void> RestoreTabViewModel::runStart() {
    QPointer<RestoreTabViewModel> self(this);
    // Tested here as well as in the row, because startRestore can be called while the button is
    // disabled.
    if (!client_ || !client_->folderId || destination_.isEmpty()) {
        co_return;
    }
    const QString clientId = client_->id;
    const QString folderId = *client_->folderId;
    const QString destination = destination_;
    // Every selected id, also those whose folder is selected too.
    const std::optional<QStringList> ids = tree_.selectedIds();
    const std::optional<QString> refusal = co_await commands_.startRestore(clientId, folderId, destination, ids);
    if (self) {
        // No refusal becomes an empty text, so a start that is taken also clears the message left
        // by an earlier one.
        setBlockedMessage(refusal.value_or(QString()));
    }
}

void RestoreTabViewModel::pause() {
    fireAndForget(commands_.pauseRestore(kPauseSeconds), log_, QStringLiteral("pauseRestore"));
}

void RestoreTabViewModel::resume() {
    fireAndForget(commands_.resumeRestore(), log_, QStringLiteral("resumeRestore"));
}

void RestoreTabViewModel::cancel() {
    fireAndForget(commands_.cancelRestore(), log_, QStringLiteral("cancelRestore"));
}

void RestoreTabViewModel::setBlockedMessage(const QString& text) {
    if (blockedMessage_ != text) {
        blockedMessage_ = text;
        emit blockedMessageChanged();
    }
}

void RestoreTabViewModel::dismissBlockedMessage() {
    setBlockedMessage({});
}

void RestoreTabViewModel::updateActionRow() {
    RestoreTabState state;
    state.hasClient = client_.has_value();
    state.isLoadingTree = isLoadingTree_;
    state.treeIsEmpty = tree_.isEmpty();
    state.chosenDestination = destination_;
    state.selectedCount = tree_.selectedCount();
    state.backupActive = activity_.isBackupActive();
    state.run = activity_.restoreRun();
    RestoreActionRow row = restoreActionRow(state);
    // Compares all the fields through the defaulted operator==, so a field added to the row is
    // covered without a change here. One signal announces them together.
    if (row != row_) {
        row_ = std::move(row);
        emit actionRowChanged();
    }
}

void RestoreTabViewModel::updateStatus() {
    const app::RestoreRun run = activity_.restoreRun();
    status_.set(restoreRunStatus(run, activity_.restoreBytesPerSecond()));
    // The ui:: is needed: inside the class the plain name finds the member function, which takes
    // no run.
    const bool warning = ui::showsTranslationWarning(run);
    if (warning != translationWarning_) {
        translationWarning_ = warning;
        emit translationWarningChanged();
    }
}

}  // namespace quillborn::ui
