/*
 * Computes SHA-256 digests incrementally through OpenSSL's EVP interface and builds asset keys
 * from several fields with the same machinery. Each hasher owns one digest context next to a
 * running byte count, and update() advances both. Copying and finalize() duplicate the context, so
 * reading a digest does not end the stream. derive() is an ordinary client of the hasher: it feeds
 * terminated fields in a fixed order and returns the digest.
 */
#include "photos/photo_content_hasher.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace quillborn {

namespace {

evp_md_ctx_st* newContext() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        // EVP_MD_CTX_free accepts null, so this one branch serves a failed allocation as well as a
        // failed init.
        EVP_MD_CTX_free(context);
        throw std::runtime_error("SHA-256 is not available");
    }
    return context;
}

evp_md_ctx_st* copiedContext(const evp_md_ctx_st* source) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_MD_CTX_copy_ex(context, source) != 1) {
        EVP_MD_CTX_free(context);
        throw std::runtime_error("SHA-256 state could not be copied");
    }
    return context;
}

// Floor of the seconds since 1970: half a second before 1970 is -1.
qint64 flooredSeconds(const QDateTime& date) {
    const qint64 ms = date.toMSecsSinceEpoch();
    // Integer division truncates toward zero, so a negative time is negated, rounded up and
    // negated back: -1500 ms gives -((1500 + 999) / 1000) = -2, while -1000 ms stays exactly -1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

void PhotoContentHasher::ContextDeleter::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

PhotoContentHasher::PhotoContentHasher() : context_(newContext()) {}

PhotoContentHasher::PhotoContentHasher(const PhotoContentHasher& other)
    : context_(copiedContext(other.context_.get())), byteCount_(other.byteCount_) {}

PhotoContentHasher& PhotoContentHasher::operator=(const PhotoContentHasher& other) {
    if (this != &other) {
        // The copy is made before reset() frees the old context, so if copying throws, this hasher
        // keeps its state and count.
        context_.reset(copiedContext(other.context_.get()));
        byteCount_ = other.byteCount_;
    }
    return *this;
}

PhotoContentHasher::~PhotoContentHasher() = default;

void PhotoContentHasher::update(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    EVP_DigestUpdate(context_.get(), bytes.data(), size_t(bytes.size()));
    byteCount_ += bytes.size();
}

PhotoContentHasher::Result PhotoContentHasher::finalize() const {
    // EVP_DigestFinal_ex ends the context it is given, so it works on a copy and context_ can
    // still take updates.
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> finishing(copiedContext(context_.get()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(finishing.get(), digest, &length);
    const QByteArray bytes(reinterpret_cast<const char*>(digest), int(length));
    return {QString::fromLatin1(bytes.toHex()), byteCount_};
}

QString PhotoContentHasher::hash(QByteArrayView bytes) {
    PhotoContentHasher hasher;
    hasher.update(bytes);
    return hasher.finalize().hash;
}

QString PhotoAssetKey::derive(const QString& primaryResourceHash, const std::optional<QString>& originalFilename,
                              const std::optional<QDateTime>& creationDate, qint64 pixelWidth, qint64 pixelHeight,
                              qint64 byteSize) {
    PhotoContentHasher hasher;
    // The zero byte keeps field boundaries in the digest: width 12 and height 3 would otherwise
    // feed the same digits as 1 and 23. An absent field still adds its terminator. Changing the
    // order or the text form of a field changes every key.
    const auto field = [&hasher](const QByteArray& text) {
        hasher.update(text);
        hasher.update(QByteArrayView("\0", 1));
    };
    field(primaryResourceHash.toUtf8());
    field(originalFilename.value_or(QString()).toUtf8());
    field(creationDate ? QByteArray::number(flooredSeconds(*creationDate)) : QByteArray());
    field(QByteArray::number(pixelWidth));
    field(QByteArray::number(pixelHeight));
    field(QByteArray::number(byteSize));
    return hasher.finalize().hash;
}

}  // namespace quillborn
