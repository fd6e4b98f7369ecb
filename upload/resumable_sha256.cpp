/*
 * Hashes a stream in 64-byte blocks and can save and reload its position between any two updates.
 * Input passes through update, which compresses whole blocks into the running words and keeps the
 * remaining 0 to 63 bytes in the buffer. The digest is made on copies, so hashing can go on
 * afterwards, and the exported state holds the words, the byte count and the buffered rest. The
 * block function is chosen once at construction and has no influence on that state.
 */
#include "upload/resumable_sha256.h"

#include "upload/sha256_compress.h"

#include <algorithm>
#include <cstring>

namespace quillborn {

namespace {

void putBigEndian32(char* out, std::uint32_t v) {
    out[0] = char(v >> 24);
    out[1] = char(v >> 16);
    out[2] = char(v >> 8);
    out[3] = char(v);
}

void putBigEndian64(char* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out[i] = char(v >> (56 - 8 * i));
}

std::uint32_t getBigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

std::uint64_t getBigEndian64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

}  // namespace

namespace {

// Automatic leaves the switch and is decided by the CPU check, with OpenSSL's function as the
// fallback.
sha256::CompressFunction compressionFor(ResumableSHA256::Engine engine) {
    switch (engine) {
    case ResumableSHA256::Engine::Portable:
        return sha256::compressPortable;
    case ResumableSHA256::Engine::OpenSsl:
        return sha256::compressOpenSsl;
    case ResumableSHA256::Engine::Automatic:
        break;
    }
    return sha256::shaExtensionsAvailable() ? sha256::compressShaExtensions : sha256::compressOpenSsl;
}

}  // namespace

ResumableSHA256::ResumableSHA256(Engine engine) : compress_(compressionFor(engine)) {
    std::copy(std::begin(sha256::kInitialHash), std::end(sha256::kInitialHash), h_.begin());
}

bool ResumableSHA256::usesShaExtensions() const {
    return compress_ == sha256::compressShaExtensions;
}

// The state is a parameter so that finalize can compress into its own copy. An empty run never
// reaches the block function.
void ResumableSHA256::compress(std::uint32_t* state, const unsigned char* blocks, std::size_t count) const {
    if (count == 0)
        return;
    compress_(state, blocks, count);
}

void ResumableSHA256::update(const char* data, std::size_t length) {
    if (length == 0)
        return;
    byteCount_ += length;  // wraps modulo 2^64 by definition
    auto input = reinterpret_cast<const unsigned char*>(data);

    // Complete a pending partial block first, then compress whole blocks straight
    // from the input; the result equals appending everything to the buffer, without
    // copying a chunk of several MiB.
    if (bufferLength_ > 0) {
        // With 40 bytes pending and 100 arriving, 24 complete the block; of the other 76, 64 are
        // compressed directly and 12 stay buffered.
        const std::size_t take = std::min(length, 64 - bufferLength_);
        std::memcpy(buffer_.data() + bufferLength_, input, take);
        bufferLength_ += take;
        input += take;
        length -= take;
        if (bufferLength_ < 64)
            return;
        compress(h_.data(), buffer_.data(), 1);
        bufferLength_ = 0;
    }
    const std::size_t blocks = length / 64;
    compress(h_.data(), input, blocks);
    input += blocks * 64;
    length -= blocks * 64;
    // At most 63 bytes are left here, so they fit, and the buffer never holds a full block between
    // calls.
    std::memcpy(buffer_.data(), input, length);
    bufferLength_ = length;
}

QByteArray ResumableSHA256::finalize() const {
    std::array<std::uint32_t, 8> h = h_;
    unsigned char padded[128] = {};
    std::memcpy(padded, buffer_.data(), bufferLength_);
    padded[bufferLength_] = 0x80;
    // The 0x80 marker and the 8-byte length must fit behind the rest: 55 buffered bytes fill one
    // block exactly, while 56 would need 65 bytes and so take two.
    const std::size_t total = bufferLength_ + 1 + 8 <= 64 ? 64 : 128;
    // The length field counts bits and sits in the last 8 bytes; the zeroed array supplies the
    // padding between.
    putBigEndian64(reinterpret_cast<char*>(padded + total - 8), byteCount_ * 8);
    compress(h.data(), padded, total / 64);

    QByteArray digest(digestByteCount, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i)
        putBigEndian32(digest.data() + 4 * i, h[i]);
    return digest;
}

QByteArray ResumableSHA256::exportState() const {
    QByteArray out(exportedHeaderSize + int(bufferLength_), Qt::Uninitialized);
    char* p = out.data();
    p[0] = char(stateFormatVersion);
    for (int i = 0; i < 8; ++i)
        putBigEndian32(p + 1 + 4 * i, h_[i]);
    putBigEndian64(p + 33, byteCount_);
    p[41] = char(bufferLength_);
    std::memcpy(p + 42, buffer_.data(), bufferLength_);
    return out;
}

// The size is checked before any byte is read, and the buffered count before it is used as a copy
// length. The engine comes from the caller because the state does not record one.
std::optional<ResumableSHA256> ResumableSHA256::fromState(const QByteArray& state, Engine engine) {
    if (state.size() < exportedHeaderSize)
        return std::nullopt;
    auto p = reinterpret_cast<const unsigned char*>(state.constData());
    if (p[0] != stateFormatVersion)
        return std::nullopt;
    ResumableSHA256 value(engine);
    for (int i = 0; i < 8; ++i)
        value.h_[i] = getBigEndian32(p + 1 + 4 * i);
    const std::size_t n = p[41];
    if (n > 63)
        return std::nullopt;
    if (std::size_t(state.size()) != exportedHeaderSize + n)
        return std::nullopt;
    value.byteCount_ = getBigEndian64(p + 33);
    // The buffered count must be the byte count modulo 64: a count of 100 goes only with 36
    // buffered bytes.
    if ((value.byteCount_ & 63u) != n)
        return std::nullopt;
    std::memcpy(value.buffer_.data(), p + 42, n);
    value.bufferLength_ = n;
    return value;
}

// Only the first bufferLength_ bytes are compared, because the buffer may still hold bytes of
// earlier, already compressed blocks behind them.
bool operator==(const ResumableSHA256& a, const ResumableSHA256& b) {
    return a.h_ == b.h_ && a.byteCount_ == b.byteCount_ && a.bufferLength_ == b.bufferLength_
           && std::equal(a.buffer_.begin(), a.buffer_.begin() + a.bufferLength_, b.buffer_.begin());
}

}  // namespace quillborn
