// The presence pass after a trusted Photos pass: one write over every stored
// asset of the client (photos_reconcile.h has the states).

#include "core/log.h"
#include "persistence/sql_values.h"
#include "persistence/state_db.h"

namespace quillborn {
namespace {

// Logs the refusal and returns a report with nothing but the reason filled in. Callers must look
// at `skipped` first: the zero counts and empty lists of such a report do not mean that all assets
// were present.
PhotosReconcileReport refused(PhotosReconcileSkipReason reason) {
    static const log::Logger logger{log::kLibrarySubsystem, QStringLiteral("PhotosBackup")};
    logger.notice(QStringLiteral("Photos reconcile refused the pass: %1"), {log::pub(rawValue(reason))});
    PhotosReconcileReport report;
    report.skipped = reason;
    return report;
}

// Null for an asset no accepted pass has noted yet; notePresence then starts a fresh record.
std::optional<PhotoAssetPresence> presenceOf(db::Connection& db, const QString& clientId, const QString& assetKey) {
    std::optional<PhotoAssetPresence> presence;
    db.forEachRow(
        "SELECT * FROM photos_asset_presence WHERE clientId = ? AND assetKey = ?",
        [&](auto& row) { presence = PhotoAssetPresence::fromRow(row); }, clientId, assetKey);
    return presence;
}

// When a missing asset is finalized: missed by this many trusted passes, over this long.
struct FinalizeRule {
    // Counted from the first miss of the current run of misses, not from when the asset was last
    // seen.
    double graceSeconds = 0;
    // Includes the pass being noted, so 1 is met by the first miss; the grace period must hold as
    // well.
    qint64 requiredMissingPasses = 0;
};

// One stored asset's presence after this pass: seen again (its missing marks
// cleared) or missed once more (a finalize candidate once the rule holds).
void notePresence(db::Connection& db, const QString& clientId, const QString& key, bool present, const QDateTime& now,
                  const FinalizeRule& rule, PhotosReconcileReport& report) {
    std::optional<PhotoAssetPresence> stored = presenceOf(db, clientId, key);
    PhotoAssetPresence presence;
    if (stored) {
        presence = std::move(*stored);
    } else {
        presence.clientId = clientId;
        presence.assetKey = key;
    }
    if (present) {
        // A set finalizedAt counts too: finalizeAsset keeps the presence row, so an asset that was
        // finalized, stored again and is now seen is reported as reappeared.
        if (presence.firstMissingAt || presence.missingTrustedPassCount > 0 || presence.finalizedAt) {
            ++report.reappearedCleared;
        }
        presence.lastSeenAt = now;
        presence.firstMissingAt.reset();
        presence.lastMissingAt.reset();
        presence.finalizedAt.reset();
        presence.missingTrustedPassCount = 0;
    } else {
        // Set only by the first miss. Moving it at each later one would restart the grace period,
        // which might then never run out.
        if (!presence.firstMissingAt) {
            presence.firstMissingAt = now;
        }
        presence.lastMissingAt = now;
        presence.missingTrustedPassCount += 1;
        // Counts every asset missing in this pass, including those missed before.
        ++report.markedMissing;
        const double missingForSeconds = double(presence.firstMissingAt->msecsTo(now)) / 1000.0;
        // Both conditions must hold. With 3 passes and 600 seconds, misses at 0, 100 and 200
        // seconds reach the count but not the time; a fourth at 600 seconds satisfies both.
        if (presence.missingTrustedPassCount >= rule.requiredMissingPasses && missingForSeconds >= rule.graceSeconds) {
            // Only nominated here. Unless it is finalized, the asset is nominated again in each
            // accepted pass that misses it.
            report.finalizeCandidates.append(key);
        }
    }
    presence.save(db);
}

// Deletes the candidate's rows; appends its uploaded resources to `uploaded`.
void finalizeAsset(db::Connection& db, const QString& clientId, const QString& assetKey, const QDateTime& now,
                   QList<PhotoOrphanByte>& uploaded) {
    // Has to run before the deletes below, which remove the very rows it reads. Resources without
    // a hash or server path are left out, as there are no server bytes to name for them.
    db.forEachRow(
        "SELECT contentHash AS h, serverPath AS p, serverId AS i\n"
        "FROM photos_resources\n"
        "WHERE clientId = ? AND assetKey = ?\n"
        "  AND contentHash IS NOT NULL AND serverPath IS NOT NULL",
        [&](auto& row) {
            uploaded.append(PhotoOrphanByte{.contentHash = db::readText(row, "h"),
                                            .serverPath = db::readText(row, "p"),
                                            .serverId = db::readOptionalText(row, "i")});
        },
        clientId, assetKey);
    db.execute("DELETE FROM photos_album_members WHERE clientId = ? AND assetKey = ?", clientId, assetKey);
    db.execute("DELETE FROM photos_resources WHERE clientId = ? AND assetKey = ?", clientId, assetKey);
    db.execute("DELETE FROM photos_assets WHERE clientId = ? AND assetKey = ?", clientId, assetKey);
    db.execute("DELETE FROM photos_asset_localids WHERE clientId = ? AND assetKey = ?", clientId, assetKey);
    // The presence row outlives the asset as a record of its finalization. Later passes walk
    // photos_assets and so no longer touch it, unless the asset is stored again.
    db.execute("UPDATE photos_asset_presence SET finalizedAt = ? WHERE clientId = ? AND assetKey = ?", now, clientId,
               assetKey);
}

// The first entry of each hash that no resource row of the client uses any more.
QList<PhotoOrphanByte> orphans(db::Connection& db, const QString& clientId, const QList<PhotoOrphanByte>& uploaded) {
    QList<PhotoOrphanByte> result;
    QSet<QString> seen;
    for (const PhotoOrphanByte& entry : uploaded) {
        // Two finalized assets may have shared the same content; its bytes are to be reported
        // once.
        if (seen.contains(entry.contentHash)) {
            continue;
        }
        seen.insert(entry.contentHash);
        // Counts rows that are not uploaded as well, so content an asset still refers to is not
        // given up merely because that row has no server path.
        const qint64 users =
            db.scalarInt64("SELECT COUNT(*) FROM photos_resources\nWHERE clientId = ? AND contentHash = ?", clientId,
                           entry.contentHash);
        if (users == 0) {
            result.append(entry);
        }
    }
    return result;
}

}  // namespace

// The baseline reconcilePhotos stored with its last accepted pass; null when there is none.
QCoro::Task<std::optional<qint64>> StateDB::photosLastTrustedCount() {
    co_return co_await pool_->read([](db::Connection& db) -> std::optional<qint64> {
        const std::optional<QString> text = readSetting(db, photos_reconcile::kLastTrustedCountKey);
        if (!text) {
            return std::nullopt;
        }
        return photos_reconcile::trustedCountFromText(*text);
    });
}

// Gate first, then a single write that notes each stored asset as present or missing, optionally
// deletes the finalize candidates, and moves the baseline. Keys in `presentAssetKeys` that are not
// stored are ignored; assets are added elsewhere.
QCoro::Task<PhotosReconcileReport> StateDB::reconcilePhotos(QString clientId, QSet<QString> presentAssetKeys,
                                                            PhotosReconcileGateInput gate, double finalizeGraceSeconds,
                                                            qint64 requiredMissingPasses, QDateTime now,
                                                            bool finalize) {
    // Checked before the write begins, so a refused pass leaves the database untouched.
    if (const std::optional<PhotosReconcileSkipReason> reason = PhotosReconcileGate::evaluate(gate)) {
        co_return refused(*reason);
    }
    co_return co_await pool_->write([&](db::Connection& db) {
        // The keys are collected first, so no SELECT on photos_assets is open while the loops
        // below write to the database and delete from that table.
        QStringList storedKeys;
        db.forEachRow(
            "SELECT assetKey FROM photos_assets WHERE clientId = ?",
            [&](auto& row) { storedKeys.append(db::textAt(row, 0)); }, clientId);
        // An empty library under stored assets is far likelier a library that
        // failed to open than one the user emptied; the baseline floor must
        // not let it mark everything missing.
        if (gate.enumeratedCount == 0 && !storedKeys.isEmpty()) {
            // Still ahead of the first change: neither a presence row nor the baseline has moved.
            return refused(PhotosReconcileSkipReason::suspiciousCountDrop);
        }

        PhotosReconcileReport report;
        const FinalizeRule rule{.graceSeconds = finalizeGraceSeconds, .requiredMissingPasses = requiredMissingPasses};
        for (const QString& key : storedKeys) {
            notePresence(db, clientId, key, presentAssetKeys.contains(key), now, rule, report);
        }

        // With `finalize` off the candidates are still reported, but their rows stay and no
        // orphaned bytes are listed.
        if (finalize) {
            QList<PhotoOrphanByte> uploaded;
            for (const QString& key : report.finalizeCandidates) {
                finalizeAsset(db, clientId, key, now, uploaded);
                report.finalized.append(key);
            }
            // Only after every candidate's rows are gone. If two finalized assets share a hash,
            // checking after the first would still find the second using it, and the bytes would
            // be missed.
            report.orphanedServerBytes = orphans(db, clientId, uploaded);
        }

        // Written for accepted passes only. A refused pass keeps the old count, so its suspicious
        // number does not become what the next pass is measured against.
        writeSetting(db, photos_reconcile::kLastTrustedCountKey, QString::number(gate.enumeratedCount));
        report.newBaselineCount = gate.enumeratedCount;
        return report;
    });
}

}  // namespace quillborn
