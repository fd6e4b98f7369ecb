#pragma once

// The screens' fixed texts. Their Swedish wording is the source text: it is
// what shows while no translation is installed.
//
// - Most texts are their own key: in QML qsTr("Allt är säkrat"), in a
//   presenter (a free function, with no QObject for tr()) T("Allt är
//   säkrat"). A count goes in as %n, which also picks a plural form once a
//   translation has one: T("%n objekt valda", count).
// - Some texts are looked up by a dotted key and fall back to their Swedish
//   wording: L("history.age.minutes", "%1 min sen").arg(minutes).
// - A text with values put in numbers its places %1, %2... and gets them with
//   QString::arg after the lookup, so a translation may reorder them.
//
// Numbers put in through %n or %1 are plain digits; a count the screens show
// with digit grouping is formatted first (formatCount, number_format.h).
// Texts from outside (names, paths, the service's messages) never pass
// through these functions.
//
// lupdate finds T() and L() with: -tr-function-alias qsTranslate+=T,qtTrId+=L

#include <QString>

namespace quillborn::ui {

// The translation context of every presenter text.
inline constexpr char kTextContext[] = "quillborn";

QString T(const char* sourceText);
QString T(const char* sourceText, int count);

// The translation of `key`, or `fallback` when there is none.
QString L(const char* key, const QString& fallback);

}  // namespace quillborn::ui
