/*
 * Compares the digests with the system's sha256sum and with fixed vectors, then checks refusals,
 * cancellation and a read that fails midway. Most cases use real files in a temporary folder; the
 * failing read needs the fake file system. The fixture offers the blocking and the pooled route to
 * the same hash, and several tests take both to show that they agree.
 */
#include "files/content_digest.h"

#include "core/cancellation.h"
#include "core/testing/async_test.h"
#include "files/local_file_error.h"
#include "files/testing/fake_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace quillborn {
namespace {

class ContentDigestTest : public ::testing::Test {
protected:
    // The QFile is closed when it goes out of scope, which flushes the content before a caller
    // reads the path.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // The reference digest from the system's sha256sum.
    static QByteArray sha256sum(const QString& path) {
        QProcess process;
        process.start(QStringLiteral("sha256sum"), {path});
        EXPECT_TRUE(process.waitForFinished(60000));
        // sha256sum prints 64 hex digits before the file name; decoded, they are the 32 raw bytes
        // the digest is compared with.
        return QByteArray::fromHex(process.readAllStandardOutput().left(64));
    }

    // Without the i / 7 term the bytes would repeat every 256 and all full slices would be alike.
    // With it, byte 0 is 0 while byte 1048576 is 149796 & 0xFF = 36, so a slice read twice or out
    // of order changes the digest.
    static QByteArray patterned(qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        }
        return bytes;
    }

    QByteArray hash(const QString& path) { return ContentDigest::sha256Blocking(posix, path, neverStop); }
    QCoro::Task<QByteArray> hashOnPool(const QString& path, CancellationToken cancel) {
        return ContentDigest::sha256(pool, shared, path, std::move(cancel));
    }

    QTemporaryDir dir;
    PosixFileSystem posix;
    std::shared_ptr<const FileSystem> shared = std::make_shared<PosixFileSystem>();
    QThreadPool pool;
    // Stays false, so the blocking route runs to the end of the file.
    const std::atomic<bool> neverStop{false};
};

TEST_F(ContentDigestTest, MatchesSha256sumAroundTheSliceSize) {
    const qsizetype slice = ContentDigest::sliceSize;
    // Size 0 hashes no slice at all, slice + 1 leaves a single byte for the second read, and 3 *
    // slice + 17 takes three full slices and a short one.
    const qsizetype sizes[] = {0, 1, 4095, slice - 1, slice, slice + 1, 3 * slice + 17};
    for (const qsizetype size : sizes) {
        const QString path = writeFile(QStringLiteral("f%1").arg(size), patterned(size));
        const QByteArray blocking = hash(path);
        EXPECT_EQ(blocking.size(), 32) << size;
        EXPECT_EQ(blocking, sha256sum(path)) << size;
        EXPECT_EQ(runAsync(hashOnPool(path, CancellationToken::none())), blocking) << size;
    }
}

TEST_F(ContentDigestTest, KnownVectors) {
    EXPECT_EQ(hash(writeFile(QStringLiteral("empty"), {})).toHex(),
              QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(hash(writeFile(QStringLiteral("abc"), "abc")).toHex(),
              QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(ContentDigestTest, RefusesWhatIsNotARegularFile) {
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString target = writeFile(QStringLiteral("target"), "content");
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    struct Case {
        QString path;
        LocalFileError::Case expected;
    };
    // The missing file and the link fail in open itself; the FIFO, device and folder open and are
    // refused by their type. Reading /dev/zero would have no end, so the check has to come before
    // the first read.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing")), LocalFileError::Case::openFailed},
        {fifo, LocalFileError::Case::notRegularFile},  // must fail, never wait for a writer
        {QStringLiteral("/dev/zero"), LocalFileError::Case::notRegularFile},
        {dir.filePath(QStringLiteral("folder")), LocalFileError::Case::notRegularFile},
        {link, LocalFileError::Case::openFailed},
    };
    for (const Case& c : cases) {
        try {
            hash(c.path);
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const LocalFileError& error) {
            EXPECT_EQ(error.kind(), c.expected) << c.path.toStdString();
            EXPECT_EQ(error.path(), c.path);
        }
        // The exception must also travel from the pool's thread to the awaiting side with its type
        // kept.
        EXPECT_THROW(runAsync(hashOnPool(c.path, CancellationToken::none())), LocalFileError) << c.path.toStdString();
    }
    // Trying to hash a missing path must not create it.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));
}

TEST_F(ContentDigestTest, UnreadableFileFailsToOpen) {
    // Permission bits do not stop root from reading, so the open would succeed and the test would
    // prove nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    const QString path = writeFile(QStringLiteral("secret"), "x");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    EXPECT_THROW(hash(path), LocalFileError);
}

TEST_F(ContentDigestTest, CancelledRunStopsWithCancellation) {
    const QString path = writeFile(QStringLiteral("big"), patterned(2 * ContentDigest::sliceSize));
    CancellationSource source;
    // Cancelled before the hash starts, so the outcome does not depend on timing.
    source.cancel();
    EXPECT_THROW(runAsync(hashOnPool(path, source.token())), CancelledError);

    // Already set on entry, so the blocking version throws before it reads a byte.
    std::atomic<bool> flag{true};
    EXPECT_THROW(ContentDigest::sha256Blocking(posix, path, flag), CancelledError);
}

TEST_F(ContentDigestTest, AFailingReadEndsWithReadFailed) {
    auto fake = std::make_shared<testing::FakeFileSystem>();
    fake->file(QStringLiteral("/d/a.bin"), 3 * ContentDigest::sliceSize);
    // The first slice lies wholly before the failing offset, so the error arises in the second
    // read, after some content was already hashed.
    fake->failReads(QStringLiteral("/d/a.bin"), EIO, ContentDigest::sliceSize + 5);
    try {
        runAsync(ContentDigest::sha256(pool, fake, QStringLiteral("/d/a.bin"), CancellationToken::none()));
        ADD_FAILURE() << "no error";
    } catch (const LocalFileError& error) {
        EXPECT_EQ(error.kind(), LocalFileError::Case::readFailed);
        EXPECT_EQ(error.errorNumber(), EIO);
        EXPECT_EQ(error.description(), "cannot read file: /d/a.bin (" + LocalFileError::systemText(EIO) + ")");
    }
}

TEST_F(ContentDigestTest, UncancelledRunReturnsTheWholeDigest) {
    // Two full slices and 3 bytes: a live token that is not cancelled must not cut the hash short.
    const QString path = writeFile(QStringLiteral("big"), patterned(2 * ContentDigest::sliceSize + 3));
    CancellationSource source;  // never cancelled
    EXPECT_EQ(runAsync(hashOnPool(path, source.token())), sha256sum(path));
}

}  // namespace
}  // namespace quillborn
