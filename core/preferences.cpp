/*
 * Keeps typed values in one JSON file per domain, each stored as an object with a type tag and a
 * value. Getters go through entry(), which calls refreshLocked() to reload the cached object when
 * the file's stamp has changed, then checks the tag before the getter decodes the value. Setters
 * and remove() all end in store(), which locks, re-reads, changes one key and replaces the file.
 * The cache and its stamp belong together and are touched only while mutex_ is held.
 */
#include "core/preferences.h"

#include "core/log.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace quillborn {

namespace {

const log::Logger& logger() {
    static const log::Logger instance(log::kLibrarySubsystem, QStringLiteral("Preferences"));
    return instance;
}

// Another writer holds the lock only for one read-modify-write.
constexpr int kLockTimeoutMs = 10'000;

// These two keys shape every entry on disk: the integer 42 under "count" is stored as "count":
// {"type": "integer", "value": "42"}. Changing either string makes existing files unreadable entry
// by entry.
const QString kTypeKey = QStringLiteral("type");
const QString kValueKey = QStringLiteral("value");

struct TypeName {
    PreferenceType type;
    const char* name;
};

// The names are part of the file format and are used for both writing and reading. Renaming one
// makes entries already stored under the old name read as missing.
constexpr TypeName kTypeNames[] = {
    {PreferenceType::Boolean, "boolean"}, {PreferenceType::Integer, "integer"}, {PreferenceType::Real, "real"},
    {PreferenceType::Text, "text"},       {PreferenceType::Bytes, "bytes"},     {PreferenceType::TextList, "textList"},
};

QString typeName(PreferenceType type) {
    for (const auto& entry : kTypeNames) {
        if (entry.type == type) {
            return QString::fromLatin1(entry.name);
        }
    }
    return {};
}

// A value that is not an object turns into an empty object here, so its tag is empty, matches no
// name and gives nullopt. The same happens for a missing key and for an unknown tag.
std::optional<PreferenceType> typeOf(const QJsonValue& stored) {
    const QString name = stored.toObject().value(kTypeKey).toString();
    for (const auto& entry : kTypeNames) {
        if (name == QLatin1String(entry.name)) {
            return entry.type;
        }
    }
    return std::nullopt;
}

QJsonObject makeEntry(PreferenceType type, const QJsonValue& value) {
    return QJsonObject{{kTypeKey, typeName(type)}, {kValueKey, value}};
}

// Doubles are stored as text with 17 significant digits: exact, and able to
// hold infinities and NaN, which JSON numbers cannot.
QString realToText(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("nan");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    }
    // For example, 0.1 becomes "0.10000000000000001", which parses back to the same double.
    return QString::number(value, 'g', 17);
}

std::optional<double> realFromText(const QString& text) {
    if (text == QLatin1String("nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == QLatin1String("inf")) {
        return std::numeric_limits<double>::infinity();
    }
    if (text == QLatin1String("-inf")) {
        return -std::numeric_limits<double>::infinity();
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// One mutex per preferences file for this process, taken before the lock
// file: QLockFile polls with sleeps, so threads of one process queue here
// instead.
std::mutex& writerMutexFor(const QString& path) {
    static std::mutex registryMutex;  // guards registry
    static std::map<QString, std::unique_ptr<std::mutex>> registry;
    std::lock_guard lock(registryMutex);
    // Entries are never erased, so the returned reference stays valid after registryMutex is
    // released.
    auto& entry = registry[path];
    if (!entry) {
        entry = std::make_unique<std::mutex>();
    }
    return *entry;
}

}  // namespace

PreferencesStore::PreferencesStore(QString domain, QString rootDir)
    : domain_(std::move(domain)), rootDir_(std::move(rootDir)) {
    path_ = QDir(rootDir_).filePath(domain_ + QStringLiteral(".json"));
}

QString PreferencesStore::defaultRootDir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("quillborn"));
}

// Identifies the current file without opening it. A write swaps in a new file by rename, so the
// inode normally changes even when size and time do not. The time is joined into nanoseconds: 2 s
// and 5 ns give 2'000'000'005. When stat fails, the default stamp with exists set to false is
// returned.
PreferencesStore::FileStamp PreferencesStore::stampLocked() const {
    struct stat info {};
    if (::stat(QFile::encodeName(path_).constData(), &info) != 0) {
        return {};
    }
    return FileStamp{true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::int64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

QJsonObject PreferencesStore::readFileLocked() const {
    QFile file(path_);
    // A missing file is the normal state before the first write, so it reads as empty without a
    // log line.
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        logger().error("Could not read preferences %1: %2", {log::pub(domain_), log::pub(file.errorString())});
        return {};
    }
    const QByteArray data = file.readAll();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // A document such as [1, 2] parses without error but has no keys, hence the separate check for
    // an object.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        logger().error("Preferences %1 are damaged and read as empty: %2",
                       {log::pub(domain_),
                        log::pub(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                              : QStringLiteral("not an object"))});
        return {};
    }
    return document.object();
}

// The stamp is taken before the file is read. If a writer replaces the file in between, the kept
// stamp is older than the content, so the next call sees a difference and reads again. The
// opposite order could pair old content with a new stamp and hide the change. A damaged file is
// cached as empty under its stamp, so repeated reads do not parse and log it again.
void PreferencesStore::refreshLocked() const {
    const FileStamp stamp = stampLocked();
    if (stamp_ && *stamp_ == stamp) {
        return;
    }
    cache_ = stamp.exists ? readFileLocked() : QJsonObject{};
    stamp_ = stamp;
}

std::optional<QJsonObject> PreferencesStore::entry(const QString& key, PreferenceType type) const {
    std::lock_guard lock(mutex_);
    refreshLocked();
    const QJsonValue stored = cache_.value(key);
    if (!stored.isObject() || typeOf(stored) != type) {
        return std::nullopt;
    }
    return stored.toObject();
}

// Looks only at the type tag. An entry tagged "integer" whose value is "five" is contained, yet
// integer() returns nullopt for it.
bool PreferencesStore::contains(const QString& key) const {
    return type(key).has_value();
}

std::optional<PreferenceType> PreferencesStore::type(const QString& key) const {
    std::lock_guard lock(mutex_);
    refreshLocked();
    return typeOf(cache_.value(key));
}

// Lists entries with a known tag and leaves out the others, although those remain in the file.
QStringList PreferencesStore::keys() const {
    std::lock_guard lock(mutex_);
    refreshLocked();
    QStringList out;
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (typeOf(it.value())) {
            out << it.key();
        }
    }
    return out;
}

std::optional<bool> PreferencesStore::boolean(const QString& key) const {
    const auto stored = entry(key, PreferenceType::Boolean);
    if (!stored || !stored->value(kValueKey).isBool()) {
        return std::nullopt;
    }
    return stored->value(kValueKey).toBool();
}

// Integers are stored as decimal text because a double is exact only up to 2^53. Text that is no
// number or exceeds 64 bits, such as "9223372036854775808", fails the conversion and gives
// nullopt. So does a bare JSON number, since toString() returns an empty string for it.
std::optional<qint64> PreferencesStore::integer(const QString& key) const {
    const auto stored = entry(key, PreferenceType::Integer);
    if (!stored) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = stored->value(kValueKey).toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<double> PreferencesStore::real(const QString& key) const {
    const auto stored = entry(key, PreferenceType::Real);
    if (!stored) {
        return std::nullopt;
    }
    return realFromText(stored->value(kValueKey).toString());
}

std::optional<QString> PreferencesStore::text(const QString& key) const {
    const auto stored = entry(key, PreferenceType::Text);
    if (!stored || !stored->value(kValueKey).isString()) {
        return std::nullopt;
    }
    return stored->value(kValueKey).toString();
}

std::optional<QByteArray> PreferencesStore::bytes(const QString& key) const {
    const auto stored = entry(key, PreferenceType::Bytes);
    if (!stored || !stored->value(kValueKey).isString()) {
        return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(stored->value(kValueKey).toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

std::optional<QStringList> PreferencesStore::textList(const QString& key) const {
    const auto stored = entry(key, PreferenceType::TextList);
    if (!stored || !stored->value(kValueKey).isArray()) {
        return std::nullopt;
    }
    QStringList out;
    for (const QJsonValue& item : stored->value(kValueKey).toArray()) {
        // One item of another type rejects the whole list, so a caller never gets a shortened one.
        if (!item.isString()) {
            return std::nullopt;
        }
        out << item.toString();
    }
    return out;
}

bool PreferencesStore::setBoolean(const QString& key, bool value) {
    return store(key, makeEntry(PreferenceType::Boolean, value));
}

bool PreferencesStore::setInteger(const QString& key, qint64 value) {
    return store(key, makeEntry(PreferenceType::Integer, QString::number(value)));
}

bool PreferencesStore::setReal(const QString& key, double value) {
    return store(key, makeEntry(PreferenceType::Real, realToText(value)));
}

bool PreferencesStore::setText(const QString& key, const QString& value) {
    return store(key, makeEntry(PreferenceType::Text, value));
}

bool PreferencesStore::setBytes(const QString& key, const QByteArray& value) {
    return store(key, makeEntry(PreferenceType::Bytes, QString::fromLatin1(value.toBase64())));
}

bool PreferencesStore::setTextList(const QString& key, const QStringList& value) {
    return store(key, makeEntry(PreferenceType::TextList, QJsonArray::fromStringList(value)));
}

bool PreferencesStore::remove(const QString& key) {
    return store(key, std::nullopt);
}

// Inserts or replaces the entry, or deletes the key when newEntry is nullopt. Locks are taken in a
// fixed order: mutex_, the process-wide mutex for the path, then the lock file. Since mutex_ is
// held throughout, getters on this object wait while a write waits for its locks.
bool PreferencesStore::store(const QString& key, std::optional<QJsonObject> newEntry) {
    std::lock_guard lock(mutex_);
    const QString dir = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(dir)) {
        logger().error("Could not create the preferences folder for %1", {log::pub(domain_)});
        return false;
    }
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Serialises read-modify-write with every other store of this domain,
    // in this process or another.
    std::lock_guard writerLock(writerMutexFor(path_));
    QLockFile fileLock(path_ + QStringLiteral(".lock"));
    // A lock file older than 30 s may be treated as left behind and taken over, so the work done
    // under it must stay far shorter than that.
    fileLock.setStaleLockTime(30'000);
    if (!fileLock.tryLock(kLockTimeoutMs)) {
        logger().error("Could not lock preferences %1", {log::pub(domain_)});
        return false;
    }

    // Forces a read even if the stamp looks unchanged. The change must be applied to what is on
    // disk now, or another writer's keys would be overwritten from an old cache.
    stamp_.reset();
    refreshLocked();
    // Works on a copy, so a failed write leaves cache_ matching the file.
    QJsonObject updated = cache_;
    if (newEntry) {
        updated.insert(key, *newEntry);
    } else if (updated.contains(key)) {
        updated.remove(key);
    } else {
        // Removing a key that is not there counts as success and leaves the file untouched.
        return true;
    }

    QSaveFile file(path_);
    // With the fallback on, QSaveFile could write straight into the old file when it cannot create
    // a temporary one. Off, open() fails instead and the old content survives.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        logger().error("Could not write preferences %1: %2", {log::pub(domain_), log::pub(file.errorString())});
        return false;
    }
    // Set before any content is written, so the values are never in a file with wider permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray data = QJsonDocument(updated).toJson(QJsonDocument::Indented);
    // QSaveFile flushes and fsyncs before it renames over the old file.
    if (file.write(data) != data.size() || !file.commit()) {
        logger().error("Could not write preferences %1: %2", {log::pub(domain_), log::pub(file.errorString())});
        return false;
    }
    cache_ = updated;
    // Taken while the lock file is still held, so the stamp belongs to the file just written and
    // the next read can use the cache.
    stamp_ = stampLocked();
    return true;
}

}  // namespace quillborn
