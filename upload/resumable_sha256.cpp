#include "upload/resumable_sha256.h"

#include "upload/sha256_compress.h"

#include <algorithm>
#include <cstring>

namespace quillborn {

namespace {

void putBigEndian32(char* out, std::uint32_t v)
{
    out[0] = char(v >> 24);
    out[1] = char(v >> 16);
    out[2] = char(v >> 8);
    out[3] = char(v);
}

void putBigEndian64(char* out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out[i] = char(v >> (56 - 8 * i));
}

std::uint32_t getBigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8)
        | std::uint32_t(p[3]);
}

std::uint64_t getBigEndian64(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

ResumableSHA256::ResumableSHA256(Engine engine)
    : m_shaExtensions(engine == Engine::Automatic && sha256::shaExtensionsAvailable())
{
    std::copy(std::begin(sha256::kInitialHash), std::end(sha256::kInitialHash), m_h.begin());
}

bool ResumableSHA256::usesShaExtensions() const { return m_shaExtensions; }

void ResumableSHA256::compress(std::uint32_t* state, const unsigned char* blocks,
                               std::size_t count) const
{
    if (count == 0)
        return;
    if (m_shaExtensions)
        sha256::compressShaExtensions(state, blocks, count);
    else
        sha256::compressPortable(state, blocks, count);
}

void ResumableSHA256::update(const char* data, std::size_t length)
{
    if (length == 0)
        return;
    m_byteCount += length;  // wraps modulo 2^64 by definition
    auto input = reinterpret_cast<const unsigned char*>(data);

    // Complete a pending partial block first, then compress whole blocks straight
    // from the input; the result equals appending everything to the buffer, without
    // copying a chunk of several MiB.
    if (m_bufferLength > 0) {
        const std::size_t take = std::min(length, 64 - m_bufferLength);
        std::memcpy(m_buffer.data() + m_bufferLength, input, take);
        m_bufferLength += take;
        input += take;
        length -= take;
        if (m_bufferLength < 64)
            return;
        compress(m_h.data(), m_buffer.data(), 1);
        m_bufferLength = 0;
    }
    const std::size_t blocks = length / 64;
    compress(m_h.data(), input, blocks);
    input += blocks * 64;
    length -= blocks * 64;
    std::memcpy(m_buffer.data(), input, length);
    m_bufferLength = length;
}

QByteArray ResumableSHA256::finalize() const
{
    std::array<std::uint32_t, 8> h = m_h;
    unsigned char padded[128] = {};
    std::memcpy(padded, m_buffer.data(), m_bufferLength);
    padded[m_bufferLength] = 0x80;
    const std::size_t total = m_bufferLength + 1 + 8 <= 64 ? 64 : 128;
    putBigEndian64(reinterpret_cast<char*>(padded + total - 8), m_byteCount * 8);
    compress(h.data(), padded, total / 64);

    QByteArray digest(digestByteCount, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i)
        putBigEndian32(digest.data() + 4 * i, h[i]);
    return digest;
}

QByteArray ResumableSHA256::exportState() const
{
    QByteArray out(exportedHeaderSize + int(m_bufferLength), Qt::Uninitialized);
    char* p = out.data();
    p[0] = char(stateFormatVersion);
    for (int i = 0; i < 8; ++i)
        putBigEndian32(p + 1 + 4 * i, m_h[i]);
    putBigEndian64(p + 33, m_byteCount);
    p[41] = char(m_bufferLength);
    std::memcpy(p + 42, m_buffer.data(), m_bufferLength);
    return out;
}

std::optional<ResumableSHA256> ResumableSHA256::fromState(const QByteArray& state, Engine engine)
{
    if (state.size() < exportedHeaderSize)
        return std::nullopt;
    auto p = reinterpret_cast<const unsigned char*>(state.constData());
    if (p[0] != stateFormatVersion)
        return std::nullopt;
    ResumableSHA256 value(engine);
    for (int i = 0; i < 8; ++i)
        value.m_h[i] = getBigEndian32(p + 1 + 4 * i);
    const std::size_t n = p[41];
    if (n > 63)
        return std::nullopt;
    if (std::size_t(state.size()) != exportedHeaderSize + n)
        return std::nullopt;
    value.m_byteCount = getBigEndian64(p + 33);
    if ((value.m_byteCount & 63u) != n)
        return std::nullopt;
    std::memcpy(value.m_buffer.data(), p + 42, n);
    value.m_bufferLength = n;
    return value;
}

bool operator==(const ResumableSHA256& a, const ResumableSHA256& b)
{
    return a.m_h == b.m_h && a.m_byteCount == b.m_byteCount && a.m_bufferLength == b.m_bufferLength
        && std::equal(a.m_buffer.begin(), a.m_buffer.begin() + a.m_bufferLength, b.m_buffer.begin());
}

} // namespace quillborn
