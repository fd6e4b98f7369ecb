#pragma once

// A typed preferences store: one JSON file per domain,
// $XDG_CONFIG_HOME/quillborn/<domain>.json by default. Every value carries its
// type, so an integer stays distinct from text and 64-bit integers stay exact.
//
// Getters return nullopt when the key is missing or holds another type.
// Writes replace the file atomically (temporary file, fsync, rename) under a
// lock file, re-reading it first, so stores of the same domain - in this or
// another process - never lose each other's keys. Reads notice when the file
// was replaced. A damaged file reads as empty (and is logged), never crashes.
//
// Safe to use from any thread.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <mutex>
#include <optional>

namespace quillborn {

enum class PreferenceType {
    Boolean,
    Integer,
    Real,
    Text,
    Bytes,
    TextList,
};

class PreferencesStore {
public:
    // The file is `rootDir`/`domain`.json; the service passes defaultRootDir().
    PreferencesStore(QString domain, QString rootDir);

    // $XDG_CONFIG_HOME/quillborn (~/.config/quillborn).
    static QString defaultRootDir();

    const QString& domain() const { return domain_; }
    const QString& filePath() const { return path_; }
    const QString& rootDir() const { return rootDir_; }

    bool contains(const QString& key) const;
    std::optional<PreferenceType> type(const QString& key) const;
    QStringList keys() const;

    std::optional<bool> boolean(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> real(const QString& key) const;
    std::optional<QString> text(const QString& key) const;
    std::optional<QByteArray> bytes(const QString& key) const;
    std::optional<QStringList> textList(const QString& key) const;

    // Each returns false (and logs) when the file could not be written; the
    // value is then not stored.
    bool setBoolean(const QString& key, bool value);
    bool setInteger(const QString& key, qint64 value);
    bool setReal(const QString& key, double value);
    bool setText(const QString& key, const QString& value);
    bool setBytes(const QString& key, const QByteArray& value);
    bool setTextList(const QString& key, const QStringList& value);
    bool remove(const QString& key);

private:
    struct FileStamp {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t mtimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };

    std::optional<QJsonObject> entry(const QString& key, PreferenceType type) const;
    bool store(const QString& key, std::optional<QJsonObject> entry);
    // Callers hold mutex_.
    void refreshLocked() const;
    FileStamp stampLocked() const;
    QJsonObject readFileLocked() const;

    QString domain_;
    QString rootDir_;
    QString path_;
    mutable std::mutex mutex_;  // guards cache_ and stamp_
    mutable QJsonObject cache_;
    mutable std::optional<FileStamp> stamp_;
};

}  // namespace quillborn
