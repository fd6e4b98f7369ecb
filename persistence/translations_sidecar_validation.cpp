/*
 * Gives the sidecar's values their equality, and builds, describes and compares the reasons for
 * refusing one. Each factory fills the same four slots, two numbers and two texts, and leaves
 * those its case does not use at 0 or empty. description reads the slots back by case, and
 * equality compares all of them along with the case.
 */
#include "persistence/translations_sidecar_validation.h"

#include "core/unicode.h"

namespace quillborn {

bool TranslationsSidecarEntry::operator==(const TranslationsSidecarEntry& other) const {
    // A path spelled with U+00E5 equals one spelled with "a" and U+030A. Anything that hashes
    // entries by their raw text would disagree with this.
    return unicode::canonicallyEqual(o, other.o) && unicode::canonicallyEqual(t, other.t);
}

bool TranslationsSidecarValidated::operator==(const TranslationsSidecarValidated& other) const {
    // Entries compare canonically through the operator above, warnings by their exact text. Order
    // counts in both lists.
    return entries == other.entries && warnings == other.warnings;
}

TranslationsSidecarValidationError::TranslationsSidecarValidationError(Case c, std::int64_t first, std::int64_t second,
                                                                       QString expected, QString found)
    : CaseError(c), first_(first), second_(second), expected_(std::move(expected)), found_(std::move(found)) {
    // Called in the body because the fields are not yet set while the base is being constructed.
    describe();
}

TranslationsSidecarValidationError TranslationsSidecarValidationError::tooLarge(std::int64_t bytes, std::int64_t cap) {
    return {Case::tooLarge, bytes, cap, {}, {}};
}

TranslationsSidecarValidationError TranslationsSidecarValidationError::unsupportedVersion(std::int64_t version) {
    return {Case::unsupportedVersion, version, 0, {}, {}};
}

TranslationsSidecarValidationError TranslationsSidecarValidationError::clientIdMismatch(QString expected,
                                                                                        QString found) {
    return {Case::clientIdMismatch, 0, 0, std::move(expected), std::move(found)};
}

TranslationsSidecarValidationError TranslationsSidecarValidationError::tooManyEntries(std::int64_t count,
                                                                                      std::int64_t cap) {
    return {Case::tooManyEntries, count, cap, {}, {}};
}

TranslationsSidecarValidationError TranslationsSidecarValidationError::undecodable() {
    return {Case::undecodable, 0, 0, {}, {}};
}

QString TranslationsSidecarValidationError::description() const {
    switch (kind()) {
    case Case::tooLarge:
        // tooLarge(12, 10) reads "sidecar too large (12 > 10 bytes)".
        return QStringLiteral("sidecar too large (%1 > %2 bytes)").arg(first_).arg(second_);
    case Case::unsupportedVersion:
        return QStringLiteral("unsupported sidecar version %1").arg(first_);
    case Case::clientIdMismatch:
        // The ids are joined with + because chained arg() calls would take a "%2" inside the first
        // id for a place marker.
        return QStringLiteral("sidecar clientId mismatch (expected ") + expected_ + QStringLiteral(", found ") + found_
               + u')';
    case Case::tooManyEntries:
        return QStringLiteral("sidecar entry count %1 exceeds cap %2").arg(first_).arg(second_);
    case Case::undecodable:
        return QStringLiteral("sidecar not decodable as JSON");
    }
    // Reached only when kind() holds none of the listed values. Leaving out a default label lets
    // the compiler warn about a case added later.
    return {};
}

bool TranslationsSidecarValidationError::operator==(const TranslationsSidecarValidationError& other) const {
    return kind() == other.kind() && first_ == other.first_ && second_ == other.second_ && expected_ == other.expected_
           && found_ == other.found_;
}

}  // namespace quillborn
