/*
 * Holds the account records as optionals and flattens them into plain strings and enums that
 * properties can expose. The private setters, open to DaemonManager as a friend, replace a whole
 * record through assignAndNotify; the getters then derive their values from that record on each
 * call, so nothing derived is stored. An absent record reads as Unknown or as an empty string.
 */
#include "app/account_state.h"

#include "app/state_slice.h"

namespace quillborn::app {

namespace {

// Each role pairs the name a view uses with a function that extracts the value. A client without a
// folder yields an empty string, so a view cannot tell that from an empty folder id.
QList<RecordListModel<BackupClientDTO>::Role> backupClientRoles() {
    return {
        {"clientId", [](const BackupClientDTO& c) { return QVariant(c.id); }},
        {"name", [](const BackupClientDTO& c) { return QVariant(c.name); }},
        {"folderId", [](const BackupClientDTO& c) { return QVariant(c.folderId.value_or(QString())); }},
    };
}

}  // namespace

// The model is a member whose address backupClientsModel() hands out under a CONSTANT property.
// New clients must therefore go in by replacing its contents, as setBackupClients() does, never by
// swapping the model.
AccountState::AccountState(QObject* parent) : QObject(parent), backupClients_(backupClientRoles(), this) {}

AccountState::SignInKind AccountState::signInKind() const {
    if (!authState_) {
        return SignInKind::Unknown;
    }
    switch (authState_->kind) {
    case AuthStateDTO::Kind::loading:
        return SignInKind::Loading;
    case AuthStateDTO::Kind::signedOut:
        return SignInKind::SignedOut;
    case AuthStateDTO::Kind::signedIn:
        return SignInKind::SignedIn;
    case AuthStateDTO::Kind::error:
        return SignInKind::Error;
    }
    // The switch has no default, so a compiler can warn about an unhandled new kind; a value
    // outside the enumerators ends here.
    return SignInKind::Unknown;
}

// Two absences collapse into the empty string: no state yet, and a state without a message. The
// kind is not consulted, so use signInKind() to learn whether sign-in failed.
QString AccountState::signInErrorMessage() const {
    return authState_ ? authState_->errorMessage.value_or(QString()) : QString();
}

QString AccountState::username() const {
    return authState_ ? authState_->username.value_or(QString()) : QString();
}

QString AccountState::subject() const {
    return authState_ ? authState_->sub.value_or(QString()) : QString();
}

AccountState::RegistrationKind AccountState::registrationKind() const {
    if (!registrationState_) {
        return RegistrationKind::Unknown;
    }
    switch (registrationState_->kind) {
    case RegistrationStateDTO::Kind::idle:
        return RegistrationKind::Idle;
    case RegistrationStateDTO::Kind::loading:
        return RegistrationKind::Loading;
    case RegistrationStateDTO::Kind::ready:
        return RegistrationKind::Ready;
    case RegistrationStateDTO::Kind::error:
        return RegistrationKind::Error;
    }
    return RegistrationKind::Unknown;
}

QString AccountState::registrationErrorMessage() const {
    return registrationState_ ? registrationState_->errorMessage.value_or(QString()) : QString();
}

// The record is tested before its activeClient, since reading through an empty optional is
// undefined behaviour.
QString AccountState::activeClientName() const {
    return registrationState_ && registrationState_->activeClient ? registrationState_->activeClient->name : QString();
}

QString AccountState::accountUrl() const {
    return webUrls_ ? webUrls_->accountUrl.value_or(QString()) : QString();
}

QString AccountState::backupManagementUrl() const {
    return webUrls_ ? webUrls_->backupManagementUrl.value_or(QString()) : QString();
}

QString AccountState::backupUrl() const {
    return webUrls_ ? webUrls_->backupUrl.value_or(QString()) : QString();
}

// One signal serves signInKind, signInErrorMessage, username and subject, as all four are read
// from this record.
void AccountState::setAuthState(std::optional<AuthStateDTO> state) {
    assignAndNotify(this, authState_, std::move(state), &AccountState::authStateChanged);
}

void AccountState::setRegistrationState(std::optional<RegistrationStateDTO> state) {
    assignAndNotify(this, registrationState_, std::move(state), &AccountState::registrationStateChanged);
}

// Kept apart from the errorMessage inside the auth state, so setting or clearing one leaves the
// other alone. Passing nullopt makes signInError() empty.
void AccountState::setSignInError(std::optional<QString> text) {
    assignAndNotify(this, signInError_, std::move(text), &AccountState::signInErrorChanged);
}

void AccountState::setRegistrationError(std::optional<QString> text) {
    assignAndNotify(this, registrationError_, std::move(text), &AccountState::registrationErrorChanged);
}

// Passing nullopt empties accountUrl, backupManagementUrl and backupUrl together.
void AccountState::setWebUrls(std::optional<WebUrlsDTO> urls) {
    assignAndNotify(this, webUrls_, std::move(urls), &AccountState::webUrlsChanged);
}

void AccountState::setOtherAccountsFolderCount(qint64 count) {
    assignAndNotify(this, otherAccountsFolderCount_, count, &AccountState::otherAccountsFolderCountChanged);
}

}  // namespace quillborn::app
