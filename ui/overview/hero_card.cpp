/*
 * Computes the status card from one snapshot of inputs and a given time, keeping no state between
 * calls. heroCard() first reduces the three optional run states to flags for what is running, and
 * then the symbol, the texts, the progress and the action are each chosen separately. Because each
 * choice has its own rules, the parts of one card can come from different runs: a paused restore
 * gives the symbol and the action while the words come from the backup.
 */
#include "ui/overview/hero_card.h"

#include "app/engine_error_text.h"
#include "ui/components/duration_format.h"
#include "ui/components/rate_format.h"
#include "ui/components/texts.h"

#include <algorithm>

namespace quillborn::ui {

namespace {

using BackupKind = BackupRunStateDTO::Kind;
using RestoreKind = RestoreRunStateDTO::Kind;
using PhotosKind = PhotosBackupStateDTO::Kind;

// A paused restore counts as running, so the card keeps offering its controls. Any kind not listed
// here, or no report at all, leaves the card to the other runs.
bool restoreRunning(const std::optional<RestoreRunStateDTO>& restore) {
    return restore
           && (restore->kind == RestoreKind::fetchingFileList || restore->kind == RestoreKind::creatingFolders
               || restore->kind == RestoreKind::downloading || restore->kind == RestoreKind::paused);
}

bool backupRunning(const std::optional<BackupRunStateDTO>& backup) {
    return backup
           && (backup->kind == BackupKind::indexing || backup->kind == BackupKind::working
               || backup->kind == BackupKind::paused);
}

bool photosRunning(const std::optional<PhotosBackupStateDTO>& photos) {
    return photos
           && (photos->kind == PhotosKind::enumerating || photos->kind == PhotosKind::uploading
               || photos->kind == PhotosKind::writingManifest);
}

qint64 count(const std::optional<qint64>& value) {
    return value.value_or(0);
}

// Files or events a run has left: never below 0.
qint64 remaining(qint64 total, qint64 done) {
    // With a total of 5 and 6 done the difference is -1, which is shown as 0.
    return std::max<qint64>(0, total - done);
}

std::optional<qint64> photosRemaining(const std::optional<PhotosBackupStateDTO>& photos) {
    // Without a positive total there is nothing to count down from, so the titles leave the number
    // out. A positive count also proves that assetsTotal is set, which the dereference below
    // relies on. A total of 10 with 4 processed gives 6.
    if (!photos || count(photos->assetsTotal) <= 0) {
        return std::nullopt;
    }
    return remaining(*photos->assetsTotal, count(photos->assetsProcessed));
}

// Skipped and failed files count as done: the restore will not come back to them, so both the
// number left and the bar move past them.
qint64 restoreDone(const RestoreRunStateDTO& restore) {
    return count(restore.downloaded) + count(restore.skipped) + count(restore.failed);
}

// The order of the checks is the priority. The restore flag is true only for a running or paused
// restore, so one that has ended does not hide the backup's symbol.
void pickSymbol(HeroCard& card, const HeroCardInputs& in, bool restore, bool photosOnly) {
    auto set = [&](const char* symbol, Theme::Tone tone) {
        card.symbol = QString::fromLatin1(symbol);
        card.tone = tone;
    };
    if (restore) {
        return set("arrow.triangle.2.circlepath", Theme::Info);
    }
    if (photosOnly) {
        return set("photo.stack.fill", Theme::Photos);
    }
    if (!in.backup) {
        return set("icloud.and.arrow.up", Theme::Neutral);
    }
    switch (in.backup->kind) {
    case BackupKind::idle:
        // The network is looked at only when idle. A finished backup keeps its checkmark while
        // offline, and a failed one keeps its warning.
        return in.isNetworkConnected ? set("icloud.and.arrow.up", Theme::Neutral) : set("wifi.slash", Theme::Caution);
    case BackupKind::indexing:
    case BackupKind::working:
        return set("arrow.triangle.2.circlepath", Theme::Info);
    case BackupKind::paused:
        return set("pause.circle", Theme::Accent);
    case BackupKind::done:
        return set("checkmark.icloud", Theme::Positive);
    case BackupKind::failed:
        return set("exclamationmark.icloud", Theme::Critical);
    }
}

QString backupTitle(const HeroCardInputs& in, const QDateTime& now) {
    if (!in.backup) {
        return T("Redo");
    }
    const BackupRunStateDTO& backup = *in.backup;
    switch (backup.kind) {
    case BackupKind::idle:
        return in.isNetworkConnected ? T("Redo att säkerhetskopiera") : T("Ingen nätverksanslutning");
    case BackupKind::indexing:
        return T("Indexerar…");
    case BackupKind::working:
        if (count(backup.totalEvents) > 0) {
            // Failed events are taken off the number left although the bar ignores them: 10 in
            // total with 3 succeeded and 1 failed reads 6 left, while the bar stands at 0.3.
            return T("Säkerhetskopierar — %1 kvar")
                .arg(remaining(*backup.totalEvents, count(backup.succeeded) + count(backup.failed)));
        }
        return T("Säkerhetskopierar…");
    case BackupKind::paused:
        if (backup.pausedUntil) {
            return T("Pausad %1 min").arg(pauseMinutesLeft(now, *backup.pausedUntil));
        }
        return T("Pausad");
    case BackupKind::done:
        return T("Allt är säkrat");
    case BackupKind::failed:
        return T("Säkerhetskopiering misslyckades");
    }
    return T("Redo");
}

// This looks at the restore's kind and not at a running flag. A paused restore has no title of its
// own and falls through to the backup's, since photosOnly is false while a restore is paused; one
// that has ended falls through to Photos or the backup.
QString title(const HeroCardInputs& in, bool photosOnly, const QDateTime& now) {
    if (in.restore) {
        const RestoreRunStateDTO& restore = *in.restore;
        if (restore.kind == RestoreKind::downloading && count(restore.totalFiles) > 0) {
            return T("Återställer — %1 kvar").arg(remaining(*restore.totalFiles, restoreDone(restore)));
        }
        if (restore.kind == RestoreKind::downloading || restore.kind == RestoreKind::fetchingFileList
            || restore.kind == RestoreKind::creatingFolders) {
            return T("Återställning pågår…");
        }
    }
    if (photosOnly) {
        return photosHeroTitle(in.photos);
    }
    return backupTitle(in, now);
}

QString backupSubtitle(const HeroCardInputs& in) {
    if (!in.backup) {
        return T("Väntar på anslutning");
    }
    const BackupRunStateDTO& backup = *in.backup;
    switch (backup.kind) {
    case BackupKind::idle:
    case BackupKind::paused:
        return T("Automatisk backup var 12:e timme");
    case BackupKind::indexing:
        return T("Analyserar ändringar…");
    case BackupKind::working:
        // A rate that isRateShown() turns down is left out, and the line then says only that an
        // upload is under way.
        if (isRateShown(in.backupBytesPerSecond)) {
            return T("Laddar upp — %1").arg(formatBytesPerSecond(in.backupBytesPerSecond));
        }
        return T("Laddar upp…");
    case BackupKind::done:
        if (backup.durationSeconds) {
            return T("Slutförd på %1").arg(formatDurationInWords(*backup.durationSeconds));
        }
        return T("Slutförd");
    case BackupKind::failed:
        // A known error code gets the app's own text, and any message sent with it is ignored.
        // Without a code, or with the unknown one, the service's message is shown word for word,
        // and the generic text is used when that is absent too.
        if (!backup.errorCode || *backup.errorCode == EngineErrorCode::unknown) {
            return backup.errorMessage ? *backup.errorMessage : T("Okänt fel");
        }
        return app::localizedEngineErrorMessage(*backup.errorCode);
    }
    return QString();
}

QString subtitle(const HeroCardInputs& in, bool photosOnly) {
    if (in.restore) {
        switch (in.restore->kind) {
        case RestoreKind::fetchingFileList:
        case RestoreKind::creatingFolders:
            return T("Återställning pågår…");
        case RestoreKind::downloading:
            if (isRateShown(in.restoreBytesPerSecond)) {
                return T("Laddar ned — %1").arg(formatBytesPerSecond(in.restoreBytesPerSecond));
            }
            return T("Laddar ned…");
        // A paused restore, or one that has ended, has no line here, so the Photos or backup line
        // is used, just as in title().
        default:
            break;
        }
    }
    if (photosOnly) {
        return photosHeroSubtitle(in.photos, in.photosBytesPerSecond);
    }
    return backupSubtitle(in);
}

// Each flag is tested before its optional is dereferenced, so the callers' flags must come from
// the same inputs. A result of none means no bar, which is also what a run without a positive
// total gives unless a later rule applies.
std::optional<double> progress(const HeroCardInputs& in, bool restore, bool backup, bool photosOnly) {
    if (restore && in.restore->kind == RestoreKind::downloading && count(in.restore->totalFiles) > 0) {
        return double(restoreDone(*in.restore)) / double(*in.restore->totalFiles);
    }
    if (backup && in.backup->kind == BackupKind::working && count(in.backup->totalEvents) > 0) {
        // Only succeeded events fill the bar, unlike a restore, where skipped and failed files
        // count as well.
        return double(count(in.backup->succeeded)) / double(*in.backup->totalEvents);
    }
    if (photosOnly && count(in.photos->assetsTotal) > 0) {
        return double(count(in.photos->assetsProcessed)) / double(*in.photos->assetsTotal);
    }
    return std::nullopt;
}

}  // namespace

QString photosHeroTitle(const std::optional<PhotosBackupStateDTO>& photos) {
    if (!photos) {
        return T("Säkerhetskopierar bilder…");
    }
    const std::optional<qint64> left = photosRemaining(photos);
    switch (photos->kind) {
    case PhotosKind::enumerating:
        return T("Förbereder bilder…");
    case PhotosKind::writingManifest:
        return T("Slutför bilder…");
    case PhotosKind::uploading:
        // The flag has three states: unset gives the neutral wording, true says uploading and
        // false says comparing. Testing for unset first is what allows the dereference below.
        if (!photos->isTransferring) {
            return left ? T("Säkerhetskopierar bilder — %1 kvar").arg(*left) : T("Säkerhetskopierar bilder…");
        }
        if (*photos->isTransferring) {
            return left ? T("Laddar upp bilder — %1 kvar").arg(*left) : T("Laddar upp bilder…");
        }
        return left ? T("Jämför bilder — %1 kvar").arg(*left) : T("Jämför bilder…");
    default:
        return T("Säkerhetskopierar bilder…");
    }
}

QString photosHeroSubtitle(const std::optional<PhotosBackupStateDTO>& photos, double photosBytesPerSecond) {
    if (!photos) {
        return T("Säkerhetskopierar bilder…");
    }
    switch (photos->kind) {
    case PhotosKind::enumerating:
        return T("Letar igenom biblioteket…");
    case PhotosKind::writingManifest:
        return T("Skriver manifest…");
    default:
        break;
    }
    // Missing counters are shown as 0, so a pass with 4 processed and no total reads "4 / 0". The
    // line is built before the rate is checked because it is used with and without one.
    const QString counts = T("%1 / %2 bilder · %3 nya · %4 deduppade")
                               .arg(count(photos->assetsProcessed))
                               .arg(count(photos->assetsTotal))
                               .arg(count(photos->resourcesUploaded))
                               .arg(count(photos->resourcesDeduped));
    if (isRateShown(photosBytesPerSecond)) {
        return T("Laddar upp — %1").arg(formatBytesPerSecond(photosBytesPerSecond)) + QStringLiteral(" · ") + counts;
    }
    return counts;
}

HeroCard heroCard(const HeroCardInputs& in, const QDateTime& now) {
    // The early return leaves the remaining fields at their defaults: no bar, not running, and the
    // start action with startEnabled false. Filling in anything from the runs before this point
    // would show stale work as live.
    if (!in.serviceReachable) {
        HeroCard card;
        card.symbol = QStringLiteral("exclamationmark.triangle");
        card.tone = Theme::Caution;
        card.title = T("Bakgrundstjänsten kan inte nås");
        card.subtitle = T("Försöker ansluta igen…");
        return card;
    }
    const bool restore = restoreRunning(in.restore);
    const bool backup = backupRunning(in.backup);
    const bool photos = photosRunning(in.photos);
    // A pass beside a backup or restore gives up the symbol, the words and the action, but still
    // counts in card.running below.
    const bool photosOnly = photos && !backup && !restore;

    HeroCard card;
    pickSymbol(card, in, restore, photosOnly);
    card.title = title(in, photosOnly, now);
    card.subtitle = subtitle(in, photosOnly);
    // Counters beyond the total fill the bar, no further.
    if (const std::optional<double> share = progress(in, restore, backup, photosOnly)) {
        card.progress = std::clamp(*share, 0.0, 1.0);
    }
    card.running = restore || backup || photos;
    // The same priority as for the symbol. Each flag proves that its optional is set, and the
    // photos branch is reached only when the pass runs alone.
    if (restore) {
        card.action = HeroCard::Action::ControlRestore;
        card.paused = in.restore->kind == RestoreKind::paused;
        // A pause without an end time becomes an invalid QDateTime, so paused has to be read on
        // its own and not inferred from the time.
        card.pausedUntil = in.restore->pausedUntil.value_or(QDateTime());
    } else if (backup) {
        card.action = HeroCard::Action::ControlBackup;
        card.paused = in.backup->kind == BackupKind::paused;
        card.pausedUntil = in.backup->pausedUntil.value_or(QDateTime());
    } else if (photos) {
        card.action = HeroCard::Action::CancelPhotos;
    } else {
        card.action = HeroCard::Action::StartBackup;
        // isRestoreActive is needed beside the restore flag because a Photos restore does not
        // appear in in.restore. The network is not consulted, so a start is offered while offline
        // too.
        card.startEnabled = in.hasSelections && !in.isRestoreActive;
    }
    return card;
}

}  // namespace quillborn::ui
