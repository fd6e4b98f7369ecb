#pragma once

// The support section's words: which help-centre page opens, and the line
// under the buttons that tells how the last log archive went.

#include "app/support_archive.h"

#include <QString>

namespace quillborn::ui {

// The Swedish page for a Swedish-speaking user, else the English one;
// `languageCode` is the current locale's ("sv", "en", "C"...).
QString helpCentreAddress(const QString& languageCode, const QString& swedishPage, const QString& englishPage);

// "Sparat: <file>", "Fel: <why>" or "Kunde inte skapa arkiv (felkod <n>)".
QString archiveOutcomeText(const app::SupportArchiveOutcome& outcome);

// Shown instead of an archive when no pass phrase is configured.
QString archiveUnavailableText();

// Shown where the user asked for a web page (help centre, account pages)
// that the desktop could not open.
QString webPageFailureText();

// Sets `failureText` to what an attempt to open a page leaves on screen: the
// failure line, or nothing once a page opened. True when it changed.
bool noteWebPageOpened(QString& failureText, bool opened);

}  // namespace quillborn::ui
