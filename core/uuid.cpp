#include "core/uuid.h"

namespace quillborn {

QString uuidText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString newUuidText() {
    return uuidText(QUuid::createUuid());
}

std::optional<QUuid> parseUuidText(const QString& text) {
    const QUuid uuid = QUuid::fromString(text);
    // QUuid reads garbage as the null UUID; only the all-zero text may mean it.
    if (uuid.isNull() && text.trimmed() != QStringLiteral("00000000-0000-0000-0000-000000000000")
        && text.trimmed() != QStringLiteral("{00000000-0000-0000-0000-000000000000}")) {
        return std::nullopt;
    }
    return uuid;
}

}  // namespace quillborn
