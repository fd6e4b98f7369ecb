/*
 * Drives one complete backup and restore through a running service and turns the outcome into an
 * exit status. MainJob::run awaits the steps in turn: each sends a command over the link and,
 * where the work goes on after the reply, reads events until it ends. What the early steps learn
 * is handed on: the account's sub selects the token for the server check, and the client's folder
 * id with the root name locate the folder both on the server and in the restore tree. A step that
 * cannot go on throws, while the two comparisons return lists of problems.
 */
#include "service/testing/service_client/main_job.h"

#include "platform/bookmark.h"
#include "service/testing/service_client/console_output.h"
#include "service/testing/service_client/local_tree.h"
#include "service/testing/service_client/run_watch.h"
#include "service/testing/service_client/server_copy_check.h"

#include <QDir>
#include <QFileInfo>

namespace quillborn::tool {

namespace {

// The service answers these when its backup or restore side is not built in.
bool isMissingSide(const EngineResponse& response) {
    const auto* failure = response.getIf<response::Failure>();
    // The match is on the exact message, so a change of wording in the service would turn this
    // case into an ordinary failure with status 1.
    return failure
           && (failure->message == QLatin1String("BackupHandler not initialized")
               || failure->message == QLatin1String("RestoreHandler not initialized")
               || failure->message == QLatin1String("Not initialized"));
}

// Derives from ToolError, so run has to catch it first; a ToolError handler placed before it would
// take this case too and return 1 instead of kServiceSideMissing.
class ServiceSideMissing : public ToolError {
public:
    using ToolError::ToolError;
};

// Describes a reply that was not the wanted one. A Failure gives its own message, so step
// "startBackup" with message "busy" becomes "startBackup: busy"; any other reply is named by its
// case.
QString failureText(const QString& step, const EngineResponse& response) {
    if (const auto* failure = response.getIf<response::Failure>()) {
        return step + QStringLiteral(": ") + failure->message;
    }
    return step + QStringLiteral(": unexpected reply ") + response.caseName();
}

// Throws unless the reply is `ok`.
void expectOk(const QString& step, const EngineResponse& response) {
    // Tested first because a missing side is also a Failure and would otherwise be thrown as a
    // plain ToolError.
    if (isMissingSide(response)) {
        throw ServiceSideMissing(failureText(step, response));
    }
    if (!response.is<response::Ok>()) {
        throw ToolError(failureText(step, response));
    }
}

// Throws unless a run ended `done`; `what` names the run.
template <class State>
void requireDone(const QString& what, const State& end) {
    if (end.kind == State::Kind::done) {
        return;
    }
    // The watchers return idle only after they saw the run active, so idle here means cancelled
    // and not that the run has yet to start.
    if (end.kind == State::Kind::idle) {
        throw ToolError(QStringLiteral("the %1 was cancelled").arg(what));
    }
    // Any other kind counts as a failure. The code and the message are both optional, and an
    // absent one leaves its place in the text empty.
    throw ToolError(
        QStringLiteral("the %1 failed: %2 %3")
            .arg(what, end.errorCode ? rawValue(*end.errorCode) : QString(), end.errorMessage.value_or(QString())));
}

// An absent list is treated like an empty one and prints nothing. Listing a failed item does not
// throw or change the exit status.
void listFailures(Console& console, const std::optional<QList<FailedItemDTO>>& failures) {
    for (const FailedItemDTO& failure : failures.value_or(QList<FailedItemDTO>())) {
        console.line(QStringLiteral("  failed: %1: %2").arg(failure.path, failure.error));
    }
}

// Holds what the steps of one job share. The link and the web client are kept as references and
// must outlive the job, and the job must outlive the task returned by run, because its coroutines
// use this object whenever they resume.
class MainJob {
public:
    MainJob(ServiceLink& link, WebClient& web, MainJobOptions options)
        : link_(link), web_(web), options_(std::move(options)) {}

    QCoro::Task<int> run();

private:
    // Each call starts a new period, so every step that waits for events has its own allowance:
    // with the default of 600 seconds, a slow backup takes nothing from the time the restore may
    // use.
    QDeadlineTimer stepDeadline() const { return QDeadlineTimer(options_.stepTimeout); }

    QCoro::Task<AuthStateDTO> signIn();
    QCoro::Task<BackupClientDTO> registerComputer();
    QCoro::Task<QString> addFolder();
    QCoro::Task<void> backUp();
    // The parameters are taken by value so that the coroutine frame owns them across its
    // suspensions.
    QCoro::Task<QStringList> checkServerCopy(QString sub, BackupClientDTO client, QString rootName);
    QCoro::Task<QStringList> restoreAndCompare(BackupClientDTO client, QString rootName);

    ServiceLink& link_;
    WebClient& web_;
    MainJobOptions options_;
    Console console_;
    // The reference for both comparisons; it is filled once in run and not changed afterwards.
    LocalTree original_;
};

QCoro::Task<int> MainJob::run() {
    try {
        // Has to come before the steps below: sign-in, registration, backup and restore all learn
        // their outcome from events on this link.
        co_await link_.subscribe();
        const EngineCommand ping = command::Ping{};
        const response::Pong pong = co_await link_.sendExpecting<response::Pong>(ping);
        console_.line(QStringLiteral("Service QuillbornBackupDaemon %1 is running (pid %2)")
                          .arg(pong.daemonVersion)
                          .arg(pong.daemonPid));
        // Read before the backup starts, so it fixes the expected content. A file edited while the
        // job runs can therefore show up as a difference.
        original_ = readTree(options_.folder);
        console_.line(QStringLiteral("Folder to back up: %1 (%2 files, %3)")
                          .arg(options_.folder)
                          .arg(original_.files.size())
                          .arg(formatBytes(original_.totalBytes())));

        const AuthStateDTO auth = co_await signIn();
        const BackupClientDTO client = co_await registerComputer();
        const QString rootName = co_await addFolder();
        co_await backUp();

        const QString sub = auth.sub.value_or(QString());
        // The restore is still tried when the server check found problems, and the lists are
        // joined: one file missing on the server and two wrong after the restore give three lines
        // and status 1.
        QStringList problems = co_await checkServerCopy(sub, client, rootName);
        problems += co_await restoreAndCompare(client, rootName);
        if (!problems.isEmpty()) {
            console_.line(QStringLiteral("Main job FAILED:"));
            for (const QString& problem : problems) {
                console_.line(QStringLiteral("  ") + problem);
            }
            co_return 1;
        }
        console_.line(QStringLiteral("Main job passed: %1 files backed up, checked on the server and restored.")
                          .arg(original_.files.size()));
        co_return 0;
    } catch (const ServiceSideMissing& missing) {
        // The separate status lets a caller tell a service built without this side from a job that
        // ran and failed.
        console_.line(QStringLiteral("The service cannot do this yet: %1").arg(missing.text()));
        co_return kServiceSideMissing;
    } catch (const ToolError& error) {
        // Timeouts, unexpected replies and failed runs arrive here with the text of the step that
        // threw. Exceptions of other types are not caught and reach whoever awaits the task.
        console_.line(QStringLiteral("Main job FAILED: %1").arg(error.text()));
        co_return 1;
    }
}

// Asks for the current state first, so an account that is signed in already needs no page.
// Otherwise it follows the page as a browser would and waits for the service to announce the new
// state.
QCoro::Task<AuthStateDTO> MainJob::signIn() {
    const EngineCommand getState = command::GetAuthState{};
    const response::AuthState current = co_await link_.sendExpecting<response::AuthState>(getState);
    if (current.value.kind == AuthStateDTO::Kind::signedIn) {
        console_.line(
            QStringLiteral("Signed in already as %1").arg(current.value.username.value_or(QStringLiteral("?"))));
        co_return current.value;
    }
    const EngineCommand startSignIn = command::StartSignIn{};
    const response::OpenAuthURL open = co_await link_.sendExpecting<response::OpenAuthURL>(startSignIn);
    const QUrl authorize(open.url);
    // The query is cut off so that the parameters of the sign-in request do not end up in the
    // output.
    console_.line(QStringLiteral("Signing in: opening %1").arg(authorize.toString(QUrl::RemoveQuery)));
    co_await web_.followSignInPage(authorize);
    // Started after the page was followed, so time spent there does not count. One deadline serves
    // the whole loop, and unrelated events cannot prolong the wait.
    const QDeadlineTimer deadline = stepDeadline();
    while (true) {
        const std::optional<EngineEvent> event = co_await link_.nextEvent(deadline);
        if (!event) {
            throw ToolError(QStringLiteral("sign-in did not complete in time"));
        }
        // Other events, and sign-in states that are neither signedIn nor error, fall through to
        // the next turn of the loop.
        if (const auto* changed = event->getIf<event::AuthStateChanged>()) {
            if (changed->value.kind == AuthStateDTO::Kind::signedIn) {
                console_.line(
                    QStringLiteral("Signed in as %1").arg(changed->value.username.value_or(QStringLiteral("?"))));
                // changed points into event, which lives for one turn of the loop, so the state is
                // handed back as a copy.
                const AuthStateDTO state = changed->value;
                co_return state;
            }
            if (changed->value.kind == AuthStateDTO::Kind::error) {
                throw ToolError(QStringLiteral("sign-in failed: ") + changed->value.errorMessage.value_or(QString()));
            }
        }
    }
}

// Starts from the state in the reply and lets later events replace it, so a computer that is
// registered already passes without waiting for an event.
QCoro::Task<BackupClientDTO> MainJob::registerComputer() {
    const EngineCommand startRegistration = command::StartRegistration{};
    const response::RegistrationState started =
        co_await link_.sendExpecting<response::RegistrationState>(startRegistration);
    RegistrationStateDTO state = started.value;
    const QDeadlineTimer deadline = stepDeadline();
    // Ready alone does not end the wait: activeClient is dereferenced after the loop and has to be
    // set as well.
    while (state.kind != RegistrationStateDTO::Kind::ready || !state.activeClient) {
        // An error is not final here. It is printed and the wait goes on, so only the deadline
        // ends the loop without a registered client.
        if (state.kind == RegistrationStateDTO::Kind::error) {
            console_.line(QStringLiteral("Registration failed for now (%1); the service tries again")
                              .arg(state.errorMessage.value_or(QString())));
        }
        const std::optional<EngineEvent> event = co_await link_.nextEvent(deadline);
        if (!event) {
            throw ToolError(QStringLiteral("registration did not complete in time"));
        }
        if (const auto* changed = event->getIf<event::RegistrationStateChanged>()) {
            state = changed->value;
        }
    }
    const BackupClientDTO client = *state.activeClient;
    // checkServerCopy and restoreAndCompare dereference folderId without testing it; this check is
    // what makes that valid.
    if (!client.folderId || client.folderId->isEmpty()) {
        throw ToolError(QStringLiteral("the registered computer has no folder on the server"));
    }
    console_.line(
        QStringLiteral("This computer is registered as \"%1\" (backup client %2)").arg(client.name, client.id));
    co_return client;
}

// Returns the name the server uses for the folder, which may differ from the local one. The later
// steps look the folder up by this name.
QCoro::Task<QString> MainJob::addFolder() {
    const QString path = options_.folder;
    const QString home = QDir::homePath();
    // The application makes a bookmark of a folder outside the home folder, so
    // that the service can tell later that the folder there is still this one.
    std::optional<QByteArray> bookmark;
    // The added slash keeps out siblings that merely share the prefix: with home /home/u, the path
    // /home/u/docs needs no bookmark, but /home/u2/docs gets one.
    if (path != home && !path.startsWith(home + QLatin1Char('/'))) {
        try {
            platform::Bookmarks bookmarks(std::make_shared<platform::SystemFileSystemLocator>());
            bookmark = bookmarks.create(path);
        } catch (const platform::BookmarkError& error) {
            // Rethrown as a ToolError, the type that run turns into a status, with the path added
            // to the text.
            throw ToolError(QStringLiteral("cannot make a bookmark of %1: %2").arg(path, error.description()));
        }
    }
    const EngineCommand add = command::AddSelection{.localPath = path, .bookmarkData = bookmark};
    const EngineResponse reply = co_await link_.send(add);
    // expectOk does not fit, since success is a Selections reply and not Ok. The same two tests
    // are made here in the same order.
    if (isMissingSide(reply)) {
        throw ServiceSideMissing(failureText(QStringLiteral("addSelection"), reply));
    }
    if (!reply.is<response::Selections>()) {
        throw ToolError(failureText(QStringLiteral("addSelection"), reply));
    }
    // The reply is a list, so the new entry is found by its path. The comparison is exact, which
    // is why the folder option has to be in the clean, absolute form that the service reports.
    for (const SelectionDTO& selection : reply.as<response::Selections>().value) {
        if (selection.localPath == path) {
            console_.line(QStringLiteral("Added the folder; on the server it is \"%1\"").arg(selection.serverRootName));
            const QString rootName = selection.serverRootName;
            co_return rootName;
        }
    }
    throw ToolError(QStringLiteral("the service's selections do not list %1").arg(path));
}

QCoro::Task<void> MainJob::backUp() {
    console_.line(QStringLiteral("Backing up:"));
    const EngineCommand start = command::StartBackup{};
    const EngineResponse started = co_await link_.send(start);
    // Ok answers the command only; how the run went comes later through events, which
    // watchBackupRun reads.
    expectOk(QStringLiteral("startBackup"), started);
    const QDeadlineTimer deadline = stepDeadline();
    const BackupRunStateDTO end = co_await watchBackupRun(link_, console_, deadline);
    requireDone(QStringLiteral("backup"), end);
    // Absent numbers print as 0. A run that ended done can still carry failed items, which are
    // listed below without throwing.
    console_.line(QStringLiteral("Backup done in %1 s: %2 of %3 items succeeded, %4 failed")
                      .arg(end.durationSeconds.value_or(0), 0, 'f', 1)
                      .arg(end.succeeded.value_or(0))
                      .arg(end.totalEvents.value_or(0))
                      .arg(end.failed.value_or(0)));
    listFailures(console_, end.failures);
    // A file left out here can turn up again as missing in the server check, and the reason
    // printed now helps to explain it.
    for (const FilteredItemDTO& filtered : end.filtered.value_or(QList<FilteredItemDTO>())) {
        console_.line(QStringLiteral("  left out: %1: %2").arg(filtered.path, filtered.reason));
    }
}

QCoro::Task<QStringList> MainJob::checkServerCopy(QString sub, BackupClientDTO client, QString rootName) {
    ServerCopyCheck check(web_, options_.emulatorUrl);
    // Must be awaited before childFolder and read, which use the token and the API address it
    // obtains.
    co_await check.signInAs(sub);
    const QString clientFolderId = *client.folderId;
    const std::optional<QString> folderId = co_await check.childFolder(clientFolderId, rootName);
    if (!folderId) {
        // A missing folder is returned as a problem and not thrown, so the restore is still tried.
        co_return QStringList{QStringLiteral("the server has no folder \"%1\" for this computer").arg(rootName)};
    }
    const QString selectionFolderId = *folderId;
    const ServerCopy copy = co_await check.read(selectionFolderId);
    // The sizes added up are those counted during the downloads, not figures from the server's
    // listing.
    console_.line(QStringLiteral("On the server (%1 files, %2):").arg(copy.files.size()).arg(formatBytes([&] {
        qint64 total = 0;
        for (const ServerFile& file : copy.files) {
            total += file.size;
        }
        return total;
    }())));
    for (const QString& line : treeLines(rootName, copy, 60)) {
        console_.line(line);
    }
    const QStringList problems = compareWithLocal(copy, original_);
    if (problems.isEmpty()) {
        console_.line(QStringLiteral("Server check: all %1 local files are on the server with the same SHA-256")
                          .arg(original_.files.size()));
    }
    co_return problems;
}

QCoro::Task<QStringList> MainJob::restoreAndCompare(BackupClientDTO client, QString rootName) {
    // As the application's restore view: the account's tree from the service,
    // and the backed-up folder picked in it.
    const EngineCommand getTree = command::GetBackupFileTree{.sourceFolderId = *client.folderId};
    const EngineResponse listed = co_await link_.send(getTree);
    if (isMissingSide(listed)) {
        throw ServiceSideMissing(failureText(QStringLiteral("getBackupFileTree"), listed));
    }
    if (!listed.is<response::BackupFileTree>()) {
        throw ToolError(failureText(QStringLiteral("getBackupFileTree"), listed));
    }
    std::optional<QString> folderId;
    for (const ServerFileItemDTO& item : listed.as<response::BackupFileTree>().value) {
        // Parent and name must both match, so a folder of the same name deeper in the tree is not
        // taken. If several entries match, the last one is kept.
        if (item.isFolder && item.parentId == *client.folderId && item.name == rootName) {
            folderId = item.id;
        }
    }
    if (!folderId) {
        throw ToolError(QStringLiteral("the service's view of the backup has no folder \"%1\"").arg(rootName));
    }

    console_.line(QStringLiteral("Restoring \"%1\" into %2:").arg(rootName, options_.restoreInto));
    // The one selected id is that of the backed-up folder; the comparison below expects everything
    // under it to come back.
    const EngineCommand start = command::StartRestore{.sourceClientId = client.id,
                                                      .sourceFolderId = *client.folderId,
                                                      .destinationRoot = options_.restoreInto,
                                                      .selectedItemIds = QStringList{*folderId}};
    const EngineResponse started = co_await link_.send(start);
    expectOk(QStringLiteral("startRestore"), started);
    const QDeadlineTimer deadline = stepDeadline();
    const RestoreRunStateDTO end = co_await watchRestoreRun(link_, console_, deadline);
    // A failed or cancelled run throws here, before any comparison. Single failed items do not;
    // they are listed and left to the comparison.
    requireDone(QStringLiteral("restore"), end);
    console_.line(QStringLiteral("Restore done in %1 s: %2 downloaded, %3 skipped, %4 failed")
                      .arg(end.durationSeconds.value_or(0), 0, 'f', 1)
                      .arg(end.downloaded.value_or(0))
                      .arg(end.skipped.value_or(0))
                      .arg(end.failed.value_or(0)));
    listFailures(console_, end.failures);

    // The restore gives the folder its local name back (the server's may be a
    // server-safe form of it).
    QString restored = QDir(options_.restoreInto).filePath(QFileInfo(options_.folder).fileName());
    if (!QFileInfo(restored).isDir()) {
        restored = QDir(options_.restoreInto).filePath(rootName);
    }
    if (!QFileInfo(restored).isDir()) {
        // Returned and not thrown, because an exception would lose the problems that the server
        // check has already collected in run.
        co_return QStringList{QStringLiteral("the restore made no folder %1").arg(restored)};
    }
    const TreeComparison comparison = compareTrees(original_, readTree(restored));
    // Notes are printed but not returned, so they do not make the job fail.
    for (const QString& note : comparison.notes) {
        console_.line(QStringLiteral("  note: ") + note);
    }
    const QStringList problems = comparison.problems;
    // The plain success text needs both lists empty. With notes alone the second text is used and
    // gives their number; with problems neither is printed, and run lists the problems instead.
    if (problems.isEmpty() && comparison.notes.isEmpty()) {
        console_.line(QStringLiteral("Restore check: all %1 files in %2 have the original's bytes and modification "
                                     "time (to the second)")
                          .arg(original_.files.size())
                          .arg(restored));
    } else if (problems.isEmpty()) {
        console_.line(QStringLiteral("Restore check: all %1 files in %2 have the original's bytes, all but the %3 "
                                     "noted its modification time (to the second)")
                          .arg(original_.files.size())
                          .arg(restored)
                          .arg(comparison.notes.size()));
    }
    co_return problems;
}

}  // namespace

QCoro::Task<int> runMainJob(ServiceLink& link, WebClient& web, MainJobOptions options) {
    // The job lives in this coroutine's frame and so stays valid while run is suspended. Returning
    // the task of run directly would destroy the job while its coroutine still needs it.
    MainJob job(link, web, std::move(options));
    const int status = co_await job.run();
    co_return status;
}

}  // namespace quillborn::tool
