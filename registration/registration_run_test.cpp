/*
 * Runs RegistrationActor from start to end state against a scripted server, a fake clock and
 * preference stores in a temporary folder. A test queues the server's replies, calls start(), and
 * then checks the recorded requests, the waits, the actor's state and the saved and pending ids.
 * Replies are used up in order, and a create or delete without a scripted reply succeeds, so tests
 * queue only what departs from that. Several tests start the same actor again to show what a
 * failed run leaves for the next one.
 */
#include "core/testing/log_capture.h"
#include "core/testing/paced_run.h"
#include "registration/registration_actor.h"
#include "registration/testing/scripted_backup_clients.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QRegularExpression>
#include <QTemporaryDir>

namespace quillborn {
namespace {

using namespace std::chrono_literals;
using Kind = RegistrationActor::State::Kind;

const QString sub = QStringLiteral("sub-1");

// The default folder makes the client complete, so a run needs no detail requests for it. Pass
// std::nullopt to make the run wait for the folder.
BackupClient client(const QString& id, const QString& name, std::optional<QString> folder = QStringLiteral("F")) {
    return BackupClient{id, name, std::move(folder)};
}

BackupClientsResponse listing(QList<BackupClient> clients) {
    return BackupClientsResponse{std::move(clients)};
}

APIError http(int status) {
    return APIError::http(status, QStringLiteral("{}"), QStringLiteral("/backup/clients"));
}

class RegistrationRunTest : public ::testing::Test {
protected:
    // Built on first use, so a test can fill the stores and set hostName beforehand. Resetting
    // actor_ makes the next call build a new actor over the same stores, as after a restart. The
    // closures capture the fixture and read `legacy` and `hostName` when they are called.
    RegistrationActor& actor() {
        if (!actor_) {
            actor_ = std::make_shared<RegistrationActor>(
                api, sub,
                [this](std::chrono::nanoseconds d, CancellationToken t) { return clock.sleep(d, std::move(t)); },
                RegistrationActor::Stores{shared, [this] { return legacy; }}, [this] { return hostName; });
        }
        return *actor_;
    }
    // Runs one registration to its end and returns the length of each wait it asked for; an empty
    // result means that it never slept.
    std::vector<std::chrono::nanoseconds> start() {
        PacedRun paced;
        runPaced(clock, actor().start(), &paced);
        return paced.waits;
    }
    // An absent entry and an empty one both read as empty text here.
    QString pending() const { return shared->text(RegistrationDefaults::pendingKey(sub)).value_or(QString()); }
    QString saved() const { return shared->text(RegistrationDefaults::key(sub)).value_or(QString()); }

    // Comes before the stores because their initialisers use its path.
    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<testing::ScriptedBackupClients> api = std::make_shared<testing::ScriptedBackupClients>();
    RegistrationDefaults::Store shared =
        std::make_shared<PreferencesStore>(RegistrationDefaults::sharedSuiteName, dir.path());
    QList<RegistrationDefaults::Store> legacy{
        std::make_shared<PreferencesStore>(RegistrationDefaults::standardDomain, dir.path()),
        std::make_shared<PreferencesStore>(RegistrationDefaults::legacyAppDomain, dir.path())};
    QString hostName = QStringLiteral("Arbetsdator");
    std::shared_ptr<RegistrationActor> actor_;
};

TEST_F(RegistrationRunTest, TwoStartsShareOneRun) {
    api->lists.push_back(listing({}));
    runAsync([this]() -> QCoro::Task<void> {
        // The fake server suspends in each call, so the second start arrives while the first run
        // is still in progress. A run of its own would show up as a second "list".
        SharedTask<void> first(actor().start());
        SharedTask<void> second(actor().start());
        const CancellationToken uncancellable = CancellationToken::none();
        co_await first.result(uncancellable);
        co_await second.result(uncancellable);
    }());
    EXPECT_EQ(api->calls.count(QStringLiteral("list")), 1);
    EXPECT_EQ(actor().state().kind, Kind::ready);
}

TEST_F(RegistrationRunTest, SavedClientWithFolderIsAdoptedWithoutFurtherRequests) {
    shared->setText(RegistrationDefaults::key(sub), "C1");
    api->lists.push_back(listing({client("C0", "x"), client("C1", "Arbetsdator", "F1")}));
    // The listing already gives the folder, so there is nothing to wait for and no detail request.
    EXPECT_TRUE(start().empty());
    EXPECT_EQ(api->calls, QStringList{"list"});
    ASSERT_EQ(actor().state().kind, Kind::ready);
    EXPECT_EQ(*actor().state().client, client("C1", "Arbetsdator", "F1"));
}

TEST_F(RegistrationRunTest, LegacyIdIsFoundAndBecomesTheSavedId) {
    // Index 1 is the application's own store. The pending "P" is a candidate too but is not
    // listed, and the successful run clears it.
    legacy[1]->setText(RegistrationDefaults::key(sub), "OLD");
    shared->setText(RegistrationDefaults::pendingKey(sub), "P");
    api->lists.push_back(listing({client("OLD", "x")}));
    start();
    EXPECT_EQ(saved(), "OLD");
    EXPECT_EQ(pending(), "");
}

TEST_F(RegistrationRunTest, NamesAreMadeUniqueAgainstTheListing) {
    struct Case {
        QString host;
        QList<QString> listed;
        QString expected;
    };
    // In order, the cases show the fallback for an empty host name, its numbering, a comparison
    // that respects letter case, and the first free number (1 and 3 are taken, so 2). In the last
    // one the host name is decomposed and the listed name composed: they count as equal, and the
    // result keeps the host's spelling.
    const QList<Case> cases{
        {"", {}, "Mac"},
        {"", {"Mac"}, "Mac.1"},
        {"Arbetsdator", {"mac", "arbetsdator"}, "Arbetsdator"},
        {"Arbetsdator", {"Arbetsdator", "Arbetsdator.1", "Arbetsdator.3"}, "Arbetsdator.2"},
        {QString::fromUtf8("Ma\xcc\x88rta"), {QString::fromUtf8("M\xc3\xa4rta")}, QString::fromUtf8("Ma\xcc\x88rta.1")},
    };
    for (const Case& c : cases) {
        hostName = c.host;
        QList<BackupClient> clients;
        for (const QString& name : c.listed) {
            clients.append(client("ID-" + name, name));
        }
        api->lists.push_back(listing(clients));
        api->calls.clear();
        // The id saved by the previous case is not in the new listing, so every case goes on to
        // create a client.
        actor_.reset();
        start();
        ASSERT_EQ(api->calls.size(), 2) << c.host.toStdString();
        // The leading space makes the whole name match; without it a longer name with the same
        // ending would pass.
        EXPECT_TRUE(api->calls[1].endsWith(" " + c.expected)) << api->calls[1].toStdString();
    }
}

TEST_F(RegistrationRunTest, AllNumberedNamesTakenFallsBackToAUuidPrefix) {
    // "X" and "X.1" to "X.999" are all taken, which exhausts the numbers. The name then ends in
    // eight upper-case hexadecimal digits.
    QList<QString> names{"X"};
    for (int n = 1; n <= 999; ++n) {
        names.append(QStringLiteral("X.%1").arg(n));
    }
    const QString name = RegistrationActor::uniqueName("X", names);
    EXPECT_TRUE(QRegularExpression("^X\\.[0-9A-F]{8}$").match(name).hasMatch()) << name.toStdString();
}

TEST_F(RegistrationRunTest, CreateRefusedWith400IsRetriedOnceWithFreshNameAndId) {
    api->lists.push_back(listing({}));
    // The second listing has the name taken in the meantime, so the retry must choose
    // "Arbetsdator.1" from this listing and not from the first.
    api->lists.push_back(listing({client("OTHER", "Arbetsdator")}));
    api->creates.push_back(http(400));
    start();
    // The calls are list, create, list, create; the second create has no scripted reply and
    // succeeds.
    ASSERT_EQ(api->calls.size(), 4);
    EXPECT_EQ(api->calls[2], "list");
    EXPECT_TRUE(api->calls[3].endsWith(" Arbetsdator.1"));
    ASSERT_EQ(api->createdIds.size(), 2);
    // The refused id is not used again.
    EXPECT_NE(api->createdIds[0], api->createdIds[1]);
    for (const QString& id : api->createdIds) {
        EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}$").match(id).hasMatch()) << id.toStdString();
    }
    EXPECT_EQ(saved(), api->createdIds[1]);
    EXPECT_EQ(pending(), "");
    EXPECT_EQ(actor().state().kind, Kind::ready);
}

TEST_F(RegistrationRunTest, OtherCreateFailureKeepsThePendingIdForTheNextRun) {
    api->lists.push_back(listing({}));
    api->creates.push_back(http(500));
    start();
    // Unlike a 400, a 500 leaves open whether the client was created, so the run stops after list
    // and create and keeps the id it sent.
    EXPECT_EQ(api->calls.size(), 2);
    EXPECT_EQ(actor().state().kind, Kind::error);
    EXPECT_EQ(pending(), api->createdIds[0]);
    EXPECT_EQ(saved(), "");
    // The server did create it: the next run adopts it.
    api->lists.push_back(listing({client(api->createdIds[0], "Arbetsdator")}));
    // Nothing is saved yet, so the pending id alone links this run to the listed client. Adopting
    // it moves the id to the saved entry and clears the pending one.
    start();
    EXPECT_EQ(actor().state().kind, Kind::ready);
    EXPECT_EQ(saved(), api->createdIds[0]);
    EXPECT_EQ(pending(), "");
}

TEST_F(RegistrationRunTest, DetailNotFoundIsAVanishedClientAtOnce) {
    api->lists.push_back(listing({}));
    api->creates.push_back(client("C", "n", std::nullopt));
    api->details.push_back(http(404));
    // The create reply has no folder, which leads to the detail request; its 404 is final, so no
    // wait follows.
    EXPECT_TRUE(start().empty());
    EXPECT_EQ(actor().state().kind, Kind::error);
    EXPECT_EQ(actor().state().message,
              QString::fromUtf8(
                  "Klienten togs bort p\xc3\xa5 servern under registreringen \xe2\x80\x94 f\xc3\xb6rs\xc3\xb6k igen"));
}

TEST_F(RegistrationRunTest, FolderNeverProvisionedAfterFourReadsAndSevenSeconds) {
    LogCapture log;
    api->lists.push_back(listing({}));
    api->creates.push_back(client("C", "n", std::nullopt));
    for (int i = 0; i < 4; ++i) {
        // An empty folder id counts as not provisioned, just like a missing one.
        api->details.push_back(client("C", "n", QString()));
    }
    // The waits lie between the four reads: 1 + 2 + 4 = 7 seconds, with none after the last.
    EXPECT_EQ(start(), (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s}));
    EXPECT_EQ(api->calls.count("get C"), 4);
    EXPECT_EQ(actor().state().kind, Kind::error);
    EXPECT_EQ(actor().state().message, RegistrationError::folderNotProvisionedText());
    EXPECT_TRUE(log.containsLine("hydrate: folderId never provisioned after 4 attempts — refusing ready"));
    // The client exists on the server, so its id stays saved although the run failed.
    EXPECT_EQ(saved(), "C");
}

TEST_F(RegistrationRunTest, TransientDetailFailuresThenFolderArrives) {
    LogCapture log;
    shared->setText(RegistrationDefaults::key(sub), "C");
    api->lists.push_back(listing({client("C", "n", std::nullopt)}));
    // A 503 uses up an attempt in the same way as a reply without a folder, so the fourth read is
    // the last one that can succeed.
    for (int i = 0; i < 3; ++i) {
        api->details.push_back(http(503));
    }
    api->details.push_back(client("C", "n", "F9"));
    EXPECT_EQ(start(), (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s}));
    ASSERT_EQ(actor().state().kind, Kind::ready);
    EXPECT_EQ(actor().state().client->folderId, "F9");
    EXPECT_TRUE(log.containsLine("hydrate: folderId arrived on attempt 4/4"));
}

TEST_F(RegistrationRunTest, CancelDuringAWaitEndsTheRunInError) {
    api->lists.push_back(listing({}));
    api->creates.push_back(client("C", "n", std::nullopt));
    api->details.push_back(client("C", "n", std::nullopt));
    LogCapture log;
    runAsync([this]() -> QCoro::Task<void> {
        SharedTask<void> run(actor().start());
        // Real one-millisecond sleeps let the requests proceed until the actor sleeps on the fake
        // clock. Nothing advances that clock, so only the cancellation can end the wait.
        while (clock.sleeperCount() == 0) {
            co_await QCoro::sleepFor(1ms);
        }
        actor().cancelInFlight();
        // The test's own wait must not be cancelled, or it could end before the run has settled
        // its state.
        const CancellationToken uncancellable = CancellationToken::none();
        co_await run.result(uncancellable);
    }());
    EXPECT_EQ(actor().state().kind, Kind::error);
    EXPECT_TRUE(log.containsLine("start: registration run cancelled"));
}

TEST_F(RegistrationRunTest, RunKeepsTheActorAliveAfterItsOwnerLetsGo) {
    api->lists.push_back(listing({}));
    SharedTask<void> run(actor().start());
    const std::weak_ptr<RegistrationActor> watch = actor_;
    // Drops the only owner outside the run while the list request is still open.
    actor_.reset();
    ASSERT_FALSE(watch.expired()) << "the run holds the actor";
    runAsync(run.result(CancellationToken::none()));
    EXPECT_EQ(api->calls.size(), 2) << "list and create, as for an owned actor";
    EXPECT_FALSE(saved().isEmpty());
    // `run` still exists here, so a finished run must release the actor even while somebody holds
    // its result.
    EXPECT_TRUE(watch.expired());
}

TEST_F(RegistrationRunTest, UnregisterActsOnlyFromReadyAndKeepsTheIdOnFailure) {
    // The actor has not been started, so there is nothing to delete and no request goes out.
    runAsync(actor().unregister());
    EXPECT_TRUE(api->calls.isEmpty());

    shared->setText(RegistrationDefaults::key(sub), "C");
    shared->setText(RegistrationDefaults::pendingKey(sub), "P");
    api->lists.push_back(listing({client("C", "n")}));
    // One listing for each of the two start() calls; without the second, the saved client would
    // not be found again.
    api->lists.push_back(listing({client("C", "n")}));
    start();
    // Even a 404 counts as a failed delete: the state becomes error and the saved id is kept, so
    // the client can be found again.
    api->deletes.push_back(http(404));
    runAsync(actor().unregister());
    EXPECT_EQ(actor().state().kind, Kind::error);
    EXPECT_EQ(saved(), "C");

    start();
    ASSERT_EQ(actor().state().kind, Kind::ready);
    // No reply is scripted this time, so the delete succeeds, and only then is the saved id
    // removed.
    runAsync(actor().unregister());
    EXPECT_EQ(actor().state().kind, Kind::idle);
    EXPECT_EQ(saved(), "");
    EXPECT_EQ(api->calls.count("delete C"), 2);
}

// The server's body of an HTTP error may hold the account's data: the log
// lines keep the error's text public but the body private.
TEST_F(RegistrationRunTest, FailureLinesKeepTheServersBodyPrivate) {
    const APIError withBody = APIError::http(500, QStringLiteral("account anna@example.com"), "/backup/clients");
    LogCapture log;

    api->lists.push_back(withBody);
    start();
    ASSERT_EQ(actor().state().kind, Kind::error);
    // The state carries the error's description unchanged; the masking concerns the log lines.
    EXPECT_EQ(actor().state().message, withBody.description());

    shared->setText(RegistrationDefaults::key(sub), "C");
    api->lists.push_back(listing({client("C", "n", std::nullopt)}));
    // The failure is transient, so a second read follows and brings the folder. This produces the
    // "attempt 1/4" line checked below.
    api->details.push_back(withBody);
    api->details.push_back(client("C", "n", "F"));
    start();
    ASSERT_EQ(actor().state().kind, Kind::ready);

    api->deletes.push_back(withBody);
    runAsync(actor().unregister());
    ASSERT_EQ(actor().state().kind, Kind::error);

    for (const QString& line :
         {QStringLiteral("start: registration run failed — entering error state: HTTP 500 on /backup/clients: "
                         "<private>"),
          QStringLiteral(
              "hydrate: detail GET failed transiently (attempt 1/4): HTTP 500 on /backup/clients: <private>"),
          QStringLiteral("unregister: DELETE failed — entering error state: HTTP 500 on /backup/clients: <private>")}) {
        EXPECT_TRUE(log.containsLine(line)) << qPrintable(line) << "\n" << qPrintable(log.texts().join('\n'));
    }
    // Searches everything captured, so the body must not appear in any other line either.
    EXPECT_FALSE(log.contains(QStringLiteral("anna@example.com")));
}

TEST_F(RegistrationRunTest, FailuresWithoutAServerBodyAreLoggedWhole) {
    LogCapture log;
    // A transport error has no server body, so its text is logged without masking.
    api->lists.push_back(APIError::transport(QStringLiteral("connection lost"), "/backup/clients"));
    start();
    EXPECT_TRUE(log.containsLine(QStringLiteral(
        "start: registration run failed — entering error state: Transport error on /backup/clients: connection lost")));
}

}  // namespace
}  // namespace quillborn
