#include "core/uuid.h"

namespace quillborn {

QString uuidText(const QUuid& uuid) {
    // Written digit by digit into one string: every restored file names its
    // work file with one, and the library's text then an upper-case copy
    // cost three strings.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text(36, Qt::Uninitialized);
    QChar* out = text.data();
    const auto put = [&out](quint64 value, int digits) {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            *out++ = QLatin1Char(kDigits[(value >> shift) & 0xF]);
    };
    put(uuid.data1, 8);
    *out++ = QLatin1Char('-');
    put(uuid.data2, 4);
    *out++ = QLatin1Char('-');
    put(uuid.data3, 4);
    *out++ = QLatin1Char('-');
    put((quint64(uuid.data4[0]) << 8) | uuid.data4[1], 4);
    *out++ = QLatin1Char('-');
    quint64 node = 0;
    for (int i = 2; i < 8; ++i)
        node = (node << 8) | uuid.data4[i];
    put(node, 12);
    return text;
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
