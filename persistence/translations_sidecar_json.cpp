/*
 * Turns a sidecar into its fixed JSON bytes and back. Writing appends the keys by hand as
 * clientId, translations, updatedAt, version and reports trouble by throwing; reading goes through
 * the JSON helpers and parseDate and answers nullopt instead. Reading checks the document's shape
 * only and passes on whatever version and client id it carries. formatDate drops the fraction that
 * parseDate accepts, so a date with milliseconds comes back changed after a round trip.
 */
#include "persistence/translations_sidecar_json.h"

#include "core/json.h"
#include "persistence/json_text_writer.h"

#include <QRegularExpression>

namespace quillborn::sidecar_json {

namespace {

// Turns the text writer's false into an exception, so write needs no check after each string and
// never returns a half-built text.
void appendString(QByteArray& out, const QString& text) {
    if (!json_text::appendString(out, text)) {
        throw TranslationsSidecar::WriteError(QStringLiteral("unpaired surrogate in a sidecar text"));
    }
}

}  // namespace

QString formatDate(const QDateTime& date) {
    // The conversion has to come first because the Z is appended as plain text: 12:00 at +02:00
    // becomes 10:00:00Z.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

QDateTime parseDate(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return {};
    }
    // The pattern checks only the number of digits. QDate and QTime refuse values such as month
    // 13, 30 February or second 60.
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!day.isValid() || !time.isValid()) {
        return {};
    }
    int offsetSeconds = 0;
    const QString zone = match.captured(8);
    if (zone != QStringLiteral("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59) {
            return {};
        }
        // An offset says how far the local time is ahead of UTC, so it is subtracted below.
        // "+02:30" gives 9000 and turns 12:00 into 09:30Z; "-01:00" gives -3600 and turns 12:00
        // into 13:00Z.
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    QDateTime result(day, time, Qt::UTC);
    result = result.addSecs(-offsetSeconds);
    // This group keeps its leading dot, which mid(1) removes. Padding and cutting make ".5" 500 ms
    // and ".1239" 123 ms, cut off and not rounded.
    const QString fraction = match.captured(7);
    if (!fraction.isEmpty()) {
        // Milliseconds are the finest a QDateTime holds.
        const QString digits = (fraction.mid(1) + QStringLiteral("00")).left(3);
        result = result.addMSecs(digits.toInt());
    }
    return result;
}

QByteArray write(const TranslationsSidecar& sidecar) {
    // Sized for the whole text up front (exact for ASCII paths): growing a
    // large client's text by reallocation copies megabytes, each copy under
    // a heap lock.
    qsizetype expected = 128;
    for (const TranslationsSidecar::Entry& entry : sidecar.translations()) {
        // The 16 bytes are the 15 of {"o":"","t":""} and one comma.
        expected += 16 + entry.o.size() + entry.t.size();
    }
    QByteArray out;
    // The extra eighth leaves room for characters that take more than one byte, such as a solidus
    // written as "\/". Text beyond it still fits, at the cost of a reallocation.
    out.reserve(expected + expected / 8);
    out += "{\"clientId\":";
    appendString(out, sidecar.clientId());
    out += ",\"translations\":[";
    bool first = true;
    for (const TranslationsSidecar::Entry& entry : sidecar.translations()) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += "{\"o\":";
        appendString(out, entry.o);
        out += ",\"t\":";
        appendString(out, entry.t);
        out += '}';
    }
    out += "],\"updatedAt\":";
    // An invalid date formats as an empty text, so without this check the file would hold just
    // "Z", which read refuses.
    if (!sidecar.updatedAt().isValid()) {
        throw TranslationsSidecar::WriteError(QStringLiteral("invalid updatedAt date"));
    }
    appendString(out, formatDate(sidecar.updatedAt()));
    out += ",\"version\":";
    out += QByteArray::number(static_cast<qlonglong>(sidecar.version()));
    out += '}';
    return out;
}

std::optional<TranslationsSidecar> read(const QByteArray& bytes) {
    try {
        const QJsonObject document = json::parseObject(bytes);
        const qint64 version = json::requireInt64(document, QStringLiteral("version"));
        const QString clientId = json::requireString(document, QStringLiteral("clientId"));
        const QDateTime updatedAt = parseDate(json::requireString(document, QStringLiteral("updatedAt")));
        // parseDate reports failure by an invalid value and not by throwing, so the catch below
        // would miss it.
        if (!updatedAt.isValid()) {
            return std::nullopt;
        }
        const QJsonArray array = json::requireArray(document, QStringLiteral("translations"));
        QList<TranslationsSidecar::Entry> entries;
        entries.reserve(array.size());
        for (const QJsonValue& value : array) {
            // A DecodeError from one entry refuses the whole document; bad entries are not
            // skipped.
            const QJsonObject object = json::readObject(value);
            entries.append(TranslationsSidecar::Entry{json::requireString(object, QStringLiteral("o")),
                                                      json::requireString(object, QStringLiteral("t"))});
        }
        return TranslationsSidecar(version, clientId, updatedAt, std::move(entries));
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

}  // namespace quillborn::sidecar_json
