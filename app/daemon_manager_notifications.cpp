// What the user is told when runs end, fail, or photos keep failing.

#include "app/daemon_manager.h"
#include "app/engine_error_text.h"
#include "contract/branding.h"

#include <cmath>

namespace quillborn::app {

namespace {
// Decides what the user is told when a run ends, and posts it through postNotification. Backup and
// restore endings choose title, text and banner from their counts, while failures are worded from
// the error code. Suspected upload loops and persistently failing photos are compared with sets of
// what has already been announced, so a notification appears only when something new has joined
// them.
QString localized(const char* key, const QString& swedish) {
    return Branding::Strings::localized(key, swedish, false);
}
}  // namespace

void DaemonManager::postNotification(const QString& title, const QString& body, const QString& identifier,
                                     bool banner) {
    // The desktop needs no permission request; the flag still records that
    // this process has started notifying.
    notificationAuthRequested_ = true;
    options_.notifier->post({.title = title,
                             .body = body,
                             .identifier = identifier,
                             .bannerInForeground = banner,
                             .sound = notificationHasSound(identifier)});
}

// The code decides before the caller's title does: a full remote storage gets its own title and
// identifier, and a cancelled run is not reported. A missing code equals neither value and falls
// through to the general text.
void DaemonManager::notifyRunFailure(const QString& title, const QString& identifier,
                                     std::optional<EngineErrorCode> code, std::optional<QString> message) {
    if (code == EngineErrorCode::outOfRemoteSpace) {
        postNotification(localized("Lagringsutrymmet är fullt", QStringLiteral("Lagringsutrymmet är fullt")),
                         Branding::Strings::storageFullLong(), QStringLiteral("account-full"), true);
        return;
    }
    if (code == EngineErrorCode::cancelled) {
        return;
    }
    QString body;
    if (!code || *code == EngineErrorCode::unknown) {
        // The service's own message is used only when the code says nothing; without a message
        // either, the text is the generic unknown error.
        body = message ? *message : localized("Okänt fel", QStringLiteral("Okänt fel"));
    } else {
        body = localizedEngineErrorMessage(*code);
    }
    postNotification(title, body, identifier, true);
}

// Returns whether a notification was posted, which notifyBackupDone uses to leave out its own.
// With a already announced and the input a, b, b, there are two distinct paths and one new, so it
// posts, and the text says 2, not 1.
bool DaemonManager::notifyReuploadLoop(const QStringList& paths) {
    const QSet<QString> distinct(paths.begin(), paths.end());
    qsizetype fresh = 0;
    for (const QString& path : distinct) {
        fresh += notifiedReuploadLoopPaths_.contains(path) ? 0 : 1;
    }
    if (fresh > 0) {
        log_.error(QStringLiteral("Re-upload loop suspected for %1 file(s) (%2 new)"),
                   {log::pub(distinct.size()), log::pub(fresh)});
        postNotification(
            localized("reuploadLoop.notification.title", QStringLiteral("Vissa filer verkar inte sparas på servern")),
            localized("reuploadLoop.notification.body",
                      QStringLiteral("%lld fil(er) har laddats upp flera körningar i rad utan att dyka upp på "
                                     "servern. Se historiken för detaljer."))
                .replace(QStringLiteral("%lld"), QString::number(distinct.size())),
            QStringLiteral("reupload-loop"), true);
        // Paths are added and never dropped here, so a file that leaves the list and comes back
        // later is not announced again.
        notifiedReuploadLoopPaths_.unite(distinct);
    }
    return fresh > 0;
}

void DaemonManager::notifyBackupDone(const BackupRunStateDTO& state) {
    const QStringList suspected = state.suspectedUploadLoopPaths.value_or(QStringList{});
    // A new loop warning takes the place of the normal summary, so one run does not produce two
    // notifications.
    if (notifyReuploadLoop(suspected)) {
        return;
    }
    const qint64 failed = state.failed.value_or(0);
    const qint64 succeeded = state.succeeded.value_or(0);
    const QString duration = QString::asprintf("%.0f", state.durationSeconds.value_or(0));
    // Suspected paths that reach this point have all been announced before, so they only turn the
    // summary into a warning. If files also failed, the failure summary below is used instead.
    if (failed == 0 && !suspected.isEmpty()) {
        postNotification(
            QStringLiteral("Säkerhetskopiering klar med varning"),
            QStringLiteral("%1 fil(er) misstänks inte ha sparats på servern. Se historiken.").arg(suspected.size()),
            QStringLiteral("backup-done"), true);
        return;
    }
    const QString title =
        failed == 0 ? QStringLiteral("Säkerhetskopiering klar") : QStringLiteral("Säkerhetskopiering klar med fel");
    // Ten files saved, two failed and 12.6 seconds give "10 klara, 2 misslyckade på 13s", the
    // duration having been rounded to whole seconds.
    const QString body = QStringLiteral("%1 klara, %2 misslyckade på %3s").arg(succeeded).arg(failed).arg(duration);
    // Only a run with failures asks for a banner while the app is in the foreground; a fully
    // successful one does not.
    postNotification(title, body, QStringLiteral("backup-done"), failed != 0);
}

void DaemonManager::notifyRestoreDone(const RestoreRunStateDTO& state) {
    const qint64 downloaded = state.downloaded.value_or(0);
    const qint64 skipped = state.skipped.value_or(0);
    const qint64 failed = state.failed.value_or(0);
    const QString title =
        failed == 0 ? QStringLiteral("Återställning klar") : QStringLiteral("Återställning klar med fel");
    const QString body =
        QStringLiteral("%1 hämtade, %2 skippade, %3 misslyckade").arg(downloaded).arg(skipped).arg(failed);
    postNotification(title, body, QStringLiteral("restore-done"), failed != 0);
}

// Works like notifyReuploadLoop, but by photo identifier: one unannounced photo is enough to post,
// and the title then counts all distinct photos in the list.
void DaemonManager::notifyEscalatedPhotoFailures(const QList<PhotosFailureEntry>& failures) {
    QSet<QString> ids;
    bool allReadFailures = true;
    for (const PhotosFailureEntry& failure : failures) {
        ids.insert(failure.localIdentifier);
        // One failure of another kind is enough to switch the body to the general advice, since
        // opening the photos is suggested only when reading them is the sole problem.
        allReadFailures = allReadFailures && failure.kind == QLatin1String("readFailed");
    }
    qsizetype fresh = 0;
    for (const QString& id : ids) {
        fresh += notifiedEscalatedPhotoIds_.contains(id) ? 0 : 1;
    }
    if (fresh > 0) {
        log_.error(QStringLiteral("Photos escalation: %1 photo(s) persistently failing (%2 new)"),
                   {log::pub(ids.size()), log::pub(fresh)});
        const QString title =
            localized("photosEscalation.notification.title", QStringLiteral("%lld bilder kan inte säkerhetskopieras"))
                .replace(QStringLiteral("%lld"), QString::number(ids.size()));
        const QString body =
            allReadFailures
                ? localized("photosEscalation.notification.body",
                            QStringLiteral("Öppna dem i Bilder-appen så tas de med i nästa säkerhetskopiering."))
                : localized("photosEscalation.notification.bodyGeneric",
                            QStringLiteral("Öppna appen och klicka på Visa bilder för detaljer per bild."));
        postNotification(title, body, QStringLiteral("photos-persistent-failures"), true);
        notifiedEscalatedPhotoIds_.unite(ids);
    }
}

}  // namespace quillborn::app
