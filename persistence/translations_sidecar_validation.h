#pragma once

// The values a sidecar is made of and what validating a downloaded one gives.

#include "core/case_error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <string>

namespace quillborn {

// One translation, both paths relative to the client's root folder.
struct TranslationsSidecarEntry {
    QString o;  // original (local) path
    QString t;  // translated (server) path

    // Canonically equivalent texts are equal.
    bool operator==(const TranslationsSidecarEntry& other) const;
};

struct TranslationsSidecarValidated {
    QList<TranslationsSidecarEntry> entries;  // kept, in document order
    QStringList warnings;                     // one per dropped entry, in document order

    bool operator==(const TranslationsSidecarValidated& other) const;
};

// Why a downloaded sidecar was refused.
enum class TranslationsSidecarValidationErrorCase {
    tooLarge,
    unsupportedVersion,
    clientIdMismatch,
    tooManyEntries,
    undecodable
};

class TranslationsSidecarValidationError
    : public CaseError<TranslationsSidecarValidationError, TranslationsSidecarValidationErrorCase> {
public:
    static TranslationsSidecarValidationError tooLarge(std::int64_t bytes, std::int64_t cap);
    static TranslationsSidecarValidationError unsupportedVersion(std::int64_t version);
    static TranslationsSidecarValidationError clientIdMismatch(QString expected, QString found);
    static TranslationsSidecarValidationError tooManyEntries(std::int64_t count, std::int64_t cap);
    static TranslationsSidecarValidationError undecodable();

    // tooLarge: bytes and cap; tooManyEntries: count and cap; unsupportedVersion: version in first.
    std::int64_t first() const { return first_; }
    std::int64_t second() const { return second_; }
    const QString& expected() const { return expected_; }
    const QString& found() const { return found_; }

    QString description() const;

    bool operator==(const TranslationsSidecarValidationError& other) const;

private:
    TranslationsSidecarValidationError(Case c, std::int64_t first, std::int64_t second, QString expected,
                                       QString found);

    std::int64_t first_ = 0;
    std::int64_t second_ = 0;
    QString expected_;
    QString found_;
};

}  // namespace quillborn
