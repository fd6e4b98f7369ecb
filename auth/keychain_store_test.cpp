#include "auth/keychain_store.h"
#include "core/testing/log_capture.h"
#include "platform/testing/in_memory_secret_store.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

using platform::testing::InMemorySecretStore;
namespace status = platform::secret_status;

class KeychainStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemorySecretStore> backend = std::make_shared<InMemorySecretStore>();
    KeychainStore store{QStringLiteral("se.quillborn.QuillbornBackup.daemon"), std::nullopt, backend};
};

TEST_F(KeychainStoreTest, FirstSaveAddsAndSecondReplacesInPlace) {
    LogCapture log;
    store.save("one", "abc.access_token");
    EXPECT_TRUE(log.containsLine("SecItemAdd OK for key=<private>"));
    store.save("two", "abc.access_token");
    EXPECT_TRUE(log.containsLine("SecItemUpdate OK for key=<private>"));
    EXPECT_EQ(backend->itemCount(), 1);
    EXPECT_EQ(store.load("abc.access_token"), "two");
    EXPECT_FALSE(log.contains("two"));
}

TEST_F(KeychainStoreTest, MissingItemsAreNotFoundAndDeletingThemSucceeds) {
    try {
        store.load("never");
        FAIL() << "no error";
    } catch (const KeychainError& e) {
        EXPECT_EQ(e.kind(), KeychainError::Case::itemNotFound);
        EXPECT_EQ(e.description(), "KeychainError.itemNotFound");
    }
    EXPECT_NO_THROW(store.remove("never"));
    store.save("v", "k");
    store.remove("k");
    EXPECT_THROW(store.load("k"), KeychainError);
}

TEST_F(KeychainStoreTest, BackendFailuresAreUnhandledStatusWithPublicCode) {
    LogCapture log;
    backend->failAlways(InMemorySecretStore::Op::update, "k", -25293);
    try {
        store.save("secret-value", "k");
        FAIL() << "no error";
    } catch (const KeychainError& e) {
        EXPECT_EQ(e.description(), "KeychainError.unhandledStatus(-25293)");
    }
    EXPECT_TRUE(log.containsLine("SecItemUpdate FAILED for key=<private>: OSStatus=-25293"));
    backend->failAlways(InMemorySecretStore::Op::read, "k", status::noBackend);
    EXPECT_THROW(store.load("k"), KeychainError);
    backend->failAlways(InMemorySecretStore::Op::remove, "k", status::accessDenied);
    EXPECT_THROW(store.remove("k"), KeychainError);
}

TEST_F(KeychainStoreTest, DuplicateOnAddUpdatesAgain) {
    // A concurrent writer: our update finds nothing, our add finds its item.
    class RacingStore final : public platform::SecretStore {
    public:
        int updates = 0;
        std::int32_t update(const QString&, const QString&, const QByteArray&) override {
            return ++updates == 1 ? status::itemNotFound : status::ok;
        }
        std::int32_t add(const QString&, const QString&, const QByteArray&) override { return status::duplicateItem; }
        std::int32_t read(const QString&, const QString&, QByteArray&) override { return status::itemNotFound; }
        std::int32_t remove(const QString&, const QString&) override { return status::ok; }
    };
    auto racing = std::make_shared<RacingStore>();
    KeychainStore racingStore(QStringLiteral("svc"), std::nullopt, racing);
    LogCapture log;
    racingStore.save("v", "k");
    EXPECT_EQ(racing->updates, 2);
    EXPECT_TRUE(log.containsLine("SecItemUpdate (after duplicate add) OK for key=<private>"));
}

TEST_F(KeychainStoreTest, StoresOfDifferentServicesDoNotSeeEachOther) {
    KeychainStore other(QStringLiteral("another.service"), std::nullopt, backend);
    store.save("mine", "k");
    EXPECT_THROW(other.load("k"), KeychainError);
    other.save("theirs", "k");
    EXPECT_EQ(store.load("k"), "mine");
    KeychainStore grouped(QStringLiteral("se.quillborn.QuillbornBackup.daemon"), QStringLiteral("group"), backend);
    EXPECT_THROW(grouped.load("k"), KeychainError);
}

TEST_F(KeychainStoreTest, UnencodableValueAndUndecodableItemAreConversionFailures) {
    const QString lone(QChar(0xD800));
    EXPECT_THROW(store.save(lone, "k"), KeychainError);
    backend->add(QStringLiteral("se.quillborn.QuillbornBackup.daemon"), "bin", QByteArray("\xff\xfe", 2));
    try {
        store.load("bin");
        FAIL() << "no error";
    } catch (const KeychainError& e) {
        EXPECT_EQ(e.kind(), KeychainError::Case::dataConversionFailed);
    }
}

TEST(TokenKeysNames, FourSuffixes) {
    const TokenKeys keys{QStringLiteral("abc")};
    EXPECT_EQ(keys.accessToken(), "abc.access_token");
    EXPECT_EQ(keys.refreshToken(), "abc.refresh_token");
    EXPECT_EQ(keys.apiURL(), "abc.api_url");
    EXPECT_EQ(keys.username(), "abc.username");
}

}  // namespace
}  // namespace quillborn
