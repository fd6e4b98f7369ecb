#pragma once

// The account as the screens read it: the sign-in state the service reported,
// this computer's registration, the texts of a failed sign-in or registration
// start, the account's web pages, the account's backup clients (the restore
// screen lists them) and the folders other accounts left on this computer.

#include "app/record_list_model.h"
#include "contract/response_records.h"

#include <QObject>
#include <QString>
#include <optional>

namespace quillborn::app {

class DaemonManager;

class AccountState : public QObject {
    Q_OBJECT
    // The sign-in state; Unknown until the service first reports one.
    Q_PROPERTY(SignInKind signInKind READ signInKind NOTIFY authStateChanged)
    Q_PROPERTY(QString signInErrorMessage READ signInErrorMessage NOTIFY authStateChanged)
    Q_PROPERTY(QString username READ username NOTIFY authStateChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY authStateChanged)
    // This computer's registration; Unknown while the service has not said.
    Q_PROPERTY(RegistrationKind registrationKind READ registrationKind NOTIFY registrationStateChanged)
    Q_PROPERTY(QString registrationErrorMessage READ registrationErrorMessage NOTIFY registrationStateChanged)
    Q_PROPERTY(QString activeClientName READ activeClientName NOTIFY registrationStateChanged)
    // Why the last sign-in or registration could not be started; empty when none.
    Q_PROPERTY(QString signInError READ signInError NOTIFY signInErrorChanged)
    Q_PROPERTY(QString registrationError READ registrationError NOTIFY registrationErrorChanged)
    // The account's web pages; empty until fetched after sign-in.
    Q_PROPERTY(QString accountUrl READ accountUrl NOTIFY webUrlsChanged)
    Q_PROPERTY(QString backupManagementUrl READ backupManagementUrl NOTIFY webUrlsChanged)
    Q_PROPERTY(QString backupUrl READ backupUrl NOTIFY webUrlsChanged)
    // Roles: clientId, name, folderId (empty when the client has none).
    Q_PROPERTY(RecordListModelBase* backupClients READ backupClientsModel CONSTANT)
    Q_PROPERTY(qint64 otherAccountsFolderCount READ otherAccountsFolderCount NOTIFY otherAccountsFolderCountChanged)
public:
    enum class SignInKind { Unknown, Loading, SignedOut, SignedIn, Error };
    Q_ENUM(SignInKind)
    enum class RegistrationKind { Unknown, Idle, Loading, Ready, Error };
    Q_ENUM(RegistrationKind)

    explicit AccountState(QObject* parent = nullptr);

    SignInKind signInKind() const;
    QString signInErrorMessage() const;
    QString username() const;
    QString subject() const;
    RegistrationKind registrationKind() const;
    QString registrationErrorMessage() const;
    QString activeClientName() const;
    QString signInError() const { return signInError_.value_or(QString()); }
    QString registrationError() const { return registrationError_.value_or(QString()); }
    QString accountUrl() const;
    QString backupManagementUrl() const;
    QString backupUrl() const;
    // The records as the service last reported them; none before its first report.
    const std::optional<AuthStateDTO>& authState() const { return authState_; }
    const std::optional<RegistrationStateDTO>& registrationState() const { return registrationState_; }
    const std::optional<WebUrlsDTO>& webUrls() const { return webUrls_; }
    const RecordListModel<BackupClientDTO>& backupClients() const { return backupClients_; }
    RecordListModelBase* backupClientsModel() { return &backupClients_; }
    qint64 otherAccountsFolderCount() const { return otherAccountsFolderCount_; }

signals:
    void authStateChanged();
    void registrationStateChanged();
    void signInErrorChanged();
    void registrationErrorChanged();
    void webUrlsChanged();
    void otherAccountsFolderCountChanged();

private:
    friend class DaemonManager;

    void setAuthState(std::optional<AuthStateDTO> state);
    void setRegistrationState(std::optional<RegistrationStateDTO> state);
    void setSignInError(std::optional<QString> text);
    void setRegistrationError(std::optional<QString> text);
    void setWebUrls(std::optional<WebUrlsDTO> urls);
    void setBackupClients(QList<BackupClientDTO> clients) { backupClients_.replace(std::move(clients)); }
    void setOtherAccountsFolderCount(qint64 count);

    std::optional<AuthStateDTO> authState_;
    std::optional<RegistrationStateDTO> registrationState_;
    std::optional<QString> signInError_;
    std::optional<QString> registrationError_;
    std::optional<WebUrlsDTO> webUrls_;
    RecordListModel<BackupClientDTO> backupClients_;
    qint64 otherAccountsFolderCount_ = 0;
};

}  // namespace quillborn::app
