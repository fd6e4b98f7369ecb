#include "auth/keychain_store.h"

#include "core/log.h"

#include <QStringDecoder>

namespace quillborn {
namespace {

const log::Logger& logger() {
    static const log::Logger instance{QStringLiteral("se.quillborn.QuillbornBackup"), QStringLiteral("KeychainStore")};
    return instance;
}

namespace status = platform::secret_status;

}  // namespace

KeychainStore::KeychainStore(QString service, std::optional<QString> accessGroup,
                             std::shared_ptr<platform::SecretStore> backend)
    : m_service(std::move(service)), m_accessGroup(std::move(accessGroup)), m_backend(std::move(backend)) {}

QString KeychainStore::itemService() const {
    return m_accessGroup ? *m_accessGroup + QLatin1Char('/') + m_service : m_service;
}

void KeychainStore::save(const QString& value, const QString& key) {
    // Lone surrogates cannot be encoded without loss.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(value);
    if (encoder.hasError()) {
        throw KeychainError::dataConversionFailed();
    }
    const QString service = itemService();
    const std::int32_t updated = m_backend->update(service, key, bytes);
    if (updated == status::ok) {
        logger().debug(QStringLiteral("SecItemUpdate OK for key=%1"), {key});
        return;
    }
    if (updated != status::itemNotFound) {
        logger().error(QStringLiteral("SecItemUpdate FAILED for key=%1: OSStatus=%2"), {key, log::pub(updated)});
        throw KeychainError::unhandledStatus(updated);
    }
    const std::int32_t added = m_backend->add(service, key, bytes);
    if (added == status::ok) {
        logger().debug(QStringLiteral("SecItemAdd OK for key=%1"), {key});
        return;
    }
    if (added != status::duplicateItem) {
        logger().error(QStringLiteral("SecItemAdd FAILED for key=%1: OSStatus=%2"), {key, log::pub(added)});
        throw KeychainError::unhandledStatus(added);
    }
    // Another writer created the item between our update and add.
    const std::int32_t retried = m_backend->update(service, key, bytes);
    if (retried == status::ok) {
        logger().debug(QStringLiteral("SecItemUpdate (after duplicate add) OK for key=%1"), {key});
        return;
    }
    logger().error(QStringLiteral("SecItemUpdate retry FAILED for key=%1: OSStatus=%2"), {key, log::pub(retried)});
    throw KeychainError::unhandledStatus(retried);
}

QString KeychainStore::load(const QString& key) {
    QByteArray bytes;
    const std::int32_t result = m_backend->read(itemService(), key, bytes);
    if (result == status::itemNotFound) {
        throw KeychainError::itemNotFound();
    }
    if (result != status::ok) {
        throw KeychainError::unhandledStatus(result);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw KeychainError::dataConversionFailed();
    }
    return text;
}

void KeychainStore::remove(const QString& key) {
    const std::int32_t result = m_backend->remove(itemService(), key);
    if (result != status::ok && result != status::itemNotFound) {
        throw KeychainError::unhandledStatus(result);
    }
}

}  // namespace quillborn
