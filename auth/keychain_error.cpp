#include "auth/keychain_error.h"

namespace quillborn {

KeychainError::KeychainError(Case kind, std::int32_t status) : m_case(kind), m_status(status) {
    m_what = description().toUtf8();
}

QString KeychainError::description() const {
    switch (m_case) {
    case Case::unhandledStatus:
        return QStringLiteral("KeychainError.unhandledStatus(%1)").arg(m_status);
    case Case::itemNotFound:
        return QStringLiteral("KeychainError.itemNotFound");
    case Case::dataConversionFailed:
        return QStringLiteral("KeychainError.dataConversionFailed");
    }
    return {};
}

}  // namespace quillborn
