#pragma once

// Identifiers as the system writes them: the 36-character UUID text in upper
// case, without braces ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").

#include <QString>
#include <QUuid>
#include <optional>

namespace quillborn {

QString uuidText(const QUuid& uuid);

// A fresh random (version 4) identifier as upper-case text.
QString newUuidText();

// Reads UUID text in either case, with or without braces; absent when the
// text is not a UUID.
std::optional<QUuid> parseUuidText(const QString& text);

}  // namespace quillborn
