/*
 * Converts the backup policy document between JSON and the DTO structs, in both directions.
 * Reading goes from decode through fromJson down to one small reader per record, with the optional
 * helpers turning a missing key into an empty optional. Writing mirrors this: toJson builds the
 * tree through the write and put overloads and leaves absent fields out. Each key is spelled once
 * on the reading side and once on the writing side, so the two have to be changed together or a
 * document no longer survives the round trip.
 */
#include "api/policy_document.h"

#include "core/json.h"

namespace quillborn {

namespace {

// An empty array gives a present but empty list, which stays distinct from a missing key.
std::optional<QStringList> optionalStrings(const QJsonObject& o, const QString& key) {
    return json::optional(o, key, [](const QJsonValue& v) { return QStringList(json::readList(v, json::readString)); });
}

// The reader is a plain function pointer so that Record can be deduced from the function passed
// in; a lambda in its place would not deduce.
template <class Record>
std::optional<Record> optionalRecord(const QJsonObject& o, const QString& key, Record (*read)(const QJsonObject&)) {
    return json::optional(o, key, [read](const QJsonValue& v) { return read(json::readObject(v)); });
}

// The optional covers the key, not the elements: one element that is not an object fails the whole
// read and is not skipped.
template <class Record>
std::optional<QList<Record>> optionalRecords(const QJsonObject& o, const QString& key,
                                             Record (*read)(const QJsonObject&)) {
    return json::optional(o, key, [read](const QJsonValue& v) {
        return json::readList(v, [read](const QJsonValue& e) { return read(json::readObject(e)); });
    });
}

BlacklistFilesDTO readFiles(const QJsonObject& o) {
    return {optionalStrings(o, QStringLiteral("File"))};
}

BlacklistDirsDTO readDirs(const QJsonObject& o) {
    return {optionalStrings(o, QStringLiteral("Dir"))};
}

// Filled by position, so the values must follow the order in which the struct declares its fields.
AbsolutePathEntryDTO readAbsolutePathEntry(const QJsonObject& o) {
    return {json::optionalString(o, QStringLiteral("@type")), optionalStrings(o, QStringLiteral("AbsolutePath"))};
}

BackupSetEntryDTO readBackupSetEntry(const QJsonObject& o) {
    return {json::optionalString(o, QStringLiteral("@type")), optionalStrings(o, QStringLiteral("BackupSetItem"))};
}

// Assigned by name because the last three fields share a type and could be swapped unnoticed in a
// positional list.
BlacklistDTO readBlacklist(const QJsonObject& o) {
    BlacklistDTO b;
    b.Files = optionalRecord(o, QStringLiteral("Files"), readFiles);
    b.Dirs = optionalRecord(o, QStringLiteral("Dirs"), readDirs);
    b.AbsolutePaths = optionalRecords(o, QStringLiteral("AbsolutePaths"), readAbsolutePathEntry);
    b.MaxFileSize = json::optionalString(o, QStringLiteral("MaxFileSize"));
    b.Hidden = json::optionalString(o, QStringLiteral("Hidden"));
    b.System = json::optionalString(o, QStringLiteral("System"));
    return b;
}

AvailibleSettingsDTO readAvailibleSettings(const QJsonObject& o) {
    return {optionalStrings(o, QStringLiteral("Days"))};
}

// The two flags keep their text as received; nothing here interprets them, so unexpected wording
// passes through unchanged.
AutomaticDeleteDTO readAutomaticDelete(const QJsonObject& o) {
    AutomaticDeleteDTO a;
    a.IsEnabledDefaultValue = json::optionalString(o, QStringLiteral("IsEnabledDefaultValue"));
    a.UserCanChange = json::optionalString(o, QStringLiteral("UserCanChange"));
    a.AvailibleSettings = optionalRecord(o, QStringLiteral("AvailibleSettings"), readAvailibleSettings);
    return a;
}

// An absent value writes no key at all, not a null; an empty string is present and is written.
void put(QJsonObject& o, const QString& key, const std::optional<QString>& value) {
    if (value) {
        o.insert(key, *value);
    }
}

// Chosen by the type of the optional. An empty list is written as [], so it reads back as present.
void put(QJsonObject& o, const QString& key, const std::optional<QStringList>& value) {
    if (value) {
        o.insert(key, QJsonArray::fromStringList(*value));
    }
}

QJsonObject write(const BlacklistDTO& b) {
    QJsonObject o;
    // The inner object is inserted even when its own list is absent: Files without File gives
    // "Files": {}, and with "a" and "b" it gives "Files": {"File": ["a", "b"]}.
    if (b.Files) {
        QJsonObject files;
        put(files, QStringLiteral("File"), b.Files->File);
        o.insert(QStringLiteral("Files"), files);
    }
    if (b.Dirs) {
        QJsonObject dirs;
        put(dirs, QStringLiteral("Dir"), b.Dirs->Dir);
        o.insert(QStringLiteral("Dirs"), dirs);
    }
    if (b.AbsolutePaths) {
        QJsonArray entries;
        // Entries keep their order, and one with neither field still becomes {}, so the number of
        // groups does not change.
        for (const auto& e : *b.AbsolutePaths) {
            QJsonObject entry;
            put(entry, QStringLiteral("@type"), e.type);
            put(entry, QStringLiteral("AbsolutePath"), e.AbsolutePath);
            entries.append(entry);
        }
        o.insert(QStringLiteral("AbsolutePaths"), entries);
    }
    put(o, QStringLiteral("MaxFileSize"), b.MaxFileSize);
    put(o, QStringLiteral("Hidden"), b.Hidden);
    put(o, QStringLiteral("System"), b.System);
    return o;
}

QJsonObject write(const AutomaticDeleteDTO& a) {
    QJsonObject o;
    put(o, QStringLiteral("IsEnabledDefaultValue"), a.IsEnabledDefaultValue);
    put(o, QStringLiteral("UserCanChange"), a.UserCanChange);
    // Present settings without Days are written as an empty object, which keeps them apart from
    // absent settings.
    if (a.AvailibleSettings) {
        QJsonObject settings;
        put(settings, QStringLiteral("Days"), a.AvailibleSettings->Days);
        o.insert(QStringLiteral("AvailibleSettings"), settings);
    }
    return o;
}

}  // namespace

// Only the keys named here and in the readers are taken over, so an unknown key is dropped and
// does not come back from toJson.
PolicyDTO PolicyDTO::fromJson(const QJsonObject& o) {
    PolicyDTO p;
    p.Blacklist = optionalRecord(o, QStringLiteral("Blacklist"), readBlacklist);
    p.DefaultBackupSet = optionalRecords(o, QStringLiteral("DefaultBackupSet"), readBackupSetEntry);
    p.AutomaticDelete = optionalRecord(o, QStringLiteral("AutomaticDelete"), readAutomaticDelete);
    p.MaxUploadSpeed = json::optionalString(o, QStringLiteral("MaxUploadSpeed"));
    p.MaxDownloadSpeed = json::optionalString(o, QStringLiteral("MaxDownloadSpeed"));
    return p;
}

PolicyDTO PolicyDTO::decode(const QByteArray& bytes) {
    return fromJson(json::parseObject(bytes));
}

// A field that was null on reading is absent here and so is left out. The order of the inserts
// does not matter, since QJsonObject keeps its keys sorted.
QJsonObject PolicyDTO::toJson() const {
    QJsonObject o;
    if (Blacklist) {
        o.insert(QStringLiteral("Blacklist"), write(*Blacklist));
    }
    if (DefaultBackupSet) {
        QJsonArray entries;
        // Built like the AbsolutePaths entries, but the list goes under "BackupSetItem".
        for (const auto& e : *DefaultBackupSet) {
            QJsonObject entry;
            put(entry, QStringLiteral("@type"), e.type);
            put(entry, QStringLiteral("BackupSetItem"), e.BackupSetItem);
            entries.append(entry);
        }
        o.insert(QStringLiteral("DefaultBackupSet"), entries);
    }
    if (AutomaticDelete) {
        o.insert(QStringLiteral("AutomaticDelete"), write(*AutomaticDelete));
    }
    // Speeds go out as the same decimal text that came in, without passing through a number that
    // could reformat them.
    put(o, QStringLiteral("MaxUploadSpeed"), MaxUploadSpeed);
    put(o, QStringLiteral("MaxDownloadSpeed"), MaxDownloadSpeed);
    return o;
}

}  // namespace quillborn
