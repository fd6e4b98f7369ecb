#pragma once

// Fixed texts that mark a passage "**like this**" to be shown in bold (the
// unregister warning, the confirmation prompt). A Label shows the result
// with textFormat: Text.StyledText.

#include <QString>

namespace quillborn::ui {

// `text` as styled text: every character escaped, and each passage between
// a pair of "**" in bold without the asterisks. An unpaired "**" stays as
// it is. Only for fixed, translated texts: an outside text is never styled.
QString boldMarkup(const QString& text);

}  // namespace quillborn::ui
