/*
 * Checks the blob format through encoded(), decode() and isCleanAbsolutePath(), with no file
 * system involved. Two sample bookmarks, one per kind of identity, supply good blobs; the refusal
 * tests cut, extend or patch these, or build a blob by hand around a bad field. decodeFailure()
 * turns a refusal into an error case that can be compared.
 */
#include "platform/bookmark.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace quillborn::platform {
namespace {

// The device stays 0 because a UUID blob does not carry it; another value would fail the round
// trip. The path has letters of two UTF-8 bytes, so its byte length differs from its character
// count.
Bookmark uuidBookmark() {
    return Bookmark{QStringLiteral("/media/anna/Disk åäö/Photos"), FileSystemId{QStringLiteral("1234-ABCD"), 0}, 4242};
}

Bookmark deviceBookmark() {
    return Bookmark{QStringLiteral("/srv/share"), FileSystemId{{}, dev_t(0x0803)}, 77};
}

BookmarkError::Case decodeFailure(const QByteArray& blob) {
    try {
        Bookmark::decode(blob);
    } catch (const BookmarkError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "decoded: " << blob.toHex().toStdString();
    // The only BookmarkError that decode() throws is malformed, so this value cannot satisfy the
    // comparisons either.
    return BookmarkError::Case::notFound;
}

// A device bookmark blob with the path bytes and declared length replaced.
QByteArray withPath(const QByteArray& pathBytes, qsizetype declared) {
    QByteArray blob = QByteArrayLiteral("QBBM\x01\x02");
    char length[2];
    qToBigEndian(quint16(declared), length);
    blob.append(length, 2);
    blob.append(pathBytes);
    // Eight zero bytes each for device and inode, so the path is what gets refused.
    blob.append(QByteArray(16, '\0'));
    return blob;
}

TEST(BookmarkBlob, RoundTripsBothKindsOfFileSystemIdentity) {
    for (const Bookmark& bookmark : {uuidBookmark(), deviceBookmark()}) {
        EXPECT_EQ(Bookmark::decode(bookmark.encoded()), bookmark);
    }
}

TEST(BookmarkBlob, RefusesEveryTruncationAndTrailingBytes) {
    for (const Bookmark& bookmark : {uuidBookmark(), deviceBookmark()}) {
        const QByteArray blob = bookmark.encoded();
        // The device blob has 34 bytes, which makes 34 prefixes, from empty to one byte short.
        for (qsizetype size = 0; size < blob.size(); ++size) {
            EXPECT_EQ(decodeFailure(blob.left(size)), BookmarkError::Case::malformed) << size;
        }
        EXPECT_EQ(decodeFailure(blob + '\0'), BookmarkError::Case::malformed);
    }
}

TEST(BookmarkBlob, RefusesBadHeadersLengthsPathsAndUuids) {
    const QByteArray good = uuidBookmark().encoded();
    QByteArray wrongMagic = good;
    wrongMagic[0] = 'X';
    QByteArray wrongVersion = good;
    wrongVersion[4] = 2;
    QByteArray unknownKind = good;
    unknownKind[5] = 9;
    // 4097 bytes, one over the limit.
    const QByteArray longPath = '/' + QByteArray(Bookmark::maxPathBytes, 'a');
    // The literal stops before "12/4" because its first digits would otherwise join the hex escape
    // of the length byte.
    QByteArray badUuid = QByteArrayLiteral("QBBM\x01\x01\x00\x02/x\x04") + "12/4" + QByteArray(8, '\0');
    // Nine zeros: a UUID length of 0 and the eight inode bytes.
    QByteArray emptyUuid = QByteArrayLiteral("QBBM\x01\x01\x00\x02/x") + QByteArray(9, '\0');

    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"wrong magic", wrongMagic},
        {"newer version", wrongVersion},
        {"unknown kind", unknownKind},
        {"empty path", withPath({}, 0)},
        {"path longer than the blob says", withPath("/a", 40)},
        {"path too long", withPath(longPath, longPath.size())},
        {"relative path", withPath("media/Disk", 10)},
        {"parent reference", withPath("/media/../etc", 13)},
        {"trailing slash", withPath("/media/Disk/", 12)},
        {"NUL in path", withPath(QByteArray("/media/\0Disk", 12), 12)},
        {"not UTF-8", withPath("/media/\xff", 8)},
        {"UUID with a slash", badUuid},
        {"empty UUID", emptyUuid},
    };
    for (const auto& [name, blob] : cases) {
        EXPECT_EQ(decodeFailure(blob), BookmarkError::Case::malformed) << name;
    }
}

TEST(BookmarkBlob, TakesOnlyCleanAbsolutePaths) {
    EXPECT_TRUE(isCleanAbsolutePath("/"));
    EXPECT_TRUE(isCleanAbsolutePath("/media/anna/My Disk"));
    for (const char* path : {"", "relative", "./x", "/a/./b", "/a/../b", "/a//b", "/a/"}) {
        EXPECT_FALSE(isCleanAbsolutePath(QString::fromUtf8(path))) << path;
    }
}

}  // namespace
}  // namespace quillborn::platform
