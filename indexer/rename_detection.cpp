// Orphans and proof-based move detection.

#include "core/on_worker.h"
#include "files/content_digest.h"
#include "indexer/indexer_pass.h"
#include "persistence/photos_storage.h"
#include "persistence/translations_sidecar.h"

#include <QMap>

namespace quillborn {

using indexing::logger;

namespace {

// Without a slash the path comes back whole; "/Docs/a/Notes.TXT" gives "notes.txt". Both sides of
// the pairing go through this, so a file whose leaf changed only in letter case still finds its
// old copy.
QString lowerLeaf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return (slash < 0 ? path : path.mid(slash + 1)).toLower();
}

// Pairing key of a file orphan and a local upload.
struct OrphanKey {
    qint64 size = 0;
    // Must come from lowerLeaf on both sides; a key built with the leaf's own case would miss its
    // partner.
    QString name;
    friend bool operator==(const OrphanKey&, const OrphanKey&) = default;
};

// Hashes the same two fields that the comparison reads. A field added to the key has to be added
// here too if it is to spread the buckets.
size_t qHash(const OrphanKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.size, key.name);
}

// No "/" after the first character: directly in the client's folder.
bool isTopLevel(const QString& path) {
    // The search starts at index 1 to pass over the leading slash: "/a" is top level, "/a/b" is
    // not.
    return path.indexOf(QLatin1Char('/'), 1) < 0;
}

// A plain-file upload of the pass that a move might replace.
struct UploadCandidate {
    // Position in pass.events. It stays valid through the detection because a proven move
    // overwrites its upload in place and no event is inserted or removed.
    qsizetype eventIndex;
    Indexer::RenameCandidate candidate;
};

// Joins the upload events with the walk's candidates by local path. Folder creations, bundles and
// uploads without a candidate drop out, and the order of the events is kept.
QList<UploadCandidate> plainUploadCandidates(const QList<BackupEvent>& events,
                                             const QHash<QString, Indexer::RenameCandidate>& candidates) {
    QList<UploadCandidate> locals;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const BackupEvent& event = events[i];
        if (event.kind != BackupEvent::Kind::uploadFile) {
            continue;
        }
        const auto candidate = candidates.constFind(event.localPath);
        if (candidate != candidates.cend() && !candidate->isBundle) {
            locals.append(UploadCandidate{i, *candidate});
        }
    }
    return locals;
}

// File orphans with an evidence row, by size and lower-case leaf.
QHash<OrphanKey, QList<QString>> evidenceBackedOrphans(const QMap<QString, StoredItem>& orphans,
                                                       const QHash<QString, UploadEvidenceRecord>& evidence) {
    // Orphans that share a key gather in one list instead of replacing each other, so that
    // pairWithOrphans can see that the key is not unique.
    QHash<OrphanKey, QList<QString>> byKey;
    for (auto it = orphans.cbegin(); it != orphans.cend(); ++it) {
        // The evidence test comes before the grouping: an orphan without a row could never be
        // proven, and so it does not make the key of a provable one ambiguous either.
        if (!it->isFolder && evidence.contains(it.key())) {
            byKey[OrphanKey{it->size, lowerLeaf(it.key())}].append(it.key());
        }
    }
    return byKey;
}

// Orphan server path -> indexes of the uploads paired with it: the one orphan
// of that size and leaf, listed within the rename tolerance of the file's date.
QMap<QString, QList<qsizetype>> pairWithOrphans(const QList<UploadCandidate>& locals, const QList<BackupEvent>& events,
                                                const QHash<OrphanKey, QList<QString>>& orphansByKey,
                                                const QMap<QString, StoredItem>& orphans) {
    QMap<QString, QList<qsizetype>> candidatesByOrphan;
    for (const UploadCandidate& local : locals) {
        const BackupEvent& event = events[local.eventIndex];
        const auto paired = orphansByKey.constFind(OrphanKey{local.candidate.size, lowerLeaf(event.localPath)});
        // With two orphans of the same size and leaf nothing here tells which one moved, so the
        // upload stays an upload.
        if (paired == orphansByKey.cend() || paired->size() != 1) {
            continue;
        }
        const QString& orphanPath = paired->front();
        // The listed date is text from the server. If it can't be parsed the pair is dropped
        // rather than accepted on size and leaf alone.
        const std::optional<QDateTime> listed = parseServerDate(orphans.value(orphanPath).modified);
        // The difference counts in both directions, and one equal to the tolerance still pairs.
        if (!listed || std::abs(local.candidate.mtime.msecsTo(*listed)) > Indexer::renameToleranceMs) {
            continue;
        }
        // Several uploads can land on one orphan, as when "b/notes.txt" and "c/NOTES.txt" are
        // copies of one file. They are all kept so that proveMoves can count them and refuse the
        // orphan.
        candidatesByOrphan[orphanPath].append(local.eventIndex);
    }
    return candidatesByOrphan;
}

// Builds the move from two sides: where the file goes comes from the upload and its candidate,
// what is moved comes from the evidence record and the orphan's path. The caller must have proven
// the match first, since nothing is checked here.
BackupEvent moveEvent(const BackupEvent& upload, const Indexer::RenameCandidate& candidate,
                      const UploadEvidenceRecord& record, const QString& orphanPath, const QByteArray& digest,
                      const QDateTime& now) {
    BackupEvent move;
    move.kind = BackupEvent::Kind::moveFile;
    move.status = BackupEvent::Status::pending;
    move.localPath = upload.localPath;
    move.parentId = upload.parentId;
    move.name = upload.name;
    // Set by the time this runs, because proveMove turns away records without a server id.
    move.serverId = record.serverId;
    move.serverPath = candidate.serverPath;
    move.sourceServerPath = orphanPath;
    // The digest just computed from the local file, which proveMove has found equal to the one in
    // the evidence.
    move.expectedSha256 = digest;
    move.expectedSize = candidate.size;
    move.clientId = upload.clientId;
    move.depth = upload.depth;
    move.createdAt = now;
    move.updatedAt = now;
    return move;
}

}  // namespace

namespace indexing {

bool isReservedPhotosServerPath(const QString& serverPath) {
    return PhotosStorage::isReservedServerPath(serverPath);
}

// Three sorts of server entries never count as orphans: top-level names with the sidecar prefix,
// entries whose path could not be resolved, and the reserved photos paths.
bool isOrphanCandidate(const QString& serverPath, const StoredItem& item) {
    // The prefix shields direct children of the client's folder only. An entry deeper down, inside
    // a folder whose name starts with the prefix, goes on to the other tests.
    if (serverPath.startsWith(QLatin1Char('/') + TranslationsSidecar::filenamePrefix) && isTopLevel(serverPath)) {
        return false;
    }
    if (serverPath.startsWith(QStringLiteral("/<orphan>/"))) {
        logger().error(QStringLiteral("Unresolvable filelist entry excluded from orphan set: id=%1"),
                       {log::pub(item.id)});
        return false;
    }
    return !isReservedPhotosServerPath(serverPath);
}

// Compares the file as it is now with what the walk recorded. A failed status, another file type,
// another size or another modification time all count as a mismatch.
bool candidateStillMatches(const FileSystem& fileSystem, const Indexer::RenameCandidate& candidate,
                           const QString& localPath) {
    const FileResult<FileStatus> status = fileSystem.status(localPath, false);
    // The validity test is needed for the comparison below: msecsTo returns 0 when a date is
    // invalid, which would read as an exact match.
    if (!status.ok() || status.value->type != FileType::regular || status.value->size != candidate.size
        || !status.value->modificationDate.isValid()) {
        return false;
    }
    // The difference is in whole milliseconds, so below 1 means equal; the pairing's wider
    // tolerance does not apply here.
    return std::abs(status.value->modificationDate.msecsTo(candidate.mtime)) < 1;
}

}  // namespace indexing

//   plain-file uploads x evidence-backed file orphans, paired by size, leaf and
//   date -> an orphan with one upload: the file's digest must match the
//   evidence and the file must still be the one listed -> a move replaces the
//   upload and the orphan goes
QCoro::Task<void> Indexer::detectRenames(Pass& pass, KeptEvidence kept, bool enabled, CancellationToken cancel) {
    // Rows at every file orphan's path: all the detection looks up.
    const QHash<QString, UploadEvidenceRecord> evidence = std::move(kept.rows);
    // Both counts are taken ahead of the early exits because the log lines of those exits report
    // them.
    qint64 uploadEvents = 0;
    for (const BackupEvent& event : pass.events) {
        uploadEvents += event.kind == BackupEvent::Kind::uploadFile ? 1 : 0;
    }
    qint64 fileOrphans = 0;
    for (const StoredItem& item : pass.orphans) {
        fileOrphans += item.isFolder ? 0 : 1;
    }
    const qint64 evidenceRows = kept.count;
    // The exits run from the cheapest test to the dearest, and each one leaves the events and
    // orphans as they were, so every upload simply goes ahead.
    if (!enabled) {
        logger().notice(QStringLiteral("Rename detection: disabled (%1=0) — %2 upload candidate(s) upload as-is"),
                        {log::pub(renameDetectionSettingKey()), log::pub(uploadEvents)});
        co_return;
    }
    if (evidenceRows == 0) {
        logger().notice(
            QStringLiteral(
                "Rename detection: skipped — no upload evidence rows (%1 upload candidate(s), %2 file orphan(s))"),
            {log::pub(uploadEvents), log::pub(fileOrphans)});
        co_return;
    }
    const QList<UploadCandidate> locals = plainUploadCandidates(pass.events, pass.renameCandidates);
    if (locals.isEmpty()) {
        logger().notice(QStringLiteral("Rename detection: skipped — no plain-file upload candidates (%1 upload "
                                       "event(s), %2 evidence row(s), %3 file orphan(s))"),
                        {log::pub(uploadEvents), log::pub(evidenceRows), log::pub(fileOrphans)});
        co_return;
    }
    const QHash<OrphanKey, QList<QString>> orphansByKey = evidenceBackedOrphans(pass.orphans, evidence);
    qint64 evidenceBacked = 0;
    // Counts paths, not keys, since one key can hold several orphans.
    for (const QList<QString>& paths : orphansByKey) {
        evidenceBacked += paths.size();
    }
    const qint64 candidateCount = locals.size();
    if (evidenceBacked == 0) {
        logger().notice(QStringLiteral("Rename detection: skipped — none of %1 file orphan(s) has an evidence row "
                                       "(%2 candidate(s), %3 evidence row(s))"),
                        {log::pub(fileOrphans), log::pub(candidateCount), log::pub(evidenceRows)});
        co_return;
    }
    const QMap<QString, QList<qsizetype>> candidatesByOrphan =
        pairWithOrphans(locals, pass.events, orphansByKey, pass.orphans);

    // The map and the evidence are taken by value, so the coroutine's frame owns them while it is
    // suspended in hashing.
    const MoveProofs proofs = co_await proveMoves(pass, candidatesByOrphan, evidence, cancel);
    logger().notice(QStringLiteral("Rename detection: %1 matched (%2 hashed, %3 ambiguous) — %4 candidate(s) vs %5 "
                                   "evidence-backed orphan(s) of %6"),
                    {log::pub(proofs.matched), log::pub(proofs.hashed), log::pub(proofs.ambiguous),
                     log::pub(candidateCount), log::pub(evidenceBacked), log::pub(fileOrphans)});
}

// Each orphan with exactly one candidate is tried as a move; the orphans
// proven moved leave the pass's orphans.
QCoro::Task<Indexer::MoveProofs> Indexer::proveMoves(Pass& pass, QMap<QString, QList<qsizetype>> candidatesByOrphan,
                                                     QHash<QString, UploadEvidenceRecord> evidence,
                                                     CancellationToken cancel) {
    MoveProofs proofs;
    QSet<QString> matched;
    for (auto it = candidatesByOrphan.cbegin(); it != candidatesByOrphan.cend(); ++it) {
        cancel.throwIfCancelled();
        const QString orphanPath = it.key();
        // Only one of the files could take over the old copy, and identical content would prove
        // each of them equally. None is hashed.
        if (it->size() > 1) {
            ++proofs.ambiguous;
            logger().info(QStringLiteral("Rename detection: %1 local candidates for %2 — ambiguous, uploading instead"),
                          {log::pub(qint64(it->size())), log::pub(orphanPath)});
            continue;
        }
        // A row is present for each path here, because only orphans with evidence were paired.
        const UploadEvidenceRecord record = evidence.value(orphanPath);
        const qsizetype index = it->front();
        if (co_await proveMove(pass, index, orphanPath, record, proofs.hashed, cancel)) {
            matched.insert(orphanPath);
        }
    }
    // A moved item must leave the orphans, or the pass would hold it both as the source of a move
    // and as an orphan.
    for (const QString& path : matched) {
        pass.orphans.remove(path);
    }
    proofs.matched = matched.size();
    co_return proofs;
}

// The upload at `index` becomes a move of the orphan when the evidence names
// the orphan's server item, the file hashes to the evidence's digest and is
// still the file listed. Counts the files hashed.
QCoro::Task<bool> Indexer::proveMove(Pass& pass, qsizetype index, QString orphanPath, UploadEvidenceRecord record,
                                     qint64& hashed, CancellationToken cancel) {
    const StoredItem orphan = pass.orphans.value(orphanPath);
    // A row without a server id, or one that names another item than the orphan now listed at the
    // path, proves nothing about this orphan. Testing it first saves reading the file.
    if (!record.serverId || *record.serverId != orphan.id) {
        co_return false;
    }
    // Copied, as is the candidate below, so that no reference into the pass is held while the
    // coroutine is suspended.
    const BackupEvent upload = pass.events[index];
    const auto candidateIt = pass.renameCandidates.constFind(upload.localPath);
    if (candidateIt == pass.renameCandidates.cend()) {
        co_return false;
    }
    const RenameCandidate candidate = *candidateIt;
    // Counted before the read, so a file that fails to hash is included in the logged number.
    ++hashed;
    QByteArray digest;
    try {
        digest = co_await ContentDigest::sha256(*walk_.hashing, walk_.fileSystem, upload.localPath, cancel);
    } catch (const CancelledError&) {
        // Cancellation has to reach the caller. Any other failure only means that there is no
        // proof, and the file is uploaded as planned.
        throw;
    } catch (const std::exception&) {
        co_return false;
    }
    if (digest != record.sha256) {
        co_return false;
    }
    // Runs after the hashing, so that a file changed since the walk, even while it was being read,
    // is not moved on a stale size and date. The captures are copies because the check runs on a
    // worker thread.
    auto stillMatches = [fileSystem = walk_.fileSystem, candidate, path = upload.localPath](const std::atomic<bool>&) {
        return indexing::candidateStillMatches(*fileSystem, candidate, path);
    };
    if (!co_await onWorker(*walk_.workers, std::move(stillMatches), cancel)) {
        co_return false;
    }
    // Takes the upload's own slot, which keeps the indexes of the remaining candidates right.
    pass.events[index] = moveEvent(upload, candidate, record, orphanPath, digest, walk_.clock->now());
    co_return true;
}

}  // namespace quillborn
