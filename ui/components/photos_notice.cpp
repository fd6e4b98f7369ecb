/*
 * Maps a notice kind to the symbol, tone, texts and link text to show. The mapping keeps no state:
 * the count goes into the title through %n, and the two flags matter for PersistentFailed alone.
 */
#include "ui/components/photos_notice.h"

#include "ui/components/texts.h"

namespace quillborn::ui {

NoticeContent photosNotice(PhotosNoticeKind kind, int count, bool includesUploadFailures, bool listAvailable) {
    switch (kind) {
    case PhotosNoticeKind::Denied:
        return {QStringLiteral("lock.fill"), Theme::Critical, T("Quillborn har inte åtkomst till Bilder"),
                T("Ge åtkomst i Systeminställningar › Integritet & säkerhet › Bilder för att säkerhetskopiera "
                  "biblioteket."),
                T("Öppna Systeminställningar")};
    case PhotosNoticeKind::Limited:
        // The trailing {} leaves actionText empty, so no link is offered; Skip and Failed do the
        // same.
        return {QStringLiteral("eye.fill"),
                Theme::Caution,
                T("Begränsad åtkomst till Bilder"),
                T("Bara de bilder du valt säkerhetskopieras. Ge full åtkomst för att säkra hela biblioteket."),
                {}};
    case PhotosNoticeKind::Skip:
        // The title has a single form for every count: 1 gives "1 bilder hoppades över".
        return {QStringLiteral("icloud.slash.fill"),
                Theme::Info,
                T("%n bilder hoppades över", count),
                T("Finns bara i iCloud. Aktivera nedladdning av moln-original i Alternativ för att säkra dem."),
                {}};
    case PhotosNoticeKind::Failed:
        return {QStringLiteral("exclamationmark.triangle.fill"),
                Theme::Caution,
                T("%n bilder kunde inte läsas", count),
                T("Tillfälliga läsfel. De tas med igen vid nästa säkerhetskopiering."),
                {}};
    // Falls out to the return below, which also covers a value outside the enumerators. With no
    // default label, a compiler can warn when a new kind lacks a case.
    case PhotosNoticeKind::PersistentFailed:
        break;
    }
    // The flags act separately: one picks the message, the other the link.
    return {QStringLiteral("photo.badge.exclamationmark"), Theme::Caution,
            T("%n bilder kan inte säkerhetskopieras", count),
            includesUploadFailures ? T("De har misslyckats i flera säkerhetskopieringar i rad. Klicka på Visa bilder "
                                       "för detaljer per bild.")
                                   : T("De har misslyckats i flera säkerhetskopieringar i rad. Öppna dem i "
                                       "Bilder-appen så hämtas originalen och de tas med igen."),
            listAvailable ? T("Visa bilder") : QString()};
}

}  // namespace quillborn::ui
