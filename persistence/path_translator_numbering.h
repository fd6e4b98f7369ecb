#pragma once

// The numbered variant of a taken name: parent/stem (N).extension.

#include <QString>
#include <utility>

namespace quillborn::translator_numbering {

// Stem and extension at the last "." character; a dot that starts the leaf
// marks a hidden name, not an extension. A dot carrying a combining mark is
// another character, not a dot.
std::pair<QString, QString> splitExtension(const QString& leaf);

QString numbered(const QString& parent, const QString& stem, qint64 n, const QString& extension);

}  // namespace quillborn::translator_numbering
