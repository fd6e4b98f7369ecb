/*
 * Checks sign-in persistence against a real Secret Service, and its refusal to store anything when
 * there is none. An environment variable decides which of the two tests runs; the other skips
 * itself. The first signs in with one harness, destroys it, and restores the session through a
 * second one that shares just the emulator, the defaults directory and the keyring. Both tests
 * then search files on disk for the secret in the clear.
 */
#include "auth/auth_client.h"
#include "auth/keychain_store.h"
#include "auth/testing/sign_in_harness.h"
#include "core/testing/async_test.h"
#include "emulator/testing/emulator_fixture.h"
#include "platform/secret_service_store.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <utility>
#include <vector>

namespace quillborn {
namespace {

// The service name of the service's own items, with a suffix so a test can
// never touch a real sign-in.
const QString testService = QStringLiteral("se.quillborn.QuillbornBackup.daemon.e2e");

// Sets (or, for nullopt, removes) variables for its lifetime.
class ScopedEnvironment {
public:
    // Each old value is recorded before the new one is set. The names are kept as bare pointers,
    // so they must outlive this object, as string literals do.
    ScopedEnvironment(std::initializer_list<std::pair<const char*, std::optional<QByteArray>>> values) {
        for (const auto& [name, value] : values) {
            // qgetenv gives an empty result for an unset variable too, so the separate check is
            // what lets the destructor tell "unset" from "set but empty".
            saved_.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    // A copy would restore the variables a second time, at the end of its own lifetime.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

bool inKeyringSession() {
    return qEnvironmentVariable("QUILLBORN_KEYRING_E2E") == QLatin1String("1");
}

// The real Secret Service answers in real time, so its time limit runs on it.
SystemClock systemClock;

// Each call builds a new store on a new backend, so two stores from here have no in-memory state
// in common and can meet only in the keyring.
std::shared_ptr<KeychainStore> secretServiceStore() {
    return std::make_shared<KeychainStore>(
        testService, std::nullopt,
        std::make_shared<platform::SecretServiceStore>(systemClock, platform::SecretServiceStore::defaultTimeLimit));
}

// True when some file under `root` holds `needle` in the clear.
bool anyFileContains(const QString& root, const QByteArray& needle) {
    // Hidden entries are included because settings and keyring files often sit in dot directories.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // The file is read whole, so a match cannot be missed at a block boundary. A file that
        // cannot be opened is passed over.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) {
            return true;
        }
    }
    return false;
}

TEST(KeyringEndToEnd, SignedInSessionIsRestoredFromTheSecretServiceAfterARestart) {
    if (!inKeyringSession()) {
        GTEST_SKIP() << "runs inside auth/e2e/run_with_keyring.sh (CTest: auth_keyring_end_to_end)";
    }
    // The emulator and the directory are declared outside the inner block because both harnesses
    // depend on them.
    emulator::EmulatorFixture emu;
    QTemporaryDir defaultsDir;
    // Outlives the first harness so that the restored session can be compared with it.
    QuillbornSession signedIn;
    {
        testing::SignInHarness harness(QString::fromStdString(emu.baseUrl()), secretServiceStore(), defaultsDir.path());
        auto client = harness.makeClient();
        signedIn = runAsync(client->signIn());
    }

    // A new process would build everything afresh.
    testing::SignInHarness restarted(QString::fromStdString(emu.baseUrl()), secretServiceStore(), defaultsDir.path());
    auto client = restarted.makeClient();
    const std::optional<QuillbornSession> restored = runAsync(client->loadPersistedSession());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->sub, signedIn.sub);
    EXPECT_EQ(restored->apiURL, signedIn.apiURL);
    EXPECT_EQ(restored->accessToken, signedIn.accessToken);
    // The expiry is not among the restored values, unlike the access token itself.
    EXPECT_FALSE(restored->accessTokenExpiry);
    EXPECT_EQ(runAsync(restarted.keychain->load(TokenKeys{signedIn.sub}.username())),
              QString::fromStdString(emu.account().username));

    // The refresh token came back from the keyring too.
    const QuillbornSession refreshed = runAsync(client->refreshIfNeeded());
    EXPECT_NE(refreshed.accessToken, signedIn.accessToken);

    // Searches for the newest access token, the one issued by the refresh above, in the session's
    // directories and in the defaults directory.
    for (const QString& root :
         {qEnvironmentVariable("QUILLBORN_KEYRING_E2E_DIR"), qEnvironmentVariable("HOME"),
          qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME"), defaultsDir.path()}) {
        EXPECT_FALSE(anyFileContains(root, refreshed.accessToken.toUtf8()))
            << "token in the clear under " << root.toStdString();
    }

    EXPECT_TRUE(runAsync(client->signOut()).isClean());
    // A clean sign-out must also have removed the item, so loading it now throws.
    EXPECT_THROW(runAsync(restarted.keychain->load(TokenKeys{signedIn.sub}.accessToken())), KeychainError);
}

TEST(KeyringEndToEnd, WithoutASecretServiceNothingIsStored) {
    if (inKeyringSession()) {
        GTEST_SKIP() << "needs a session without a Secret Service";
    }
    // Restored afterwards: later tests in this process keep the real session.
    const ScopedEnvironment noBus{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillborn-no-bus"},
                                  {"XDG_CURRENT_DESKTOP", std::nullopt}};
    // Created after noBus, so that the backend is built and used under the changed environment.
    const std::shared_ptr<KeychainStore> store = secretServiceStore();
    const QString value = QStringLiteral("never-in-the-clear-4f1c");
    // Kept in a variable so that its state can be checked before anything waits for it: the call
    // must have suspended, not run to its end on this thread.
    QCoro::Task<void> saving = store->save(value, QStringLiteral("sub.access_token"));
    EXPECT_FALSE(saving.isReady()) << "the keyring call held up the caller's thread";
    // A task can be moved but not copied, hence the move into thrownBy, which waits for the
    // failure.
    EXPECT_EQ(thrownBy<KeychainError>(std::move(saving)).kind(), KeychainError::Case::unhandledStatus);
    EXPECT_FALSE(anyFileContains(qEnvironmentVariable("HOME"), value.toUtf8()));
    EXPECT_FALSE(anyFileContains(qEnvironmentVariable("XDG_CONFIG_HOME"), value.toUtf8()));
}

}  // namespace
}  // namespace quillborn
