/*
 * Checks the typed word and builds the sheet's texts; the prompt and the check take the current
 * word from the same function, so the word shown is one that is accepted.
 */
#include "ui/settings/unregister_confirmation.h"

#include "contract/branding.h"
#include "ui/components/bold_markup.h"
#include "ui/components/texts.h"

namespace quillborn::ui {

QString unregisterConfirmationWord() {
    return L("unregister.confirmWord", QStringLiteral("BEKRÄFTA"));
}

bool isUnregisterConfirmation(const QString& typed) {
    // "A" followed by a combining diaeresis becomes the single character "Ä", so both spellings
    // compare equal.
    const QString normalized = typed.normalized(QString::NormalizationForm_C);
    for (const QString& word : {unregisterConfirmationWord(), QStringLiteral("BEKRÄFTA"), QStringLiteral("CONFIRM")}) {
        if (normalized == word.normalized(QString::NormalizationForm_C)) {
            return true;
        }
    }
    return false;
}

QString unregisterWarningMarkup() {
    return boldMarkup(Branding::Strings::unregisterWarning());
}

QString unregisterPromptMarkup() {
    // The word goes in before boldMarkup runs, so it lies between the ** marks.
    return boldMarkup(T("Skriv **%1** för att fortsätta:").arg(unregisterConfirmationWord()));
}

}  // namespace quillborn::ui
