/*
 * Gives a manifest its file name, its bytes and its content hash, and builds the refusals that
 * validation reports. The JSON comes from the photos_manifest_json writers, and the hash is taken
 * over the payload alone, so clientId and updatedAt have no influence on it. The static factories
 * fill just the slots their case uses and leave the rest zero or empty. description() reads the
 * same slots by case, so a new case needs both a factory and a branch there.
 */
#include "persistence/photos_manifest.h"

#include "persistence/photos_manifest_json.h"

#include <openssl/evp.h>

namespace quillborn {

const QString PhotosManifest::filenamePrefix = QStringLiteral(".quillborn-photos-manifest.");

// The client id goes in unchanged: "C1" gives ".quillborn-photos-manifest.C1.json".
QString PhotosManifest::filename(const QString& clientId) {
    return filenamePrefix + clientId + QStringLiteral(".json");
}

QByteArray PhotosManifest::serialized() const {
    return photos_manifest_json::writeFile(*this);
}

QByteArray PhotosManifest::serializedPayload() const {
    return photos_manifest_json::writePayload(*this);
}

// An encoding error does not reach the caller: every payload that cannot be encoded gets the same
// hash, that of no bytes.
QString PhotosManifest::contentHash() const {
    QByteArray payload;
    try {
        payload = serializedPayload();
    } catch (const std::exception&) {
        payload.clear();  // the hash of no bytes
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(payload.constData(), size_t(payload.size()), digest, &length, EVP_sha256(), nullptr);
    // The buffer has room for the largest digest, so only the first `length` bytes count: 32 for
    // SHA-256, which makes 64 hex digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// ---- validation errors -------------------------------------------------------

PhotosManifestValidationError::PhotosManifestValidationError(Case c, qint64 first, qint64 second, QString expected,
                                                             QString found)
    : CaseError(c), first_(first), second_(second), expected_(std::move(expected)), found_(std::move(found)) {
    describe();
}

PhotosManifestValidationError PhotosManifestValidationError::tooLarge(qint64 bytes, qint64 cap) {
    return {Case::tooLarge, bytes, cap, {}, {}};
}

PhotosManifestValidationError PhotosManifestValidationError::unsupportedVersion(qint64 version) {
    return {Case::unsupportedVersion, version, 0, {}, {}};
}

PhotosManifestValidationError PhotosManifestValidationError::clientIdMismatch(QString expected, QString found) {
    return {Case::clientIdMismatch, 0, 0, std::move(expected), std::move(found)};
}

PhotosManifestValidationError PhotosManifestValidationError::tooManyAssets(qint64 count, qint64 cap) {
    return {Case::tooManyAssets, count, cap, {}, {}};
}

PhotosManifestValidationError PhotosManifestValidationError::undecodable() {
    return {Case::undecodable, 0, 0, {}, {}};
}

QString PhotosManifestValidationError::description() const {
    switch (kind()) {
    case Case::tooLarge:
        return QStringLiteral("manifest too large (%1 > %2 bytes)").arg(first_).arg(second_);
    case Case::unsupportedVersion:
        return QStringLiteral("unsupported manifest version %1").arg(first_);
    case Case::clientIdMismatch:
        // Joined piece by piece, so an id containing "%1" or "%2" appears as it stands; chained
        // arg() calls could substitute into it.
        return QStringLiteral("manifest clientId mismatch (expected ") + expected_ + QStringLiteral(", found ") + found_
               + u')';
    case Case::tooManyAssets:
        return QStringLiteral("manifest asset count %1 exceeds cap %2").arg(first_).arg(second_);
    case Case::undecodable:
        return QStringLiteral("manifest not decodable as JSON");
    }
    return {};
}

}  // namespace quillborn
