#pragma once

#include "upload/sha256_compress.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

namespace quillborn {

// SHA-256 whose running state can be exported after any call and restored later,
// so an upload interrupted by a restart continues hashing at the byte where it
// stopped instead of reading the file again.
//
// Exported state (stored in resume rows, so the layout is fixed), 42 + n bytes:
//   [0]      format version, 1
//   [1..32]  h0..h7, each big-endian
//   [33..40] byte count, big-endian
//   [41]     n, buffered bytes (0..63)
//   [42..]   the n buffered bytes
//
// A value object: copies are independent. Equality compares words, buffer and
// count, never the compression engine in use.
class ResumableSHA256 {
public:
    enum class Engine {
        Automatic,  // the SHA extensions when the CPU has them, else OpenSSL's block function
        Portable,
        OpenSsl,
    };

    static constexpr std::uint8_t stateFormatVersion = 1;
    static constexpr int digestByteCount = 32;
    static constexpr int exportedHeaderSize = 42;

    explicit ResumableSHA256(Engine engine = Engine::Automatic);

    // Restores an exported state; nullopt when it fails any check.
    static std::optional<ResumableSHA256> fromState(const QByteArray& state, Engine engine = Engine::Automatic);

    void update(const char* data, std::size_t length);
    void update(const QByteArray& bytes) { update(bytes.constData(), std::size_t(bytes.size())); }

    // The digest of everything given so far; the value itself is not changed.
    QByteArray finalize() const;
    QByteArray exportState() const;

    const std::array<std::uint32_t, 8>& words() const { return h_; }
    std::uint64_t byteCount() const { return byteCount_; }
    QByteArray bufferedBytes() const {
        return QByteArray(reinterpret_cast<const char*>(buffer_.data()), int(bufferLength_));
    }
    bool usesShaExtensions() const;

    friend bool operator==(const ResumableSHA256& a, const ResumableSHA256& b);

private:
    void compress(std::uint32_t* state, const unsigned char* blocks, std::size_t count) const;

    std::array<std::uint32_t, 8> h_;
    std::array<unsigned char, 64> buffer_{};
    std::size_t bufferLength_ = 0;
    std::uint64_t byteCount_ = 0;
    sha256::CompressFunction compress_;
};

}  // namespace quillborn
