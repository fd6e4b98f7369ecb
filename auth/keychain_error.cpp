/*
 * Builds the keychain error and its text, which carries the status number only for
 * unhandledStatus.
 */
#include "auth/keychain_error.h"

namespace quillborn {

KeychainError::KeychainError(Case kind, std::int32_t status) : CaseError(kind), status_(status) {
    describe();
}

QString KeychainError::description() const {
    switch (kind()) {
    case Case::unhandledStatus:
        return QStringLiteral("KeychainError.unhandledStatus(%1)").arg(status_);
    case Case::itemNotFound:
        return QStringLiteral("KeychainError.itemNotFound");
    case Case::dataConversionFailed:
        return QStringLiteral("KeychainError.dataConversionFailed");
    }
    // Not reached for the three named cases.
    return {};
}

}  // namespace quillborn
