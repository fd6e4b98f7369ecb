#pragma once

// The confirmation sheet of "Avregistrera dator": unregistering deletes this
// computer's backup on the server for good, so the final button waits for a
// typed confirmation word.

#include <QString>

namespace quillborn::ui {

// The word of the current language ("BEKRÄFTA" in Swedish).
QString unregisterConfirmationWord();

// True when `typed` is exactly the word of the current language, "BEKRÄFTA"
// or "CONFIRM": case and spaces count; only a composed and a decomposed "Ä"
// are the same.
bool isUnregisterConfirmation(const QString& typed);

// The sheet's two texts as styled text, their marked passages bold: the
// warning with the product name and the prompt with the word.
QString unregisterWarningMarkup();
QString unregisterPromptMarkup();

}  // namespace quillborn::ui
