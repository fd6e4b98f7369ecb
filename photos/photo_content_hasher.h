#pragma once

// The content hash of a Photos resource, fed chunk by chunk as its bytes
// stream out of the library, and the asset key derived from the primary
// resource's hash. Both are 64 lower-case hexadecimal digits of a SHA-256
// and must stay bit-exact: they are compared with what earlier passes stored
// and wrote into manifests.

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

struct evp_md_ctx_st;

namespace quillborn {

class PhotoContentHasher {
public:
    struct Result {
        QString hash;
        qint64 byteCount = 0;
        friend bool operator==(const Result&, const Result&) = default;
    };

    PhotoContentHasher();
    PhotoContentHasher(const PhotoContentHasher& other);
    PhotoContentHasher& operator=(const PhotoContentHasher& other);
    PhotoContentHasher(PhotoContentHasher&&) noexcept = default;
    PhotoContentHasher& operator=(PhotoContentHasher&&) noexcept = default;
    ~PhotoContentHasher();

    void update(QByteArrayView bytes);
    // The hash of everything fed so far; the hasher can go on being fed.
    Result finalize() const;

    static QString hash(QByteArrayView bytes);

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
    qint64 byteCount_ = 0;
};

struct PhotoAssetKey {
    // SHA-256 of the six fields, each as UTF-8 text followed by one 0x00
    // byte: the hash, the file name (empty when absent), the creation time
    // in whole seconds since 1970 rounded down (empty when absent), width,
    // height and byte size in decimal.
    static QString derive(const QString& primaryResourceHash, const std::optional<QString>& originalFilename,
                          const std::optional<QDateTime>& creationDate, qint64 pixelWidth, qint64 pixelHeight,
                          qint64 byteSize);
};

}  // namespace quillborn
