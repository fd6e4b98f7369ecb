/*
 * Runs KeychainStore against an in-memory secret store and pins down its results, error kinds and
 * log lines. The helpers turn each coroutine call into a blocking one, so a failure surfaces as an
 * ordinary exception at the call. The fixture keeps its own handle on the backend the store writes
 * to, which lets a test count items, inject failures or plant raw bytes behind the store's back.
 * One test swaps in a scripted backend to replay a race between two writers.
 */
#include "auth/keychain_store.h"

#include "core/testing/async_test.h"
#include "core/testing/log_capture.h"
#include "platform/testing/in_memory_secret_store.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

using platform::testing::InMemorySecretStore;
namespace status = platform::secret_status;

void save(KeychainStore& store, const QString& value, const QString& key) {
    runAsync(store.save(value, key));
}
QString load(KeychainStore& store, const QString& key) {
    return runAsync(store.load(key));
}
void remove(KeychainStore& store, const QString& key) {
    runAsync(store.remove(key));
}

class KeychainStoreTest : public ::testing::Test {
protected:
    // Declared before store, whose initialiser hands it over. The concrete type gives the tests
    // itemCount() and failAlways().
    std::shared_ptr<InMemorySecretStore> backend = std::make_shared<InMemorySecretStore>();
    KeychainStore store{QStringLiteral("se.quillborn.QuillbornBackup.daemon"), std::nullopt, backend};
};

TEST_F(KeychainStoreTest, FirstSaveAddsAndSecondReplacesInPlace) {
    LogCapture log;
    save(store, "one", "abc.access_token");
    EXPECT_TRUE(log.containsLine("SecItemAdd OK for key=<private>"));
    // Saving under the same key again must go through an update, so the count stays at 1 and the
    // log line changes.
    save(store, "two", "abc.access_token");
    EXPECT_TRUE(log.containsLine("SecItemUpdate OK for key=<private>"));
    EXPECT_EQ(backend->itemCount(), 1);
    EXPECT_EQ(load(store, "abc.access_token"), "two");
    EXPECT_FALSE(log.contains("two"));
}

TEST_F(KeychainStoreTest, MissingItemsAreNotFoundAndDeletingThemSucceeds) {
    const KeychainError missing = thrownBy<KeychainError>(store.load("never"));
    EXPECT_EQ(missing.kind(), KeychainError::Case::itemNotFound);
    EXPECT_EQ(missing.description(), "KeychainError.itemNotFound");
    EXPECT_NO_THROW(remove(store, "never"));
    save(store, "v", "k");
    remove(store, "k");
    EXPECT_THROW(load(store, "k"), KeychainError);
}

TEST_F(KeychainStoreTest, BackendFailuresAreUnhandledStatusWithPublicCode) {
    LogCapture log;
    // The failure is placed on the update because save tries that before an add. The number must
    // reach both the description and the log unchanged.
    backend->failAlways(InMemorySecretStore::Op::update, "k", -25293);
    EXPECT_EQ(thrownBy<KeychainError>(store.save("secret-value", "k")).description(),
              "KeychainError.unhandledStatus(-25293)");
    EXPECT_TRUE(log.containsLine("SecItemUpdate FAILED for key=<private>: OSStatus=-25293"));
    backend->failAlways(InMemorySecretStore::Op::read, "k", status::noBackend);
    EXPECT_THROW(load(store, "k"), KeychainError);
    backend->failAlways(InMemorySecretStore::Op::remove, "k", status::accessDenied);
    EXPECT_THROW(remove(store, "k"), KeychainError);
}

TEST_F(KeychainStoreTest, DuplicateOnAddUpdatesAgain) {
    // A concurrent writer: our update finds nothing, our add finds its item.
    class RacingStore final : public platform::SecretStore {
    public:
        // The counter drives the script: update 1 finds no item, the add then meets a duplicate,
        // and update 2 succeeds, so it ends at 2.
        int updates = 0;
        QCoro::Task<std::int32_t> update(QString, QString, QByteArray) override {
            co_return ++updates == 1 ? status::itemNotFound : status::ok;
        }
        QCoro::Task<std::int32_t> add(QString, QString, QByteArray) override { co_return status::duplicateItem; }
        QCoro::Task<platform::SecretRead> read(QString, QString) override {
            co_return platform::SecretRead{status::itemNotFound, {}};
        }
        QCoro::Task<std::int32_t> remove(QString, QString) override { co_return status::ok; }
    };
    auto racing = std::make_shared<RacingStore>();
    KeychainStore racingStore(QStringLiteral("svc"), std::nullopt, racing);
    LogCapture log;
    save(racingStore, "v", "k");
    EXPECT_EQ(racing->updates, 2);
    EXPECT_TRUE(log.containsLine("SecItemUpdate (after duplicate add) OK for key=<private>"));
}

TEST_F(KeychainStoreTest, StoresOfDifferentServicesDoNotSeeEachOther) {
    KeychainStore other(QStringLiteral("another.service"), std::nullopt, backend);
    save(store, "mine", "k");
    EXPECT_THROW(load(other, "k"), KeychainError);
    save(other, "theirs", "k");
    EXPECT_EQ(load(store, "k"), "mine");
    // Differs from the fixture's store in the group alone, which must be enough to hide the item.
    KeychainStore grouped(QStringLiteral("se.quillborn.QuillbornBackup.daemon"), QStringLiteral("group"), backend);
    EXPECT_THROW(load(grouped, "k"), KeychainError);
}

TEST_F(KeychainStoreTest, UnencodableValueAndUndecodableItemAreConversionFailures) {
    // A surrogate without its partner has no UTF-8 form, so this value cannot become bytes.
    const QString lone(QChar(0xD800));
    EXPECT_THROW(save(store, lone, "k"), KeychainError);
    // Written straight to the backend, since these two bytes are not valid UTF-8 and no saved text
    // yields them. The service must match the fixture's, or the load would report itemNotFound
    // instead.
    runAsync(backend->add(QStringLiteral("se.quillborn.QuillbornBackup.daemon"), "bin", QByteArray("\xff\xfe", 2)));
    EXPECT_EQ(thrownBy<KeychainError>(store.load("bin")).kind(), KeychainError::Case::dataConversionFailed);
}

TEST(TokenKeysNames, FourSuffixes) {
    // Saved items are found by these exact names, so a changed suffix would put existing ones out
    // of reach.
    const TokenKeys keys{QStringLiteral("abc")};
    EXPECT_EQ(keys.accessToken(), "abc.access_token");
    EXPECT_EQ(keys.refreshToken(), "abc.refresh_token");
    EXPECT_EQ(keys.apiURL(), "abc.api_url");
    EXPECT_EQ(keys.username(), "abc.username");
}

}  // namespace
}  // namespace quillborn
