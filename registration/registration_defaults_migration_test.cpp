/*
 * Exercises RegistrationDefaults on real preference stores kept in a temporary folder. The fixture
 * opens the shared store and both legacy stores side by side, and each test fills them directly,
 * calls one or more of the functions, then checks the stored values. A LogCapture is used where
 * the log lines are part of the expected behaviour.
 */
#include "core/testing/log_capture.h"
#include "registration/registration_defaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace quillborn {
namespace {

class RegistrationDefaultsTest : public ::testing::Test {
protected:
    RegistrationDefaults::Store store(const QString& domain) {
        return std::make_shared<PreferencesStore>(domain, dir.path());
    }

    // Declared before the stores, because their initialisers call store(), which needs the
    // folder's path; members are built in declaration order.
    QTemporaryDir dir;
    RegistrationDefaults::Store shared = store(RegistrationDefaults::sharedSuiteName);
    RegistrationDefaults::Store standard = store(RegistrationDefaults::standardDomain);
    RegistrationDefaults::Store app = store(RegistrationDefaults::legacyAppDomain);
    // Holds the same objects as `standard` and `app`, so values set through those are seen here,
    // in the order in which the stores take precedence.
    QList<RegistrationDefaults::Store> legacy{standard, app};
};

TEST_F(RegistrationDefaultsTest, KeysAndCandidatesInOrderOfPreference) {
    EXPECT_EQ(RegistrationDefaults::key("s"), "registered.clientId.s");
    EXPECT_EQ(RegistrationDefaults::pendingKey("s"), "pendingCreate.registered.clientId.s");

    // The empty saved id is passed over, and the pending "STD" repeats the standard store's value,
    // which leaves two ids of four reads.
    shared->setText(RegistrationDefaults::key("s"), "");
    app->setText(RegistrationDefaults::key("s"), "APP");
    standard->setText(RegistrationDefaults::key("s"), "STD");
    shared->setText(RegistrationDefaults::pendingKey("s"), "STD");
    EXPECT_EQ(RegistrationDefaults::candidateClientIds("s", *shared, legacy), (QStringList{"STD", "APP"}));

    // With four different texts nothing drops out, which shows the full order.
    shared->setText(RegistrationDefaults::key("s"), "SAVED");
    shared->setText(RegistrationDefaults::pendingKey("s"), "PENDING");
    EXPECT_EQ(RegistrationDefaults::candidateClientIds("s", *shared, legacy),
              (QStringList{"SAVED", "STD", "APP", "PENDING"}));
}

TEST_F(RegistrationDefaultsTest, AdoptingTheSavedIdWritesAndLogsNothing) {
    LogCapture log;
    RegistrationDefaults::adoptServerConfirmedClientId("C", "s", *shared);
    EXPECT_EQ(shared->text(RegistrationDefaults::key("s")), "C");
    // The entry name contains the account, and the captured line shows it masked.
    EXPECT_TRUE(log.containsLine("adopted server-confirmed clientId for <private> into shared"));
    log.clear();
    // The id is already saved, so this call must return before it writes or logs.
    RegistrationDefaults::adoptServerConfirmedClientId("C", "s", *shared);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RegistrationDefaultsTest, MigrationCopiesWithoutOverwritingAndOnlyOnce) {
    LogCapture log;
    standard->setText("registered.clientId.a", "A1");
    app->setText("registered.clientId.a", "A2");  // the standard store's value wins
    app->setText("registered.clientId.b", "B");
    app->setInteger("registered.clientId.n", 7);  // not text: ignored, silently
    app->setText("pendingCreate.registered.clientId.c", "P");
    app->setText("registered.clientId.", "BARE");
    shared->setText("registered.clientId.d", "SHARED");
    standard->setText("registered.clientId.d", "OTHER");

    // The three copies are "a" from the standard store, then "b" and the bare prefix from the
    // application's store. "d" is kept as shared had it, and "n" and the pending entry are passed
    // over.
    EXPECT_EQ(RegistrationDefaults::migrate(*shared, legacy), 3);
    EXPECT_EQ(shared->text("registered.clientId.a"), "A1");
    EXPECT_EQ(shared->text("registered.clientId.b"), "B");
    EXPECT_EQ(shared->text("registered.clientId.d"), "SHARED");
    EXPECT_FALSE(shared->contains("registered.clientId.n"));
    EXPECT_FALSE(shared->contains("pendingCreate.registered.clientId.c"));
    EXPECT_EQ(log.texts().filter("MISMATCH").size(), 2);  // a (app) and d

    // Migration copies the bare prefix like any other name, but the listing by account drops it,
    // so "BARE" is missing from the set of ids below.
    EXPECT_EQ(shared->text("registered.clientId."), "BARE");
    const auto bySub = RegistrationDefaults::registeredClientIdsBySub(*shared);
    EXPECT_FALSE(bySub.contains(""));
    EXPECT_EQ(bySub.value("b"), "B");
    EXPECT_EQ(RegistrationDefaults::registeredClientIds(*shared), (QSet<QString>{"A1", "B", "SHARED"}));

    // Every legacy value now finds a non-empty entry in shared, so a repeated run copies nothing.
    EXPECT_EQ(RegistrationDefaults::migrate(*shared, legacy), 0);
    EXPECT_FALSE(standard->contains("missing"));
    EXPECT_EQ(standard->text("registered.clientId.a"), "A1") << "legacy stores are only read";
}

TEST_F(RegistrationDefaultsTest, RemoveDeletesOnlyTheSavedId) {
    shared->setText(RegistrationDefaults::key("s"), "C");
    shared->setText(RegistrationDefaults::pendingKey("s"), "P");
    // The pending entry has a name of its own and must survive, since it may still identify a
    // client on the server.
    RegistrationDefaults::remove("s", *shared);
    EXPECT_FALSE(shared->contains(RegistrationDefaults::key("s")));
    EXPECT_TRUE(shared->contains(RegistrationDefaults::pendingKey("s")));
}

}  // namespace
}  // namespace quillborn
