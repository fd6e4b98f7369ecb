/*
 * Keeps text values as UTF-8 secrets in a backend, filed under a service name and a key. save()
 * encodes and hands over to saveBytes(), load() decodes, and both refuse data that does not
 * convert without loss. Backend status codes become KeychainError, except that removing an absent
 * item counts as success.
 */
#include "auth/keychain_store.h"

#include "core/log.h"

#include <QStringDecoder>

namespace quillborn {
namespace {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("KeychainStore")};
    return instance;
}

namespace status = platform::secret_status;

}  // namespace

KeychainStore::KeychainStore(QString service, std::optional<QString> accessGroup,
                             std::shared_ptr<platform::SecretStore> backend)
    : service_(std::move(service)), accessGroup_(std::move(accessGroup)), backend_(std::move(backend)) {}

// Group "g" and service "s" give "g/s"; without a group the result is "s".
QString KeychainStore::itemService() const {
    return accessGroup_ ? *accessGroup_ + QLatin1Char('/') + service_ : service_;
}

QCoro::Task<void> KeychainStore::save(QString value, QString key) {
    // Lone surrogates cannot be encoded without loss.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(value);
    if (encoder.hasError()) {
        throw KeychainError::dataConversionFailed();
    }
    // Local copies, so the save does not depend on the store's members while it waits.
    const std::shared_ptr<platform::SecretStore> backend = backend_;
    const QString service = itemService();
    co_await saveBytes(backend, service, key, bytes);
}

// Updates first and adds only when the item is missing, so an existing item is overwritten in
// place. The second update is the last attempt, which limits a save to three backend calls.
QCoro::Task<void> KeychainStore::saveBytes(std::shared_ptr<platform::SecretStore> backend, QString service, QString key,
                                           QByteArray bytes) {
    const std::int32_t updated = co_await backend->update(service, key, bytes);
    if (updated == status::ok) {
        logger().debug(QStringLiteral("SecItemUpdate OK for key=%1"), {key});
        co_return;
    }
    if (updated != status::itemNotFound) {
        logger().error(QStringLiteral("SecItemUpdate FAILED for key=%1: OSStatus=%2"), {key, log::pub(updated)});
        throw KeychainError::unhandledStatus(updated);
    }
    const std::int32_t added = co_await backend->add(service, key, bytes);
    if (added == status::ok) {
        logger().debug(QStringLiteral("SecItemAdd OK for key=%1"), {key});
        co_return;
    }
    // duplicateItem is the one add failure worth another try: the item now exists, so an update
    // can succeed.
    if (added != status::duplicateItem) {
        logger().error(QStringLiteral("SecItemAdd FAILED for key=%1: OSStatus=%2"), {key, log::pub(added)});
        throw KeychainError::unhandledStatus(added);
    }
    // Another writer created the item between our update and add.
    const std::int32_t retried = co_await backend->update(service, key, bytes);
    if (retried == status::ok) {
        logger().debug(QStringLiteral("SecItemUpdate (after duplicate add) OK for key=%1"), {key});
        co_return;
    }
    logger().error(QStringLiteral("SecItemUpdate retry FAILED for key=%1: OSStatus=%2"), {key, log::pub(retried)});
    // An item deleted again after the duplicate add also ends here, as unhandledStatus carrying
    // the not-found status.
    throw KeychainError::unhandledStatus(retried);
}

QCoro::Task<QString> KeychainStore::load(QString key) {
    const std::shared_ptr<platform::SecretStore> backend = backend_;
    const QString service = itemService();
    const platform::SecretRead answer = co_await backend->read(service, key);
    // Kept apart from other failures so a caller can tell a missing item from a failing backend.
    if (answer.status == status::itemNotFound) {
        throw KeychainError::itemNotFound();
    }
    if (answer.status != status::ok) {
        throw KeychainError::unhandledStatus(answer.status);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(answer.secret);
    // Bytes that are not UTF-8 are an error, not text with replacement characters.
    if (decoder.hasError()) {
        throw KeychainError::dataConversionFailed();
    }
    co_return text;
}

QCoro::Task<void> KeychainStore::remove(QString key) {
    const std::shared_ptr<platform::SecretStore> backend = backend_;
    const QString service = itemService();
    const std::int32_t result = co_await backend->remove(service, key);
    // An absent item is already the wanted result, so repeating a removal succeeds.
    if (result != status::ok && result != status::itemNotFound) {
        throw KeychainError::unhandledStatus(result);
    }
}

}  // namespace quillborn
