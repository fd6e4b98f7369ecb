/*
 * Checks chunk reads and file status lookups. A real temporary file covers chunk lengths and a
 * file shorter than its recorded size, while a fake file system covers buffer reuse, an injected
 * read error and a missing path. Failing chunk reads go through one helper that turns the thrown
 * error into a value, so its kind and text can be compared directly.
 */
#include "files/chunk_reader.h"
#include "files/file_stat.h"
#include "files/local_file_error.h"
#include "files/testing/fake_file_system.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>

namespace quillborn {
namespace {

using testing::FakeFileSystem;

// Hands back the error instead of letting it end the test. When nothing is thrown the test is
// marked failed, and a placeholder error is returned so the caller's comparison still has a value.
LocalFileError readFailure(FileHandle& file, qint64 offset, qint64 fileSize, qint64 maxChunk) {
    try {
        readChunk(file, QStringLiteral("/d/f.bin"), offset, fileSize, maxChunk);
    } catch (const LocalFileError& error) {
        return error;
    }
    ADD_FAILURE() << "no LocalFileError";
    return LocalFileError::failed({}, {});
}

TEST(ChunkReads, lengthsAndShrinkingFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.bin");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(1000, 'a') + QByteArray(2000, 'b'));
    out.close();
    const auto opened = PosixFileSystem().open(path, true);
    ASSERT_TRUE(opened.ok());
    FileHandle& file = **opened.value;
    // 3000 - 1000 leaves 2000 bytes, so the limit of 1500 applies; from offset 1000 on the file
    // holds only 'b'.
    EXPECT_EQ(readChunk(file, path, 1000, 3000, 1500), QByteArray(1500, 'b'));
    EXPECT_EQ(readChunk(file, path, 2500, 3000, 1500).size(), 500);

    // The file shrank: to exactly the offset, or inside the chunk.
    EXPECT_EQ(readFailure(file, 3000, 4000, 1500).description(), "read of 1000 bytes at offset 3000 returned empty");
    // A recorded size of 4000 asks for 1500 bytes, but only 1000 exist past offset 2000: a short
    // read, not an empty one.
    EXPECT_EQ(readFailure(file, 2000, 4000, 1500).kind(), LocalFileError::Case::modified);
}

TEST(ChunkReads, aSpareBufferIsReusedOnlyWhenNobodyElseHoldsIt) {
    FakeFileSystem fs;
    const QByteArray content = QByteArray(2000, 'a') + QByteArray(1000, 'b');
    fs.file(QStringLiteral("/d/f.bin"), content);
    const auto opened = fs.open(QStringLiteral("/d/f.bin"), true);
    ASSERT_TRUE(opened.ok());
    FileHandle& file = **opened.value;

    QByteArray spare(1500, 'x');
    // The address is noted before the move, to show afterwards that the same memory was filled:
    // the 1000 bytes wanted fit its capacity of 1500.
    const char* memory = spare.constData();
    const QByteArray tail = readChunk(file, QStringLiteral("/d/f.bin"), 2000, 3000, 1500, std::move(spare));
    EXPECT_EQ(tail.constData(), memory);
    EXPECT_EQ(tail, content.mid(2000));

    // A chunk still being sent keeps its bytes.
    const QByteArray sending(1500, 'y');
    // Passing a copy leaves two holders of the same bytes, so a new buffer must be used.
    const QByteArray next = readChunk(file, QStringLiteral("/d/f.bin"), 0, 3000, 1500, sending);
    EXPECT_EQ(sending, QByteArray(1500, 'y'));
    EXPECT_NE(next.constData(), sending.constData());
    EXPECT_EQ(next, content.left(1500));
}

TEST(ChunkReads, aFailingReadNamesTheOffsetAndTheReason) {
    FakeFileSystem fs;
    fs.file(QStringLiteral("/d/f.bin"), 3000);
    // The first chunk, 0 to 1499, stays clear of the failure at 2000; the second, 1500 to 2999,
    // meets it, and the error names the chunk's start.
    fs.failReads(QStringLiteral("/d/f.bin"), EIO, 2000);
    const auto opened = fs.open(QStringLiteral("/d/f.bin"), true);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(readChunk(**opened.value, QStringLiteral("/d/f.bin"), 0, 3000, 1500).at(27),
              FakeFileSystem::patternByte(27));
    const LocalFileError error = readFailure(**opened.value, 1500, 3000, 1500);
    EXPECT_EQ(error.kind(), LocalFileError::Case::readFailed);
    EXPECT_EQ(error.description(), "read at offset 1500 failed: " + LocalFileError::systemText(EIO));
}

TEST(FileStatus, ReportsSizeAndDateOrNamesTheMissingPath) {
    FakeFileSystem fs;
    const QDateTime date = FakeFileSystem::at("2024-05-01T10:20:30.123Z");
    fs.file(QStringLiteral("/d/a.txt"), QByteArray("hello"), date);
    const FileStat stat = FileStat::of(fs, QStringLiteral("/d/a.txt"));
    EXPECT_EQ(stat.size, 5);
    EXPECT_EQ(stat.modificationDate, date);
    EXPECT_EQ(FileStat::modificationDateOf(fs, QStringLiteral("/d/a.txt")), date);
    EXPECT_EQ(FileStat::modificationDateOf(fs, QStringLiteral("/d/none")), std::nullopt);
    try {
        FileStat::of(fs, QStringLiteral("/d/none"));
        ADD_FAILURE() << "no error";
    } catch (const LocalFileError& error) {
        EXPECT_EQ(error.description(), "/d/none: " + LocalFileError::systemText(ENOENT));
    }
}

}  // namespace
}  // namespace quillborn
