/*
 * Builds a zip archive in memory in one pass. Each member's local header and content go straight
 * to the output while its central directory record gathers in a second buffer, which is appended
 * after the last member and closed by the end record. Sizes and offsets are narrowed to 32 bits
 * and counts and name lengths to 16, so it suits small archives only.
 */
#include "restore/testing/zip_writer.h"

#include <QtEndian>
#include <array>

namespace quillborn::testing {

namespace {

quint32 crc32(const QByteArray& data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starting from all ones and inverting at the end makes empty content, such as a folder's,
    // come out as 0.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void put16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

constexpr quint16 kUtf8Names = 0x0800;
// The high byte, 3, marks Unix as the maker, which is what lets a reader take the mode from the
// external attributes.
constexpr quint16 kMadeOnUnix = 0x031E;
constexpr quint16 kNeeded = 10;
constexpr quint16 kDate1980 = 0x0021;

}  // namespace

QByteArray zipArchive(const QList<ZipMember>& members) {
    QByteArray out, central;
    for (const ZipMember& member : members) {
        const QByteArray name = member.name.toUtf8();
        const quint32 crc = crc32(member.content);
        // Taken before the local header is appended, since the central record must point at its
        // first byte. After a first member with a 1-byte name and 5 bytes of content, the second
        // starts at 30 + 1 + 5 = 36.
        const quint32 offset = quint32(out.size());
        const quint32 mode = member.kind == ZipMember::Kind::symlink  ? 0120777
                             : member.kind == ZipMember::Kind::folder ? 040755
                                                                      : 0100644;
        put32(out, 0x04034b50);
        put16(out, kNeeded);
        put16(out, kUtf8Names);
        put16(out, 0);  // stored
        put16(out, 0);
        put16(out, kDate1980);
        put32(out, crc);
        // Compressed and uncompressed size, equal because the content is stored.
        put32(out, quint32(member.content.size()));
        put32(out, quint32(member.content.size()));
        put16(out, quint16(name.size()));
        put16(out, 0);
        out += name;
        out += member.content;

        put32(central, 0x02014b50);
        put16(central, kMadeOnUnix);
        put16(central, kNeeded);
        put16(central, kUtf8Names);
        put16(central, 0);
        put16(central, 0);
        put16(central, kDate1980);
        put32(central, crc);
        put32(central, quint32(member.content.size()));
        put32(central, quint32(member.content.size()));
        put16(central, quint16(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The mode belongs in the upper 16 bits: 0100644 is 0x81A4, written as 0x81A40000.
        put32(central, mode << 16);
        put32(central, offset);
        central += name;
    }
    // Read before the directory is appended, while out still ends where it will begin.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(members.size()));
    put16(out, quint16(members.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

}  // namespace quillborn::testing
