/*
 * Turns local path translations into a JSON document of original and translated paths relative to
 * the backup's root folders, and turns such a document back into rows. On the way out, build
 * matches selections against translation rows, and serialized writes the result. On the way in,
 * parseAndValidate checks the document and filters its entries, and pathTranslations makes rows of
 * them. Paths are compared in NFC throughout but kept as they were written. Where two entries
 * clash, the first one stays.
 */
#include "persistence/translations_sidecar.h"

#include "core/freed_memory.h"
#include "core/log.h"
#include "core/unicode.h"
#include "persistence/state_records.h"
#include "persistence/translations_sidecar_json.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace quillborn {

namespace {

const log::Logger& sidecarLog() {
    static const log::Logger logger(log::kLibrarySubsystem, QStringLiteral("TranslationsSidecar"));
    return logger;
}

QStringList components(const QString& path) {
    return path.split(u'/', Qt::SkipEmptyParts);
}

QStringList nfcAll(const QStringList& texts) {
    QStringList result;
    result.reserve(texts.size());
    for (const QString& text : texts) {
        result.append(unicode::nfc(text));
    }
    return result;
}

// The last component of a path once trailing "/" are set aside; "/" alone
// (or the empty text) gives the text itself.
QString leafOf(const QString& path) {
    const QStringList parts = components(path);
    return parts.isEmpty() ? path : parts.constLast();
}

// Whether the components of `path` (empty ones skipped, as a split would)
// begin with `prefix`. Read in place: a large client has a hundred thousand
// paths, and splitting each into lists of strings made most of the memory a
// run's end took.
bool startsWithComponents(QStringView path, const QStringList& prefix) {
    qsizetype matched = 0;
    for (const QStringView part : path.tokenize(u'/', Qt::SkipEmptyParts)) {
        // The prefix is used up and the path goes on, so it lies below the prefix. With an empty
        // prefix this is true at the first component.
        if (matched == prefix.size()) {
            return true;
        }
        // Whole components are compared, so "/a/bc" does not begin with "a", "b".
        if (part != prefix.at(matched)) {
            return false;
        }
        ++matched;
    }
    // The path ended first: it matches only if it is the prefix itself, and "/a" fails against
    // "a", "b".
    return matched == prefix.size();
}

// The components of `path` after its first `count`, joined by "/".
QString componentsAfter(QStringView path, qsizetype count) {
    QString rest;
    qsizetype index = 0;
    for (const QStringView part : path.tokenize(u'/', Qt::SkipEmptyParts)) {
        if (index++ < count) {
            continue;
        }
        if (!rest.isEmpty()) {
            rest += u'/';
        }
        rest += part;
    }
    return rest;
}

// A row's paths as written and in NFC, for comparisons. NFC never joins
// across "/", so the NFC of a path is its components' NFC, in place.
struct CanonicalRow {
    QString original;
    QString originalCanonical;
    QString translated;
    QString translatedCanonical;
};

}  // namespace

const QString TranslationsSidecar::filenamePrefix = QStringLiteral(".quillborn-translations.");

// what_ is made from description_, because the parameter has been moved from by then. Members are
// initialised in the order they are declared, so description_ must be declared before what_.
TranslationsSidecar::WriteError::WriteError(QString description)
    : description_(std::move(description)), what_(description_.toStdString()) {}

TranslationsSidecar::TranslationsSidecar(std::int64_t version, QString clientId, QDateTime updatedAt,
                                         QList<Entry> translations)
    : version_(version),
      clientId_(std::move(clientId)),
      updatedAt_(std::move(updatedAt)),
      translations_(std::move(translations)) {}

QString TranslationsSidecar::filename(const QString& clientId) {
    return filenamePrefix + clientId + QStringLiteral(".json");
}

TranslationsSidecar TranslationsSidecar::build(const QList<SelectionPath>& selections,
                                               const QList<PathTranslation>& translations, const QString& clientId,
                                               const QDateTime& updatedAt) {
    // Every selection is compared with every row, so each row's NFC forms
    // are made once up front.
    QHash<QString, QString> translatedByOriginal;
    QList<CanonicalRow> rows;
    rows.reserve(translations.size());
    for (const PathTranslation& row : translations) {
        const QString key = unicode::nfc(row.originalPath);
        // Rows whose originals differ only in Unicode form share a key, and the first in the list
        // supplies the translated root.
        if (!translatedByOriginal.contains(key)) {
            translatedByOriginal.insert(key, row.translatedPath);
        }
        rows.append({row.originalPath, key, row.translatedPath, unicode::nfc(row.translatedPath)});
    }

    QSet<QString> takenOriginals;
    QList<Entry> entries;
    for (const SelectionPath& selection : selections) {
        const QString leaf = leafOf(selection.localPath);
        // The selected folder may itself have been renamed. Without a row of its own it keeps its
        // local path as the translated root.
        const QString translatedRoot =
            translatedByOriginal.value(unicode::nfc(selection.localPath), selection.localPath);
        const QStringList localParts = nfcAll(components(selection.localPath));
        const QStringList rootParts = nfcAll(components(translatedRoot));

        for (const CanonicalRow& row : rows) {
            // Both sides must lie under their own root. A row whose original is inside the
            // selection but whose translation is elsewhere has no relative form and is skipped.
            if (!startsWithComponents(row.originalCanonical, localParts)
                || !startsWithComponents(row.translatedCanonical, rootParts)) {
                continue;
            }
            // The counts come from the NFC components but are applied to the paths as written,
            // which works because NFC leaves the number of components unchanged. With selection
            // "/home/a/Docs" and server root "Docs", the row "/home/a/Docs/x:y" to
            // "/home/a/Docs/x_y" gives o "Docs/x:y" and t "Docs/x_y".
            const QString rest = componentsAfter(row.original, localParts.size());
            const QString translatedRest = componentsAfter(row.translated, rootParts.size());
            Entry entry;
            // Nothing is left over when the row is for the selected folder itself; the entry is
            // then just the leaf and the server root name.
            entry.o = rest.isEmpty() ? leaf : leaf + u'/' + rest;
            entry.t =
                translatedRest.isEmpty() ? selection.serverRootName : selection.serverRootName + u'/' + translatedRest;
            const QString key = unicode::nfc(entry.o);
            // Selections "/a/Docs" and "/b/Docs" share the leaf "Docs", so their entries can
            // collide here. The earlier selection in the list wins.
            if (takenOriginals.contains(key)) {
                sidecarLog().debug(QStringLiteral("sidecar build: dropping duplicate o=%1 (keep-first)"),
                                   {log::priv(entry.o)});
                continue;
            }
            takenOriginals.insert(key);
            entries.append(std::move(entry));
        }
    }
    // Several strings per row: freed in portions, so that merging them never
    // holds an arena's lock long (a large backup's end, where this runs on a
    // worker).
    freeInPortions(takenOriginals);
    freeInPortions(translatedByOriginal);
    freeInPortions(rows);
    return TranslationsSidecar(currentVersion, clientId, updatedAt, std::move(entries));
}

QString TranslationsSidecar::contentHash() const {
    // Sorting a copy makes the hash independent of the order of entries. Version, client and date
    // are left out, so the same translations hash alike whenever they are written.
    QList<Entry> sorted = translations_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        const int byOriginal = unicode::canonicalCompare(a.o, b.o);
        if (byOriginal != 0) {
            return byOriginal < 0;
        }
        return unicode::canonicalCompare(a.t, b.t) < 0;
    });
    // The UTF-8 of "o\0t" joined by U+0001, hashed piece by piece: joined
    // whole, a large client's text grew by copies of tens of megabytes, each
    // made under a heap lock while the main thread waited for it.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        // Entries (a, b) and (c, d) feed the bytes a 00 b 01 c 00 d. The separators keep a
        // boundary between the texts, and changing them changes every hash.
        if (i > 0) {
            hash.addData(QByteArrayView("\x01", 1));
        }
        hash.addData(sorted.at(i).o.toUtf8());
        // The length is given because a view made from the literal alone would stop at the NUL and
        // add nothing.
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(sorted.at(i).t.toUtf8());
    }
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray TranslationsSidecar::serialized() const {
    return sidecar_json::write(*this);
}

TranslationsSidecar::ValidationResult TranslationsSidecar::parseAndValidate(const QByteArray& bytes,
                                                                            const QString& expectedClientId,
                                                                            std::int64_t maxBytes,
                                                                            std::int64_t maxEntries) {
    const std::int64_t byteCount = bytes.size();
    // Size is checked before parsing, so an oversized document is never decoded. Exactly maxBytes
    // is still accepted.
    if (byteCount > maxBytes) {
        return ValidationError::tooLarge(byteCount, maxBytes);
    }
    std::optional<TranslationsSidecar> document = sidecar_json::read(bytes);
    if (!document) {
        return ValidationError::undecodable();
    }
    if (document->version() != currentVersion) {
        return ValidationError::unsupportedVersion(document->version());
    }
    if (!unicode::canonicallyEqual(document->clientId(), expectedClientId)) {
        return ValidationError::clientIdMismatch(expectedClientId, document->clientId());
    }
    const std::int64_t count = document->translations().size();
    // The limit applies to all entries in the document, including those that would be dropped
    // below. Up to here a problem rejects the whole document; from here on it costs one entry and
    // adds a warning.
    if (count > maxEntries) {
        return ValidationError::tooManyEntries(count, maxEntries);
    }

    Validated result;
    QSet<QString> seenOriginals;
    QSet<QString> seenTranslated;
    for (const Entry& entry : document->translations()) {
        if (const std::optional<QString> reason = unsafeReason(entry.o, entry.t)) {
            result.warnings.append(QStringLiteral("dropped entry (") + *reason + u')');
            continue;
        }
        const QString original = unicode::nfc(entry.o);
        if (seenOriginals.contains(original)) {
            result.warnings.append(QStringLiteral("dropped duplicate original path (keep-first)"));
            continue;
        }
        // The original is marked as seen before the translated path is checked, so an entry
        // dropped for its t still blocks its o. From (a, x), (b, x), (b, y) only (a, x) remains.
        seenOriginals.insert(original);
        const QString translated = unicode::nfc(entry.t);
        if (seenTranslated.contains(translated)) {
            result.warnings.append(QStringLiteral("dropped duplicate translated path (keep-first)"));
            continue;
        }
        seenTranslated.insert(translated);
        result.entries.append(entry);
    }
    return result;
}

QList<PathTranslation> TranslationsSidecar::pathTranslations(const QList<Entry>& entries, const QString& clientId) {
    QList<PathTranslation> rows;
    rows.reserve(entries.size());
    for (const Entry& entry : entries) {
        // The added "/" relies on entries being relative, as unsafeReason requires: "Docs/x"
        // becomes "/Docs/x", a path from the backup's root and not the local one.
        rows.append(PathTranslation{u'/' + entry.o, u'/' + entry.t, clientId});
    }
    return rows;
}

std::optional<QString> TranslationsSidecar::unsafeReason(const QString& o, const QString& t) {
    const auto commonRules = [](const QString& path, const QString& label) -> std::optional<QString> {
        if (path.isEmpty()) {
            return QStringLiteral("empty ") + label;
        }
        if (path.startsWith(u'/')) {
            return QStringLiteral("absolute ") + label;
        }
        if (path.contains(QChar(0x0000))) {
            return QStringLiteral("NUL in ") + label;
        }
        // Empty parts are kept here, unlike in components, so that "a//b" and "a/" are caught.
        const QStringList parts = path.split(u'/', Qt::KeepEmptyParts);
        for (const QString& part : parts) {
            if (part.isEmpty()) {
                return QStringLiteral("empty component in ") + label;
            }
        }
        // A second pass, so an empty component anywhere is reported ahead of a dot component:
        // "../a//b" gives the empty one.
        for (const QString& part : parts) {
            if (part == QStringLiteral(".") || part == QStringLiteral("..")) {
                return QStringLiteral("dot component in ") + label;
            }
        }
        return std::nullopt;
    };

    if (auto reason = commonRules(o, QStringLiteral("o"))) {
        return reason;
    }
    if (auto reason = commonRules(t, QStringLiteral("t"))) {
        return reason;
    }
    // The remaining rules apply to t alone. It has passed the common rules, so there is at least
    // one part and none is empty.
    const QStringList parts = t.split(u'/', Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        if (unicode::endsWithDotOrWhiteSpace(part)) {
            return QStringLiteral("trailing dot/space component in t");
        }
    }
    // Only the last component is tested, so that no entry can translate to the name of a sidecar
    // itself.
    if (unicode::nfc(parts.constLast()).startsWith(filenamePrefix)) {
        return QStringLiteral("reserved sidecar filename in t");
    }
    return std::nullopt;
}

// Entries are compared in list order, so two documents with equal content hashes can still differ
// here.
bool TranslationsSidecar::operator==(const TranslationsSidecar& other) const {
    return version_ == other.version_ && unicode::canonicallyEqual(clientId_, other.clientId_)
           && updatedAt_ == other.updatedAt_ && translations_ == other.translations_;
}

}  // namespace quillborn
