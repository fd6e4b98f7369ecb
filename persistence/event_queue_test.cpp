// The backup event queue: claim order (depth, then insertion), status changes
// by id, exact-case direct-child parent resolution, counts, and clean-up per
// client; concurrent claims never hand out one event twice.

#include "persistence/testing/state_db_fixture.h"

#include <gmock/gmock.h>

namespace quillborn {
namespace event_queue_test {

using ::testing::ElementsAre;

const QString kClient = QStringLiteral("client-1");

class EventQueue : public testing::StateDBFixture {
protected:
    // Builds a pending upload event with enough filled in to be stored; tests overwrite just the
    // fields they care about. The name is the text after the last slash, so "/A/B/x" gives "x". No
    // id is set here, and the timestamps come from the fixture's clock, so later claim times can
    // be compared exactly.
    BackupEvent event(const QString& localPath, qint64 depth, const QString& clientId = kClient) {
        BackupEvent e;
        e.kind = BackupEvent::Kind::uploadFile;
        e.status = BackupEvent::Status::pending;
        e.localPath = localPath;
        e.name = localPath.section(u'/', -1);
        e.serverPath = localPath;
        e.clientId = clientId;
        e.depth = depth;
        e.createdAt = clock.now();
        e.updatedAt = clock.now();
        return e;
    }
    // Claims until the queue gives nothing back, so the list shows the order in which the database
    // handed events out. Each event claimed here stays in progress, which later counts in the same
    // test rely on.
    QStringList claimAll(const QString& clientId = kClient) {
        QStringList order;
        while (auto claimed = await(db->claimNextPending(clientId))) {
            order << claimed->localPath;
        }
        return order;
    }
    // Reads the parent straight from the table. The result is empty both for a null column and for
    // a path without a row, so an empty result alone does not prove that the row exists.
    std::optional<QString> parentOf(const QString& localPath) {
        std::optional<QString> parent;
        db->dbPool().withWriter([&](db::Connection& c) {
            c.forEachRow(
                "SELECT parentId FROM events WHERE localPath = ?",
                [&](auto& row) { parent = db::readOptionalText(row, "parentId"); }, localPath);
        });
        return parent;
    }
};

TEST_F(EventQueue, ClaimsShallowestFirstThenInInsertionOrder) {
    // "/B" goes in before "/A" so that insertion order and alphabetical order disagree, and
    // "/root" goes in after both so that depth has to win over insertion. The other client's event
    // at depth 0 must stay out of the claims.
    await(db->enqueue({event("/B", 1), event("/A", 1), event("/root", 0), event("/other", 0, "client-2")}));
    EXPECT_THAT(claimAll(), ElementsAre("/root", "/B", "/A"));
    EXPECT_EQ(await(db->claimNextPending(kClient)), std::nullopt);
    EXPECT_EQ(await(db->eventCounts(kClient)).inProgress, 3);
    EXPECT_EQ(await(db->eventCounts("client-2")).pending, 1);
}

TEST_F(EventQueue, ClaimReturnsTheEventAsStoredWithItsIdAndClaimTime) {
    BackupEvent move = event("/m", 2);
    move.kind = BackupEvent::Kind::moveFile;
    move.serverId = "srv";
    move.sourceServerPath = "/old";
    move.expectedSha256 = QByteArray(32, '\x01');
    move.expectedSize = 99;
    await(db->enqueue({move}));
    // Moving the clock separates claim time from creation time, so the comparison shows that the
    // claim rewrites updatedAt and leaves createdAt alone.
    clock.advance(std::chrono::milliseconds(1500));
    const std::optional<BackupEvent> claimed = await(db->claimNextPending(kClient));
    ASSERT_TRUE(claimed.has_value());
    ASSERT_TRUE(claimed->id.has_value());
    BackupEvent expected = move;
    expected.id = claimed->id;
    expected.status = BackupEvent::Status::inProgress;
    expected.updatedAt = clock.now();
    EXPECT_EQ(*claimed, expected);
    // Checks the stored spelling itself, because SQL in these tests also writes this status as
    // plain text.
    EXPECT_EQ(text("SELECT status FROM events").toStdString(), "in_progress");
}

// The claim reads its columns by position: each field must come back from its
// own column, whether every optional field is present or none is.
TEST_F(EventQueue, ClaimReadsEveryFieldFromItsOwnColumn) {
    // The text fields all get different values, so two swapped columns cannot cancel out in the
    // comparison.
    BackupEvent full = event("/full", 3);
    full.kind = BackupEvent::Kind::createFolder;
    full.parentId = "parent";
    full.name = "full-name";
    full.serverId = "server-id";
    full.serverPath = "/server/full";
    full.sourceServerPath = "/server/source";
    full.expectedSha256 = QByteArray(32, '\x02');
    full.expectedSize = 12345;
    full.lastError = "an earlier error";
    // One minute before the update time, so that the two date columns can be told apart.
    full.createdAt = clock.now().addSecs(-60);
    BackupEvent bare = event("/bare", 4);
    // event() fills serverPath, so it has to be emptied for the row without optional values.
    bare.serverPath.reset();
    for (const BackupEvent& stored : {full, bare}) {
        SCOPED_TRACE(stored.localPath.toStdString());
        await(db->clearEvents(kClient));
        await(db->enqueue({stored}));
        clock.advance(std::chrono::milliseconds(250));
        const std::optional<BackupEvent> claimed = await(db->claimNextPending(kClient));
        ASSERT_TRUE(claimed.has_value());
        BackupEvent expected = stored;
        expected.id = claimed->id;
        expected.status = BackupEvent::Status::inProgress;
        expected.updatedAt = clock.now();
        EXPECT_EQ(*claimed, expected);
    }
}

TEST_F(EventQueue, StatusChangesByIdApplyFromAnyStatus) {
    await(db->enqueue({event("/a", 0), event("/b", 0)}));
    // Both events have depth 0, so insertion order decides and this is the id of "/a".
    const qint64 first = await(db->claimNextPending(kClient))->id.value();
    // The result is the number of rows changed: 1 for a known id, 0 for one that no row has. The
    // next call turns a done event into a failed one, so the current status is no obstacle.
    EXPECT_EQ(await(db->markEventDone(first)), 1);
    EXPECT_EQ(await(db->markEventFailed(first, "gone")), 1);
    EXPECT_EQ(text("SELECT lastError FROM events WHERE id = ?", first).toStdString(), "gone");
    EXPECT_EQ(await(db->markEventDone(first + 100)), 0);
    const qint64 second = await(db->claimNextPending(kClient))->id.value();
    EXPECT_EQ(await(db->resetEventToPending(second)), 1);
    // The five numbers are total, pending, in progress, done and failed. "/a" ended as failed and
    // "/b" went back to pending, which gives 2, 1, 0, 0, 1.
    EXPECT_EQ(await(db->eventCounts(kClient)), (EventCounts{2, 1, 0, 0, 1}));
}

TEST_F(EventQueue, StaleClaimsReturnToTheQueueForTheirClientOnly) {
    await(db->enqueue({event("/a", 0), event("/b", 0, "client-2")}));
    // Each client holds one claimed event before the reset, so a difference afterwards can come
    // only from the client filter.
    await(db->claimNextPending(kClient));
    await(db->claimNextPending("client-2"));
    await(db->resetStaleInProgress(kClient));
    EXPECT_EQ(await(db->eventCounts(kClient)).pending, 1);
    EXPECT_EQ(await(db->eventCounts("client-2")).inProgress, 1);
}

TEST_F(EventQueue, ParentIdGoesToPendingDirectChildrenOfTheExactFolder) {
    // Most paths miss by one condition: "/A/B/x/y" is a grandchild, "/A/Bc/x" shares only leading
    // text, "/a/b/x" differs in case, and "/A/B/other-walk" has depth 1 instead of 2.
    // "/A/myXdir/f" and "/A/100x/f" would match if the folder were used as a LIKE pattern with "_"
    // and "%" unescaped.
    await(db->enqueue({event("/A/B/x", 2), event("/A/B/x/y", 3), event("/A/Bc/x", 2), event("/a/b/x", 2),
                       event("/A/B/claimed", 2), event("/A/B/other-client", 2, "client-2"), event("/A/my_dir/f", 2),
                       event("/A/myXdir/f", 2), event("/A/100%/f", 2), event("/A/100x/f", 2),
                       event("/A/B/other-walk", 1)}));
    // Set by SQL because a claim picks by depth and insertion, not by path; it would take
    // "/A/B/other-walk" first.
    exec("UPDATE events SET status = 'in_progress' WHERE localPath = '/A/B/claimed'");
    // The folder is given with a trailing slash here and without one below; both forms must find
    // the children.
    await(db->resolveParentId(kClient, "/A/B/", 2, "folder-B"));
    await(db->resolveParentId(kClient, "/A/my_dir", 2, "folder-my"));
    await(db->resolveParentId(kClient, "/A/100%", 2, "folder-100"));

    struct Case {
        const char* path;
        std::optional<QString> parent;
    };
    const Case cases[] = {
        {"/A/B/x", "folder-B"},       {"/A/B/x/y", std::nullopt},        {"/A/Bc/x", std::nullopt},
        {"/a/b/x", std::nullopt},     {"/A/B/claimed", std::nullopt},    {"/A/B/other-client", std::nullopt},
        {"/A/my_dir/f", "folder-my"}, {"/A/myXdir/f", std::nullopt},     {"/A/100%/f", "folder-100"},
        {"/A/100x/f", std::nullopt},  {"/A/B/other-walk", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parentOf(c.path), c.parent) << c.path;
    }
    // A parent already given is kept.
    await(db->resolveParentId(kClient, "/A/B", 2, "another"));
    EXPECT_EQ(parentOf("/A/B/x"), QString("folder-B"));
}

TEST_F(EventQueue, EnqueueIsAllOrNothing) {
    await(db->enqueue({}));
    await(db->enqueue({event("/a", 0)}));
    const qint64 taken = scalar("SELECT id FROM events");
    BackupEvent clash = event("/c", 0);
    // The taken id makes the second event of the list fail. "/b" comes first and is valid, so a
    // total of 1 afterwards proves that its insert was undone too.
    clash.id = taken;
    EXPECT_THROW(await(db->enqueue({event("/b", 0), clash})), SQLite::Exception);
    EXPECT_EQ(await(db->eventCounts(kClient)).total, 1);
}

TEST_F(EventQueue, CountsAndFractionDone) {
    EXPECT_EQ(await(db->eventCounts(kClient)), EventCounts{});
    // With a total of zero the fraction is 0.0, not the result of a division by zero.
    EXPECT_EQ(EventCounts{}.fractionDone(), 0.0);
    await(db->enqueue({event("/a", 0), event("/b", 0), event("/c", 0), event("/d", 0)}));
    for (int i = 0; i < 3; ++i) {
        await(db->markEventDone(await(db->claimNextPending(kClient))->id.value()));
    }
    await(db->markEventFailed(await(db->claimNextPending(kClient))->id.value(), "x"));
    const EventCounts counts = await(db->eventCounts(kClient));
    EXPECT_EQ(counts, (EventCounts{4, 0, 0, 3, 1}));
    // Three done out of four gives 0.75: the failed event counts in the total but not as done.
    EXPECT_DOUBLE_EQ(counts.fractionDone(), 0.75);
    EXPECT_EQ(await(db->clearEvents(kClient)), 4);
    EXPECT_EQ(await(db->eventCounts(kClient)).total, 0);
}

TEST_F(EventQueue, IdsKeepGrowingAfterDeletion) {
    await(db->enqueue({event("/a", 0)}));
    const qint64 first = scalar("SELECT id FROM events");
    await(db->clearEvents(kClient));
    await(db->enqueue({event("/b", 0)}));
    // SQLite may reuse a plain rowid once the table is empty. A larger id here means that an id
    // kept from a deleted event cannot point at a newer one.
    EXPECT_GT(scalar("SELECT id FROM events"), first);
}

TEST_F(EventQueue, ConcurrentClaimsNeverHandOutOneEventTwice) {
    QList<BackupEvent> events;
    for (int i = 0; i < 40; ++i) {
        events << event(QStringLiteral("/e%1").arg(i), i % 3);
    }
    await(db->enqueue(events));
    // All fifty claims are created before the first is awaited, so they can overlap.
    std::vector<QCoro::Task<std::optional<BackupEvent>>> claims;
    for (int i = 0; i < 50; ++i) {
        claims.push_back(db->claimNextPending(kClient));
    }
    QSet<qint64> ids;
    int absent = 0;
    for (auto& claim : claims) {
        const std::optional<BackupEvent> claimed = await(std::move(claim));
        if (claimed) {
            EXPECT_FALSE(ids.contains(*claimed->id));
            ids.insert(*claimed->id);
        } else {
            ++absent;
        }
    }
    // Fifty claims on forty events must give forty different ids and ten empty results.
    EXPECT_EQ(ids.size(), 40);
    EXPECT_EQ(absent, 10);
}

TEST_F(EventQueue, UnknownKindTextCannotBeRead) {
    await(db->enqueue({event("/a", 0)}));
    // Plain SQL puts in a kind text that the reader does not know, so the claim fails while
    // reading the row.
    exec("UPDATE events SET kind = 'upload'");
    EXPECT_THROW(await(db->claimNextPending(kClient)), SQLite::Exception);
    // The failed claim changed nothing.
    EXPECT_EQ(await(db->eventCounts(kClient)).pending, 1);
}

}  // namespace event_queue_test
}  // namespace quillborn
