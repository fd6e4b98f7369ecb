#pragma once

// The plumbing every subsystem's error class shares. One class per error
// enumeration holds its case and details and writes its own description();
// CaseError keeps the case and serves what() as that description in UTF-8.
//
//   enum class KeychainErrorCase { unhandledStatus, itemNotFound };
//   class KeychainError : public CaseError<KeychainError, KeychainErrorCase> {
//   public:
//       QString description() const;
//   private:
//       KeychainError(Case kind, int status) : CaseError(kind), status_(status) { describe(); }
//       int status_;
//   };
//
// `KeychainError::Case::itemNotFound` and `error.kind()` then work as before.

#include <QByteArray>
#include <QString>
#include <exception>

namespace quillborn {

template <class Derived, class CaseEnum>
class CaseError : public std::exception {
public:
    using Case = CaseEnum;

    Case kind() const { return case_; }
    const char* what() const noexcept override { return what_.constData(); }

protected:
    explicit CaseError(Case kind) : case_(kind) {}

    // Call at the end of every constructor, once the details are set, and
    // again after changing one.
    void describe() { what_ = static_cast<const Derived&>(*this).description().toUtf8(); }

private:
    Case case_;
    QByteArray what_;
};

}  // namespace quillborn
