/*
 * Checks file hashing through both the blocking calls and the coroutine, which runAsync drives to
 * its end so the test can compare its result or exception directly. Each test builds its inputs in
 * the fixture's temporary folder. Correct digests are judged against the system's sha256sum or
 * fixed vectors, so that tool must be on the PATH. The remaining tests pin down which error a bad
 * path gives and that cancellation surfaces as CancelledError rather than a digest.
 */
#include "persistence/content_digest.h"

#include "core/cancellation.h"
#include "core/testing/async_test.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quillborn {
namespace {

class ContentDigestTest : public ::testing::Test {
protected:
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The QFile closes as it goes out of scope, which flushes its buffer, so the caller can
        // hash the path at once.
        return path;
    }

    // The reference digest from the system's sha256sum.
    static QByteArray sha256sum(const QString& path)
    {
        QProcess process;
        process.start(QStringLiteral("sha256sum"), {path});
        EXPECT_TRUE(process.waitForFinished(60000));
        // The tool prints the digest as 64 hex digits followed by the file name; cutting there
        // leaves exactly the 32 bytes to decode.
        return QByteArray::fromHex(process.readAllStandardOutput().left(64));
    }

    // The i / 7 term keeps slices from being identical: byte 0 is 0, but byte 1048576, the first
    // of the second slice, is 149796 & 0xFF = 36. A slice skipped, repeated or hashed out of order
    // therefore changes the digest.
    static QByteArray patterned(qsizetype size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        }
        return bytes;
    }

    QTemporaryDir dir;
};

TEST_F(ContentDigestTest, MatchesSha256sumAroundTheSliceSize)
{
    const qsizetype slice = ContentDigest::sliceSize;
    // Covers no data, a short slice, an exact fit, one byte of overflow, and three full slices
    // with a 17-byte tail.
    const qsizetype sizes[] = {0, 1, 4095, slice - 1, slice, slice + 1, 3 * slice + 17};
    for (const qsizetype size : sizes) {
        const QString path = writeFile(QStringLiteral("f%1").arg(size), patterned(size));
        const QByteArray blocking = ContentDigest::sha256Blocking(path);
        EXPECT_EQ(blocking.size(), 32) << size;
        EXPECT_EQ(blocking, sha256sum(path)) << size;
        EXPECT_EQ(runAsync(ContentDigest::sha256(path)), blocking) << size;
    }
}

TEST_F(ContentDigestTest, KnownVectors)
{
    EXPECT_EQ(ContentDigest::sha256Blocking(writeFile(QStringLiteral("empty"), {})).toHex(),
              QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(ContentDigest::sha256Blocking(writeFile(QStringLiteral("abc"), "abc")).toHex(),
              QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(ContentDigestTest, RefusesWhatIsNotARegularFile)
{
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString target = writeFile(QStringLiteral("target"), "content");
    const QString link = dir.filePath(QStringLiteral("link"));
    // The target is a readable regular file, so openFailed can only come from the link itself.
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    struct Case {
        QString path;
        ContentDigestError::Case expected;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing")), ContentDigestError::Case::openFailed},
        {fifo, ContentDigestError::Case::notRegularFile},  // must fail, never wait for a writer
        {QStringLiteral("/dev/zero"), ContentDigestError::Case::notRegularFile},
        {dir.filePath(QStringLiteral("folder")), ContentDigestError::Case::notRegularFile},
        {link, ContentDigestError::Case::openFailed},
    };
    for (const Case& c : cases) {
        try {
            ContentDigest::sha256Blocking(c.path);
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const ContentDigestError& error) {
            EXPECT_EQ(error.errorCase(), c.expected) << c.path.toStdString();
            EXPECT_EQ(error.path(), c.path);
        }
        EXPECT_THROW(runAsync(ContentDigest::sha256(c.path)), ContentDigestError) << c.path.toStdString();
    }
    // Trying to hash a missing path must not create it.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));
}

TEST_F(ContentDigestTest, UnreadableFileFailsToOpen)
{
    // Root bypasses permission bits, so mode 0 would not make the open fail.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    const QString path = writeFile(QStringLiteral("secret"), "x");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    EXPECT_THROW(ContentDigest::sha256Blocking(path), ContentDigestError);
}

TEST_F(ContentDigestTest, CancelledRunStopsWithCancellation)
{
    const QString path = writeFile(QStringLiteral("big"), patterned(2 * ContentDigest::sliceSize));
    CancellationSource source;
    // Cancelling before the calls makes the outcome independent of timing.
    source.cancel();
    EXPECT_THROW(ContentDigest::sha256Blocking(path, source.token()), CancelledError);
    EXPECT_THROW(runAsync(ContentDigest::sha256(path, source.token())), CancelledError);

    // Passing a pointer selects the overload that takes an atomic flag instead of a token.
    std::atomic<bool> flag{true};
    EXPECT_THROW(ContentDigest::sha256Blocking(path, &flag), CancelledError);
}

TEST_F(ContentDigestTest, UncancelledRunReturnsTheWholeDigest)
{
    const QString path = writeFile(QStringLiteral("big"), patterned(2 * ContentDigest::sliceSize + 3));
    CancellationSource source;  // never cancelled
    EXPECT_EQ(runAsync(ContentDigest::sha256(path, source.token())), sha256sum(path));
}

}  // namespace
}  // namespace quillborn
