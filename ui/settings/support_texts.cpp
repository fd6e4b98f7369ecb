/*
 * Picks the help-centre address by language and words the result of an archive run or of opening a
 * page. The functions keep no state: noteWebPageOpened works on a line its caller holds.
 */
#include "ui/settings/support_texts.h"

#include "ui/components/texts.h"

namespace quillborn::ui {

QString helpCentreAddress(const QString& languageCode, const QString& swedishPage, const QString& englishPage) {
    // An exact match: "sv" gets the Swedish page, while "sv_SE" gets the English one.
    return languageCode == QLatin1String("sv") ? swedishPage : englishPage;
}

QString archiveOutcomeText(const app::SupportArchiveOutcome& outcome) {
    using Kind = app::SupportArchiveOutcome::Kind;
    switch (outcome.kind) {
    case Kind::saved:
        return T("Sparat: %1").arg(outcome.archiveName);
    case Kind::toolFailed:
        return T("Kunde inte skapa arkiv (felkod %1)").arg(outcome.exitStatus);
    case Kind::toolNotStarted:
        return T("Fel: %1").arg(T("Programmet %1 kunde inte startas.").arg(outcome.tool));
    case Kind::toolStopped:
        return T("Fel: %1").arg(T("Programmet %1 avbröts.").arg(outcome.tool));
    case Kind::fileFailed:
        return T("Fel: %1").arg(T("Kunde inte skriva %1.").arg(outcome.detail));
    }
    return {};
}

QString archiveUnavailableText() {
    return T("Loggarkiv kan inte skapas här: ingen lösenfras för arkivet är inställd.");
}

QString webPageFailureText() {
    return T("Webbsidan kunde inte öppnas. Kontrollera att en webbläsare är installerad.");
}

bool noteWebPageOpened(QString& failureText, bool opened) {
    QString text = opened ? QString() : webPageFailureText();
    // Two failures in a row give the same text, and a null QString equals an empty one, so a
    // repeated result reports no change.
    if (text == failureText) {
        return false;
    }
    failureText = std::move(text);
    return true;
}

}  // namespace quillborn::ui
