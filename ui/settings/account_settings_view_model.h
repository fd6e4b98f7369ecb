#pragma once

// The Settings tab's top row: the account column, the computer column with
// its unregister button and sheet, and sign-out. It reads the account slice
// and sends the account commands.
//
// Sign-out: the tab shows the signed-out screen only once the service has
// confirmed the signed-out state (signedOut()); a sign-out the service did
// not carry out leaves the user signed in, and on this screen.

#include "app/account_state.h"
#include "app/commands.h"
#include "core/log.h"
#include "ui/settings/account_columns.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class AccountSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Settings tab makes it from the application's state.")
    Q_PROPERTY(bool showsNameLine READ showsNameLine NOTIFY columnsChanged)
    Q_PROPERTY(QString nameLine READ nameLine NOTIFY columnsChanged)
    Q_PROPERTY(bool accountPageAvailable READ accountPageAvailable NOTIFY columnsChanged)
    Q_PROPERTY(QString accountPageTip READ accountPageTip NOTIFY columnsChanged)
    Q_PROPERTY(bool showsComputer READ showsComputer NOTIFY columnsChanged)
    Q_PROPERTY(QString computerName READ computerName NOTIFY columnsChanged)
    Q_PROPERTY(bool managementPageAvailable READ managementPageAvailable NOTIFY columnsChanged)
    Q_PROPERTY(QString managementPageTip READ managementPageTip NOTIFY columnsChanged)
    // The last unregistering failed: the note under the button shows.
    Q_PROPERTY(bool unregisterFailed READ unregisterFailed NOTIFY unregisterFailedChanged)
    // The account or management page could not be opened; empty otherwise.
    Q_PROPERTY(QString openFailureText READ openFailureText NOTIFY openFailureTextChanged)
    // Styled text (bold passages) for the confirmation sheet.
    Q_PROPERTY(QString unregisterWarning READ unregisterWarning CONSTANT)
    Q_PROPERTY(QString unregisterPrompt READ unregisterPrompt CONSTANT)
public:
    AccountSettingsViewModel(const app::AccountState& account, app::AccountCommands& commands,
                             QObject* parent = nullptr);

    bool showsNameLine() const { return columns_.showsNameLine; }
    QString nameLine() const { return columns_.nameLine; }
    bool accountPageAvailable() const { return columns_.accountPageAvailable; }
    QString accountPageTip() const { return columns_.accountPageTip; }
    bool showsComputer() const { return columns_.showsComputer; }
    QString computerName() const { return columns_.computerName; }
    bool managementPageAvailable() const { return columns_.managementPageAvailable; }
    QString managementPageTip() const { return columns_.managementPageTip; }
    bool unregisterFailed() const { return unregisterFailed_; }
    QString openFailureText() const { return openFailureText_; }
    QString unregisterWarning() const;
    QString unregisterPrompt() const;

    Q_INVOKABLE void openAccountPage();
    Q_INVOKABLE void openManagementPage();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE bool acceptsConfirmation(const QString& typed) const;
    // The sheet's final button: clears an earlier failure and unregisters.
    Q_INVOKABLE void unregister();
    // The tab came on screen: how many folders other accounts left here.
    Q_INVOKABLE void refreshOnShow();

signals:
    void columnsChanged();
    void unregisterFailedChanged();
    void openFailureTextChanged();
    // The service confirmed that the user is signed out.
    void signedOut();

private:
    AccountColumns currentColumns() const;
    void update();
    void setUnregisterFailed(bool failed);
    void openPage(const QString& url);
    QCoro::Task<void> signOutAndConfirm();
    QCoro::Task<void> unregisterAndReport();

    const app::AccountState& account_;
    app::AccountCommands& commands_;
    log::Logger log_;
    AccountColumns columns_;
    bool unregisterFailed_ = false;
    QString openFailureText_;
    // The account signed in when the other accounts' data was last asked for.
    QString seenSubject_;
};

}  // namespace quillborn::ui
