#pragma once

// Failures of the credential store.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>

namespace quillborn {

class KeychainError : public std::exception {
public:
    enum class Case { unhandledStatus, itemNotFound, dataConversionFailed };

    static KeychainError unhandledStatus(std::int32_t status) { return KeychainError(Case::unhandledStatus, status); }
    static KeychainError itemNotFound() { return KeychainError(Case::itemNotFound, 0); }
    static KeychainError dataConversionFailed() { return KeychainError(Case::dataConversionFailed, 0); }

    Case kind() const { return m_case; }
    // The store's status; meaningful for unhandledStatus only.
    std::int32_t status() const { return m_status; }
    // "KeychainError.itemNotFound", "KeychainError.unhandledStatus(-25293)", ...
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    KeychainError(Case kind, std::int32_t status);

    Case m_case;
    std::int32_t m_status;
    QByteArray m_what;
};

}  // namespace quillborn
