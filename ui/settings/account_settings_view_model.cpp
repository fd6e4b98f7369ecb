/*
 * Keeps the account columns in step with the account state and sends the user's account commands.
 * Each change of state passes through update, which recomputes the columns and signals only a real
 * difference. Sign-out and unregistering run as coroutines that nobody waits for; after their
 * command returns they check that the view model still exists before touching it.
 */
#include "ui/settings/account_settings_view_model.h"

#include "core/shared_task.h"
#include "ui/settings/support_texts.h"
#include "ui/settings/unregister_confirmation.h"

#include <QPointer>

namespace quillborn::ui {

AccountSettingsViewModel::AccountSettingsViewModel(const app::AccountState& account, app::AccountCommands& commands,
                                                   QObject* parent)
    : QObject(parent),
      account_(account),
      commands_(commands),
      log_(log::kLibrarySubsystem, QStringLiteral("Settings")) {
    connect(&account, &app::AccountState::authStateChanged, this, &AccountSettingsViewModel::update);
    // Which accounts are "other" depends on who is signed in: a sign-in while
    // the page shows asks again, so the page need not be left and shown.
    connect(&account, &app::AccountState::authStateChanged, this, [this] {
        const QString subject = account_.subject();
        // The state can change while the subject stays the same, and then nothing is asked.
        // Signing out stores the empty subject, so the same user signing in again does trigger a
        // new request.
        if (subject != seenSubject_) {
            seenSubject_ = subject;
            if (!subject.isEmpty()) {
                refreshOnShow();
            }
        }
    });
    connect(&account, &app::AccountState::registrationStateChanged, this, &AccountSettingsViewModel::update);
    connect(&account, &app::AccountState::webUrlsChanged, this, &AccountSettingsViewModel::update);
    // The starting values are taken without signals or commands; the first request for other
    // accounts' data comes from refreshOnShow or a later sign-in.
    columns_ = currentColumns();
    seenSubject_ = account.subject();
}

AccountColumns AccountSettingsViewModel::currentColumns() const {
    return accountColumns(account_.authState(), account_.registrationState(), account_.webUrls());
}

void AccountSettingsViewModel::update() {
    AccountColumns columns = currentColumns();
    if (columns == columns_) {
        return;
    }
    // The unregister button leaves with its column and comes back afresh.
    if (!columns.showsComputer) {
        setUnregisterFailed(false);
    }
    // Stored before the signal, because the properties read columns_ when it arrives.
    columns_ = std::move(columns);
    emit columnsChanged();
}

QString AccountSettingsViewModel::unregisterWarning() const {
    return unregisterWarningMarkup();
}

QString AccountSettingsViewModel::unregisterPrompt() const {
    return unregisterPromptMarkup();
}

void AccountSettingsViewModel::openAccountPage() {
    // Without an address nothing is opened, and an earlier failure text stays as it is.
    if (const QString url = account_.accountUrl(); !url.isEmpty()) {
        openPage(url);
    }
}

void AccountSettingsViewModel::openManagementPage() {
    if (const QString url = account_.backupManagementUrl(); !url.isEmpty()) {
        openPage(url);
    }
}

void AccountSettingsViewModel::openPage(const QString& url) {
    // The stored failure text is handed over together with the outcome of opening the page, and
    // the signal follows only when the call returns true.
    if (noteWebPageOpened(openFailureText_, commands_.openWebPortal(url))) {
        emit openFailureTextChanged();
    }
}

void AccountSettingsViewModel::signOut() {
    fireAndForget(signOutAndConfirm(), log_, QStringLiteral("sign-out"));
}

QCoro::Task<void> AccountSettingsViewModel::signOutAndConfirm() {
    QPointer<AccountSettingsViewModel> self(this);
    // Taken before the wait, so the check afterwards need not reach the account through this
    // object.
    const app::AccountState* account = &account_;
    // The sign-in state is refreshed once the service took the command; a
    // refused or lost command leaves it as it was.
    co_await commands_.signOutViaDaemon();
    // The command's return alone does not count as signed out; the state must say so. self is
    // tested first, since the view model may have gone during the wait.
    if (self && account->signInKind() == app::AccountState::SignInKind::SignedOut) {
        emit signedOut();
    }
}

bool AccountSettingsViewModel::acceptsConfirmation(const QString& typed) const {
    return isUnregisterConfirmation(typed);
}

void AccountSettingsViewModel::unregister() {
    // Cleared before the command goes out, so the note from an earlier attempt does not stand
    // while the new one runs.
    setUnregisterFailed(false);
    fireAndForget(unregisterAndReport(), log_, QStringLiteral("unregister"));
}

QCoro::Task<void> AccountSettingsViewModel::unregisterAndReport() {
    QPointer<AccountSettingsViewModel> self(this);
    // A false result brings the failure note back. If the computer column left during the wait,
    // the result is ignored, as update has already cleared the note.
    const bool unregistered = co_await commands_.unregisterClientViaDaemon();
    // A failure note only matters while the button is there to carry it.
    if (self && columns_.showsComputer) {
        setUnregisterFailed(!unregistered);
    }
}

void AccountSettingsViewModel::refreshOnShow() {
    fireAndForget(commands_.getOtherAccountsLocalState(), log_, QStringLiteral("other accounts' data"));
}

void AccountSettingsViewModel::setUnregisterFailed(bool failed) {
    // Callers may set the same value repeatedly; only a change is signalled.
    if (failed != unregisterFailed_) {
        unregisterFailed_ = failed;
        emit unregisterFailedChanged();
    }
}

}  // namespace quillborn::ui
