/*
 * Defines the error the keychain store throws: one of three cases, one of which carries a numeric
 * status.
 */
#pragma once

// Failures of the credential store.

#include "core/case_error.h"

#include <QString>
#include <cstdint>

namespace quillborn {

enum class KeychainErrorCase { unhandledStatus, itemNotFound, dataConversionFailed };

class KeychainError : public CaseError<KeychainError, KeychainErrorCase> {
public:
    static KeychainError unhandledStatus(std::int32_t status) { return KeychainError(Case::unhandledStatus, status); }
    static KeychainError itemNotFound() { return KeychainError(Case::itemNotFound, 0); }
    static KeychainError dataConversionFailed() { return KeychainError(Case::dataConversionFailed, 0); }

    // The store's status; meaningful for unhandledStatus only.
    std::int32_t status() const { return status_; }
    // "KeychainError.itemNotFound", "KeychainError.unhandledStatus(-25293)", ...
    QString description() const;

private:
    // Private, so errors come from the factories above, which pass 0 where the status has no
    // meaning.
    KeychainError(Case kind, std::int32_t status);

    std::int32_t status_;
};

}  // namespace quillborn
