// A write that ends short on a full file system keeps the system's reason.

#include "api/file_writes.h"

#include "api/download_error.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace quillborn {
namespace {

// The file-size limit stands in for a disk that fills during a write: the
// first write stops short at the limit, the next one fails with EFBIG.
void writePastTheLimitAndReport(const QString& path) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        std::_Exit(2);
    const QByteArray bytes(1000, 'x');
    try {
        writeAll(file, bytes.constData(), bytes.size());
    } catch (const DownloadError& error) {
        std::fprintf(stderr, "%s\n", error.text().toUtf8().constData());
        std::_Exit(error.text() == QStringLiteral("File too large") ? 0 : 1);
    }
    std::_Exit(3);
}

TEST(FileWrites, aShortWriteIsFollowedUntilTheSystemSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    EXPECT_EXIT(writePastTheLimitAndReport(path), ::testing::ExitedWithCode(0), "File too large");
}

TEST(FileWrites, everyByteIsWritten) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray bytes(70'000, 'y');
    writeAll(file, bytes.constData(), bytes.size());
    file.close();
    EXPECT_EQ(file.size(), bytes.size());
}

}  // namespace
}  // namespace quillborn
