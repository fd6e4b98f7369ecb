/*
 * Turns the settings, pass state, status, access and failure records into plain values for the
 * Photos screens to draw. Nothing here keeps state or reads a clock: the caller hands in the time,
 * and equal input gives an equal card that can be compared with the last one. photosCard settles
 * first whether Photos is on and whether a pass runs, then lets cardSubtitle pick the text and
 * ranks what the lower part shows. The settings section follows its own, shorter ranking with the
 * same pill.
 */
#include "ui/photos/photos_card.h"

#include "ui/components/age_format.h"
#include "ui/components/byte_count_format.h"
#include "ui/components/number_format.h"
#include "ui/components/rate_format.h"
#include "ui/components/texts.h"

#include <algorithm>

namespace quillborn::ui {

PermissionPill permissionPill(PhotoAccessStatus status) {
    switch (status) {
    case PhotoAccessStatus::authorized:
        return {true, T("Åtkomst beviljad"), QStringLiteral("checkmark.seal.fill"), Theme::Positive};
    case PhotoAccessStatus::limited:
        return {true, T("Begränsad åtkomst"), QStringLiteral("eye.fill"), Theme::Caution};
    case PhotoAccessStatus::denied:
    case PhotoAccessStatus::restricted:
        return {true, T("Åtkomst nekad"), QStringLiteral("lock.fill"), Theme::Critical};
    // Leaves the switch for the default pill, whose visible flag is false.
    case PhotoAccessStatus::notDetermined:
        break;
    }
    return {};
}

bool isPhotosPassRunning(const std::optional<PhotosBackupStateDTO>& state) {
    using Kind = PhotosBackupStateDTO::Kind;
    // Absent state counts as not running. Callers dereference the state after a true answer
    // without testing it again, so true must keep implying that a state is there.
    return state
           && (state->kind == Kind::enumerating || state->kind == Kind::uploading
               || state->kind == Kind::writingManifest);
}

PhotosSettingsDTO currentPhotosSettings(const std::optional<PhotosSettingsDTO>& settings) {
    // The defaults stand in only for a wholly absent record; a present one passes through
    // unchanged, even with a mode these screens don't know.
    return settings.value_or(PhotosSettingsDTO{
        .enabled = false, .includeHidden = false, .includeShared = false, .icloudMode = QStringLiteral("download")});
}

QString photoCountText(qint64 count) {
    return T("%1 bilder").arg(formatCount(count));
}

namespace {

// An absent counter and a counter of zero look the same from here on.
qint64 count(const std::optional<qint64>& value) {
    return value.value_or(0);
}

QString cardSubtitle(const PhotosCardInputs& in, bool enabled, bool running, const QDateTime& now) {
    using Kind = PhotosBackupStateDTO::Kind;
    // Off outranks a running pass in the text alone: photosCard still gives such a pass its
    // progress and its cancel button.
    if (!enabled) {
        return T("Säkerhetskopiera hela ditt iCloud-bibliotek via daemonen");
    }
    if (running) {
        if (in.state->kind == Kind::uploading) {
            // Tests whether the flag was sent, not its value. Absent gives the general text; a
            // sent false means comparing, a sent true uploading.
            if (!in.state->isTransferring) {
                return T("Säkerhetskopierar…");
            }
            return *in.state->isTransferring ? T("Laddar upp…") : T("Jämför bilder med servern…");
        }
        if (in.state->kind == Kind::enumerating) {
            return T("Letar igenom biblioteket…");
        }
        // Of the three running kinds, only writingManifest gets this far.
        return T("Säkerhetskopierar…");
    }
    if (isRefused(in.access)) {
        return T("Väntar på åtkomst");
    }
    // A total of zero is treated like no status, so the card never reads "0 bilder" here.
    if (in.status && in.status->totalAssets > 0) {
        if (in.status->lastRunAt) {
            // Both texts go into one arg call, which fills the two places in a single pass and
            // never rescans the inserted count.
            return T("%1 bilder · Senast %2")
                .arg(formatCount(in.status->totalAssets), formatRelativeDate(*in.status->lastRunAt, now));
        }
        return photoCountText(in.status->totalAssets);
    }
    return T("Säkerhetskopieras tillsammans med dina filer");
}

}  // namespace

PhotosCard photosCard(const PhotosCardInputs& in, const QDateTime& now) {
    using Kind = PhotosBackupStateDTO::Kind;
    PhotosCard card;
    card.enabled = in.settings && in.settings->enabled;
    const bool running = isPhotosPassRunning(in.state);
    if (card.enabled) {
        card.pill = permissionPill(in.access);
    }
    card.subtitle = cardSubtitle(in, card.enabled, running, now);
    card.showsOptions = card.enabled && allowsReading(in.access) && !running;
    card.showsCancel = running;

    // Failure and skip counters are read from a finished pass only; in other states they count as
    // 0.
    const bool done = in.state && in.state->kind == Kind::done;
    // Photos that keep failing have their own notice, so they are taken off the failed count. 5
    // failed with 2 escalated leaves 3; 1 failed with 2 escalated gives -1, raised to 0.
    const qint64 transientFailures =
        done ? std::max<qint64>(0, count(in.state->failedAssets) - in.escalatedFailures.size()) : 0;
    const qint64 skippedCloudOnly = done ? count(in.state->skippedCloudOnly) : 0;

    // The branches are ranked: a running pass hides every notice, and an access notice hides the
    // failure notices.
    if (running) {
        card.lower = PhotosCard::Lower::Progress;
        const PhotosBackupStateDTO& state = *in.state;
        // A count above zero also proves that the total is present and can be divided by. 30 of
        // 120 gives 0.25, and 130 of 120 is clamped to 1. Without a total, progress stays empty
        // and no bar is due.
        if (count(state.assetsTotal) > 0) {
            card.progress = std::clamp(double(count(state.assetsProcessed)) / double(*state.assetsTotal), 0.0, 1.0);
        }
        card.countsLine = T("%1 / %2 bilder · %3 nya · %4 deduppade")
                              .arg(count(state.assetsProcessed))
                              .arg(count(state.assetsTotal))
                              .arg(count(state.resourcesUploaded))
                              .arg(count(state.resourcesDeduped));
        // The other running kinds leave the rate empty, even if a rate is still being reported.
        if (state.kind == Kind::uploading && isRateShown(in.photosBytesPerSecond)) {
            card.rateText = formatBytesPerSecond(in.photosBytesPerSecond);
        }
    } else if (card.enabled && isRefused(in.access)) {
        card.lower = PhotosCard::Lower::Notices;
        card.notices = {{.kind = PhotosNoticeKind::Denied}};
    } else if (card.enabled && in.access == PhotoAccessStatus::limited) {
        card.lower = PhotosCard::Lower::Notices;
        card.notices = {{.kind = PhotosNoticeKind::Limited}};
    } else if (transientFailures > 0 || skippedCloudOnly > 0 || !in.escalatedFailures.isEmpty()) {
        // Unlike the two access branches, this one does not ask for the switch to be on, so
        // failures left behind still show after Photos is turned off.
        card.lower = PhotosCard::Lower::Notices;
        if (!in.escalatedFailures.isEmpty()) {
            // One entry of another kind than "readFailed" is enough to set this.
            const bool uploadFailures =
                std::any_of(in.escalatedFailures.cbegin(), in.escalatedFailures.cend(),
                            [](const app::PhotosFailureEntry& f) { return f.kind != QLatin1String("readFailed"); });
            card.notices.append({.kind = PhotosNoticeKind::PersistentFailed,
                                 .count = int(in.escalatedFailures.size()),
                                 .includesUploadFailures = uploadFailures,
                                 .listAvailable = true});
        }
        // The order of these appends is the order of the list: persistent, then transient, then
        // skipped.
        if (transientFailures > 0) {
            card.notices.append({.kind = PhotosNoticeKind::Failed, .count = int(transientFailures)});
        }
        if (skippedCloudOnly > 0) {
            card.notices.append({.kind = PhotosNoticeKind::Skip, .count = int(skippedCloudOnly)});
        }
    }
    return card;
}

PhotosSettingsSection photosSettingsSection(const std::optional<PhotosSettingsDTO>& settings,
                                            const std::optional<PhotosStatusDTO>& status, PhotoAccessStatus access,
                                            const QDateTime& now) {
    const PhotosSettingsDTO shown = currentPhotosSettings(settings);
    PhotosSettingsSection section;
    section.enabled = shown.enabled;
    section.includeHidden = shown.includeHidden;
    section.icloudMode = shown.icloudMode;
    // Any mode other than "download" gets the second text, including a value unknown here.
    section.icloudExplanation =
        shown.icloudMode == QLatin1String("download")
            ? T("Hämtar moln-original som inte finns lokalt så hela biblioteket säkras. Tar mer tid och data.")
            : T("Säkerhetskopierar bara bilder som redan finns på datorn. Snabbare, men moln-original tas inte med.");
    // The option values above are filled in even when Photos is off; only the pill, content and
    // status line are held back.
    if (!shown.enabled) {
        return section;
    }
    section.pill = permissionPill(access);
    // Refused access ends here, so the status line stays empty even when a status is known.
    if (isRefused(access)) {
        section.content = PhotosSettingsSection::Content::Denied;
        return section;
    }
    section.content = PhotosSettingsSection::Content::Options;
    section.showsLimitedNotice = access == PhotoAccessStatus::limited;
    if (status && status->totalAssets > 0) {
        section.statusLine =
            formatCount(status->totalAssets) + QStringLiteral(" bilder · ") + formatByteCount(status->footprintBytes);
        if (status->lastRunAt) {
            section.statusLine += QStringLiteral(" · Senast ") + formatRelativeDate(*status->lastRunAt, now);
        }
    }
    return section;
}

QString photosRestoreStatusText(const PhotosRestoreStateDTO& state) {
    using Kind = PhotosRestoreStateDTO::Kind;
    switch (state.kind) {
    case Kind::idle:
        return QString();
    case Kind::fetchingManifest:
        return T("Hämtar manifest…");
    case Kind::downloading:
        return T("Återställer… %1 filer").arg(state.filesWritten.value_or(0));
    case Kind::done: {
        QString text = T("Klart — %1 filer").arg(state.filesWritten.value_or(0));
        // The test also guards the dereference below. 40 written and 2 missing read "Klart — 40
        // filer, 2 saknade"; with none missing the tail is left out.
        if (state.missingResources.value_or(0) > 0) {
            text += T(", %1 saknade").arg(*state.missingResources);
        }
        return text;
    }
    case Kind::failed:
        return T("Misslyckades: %1").arg(state.errorMessage ? *state.errorMessage : T("okänt fel"));
    }
    // Reached only by a value outside the listed kinds.
    return QString();
}

QString photosPreviewSummary(const PhotosRestorePreviewDTO& preview) {
    return T("%1 bilder · %2 album").arg(formatCount(preview.totalAssets)).arg(preview.albums.size());
}

}  // namespace quillborn::ui
