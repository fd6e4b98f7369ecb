#pragma once

#include <QString>

namespace quillborn::ui {

// Replaces what the clipboard holds with `text` as plain text: the old
// contents are cleared first, so an empty text leaves an empty clipboard.
void copyPlainText(const QString& text);

}  // namespace quillborn::ui
