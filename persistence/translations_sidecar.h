#pragma once

// The translations sidecar: one small JSON file per backup client, in the
// client's root folder on the server, that carries the mapping between local
// names and server-safe names so a restore can give items their local names
// back.
//
// Pure value type: building, hashing, writing and validating touch neither the
// database nor the network. Text comparisons (path components, duplicate
// detection, the hash's sort) follow canonical equivalence.

#include "persistence/translations_sidecar_validation.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace quillborn {

struct PathTranslation;
struct SelectionPath;

class TranslationsSidecar {
public:
    using Entry = TranslationsSidecarEntry;
    using Validated = TranslationsSidecarValidated;
    using ValidationError = TranslationsSidecarValidationError;
    // Success or refusal; parseAndValidate never throws.
    using ValidationResult = std::variant<Validated, ValidationError>;

    // The writer could not encode a text (a lone surrogate has no UTF-8 form).
    class WriteError : public std::exception {
    public:
        explicit WriteError(QString description);
        const QString& description() const { return description_; }
        const char* what() const noexcept override { return what_.c_str(); }

    private:
        QString description_;
        std::string what_;
    };

    static constexpr std::int64_t currentVersion = 1;
    static const QString filenamePrefix;  // ".quillborn-translations."
    static constexpr std::int64_t defaultMaxBytes = 16777216;
    static constexpr std::int64_t defaultMaxEntries = 200000;

    TranslationsSidecar(std::int64_t version, QString clientId, QDateTime updatedAt, QList<Entry> translations);

    std::int64_t version() const { return version_; }
    const QString& clientId() const { return clientId_; }
    const QDateTime& updatedAt() const { return updatedAt_; }
    const QList<Entry>& translations() const { return translations_; }

    static QString filename(const QString& clientId);

    // Entries of the rows that lie under a selection, relative to it (first
    // component: the selection's folder name in `o`, its server root name in
    // `t`); the first entry for an original path wins across all selections.
    static TranslationsSidecar build(const QList<SelectionPath>& selections, const QList<PathTranslation>& translations,
                                     const QString& clientId, const QDateTime& updatedAt);

    // 64 lower-case hex digits over the entries only; independent of their
    // order, of updatedAt and of clientId. The exact form matters: it is
    // compared with hashes stored by earlier runs.
    QString contentHash() const;

    // The file's bytes: sorted keys, no white space, "\/" for every solidus,
    // updatedAt in whole seconds with "Z". Throws WriteError.
    QByteArray serialized() const;

    static ValidationResult parseAndValidate(const QByteArray& bytes, const QString& expectedClientId,
                                             std::int64_t maxBytes, std::int64_t maxEntries);

    static QList<PathTranslation> pathTranslations(const QList<Entry>& entries, const QString& clientId);

    // Why an entry may not be used (first rule that fires), or nothing.
    static std::optional<QString> unsafeReason(const QString& o, const QString& t);

    bool operator==(const TranslationsSidecar& other) const;

private:
    std::int64_t version_;
    QString clientId_;
    QDateTime updatedAt_;
    QList<Entry> translations_;
};

}  // namespace quillborn
