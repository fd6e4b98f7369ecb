#pragma once

#include <QString>

namespace quillborn {

// An error text with anything that could let someone act as the user taken
// out: the query, fragment and user part of every URL (signed transfer URLs)
// and bearer tokens or token fields. Used wherever an error's description
// leaves the service (summaries, events, failure records).
QString withoutSecrets(const QString& text);

}  // namespace quillborn
