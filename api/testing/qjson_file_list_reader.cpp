/*
 * Parses the whole reply into one JSON object, then builds the directory list and after it the
 * file list by pulling named fields out of each entry. The field helpers fail by throwing a
 * DecodeError that carries the key, and readEntries adds the entry's index and the list's key as
 * the error passes up. The first error ends the read, so a caller gets a complete response or
 * none.
 */
#include "api/testing/qjson_file_list_reader.h"

#include "core/json.h"

// The file list reader as it was before the on-demand decoder: a whole
// QJsonDocument, then one record per entry. Tests compare the two; the file
// list benchmark measures it.

namespace quillborn::testing {

namespace {

// Lookups by Latin-1 key with one hash probe each; this decoder runs over
// hundreds of thousands of entries.
QJsonValue presentValue(const QJsonObject& object, QLatin1StringView key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        throw json::DecodeError(json::DecodeErrorKind::keyNotFound,
                                QStringLiteral("No value associated with key \"%1\".").arg(key), {key});
    }
    QJsonValue value = it.value();
    // An explicit null is told apart from a missing key: the two fail with different kinds and
    // texts.
    if (value.isNull()) {
        throw json::DecodeError(json::DecodeErrorKind::valueNotFound,
                                QStringLiteral("Expected a value for key \"%1\" but found null instead.").arg(key),
                                {key});
    }
    return value;
}

QString requiredString(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = presentValue(object, key);
    if (!value.isString()) {
        throw json::DecodeError(json::DecodeErrorKind::typeMismatch,
                                QStringLiteral("Expected a string but found %1.").arg(json::describe(value)), {key});
    }
    return value.toString();
}

qint64 requiredInt64(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = presentValue(object, key);
    try {
        return json::readInt64(value);
    } catch (const json::DecodeError& error) {
        // readInt64 sees only the value, so the key is added to its error here.
        throw error.within(key);
    }
}

// A missing key and an explicit null both give nullopt, while an empty string stays a present
// value. Any other type still throws.
std::optional<QString> optionalString(const QJsonObject& object, QLatin1StringView key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        return std::nullopt;
    }
    const QJsonValue value = it.value();
    if (value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw json::DecodeError(json::DecodeErrorKind::typeMismatch,
                                QStringLiteral("Expected a string but found %1.").arg(json::describe(value)), {key});
    }
    return value.toString();
}

// The list itself is required: a missing or null key throws, while an empty array gives an empty
// list.
template <class Entry>
QList<Entry> readEntries(const QJsonObject& root, QLatin1StringView key, Entry (*readEntry)(const QJsonObject&)) {
    const QJsonValue value = presentValue(root, key);
    if (!value.isArray()) {
        throw json::DecodeError(json::DecodeErrorKind::typeMismatch,
                                QStringLiteral("Expected an array but found %1.").arg(json::describe(value)), {key});
    }
    const QJsonArray array = value.toArray();
    QList<Entry> entries;
    entries.reserve(array.size());
    // Declared outside the try so that the handler can still read it.
    qsizetype index = 0;
    try {
        for (const QJsonValue entry : array) {
            if (!entry.isObject()) {
                throw json::DecodeError(json::DecodeErrorKind::typeMismatch,
                                        QStringLiteral("Expected an object but found %1.").arg(json::describe(entry)));
            }
            entries.push_back(readEntry(entry.toObject()));
            // Advanced only after an entry is read, so on a throw it still names the failing one:
            // 2 when the third entry is bad.
            ++index;
        }
    } catch (const json::DecodeError& error) {
        // Wraps from the inside out: a bad S in the third file gets index 2 first, then Files.
        throw error.withinIndex(index).within(key);
    }
    return entries;
}

// The first bad field throws, so the order of these reads decides which error is reported when
// several are bad.
BackupDir readDir(const QJsonObject& object) {
    BackupDir dir;
    dir.id = requiredString(object, QLatin1StringView("I"));
    dir.parentId = requiredString(object, QLatin1StringView("P"));
    dir.md5 = optionalString(object, QLatin1StringView("MD5"));
    dir.name = requiredString(object, QLatin1StringView("N"));
    dir.created = optionalString(object, QLatin1StringView("C"));
    dir.lastAccessed = optionalString(object, QLatin1StringView("L"));
    dir.modified = optionalString(object, QLatin1StringView("M"));
    dir.attributes = requiredInt64(object, QLatin1StringView("A"));
    return dir;
}

BackupFile readFile(const QJsonObject& object) {
    BackupFile file;
    file.id = requiredString(object, QLatin1StringView("I"));
    // Files name their parent under D, where directories use P.
    file.parentId = requiredString(object, QLatin1StringView("D"));
    file.size = requiredInt64(object, QLatin1StringView("S"));
    file.name = requiredString(object, QLatin1StringView("N"));
    file.created = optionalString(object, QLatin1StringView("C"));
    file.lastAccessed = optionalString(object, QLatin1StringView("L"));
    file.modified = optionalString(object, QLatin1StringView("M"));
    file.attributes = requiredInt64(object, QLatin1StringView("A"));
    return file;
}

}  // namespace

BackupFilelistResponse readFileListWithQJson(const QByteArray& bytes) {
    const QJsonObject root = json::parseObject(bytes);
    BackupFilelistResponse response;
    // Dirs is read first, so a reply with both lists bad fails on Dirs.
    response.dirs = readEntries<BackupDir>(root, QLatin1StringView("Dirs"), readDir);
    response.files = readEntries<BackupFile>(root, QLatin1StringView("Files"), readFile);
    return response;
}

}  // namespace quillborn::testing
