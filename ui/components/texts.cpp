#include "ui/components/texts.h"

#include <QCoreApplication>

namespace quillborn::ui {

QString T(const char* sourceText) {
    return QCoreApplication::translate(kTextContext, sourceText);
}

QString T(const char* sourceText, int count) {
    return QCoreApplication::translate(kTextContext, sourceText, nullptr, count);
}

QString L(const char* key, const QString& fallback) {
    // qtTrId answers with the key itself when no translation has it.
    const QString translated = qtTrId(key);
    return translated == QLatin1String(key) ? fallback : translated;
}

}  // namespace quillborn::ui
