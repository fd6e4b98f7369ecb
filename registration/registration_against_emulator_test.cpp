/*
 * Runs the registration actor through the real API client against an emulated server, with fake
 * clocks in place of real waiting. Each fixture test prepares clients on the emulator and ids in
 * the shared store, runs start(), then checks the actor's state, the stored keys and the requests
 * the emulator received. The last test leaves the actor out and checks how old stored ids are
 * copied into the shared store.
 */
#include "api/api_client.h"
#include "core/testing/log_capture.h"
#include "core/testing/paced_run.h"
#include "emulator/testing/emulator_fixture.h"
#include "platform/host_name.h"
#include "registration/registration_actor.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace quillborn {
namespace {

using namespace std::chrono_literals;
using Kind = RegistrationActor::State::Kind;

class RegistrationAgainstEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QuillbornSession session{sub(), QString::fromStdString(emu.apiUrl()),
                                       QString::fromStdString(emu.accessToken()), std::nullopt};
        apiClient = APIClient::create(AuthorizedTransport::create([session] { return session; }),
                                      APIClient::makeDefaultSession(sessionClock), clock);
        // Uses the constructor that takes its parts one by one, so the computer name is fixed and
        // no legacy store can add a candidate id.
        actor = std::make_shared<RegistrationActor>(
            std::make_shared<BackupClientsAPI>(apiClient), sub(),
            [this](std::chrono::nanoseconds d, CancellationToken t) { return clock.sleep(d, std::move(t)); },
            RegistrationActor::Stores{shared, [] { return QList<RegistrationDefaults::Store>{}; }},
            [] { return QStringLiteral("Testdator"); });
    }

    QString sub() const { return QString::fromStdString(emu.sub()); }
    // Returns the waits the run asked of `clock`, in order, which lets a test compare the pacing
    // exactly.
    std::vector<std::chrono::nanoseconds> start() {
        PacedRun paced;
        runPaced(clock, actor->start(), &paced);
        return paced.waits;
    }
    std::size_t creates() const { return emu.requests("POST", "/api/v4.3/backup/clients").size(); }

    // Members are destroyed in reverse order, so the actor and the API client go before the
    // clocks, the store's directory and the emulator they use.
    emulator::EmulatorFixture emu;
    QTemporaryDir dir;
    FakeClock clock;
    FakeClock sessionClock;  // the HTTP exchange limits; start() pays out only `clock`
    RegistrationDefaults::Store shared =
        std::make_shared<PreferencesStore>(RegistrationDefaults::sharedSuiteName, dir.path());
    std::shared_ptr<APIClient> apiClient;
    std::shared_ptr<RegistrationActor> actor;
};

TEST_F(RegistrationAgainstEmulatorTest, PendingIdIsAdoptedWithoutCreating) {
    // This is the situation after a lost create reply: the server has the client, but on this side
    // only the pending key knows its id. The run must move that id to the saved key and send no
    // create.
    const std::string folder = emu.createBackupClient("PENDING-ID", "Testdator");
    shared->setText(RegistrationDefaults::pendingKey(sub()), "PENDING-ID");
    start();
    ASSERT_EQ(actor->state().kind, Kind::ready);
    EXPECT_EQ(actor->state().client->id, "PENDING-ID");
    EXPECT_EQ(actor->state().client->folderId, QString::fromStdString(folder));
    EXPECT_EQ(shared->text(RegistrationDefaults::key(sub())), "PENDING-ID");
    EXPECT_FALSE(shared->contains(RegistrationDefaults::pendingKey(sub())));
    EXPECT_EQ(creates(), 0u);
}

TEST_F(RegistrationAgainstEmulatorTest, TakenNameGetsTheFirstFreeNumber) {
    // The client with the same name has an id that is not remembered here, so it must not be
    // adopted. A single create shows that the number came from the first listing and not from a
    // retry after a 400.
    emu.createBackupClient("SOMEONE-ELSE", "Testdator");
    start();
    ASSERT_EQ(actor->state().kind, Kind::ready);
    EXPECT_EQ(actor->state().client->name, "Testdator.1");
    EXPECT_TRUE(actor->state().client->folderId);
    EXPECT_EQ(shared->text(RegistrationDefaults::key(sub())), actor->state().client->id);
    EXPECT_FALSE(shared->contains(RegistrationDefaults::pendingKey(sub())));
    EXPECT_EQ(creates(), 1u);
}

TEST_F(RegistrationAgainstEmulatorTest, MissingFolderIdIsHydratedWithTheSpecifiedWaits) {
    LogCapture log;
    emu.createBackupClient("SAVED-ID", "Testdator");
    shared->setText(RegistrationDefaults::key(sub()), "SAVED-ID");
    // The listing and two detail replies come without a folder.
    emu.server().hideFolderIdForReplies(emu.sub(), 3);
    // The listing uses up the first hidden reply and detail attempts 1 and 2 the other two, so
    // there is a wait of 1 s and then 2 s. Attempt 3 brings the folder, which makes three detail
    // requests and no 4 s wait.
    EXPECT_EQ(start(), (std::vector<std::chrono::nanoseconds>{1s, 2s}));
    ASSERT_EQ(actor->state().kind, Kind::ready);
    EXPECT_TRUE(actor->state().client->folderId);
    const std::string detailPath = "/api/v4.3/backup/clients/" + actor->state().client->id.toStdString();
    EXPECT_EQ(emu.requests("GET", detailPath).size(), 3u);
    EXPECT_TRUE(log.containsLine("hydrate: folderId arrived on attempt 3/4"));
}

TEST_F(RegistrationAgainstEmulatorTest, UnregisterDeletesTheClientAndForgetsIt) {
    emu.createBackupClient("SAVED-ID", "Testdator");
    shared->setText(RegistrationDefaults::key(sub()), "SAVED-ID");
    start();
    ASSERT_EQ(actor->state().kind, Kind::ready);
    // Copied now, because unregister() replaces the state that holds the client.
    const QString id = actor->state().client->id;
    runAsync(actor->unregister());
    EXPECT_EQ(actor->state().kind, Kind::idle);
    EXPECT_FALSE(shared->contains(RegistrationDefaults::key(sub())));
    EXPECT_EQ(emu.requests("DELETE", "/api/v4.3/backup/clients/" + id.toStdString()).size(), 1u);
    // Asks the server again through a separate API object, so the check does not rest on the
    // actor's own state.
    const CancellationToken noCancel = CancellationToken::none();
    const BackupClientsResponse after = runAsync(BackupClientsAPI(apiClient).list(noCancel));
    EXPECT_TRUE(after.clients.isEmpty());
}

TEST_F(RegistrationAgainstEmulatorTest, CreatedClientWithoutFolderIsHydrated) {
    emu.server().hideFolderIdForReplies(emu.sub(), 3);  // listing, create reply, first detail
    // Only one hidden reply is left for the details here, since the create reply uses one as well.
    // Detail attempt 1 fails, the run waits 1 s and attempt 2 brings the folder.
    EXPECT_EQ(start(), (std::vector<std::chrono::nanoseconds>{1s}));
    ASSERT_EQ(actor->state().kind, Kind::ready);
    EXPECT_TRUE(actor->state().client->folderId);
    EXPECT_EQ(actor->state().client->name, "Testdator");
}

TEST_F(RegistrationAgainstEmulatorTest, ProductionWiringUsesTheComputerNameAndTheGivenSharedStore) {
    platform::SystemHostName hostName;
    // This constructor builds its own sleeper, legacy lookup and name source from the arguments.
    // Its legacy stores are looked up under the shared store's root, which here is the temporary
    // directory.
    const auto production = std::make_shared<RegistrationActor>(apiClient, sub(), clock, hostName, shared);
    runPaced(clock, production->start());
    ASSERT_EQ(production->state().kind, Kind::ready);
    // Mirrors the actor's fallback, so the test also holds on a machine that reports no computer
    // name.
    const QString expected = hostName.computerName().isEmpty() ? QStringLiteral("Mac") : hostName.computerName();
    EXPECT_EQ(production->state().client->name, expected);
    EXPECT_EQ(shared->text(RegistrationDefaults::key(sub())), production->state().client->id);
}

TEST(RegistrationDefaultsMigration, ServiceStartCopiesFromTheDefaultLegacyStores) {
    // Works in the default root and not in a temporary directory, because migrateLegacyKeys() is
    // given only the shared store and has to find the legacy ones by itself.
    const QString root = PreferencesStore::defaultRootDir();
    PreferencesStore(RegistrationDefaults::legacyAppDomain, root).setText("registered.clientId.someone", "OLD-ID");
    PreferencesStore shared(RegistrationDefaults::sharedSuiteName, root);
    EXPECT_EQ(RegistrationDefaults::migrateLegacyKeys(shared), 1);
    EXPECT_EQ(shared.text("registered.clientId.someone"), "OLD-ID");
    // The result counts the keys copied by this call, so a second call finds nothing left to copy
    // and can be repeated at each service start.
    EXPECT_EQ(RegistrationDefaults::migrateLegacyKeys(shared), 0);
}

}  // namespace
}  // namespace quillborn
