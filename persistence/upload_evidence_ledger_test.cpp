// Upload evidence (what content was last uploaded to a path) and the upload
// ledger (unchanged re-uploads in a row, for loop detection).

#include "persistence/testing/state_db_fixture.h"

#include <gmock/gmock.h>

namespace quillborn {
namespace upload_evidence_ledger_test {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

const QString kClient = QStringLiteral("client-1");

class UploadEvidence : public testing::StateDBFixture {
protected:
    // The defaults make a well-formed record, so a test names only what it varies. uploadedAt is
    // read from the test clock, so a second call with the same arguments gives an equal record
    // only while that clock stands still.
    UploadEvidenceRecord record(const QString& path, QByteArray digest = QByteArray(32, '\x0a'), qint64 size = 5,
                                std::optional<QString> serverId = std::nullopt) {
        return UploadEvidenceRecord{.clientId = kClient,
                                    .serverPath = path,
                                    .sha256 = std::move(digest),
                                    .size = size,
                                    .modified = "2026-01-01T10:00:00Z",
                                    .serverId = std::move(serverId),
                                    .uploadedAt = clock.now()};
    }
    // Sorted so that tests can compare with ElementsAre. It goes through uploadEvidence, so rows
    // which that call holds back do not show up here.
    QStringList paths() {
        QStringList result = await(db->uploadEvidence(kClient)).keys();
        result.sort();
        return result;
    }
    // An event of the client's, pending, for the server path `path` of the local "/home<path>".
    BackupEvent pendingEvent(BackupEvent::Kind kind, const QString& path, std::optional<QString> parentId) {
        BackupEvent e;
        e.kind = kind;
        e.status = BackupEvent::Status::pending;
        e.localPath = "/home" + path;
        // Drops the leading slash: "/up" gets the name "up" and the local path "/home/up". A
        // nested path such as "/a/b" would keep its inner slash in the name.
        e.name = path.mid(1);
        e.serverPath = path;
        e.parentId = std::move(parentId);
        e.clientId = kClient;
        e.createdAt = clock.now();
        e.updatedAt = clock.now();
        return e;
    }
};

// Digest, size and server id all differ between the two records, so comparing the whole record
// shows a full replacement and not a merge.
TEST_F(UploadEvidence, RecordingTwiceKeepsTheSecondRecord) {
    await(db->recordUploadEvidence(record("/a")));
    UploadEvidenceRecord second = record("/a", QByteArray(32, '\x0b'), 9, QString("srv"));
    await(db->recordUploadEvidence(second));
    const auto evidence = await(db->uploadEvidence(kClient));
    ASSERT_EQ(evidence.size(), 1);
    EXPECT_EQ(evidence.value("/a"), second);
}

// 31 and 33 bytes lie on either side of the required 32, and -1 breaks the size rule. The raw
// count of 4 shows that the rows are written and held back only on reading.
TEST_F(UploadEvidence, MalformedRowsAreStoredButNotReturned) {
    await(db->recordUploadEvidence(record("/short", QByteArray(31, 'x'))));
    await(db->recordUploadEvidence(record("/long", QByteArray(33, 'x'))));
    await(db->recordUploadEvidence(record("/negative", QByteArray(32, 'x'), -1)));
    await(db->recordUploadEvidence(record("/good")));
    EXPECT_THAT(paths(), ElementsAre("/good"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM upload_evidence"), 4);
}

// "/voided" is in both lists, and its absence afterwards shows that binding a server id does not
// bring a voided row back. "/bound" has no server id and takes "new"; "/kept" already has one and
// stays at "old".
TEST_F(UploadEvidence, ReconciliationVoidsFirstAndNeverOverwritesAServerId) {
    await(db->recordUploadEvidence(record("/voided")));
    await(db->recordUploadEvidence(record("/bound")));
    await(db->recordUploadEvidence(record("/kept", QByteArray(32, '\x0a'), 5, QString("old"))));
    await(db->applyUploadEvidenceReconciliation(kClient, {"/voided"},
                                                {{"/voided", "v"}, {"/bound", "new"}, {"/kept", "new"}}));
    const auto evidence = await(db->uploadEvidence(kClient));
    EXPECT_FALSE(evidence.contains("/voided"));
    EXPECT_EQ(evidence.value("/bound").serverId, QString("new"));
    EXPECT_EQ(evidence.value("/kept").serverId, QString("old"));
    // The result is the number of rows removed, so a second call for the same path gives 0 and is
    // no error.
    EXPECT_EQ(await(db->invalidateUploadEvidence(kClient, "/bound")), 1);
    EXPECT_EQ(await(db->invalidateUploadEvidence(kClient, "/bound")), 0);
}

TEST_F(UploadEvidence, RekeyMovesOnlyAMatchingRowAndReplacesTheTarget) {
    const QByteArray digest(32, '\x0a');
    // The digest matches here, but the row has no server id, so a request that names "srv" does
    // not match it.
    await(db->recordUploadEvidence(record("/unbound")));
    EXPECT_FALSE(await(db->rekeyUploadEvidence(kClient, "/unbound", "/to", digest, "srv")));

    await(db->recordUploadEvidence(record("/from", digest, 5, QString("srv"))));
    // The target already holds a row with another digest, size and server id, so the move has to
    // replace it: a client has one row per path.
    await(db->recordUploadEvidence(record("/to", QByteArray(32, '\x0c'), 1, QString("other"))));
    // Each refused call gets one thing wrong: the digest, then the server id, then the source
    // path. They must run before the successful call, which takes "/from" away.
    EXPECT_FALSE(await(db->rekeyUploadEvidence(kClient, "/from", "/to", QByteArray(32, '\x0d'), "srv")));
    EXPECT_FALSE(await(db->rekeyUploadEvidence(kClient, "/from", "/to", digest, "wrong")));
    EXPECT_FALSE(await(db->rekeyUploadEvidence(kClient, "/missing", "/to", digest, "srv")));
    EXPECT_TRUE(await(db->rekeyUploadEvidence(kClient, "/from", "/to", digest, "srv")));
    const auto evidence = await(db->uploadEvidence(kClient));
    EXPECT_FALSE(evidence.contains("/from"));
    // Only the path differs from the source record; digest, size, server id and upload time move
    // along unchanged.
    UploadEvidenceRecord moved = record("/to", digest, 5, QString("srv"));
    EXPECT_EQ(evidence.value("/to"), moved);
}

class UploadLedger : public testing::StateDBFixture {
protected:
    void upload(const QString& path, qint64 size, std::optional<QDateTime> mtime) {
        // Moving the clock first gives each upload its own time, a minute after the last. The
        // checks on firstUploadedAt and the start and cutoff times below rely on that.
        clock.advance(std::chrono::minutes(1));
        await(db->recordSuccessfulUpload(kClient, path, size, mtime, clock.now()));
    }
    qint64 count(const QString& path) {
        return scalar("SELECT consecutiveUnchangedUploads FROM upload_ledger WHERE serverPath = ?", path);
    }
};

// The times .100 and .900 lie in the same second, so three uploads count to 3. A new size starts
// again at 1, and so does 10:00:01.000, which lies in the next second.
TEST_F(UploadLedger, UnchangedUploadsCountUpToTheWholeSecondAndAChangeStartsAgain) {
    const QDateTime mtime = at("2026-01-01 10:00:00.100");
    upload("/f", 10, mtime);
    // No path is needed in this query because "/f" is the only row in the table.
    const QString firstAt = text("SELECT firstUploadedAt FROM upload_ledger");
    upload("/f", 10, at("2026-01-01 10:00:00.900"));
    upload("/f", 10, mtime);
    EXPECT_EQ(count("/f"), 3);
    EXPECT_EQ(text("SELECT firstUploadedAt FROM upload_ledger"), firstAt);
    // Only the size changes here. The new run also gets a new first upload time, while the
    // unchanged uploads above kept theirs.
    upload("/f", 11, mtime);
    EXPECT_EQ(count("/f"), 1);
    EXPECT_NE(text("SELECT firstUploadedAt FROM upload_ledger"), firstAt);
    upload("/f", 11, at("2026-01-01 10:00:01.000"));
    EXPECT_EQ(count("/f"), 1);
}

// Two uploads without a time count as unchanged and reach 2. A time that appears after none is a
// change, although the size is still 1.
TEST_F(UploadLedger, AbsentTimesMatchOnlyEachOther) {
    upload("/n", 1, std::nullopt);
    upload("/n", 1, std::nullopt);
    EXPECT_EQ(count("/n"), 2);
    upload("/n", 1, at("2026-01-01 00:00:00.000"));
    EXPECT_EQ(count("/n"), 1);
}

TEST_F(UploadLedger, LoopsAreThePathsAtTheThresholdSinceTheStart) {
    for (int i = 0; i < 3; ++i) {
        upload("/early", 1, std::nullopt);
    }
    // "/early" was last uploaded at the current clock time, so one second later puts all its
    // uploads before the start. The next upload comes a full minute on and falls after it.
    const QDateTime runStart = clock.now() + std::chrono::seconds(1);
    for (int i = 0; i < 3; ++i) {
        upload("/b-loop", 1, std::nullopt);
        upload("/a-loop", 1, std::nullopt);
    }
    // Two uploads stay below the threshold of 3, so this path appears in neither list.
    upload("/twice", 1, std::nullopt);
    upload("/twice", 1, std::nullopt);
    // ElementsAre checks the order too: "/a-loop" comes first although "/b-loop" was uploaded
    // before it.
    EXPECT_THAT(await(db->suspectedUploadLoopPaths(kClient, 3, runStart)), ElementsAre("/a-loop", "/b-loop"));
    // Without a start time the earlier path counts as well, since its count of 3 still stands.
    EXPECT_THAT(await(db->suspectedUploadLoopPaths(kClient, 3, std::nullopt)),
                ElementsAre("/a-loop", "/b-loop", "/early"));
}

TEST_F(UploadLedger, PruneKeepsTheRowAtTheCutoffAndClearingListsIsExact) {
    upload("/old", 1, std::nullopt);
    // This is exactly the upload time of "/old", because upload moves the clock and then records
    // the time it shows.
    const QDateTime cutoff = clock.now();
    upload("/new", 1, std::nullopt);
    // A row at the cutoff stays, and one millisecond more removes it: only rows strictly older
    // than the cutoff go.
    await(db->pruneUploadLedger(kClient, cutoff));
    EXPECT_THAT(await(db->uploadLedgerPaths(kClient)), UnorderedElementsAre("/old", "/new"));
    await(db->pruneUploadLedger(kClient, cutoff + std::chrono::milliseconds(1)));
    EXPECT_THAT(await(db->uploadLedgerPaths(kClient)), UnorderedElementsAre("/new"));
    // An empty list clears nothing, not everything. The next call shows that paths match by case,
    // so "/NEW" leaves "/new" alone.
    await(db->clearUploadLedgerEntries(kClient, {}));
    await(db->clearUploadLedgerEntry(kClient, "/NEW"));
    EXPECT_THAT(await(db->uploadLedgerPaths(kClient)), UnorderedElementsAre("/new"));
    await(db->clearUploadLedgerEntries(kClient, {"/new"}));
    EXPECT_TRUE(await(db->uploadLedgerPaths(kClient)).isEmpty());
}

// A finished upload's three records in one write: the event, the ledger
// and the evidence.
TEST_F(UploadEvidence, AFinishedUploadMarksItsEventDoneAndRecordsItsLedgerEntryAndEvidenceAtOnce) {
    BackupEvent event;
    event.kind = BackupEvent::Kind::uploadFile;
    event.status = BackupEvent::Status::pending;
    event.localPath = "/home/f";
    event.name = "f";
    event.serverPath = "/f";
    event.clientId = kClient;
    event.createdAt = clock.now();
    event.updatedAt = clock.now();
    await(db->enqueue({event}));
    // The event is given its id when stored, and the test learns it by claiming the event.
    const qint64 id = await(db->claimNextPending(kClient))->id.value();

    BackupRunStore::FinishedUpload finished{.eventId = id,
                                            .clientId = kClient,
                                            .serverPath = "/f",
                                            .ledger = BackupRunStore::FinishedUpload::Ledger{5, std::nullopt},
                                            .evidence = record("/f"),
                                            .at = clock.now()};
    const QList<BackupRunStore::FinishedUploadOutcome> outcomes = await(db->recordFinishedUploads({finished}));
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes.front().evidenceFailure, std::nullopt);
    EXPECT_EQ(text("SELECT status FROM events WHERE id = ?", id), QString(rawValue(BackupEvent::Status::done)));
    EXPECT_EQ(scalar("SELECT consecutiveUnchangedUploads FROM upload_ledger WHERE serverPath = '/f'"), 1);
    // The clock has not moved since the upload was recorded, so a freshly built record equals the
    // stored one, upload time included.
    EXPECT_EQ(await(db->uploadEvidence(kClient)).value("/f"), record("/f"));

    // Without a server path's records only the event is written.
    event.localPath = "/home/g";
    event.serverPath = "/g";
    // The list passed to enqueue held a copy, so this event is still pending and without an id,
    // and goes in as a new one.
    await(db->enqueue({event}));
    const qint64 second = await(db->claimNextPending(kClient))->id.value();
    const QList<BackupRunStore::FinishedUploadOutcome> eventOnly =
        await(db->recordFinishedUploads({{.eventId = second, .clientId = kClient, .at = clock.now()}}));
    ASSERT_EQ(eventOnly.size(), 1);
    EXPECT_EQ(eventOnly.front().evidenceFailure, std::nullopt);
    EXPECT_EQ(text("SELECT status FROM events WHERE id = ?", second), QString(rawValue(BackupEvent::Status::done)));
    // Still 1: finishing the second event did not count as another upload of "/f".
    EXPECT_EQ(scalar("SELECT consecutiveUnchangedUploads FROM upload_ledger WHERE serverPath = '/f'"), 1);
}

// The claim of an upload voids its path's evidence in the same write; other
// events, and uploads without a parent yet, leave evidence alone.
TEST_F(UploadEvidence, ClaimingAnUploadVoidsItsPathsEvidenceInTheSameWrite) {
    // All three paths start with evidence, so what is missing at the end was voided by a claim.
    for (const QString path : {"/up", "/orphan", "/moved"})
        await(db->recordUploadEvidence(record(path)));
    // Only "/up" is an upload with a parent. "/orphan" has no parent and "/moved" is no upload, so
    // each fails one condition for voiding.
    await(db->enqueue({pendingEvent(BackupEvent::Kind::uploadFile, "/up", QString("p")),
                       pendingEvent(BackupEvent::Kind::uploadFile, "/orphan", std::nullopt),
                       pendingEvent(BackupEvent::Kind::moveFile, "/moved", QString("p"))}));

    QStringList claimed;
    // Claims one event at a time until a claim comes back empty, so the list also records the
    // claim order.
    for (QList<BackupRunStore::ClaimedEvent> next;
         !(next = await(db->claimPendingVoidingEvidence(kClient, 1))).isEmpty();) {
        ASSERT_EQ(next.size(), 1);
        EXPECT_EQ(next[0].evidenceFailure, std::nullopt);
        EXPECT_EQ(next[0].event.status, BackupEvent::Status::inProgress);
        claimed << next[0].event.localPath;
    }
    EXPECT_THAT(claimed, ElementsAre("/home/up", "/home/orphan", "/home/moved"));
    EXPECT_THAT(paths(), ElementsAre("/moved", "/orphan"));
    // Leaving the evidence alone does not keep an event from being claimed: all three are in
    // progress.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events WHERE status = 'in_progress'"), 3);
}

// Several events claimed in one write: in claim order, each upload's evidence
// voided as a single claim does, the claim ending after a folder or a move
// (what runs in place is claimed before anything behind it) or at the limit.
TEST_F(UploadEvidence, ClaimingSeveralAtOnceStopsAfterAFolderOrAMoveAndAtTheLimit) {
    // "/e" is queued below without evidence, so its claim also covers an upload that has nothing
    // to void.
    for (const QString path : {"/a", "/b", "/c", "/d"})
        await(db->recordUploadEvidence(record(path)));
    await(db->enqueue({pendingEvent(BackupEvent::Kind::uploadFile, "/a", QString("p")),
                       pendingEvent(BackupEvent::Kind::createFolder, "/dir", QString("p")),
                       pendingEvent(BackupEvent::Kind::uploadFile, "/b", QString("p")),
                       pendingEvent(BackupEvent::Kind::moveFile, "/m", QString("p")),
                       pendingEvent(BackupEvent::Kind::uploadFile, "/c", QString("p")),
                       pendingEvent(BackupEvent::Kind::uploadFile, "/d", QString("p")),
                       pendingEvent(BackupEvent::Kind::uploadFile, "/e", QString("p"))}));

    // Gives the local paths in claim order. The checks inside are EXPECT because an ASSERT returns
    // without a value, which a lambda returning a list cannot do.
    const auto claim = [&](int limit) {
        QStringList claimed;
        for (const BackupRunStore::ClaimedEvent& next : await(db->claimPendingVoidingEvidence(kClient, limit))) {
            EXPECT_EQ(next.evidenceFailure, std::nullopt);
            EXPECT_EQ(next.event.status, BackupEvent::Status::inProgress);
            claimed << next.event.localPath;
        }
        return claimed;
    };
    // The limit allows five, but the claim ends with the folder, which is itself included.
    EXPECT_THAT(claim(5), ElementsAre("/home/a", "/home/dir"));
    EXPECT_THAT(paths(), ElementsAre("/b", "/c", "/d"));
    // The move ends this claim in the same way, so "/c" stays pending behind it.
    EXPECT_THAT(claim(5), ElementsAre("/home/b", "/home/m"));
    // No folder or move is left, so here the limit of 2 does the stopping and "/e" remains.
    EXPECT_THAT(claim(2), ElementsAre("/home/c", "/home/d"));
    EXPECT_THAT(paths(), ElementsAre());
    EXPECT_THAT(claim(0), ElementsAre("/home/e"));  // always at least one
    EXPECT_THAT(claim(5), ElementsAre());
    // The claims took 2, 2, 2 and 1 events, which is each of the seven queued ones once.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events WHERE status = 'in_progress'"), 7);
}

// Several finished uploads in one write: each outcome says whether its event
// was marked done, so a caller keeps what it needs for an event that was not.
TEST_F(UploadEvidence, FinishedUploadsRecordedTogetherReportEachEventDone) {
    await(db->enqueue({pendingEvent(BackupEvent::Kind::uploadFile, "/f", QString("p"))}));
    const qint64 id = await(db->claimNextPending(kClient))->id.value();

    QList<BackupRunStore::FinishedUpload> uploads;
    uploads.append({.eventId = id,
                    .clientId = kClient,
                    .serverPath = "/f",
                    .ledger = BackupRunStore::FinishedUpload::Ledger{5, std::nullopt},
                    .evidence = record("/f"),
                    .at = clock.now()});
    // Only one event was queued, so this id belongs to none. The entry also carries no ledger or
    // evidence part.
    uploads.append({.eventId = id + 100, .clientId = kClient, .serverPath = "/gone", .at = clock.now()});
    const QList<BackupRunStore::FinishedUploadOutcome> outcomes = await(db->recordFinishedUploads(uploads));

    // ASSERT, because the lines below index into the list.
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_TRUE(outcomes[0].eventDone);
    EXPECT_EQ(outcomes[0].evidenceFailure, std::nullopt);
    // An event that is not found is reported in its own outcome and does not undo the rest: the
    // checks below find the records of "/f" written. Outcomes stand in the order of the uploads
    // passed in.
    EXPECT_FALSE(outcomes[1].eventDone);
    EXPECT_EQ(text("SELECT status FROM events WHERE id = ?", id), QString(rawValue(BackupEvent::Status::done)));
    EXPECT_EQ(scalar("SELECT consecutiveUnchangedUploads FROM upload_ledger WHERE serverPath = '/f'"), 1);
    EXPECT_EQ(await(db->uploadEvidence(kClient)).value("/f"), record("/f"));
    // An empty list is allowed and gives no outcomes.
    EXPECT_EQ(await(db->recordFinishedUploads({})).size(), 0);
}

}  // namespace upload_evidence_ledger_test
}  // namespace quillborn
