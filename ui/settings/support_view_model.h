#pragma once

// The support block: the help centre, the support-log archive, the guide
// again, and clearing the local data other accounts left on this computer.
// The check for updates belongs to the program's updater: the page shows its
// button when the window hands one in (SupportSection.qml).
//
// It reads the account slice and sends account commands (the help centre,
// other accounts' data) and settings commands (the guide's flags).
//
// The archive runs on a worker; its outcome line stays until the next run.
// It is offered only when a pass phrase is configured: the product setting
// has no built-in value, and without one the block says so instead.

#include "app/account_state.h"
#include "app/commands.h"
#include "app/support_archive.h"
#include "core/log.h"

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <functional>

namespace quillborn::ui {

struct SupportOptions {
    QString helpCentreSwedish;
    QString helpCentreEnglish;
    // Read at each run, never kept; empty: no pass phrase is configured.
    std::function<QString()> passphrase;
    app::SupportArchivePlaces places;
    app::SupportArchiveTools tools;
    // Local time, for the archive's name.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The language of the user's locale ("sv", "en"...).
    std::function<QString()> languageCode;
    QThreadPool* workers = nullptr;  // builds the archive; required
};

class SupportViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Settings tab makes it from the application's state.")
    Q_PROPERTY(bool archiveAvailable READ archiveAvailable CONSTANT)
    Q_PROPERTY(QString archiveUnavailableText READ archiveUnavailableText CONSTANT)
    Q_PROPERTY(bool creatingArchive READ creatingArchive NOTIFY archiveChanged)
    // Empty until a run ended.
    Q_PROPERTY(QString archiveResult READ archiveResult NOTIFY archiveChanged)
    Q_PROPERTY(bool archiveSucceeded READ archiveSucceeded NOTIFY archiveChanged)
    Q_PROPERTY(bool showsClearOtherAccounts READ showsClearOtherAccounts NOTIFY showsClearOtherAccountsChanged)
    // The help centre could not be opened; empty otherwise.
    Q_PROPERTY(QString openFailureText READ openFailureText NOTIFY openFailureTextChanged)
public:
    SupportViewModel(const app::AccountState& account, app::AccountCommands& accountCommands,
                     app::SettingsCommands& settingsCommands, SupportOptions options, QObject* parent = nullptr);

    bool archiveAvailable() const { return archiveAvailable_; }
    QString archiveUnavailableText() const;
    bool creatingArchive() const { return creatingArchive_; }
    QString archiveResult() const { return archiveResult_; }
    bool archiveSucceeded() const { return archiveSucceeded_; }
    bool showsClearOtherAccounts() const { return account_.otherAccountsFolderCount() > 0; }
    QString openFailureText() const { return openFailureText_; }

    Q_INVOKABLE void openHelpCentre();
    Q_INVOKABLE void createArchive();
    // Clears the guide's flags so the main window shows the guide again.
    Q_INVOKABLE void showGuideAgain();
    Q_INVOKABLE void clearOtherAccounts();

signals:
    void archiveChanged();
    void showsClearOtherAccountsChanged();
    void openFailureTextChanged();
    // A run ended (its outcome is in archiveResult).
    void archiveFinished();

private:
    QCoro::Task<void> runArchive(app::SupportArchiveRequest request);

    const app::AccountState& account_;
    app::AccountCommands& accountCommands_;
    app::SettingsCommands& settingsCommands_;
    SupportOptions options_;
    log::Logger log_;
    bool archiveAvailable_ = false;
    bool creatingArchive_ = false;
    QString archiveResult_;
    bool archiveSucceeded_ = false;
    QString openFailureText_;
};

}  // namespace quillborn::ui
