// The program's own log file where there is no journal.

#include "core/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

namespace quillborn::log {
namespace log_file_test {

// A file that can't be opened reads as empty, so only a check for expected text notices that it is
// missing.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LogFileTest, LinesGoToTheFileAsToTheJournalWithoutDebug) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program.log"));
    FileSink sink(path);
    ASSERT_TRUE(sink.isOpen());
    // The sink lives on the stack, so it has to be removed again before the test returns.
    addSink(&sink);
    const Logger logger(QStringLiteral("se.quillborn.QuillbornBackup"), QStringLiteral("Test"));
    logger.info("Uploaded %1 to %2", {pub(3), QStringLiteral("/home/u/secret.txt")});
    logger.debug("a debug line");
    removeSink(&sink);

    const QByteArray text = readFile(path);
    // Only the end is compared because the line starts with the current time. The 3 is marked
    // public, while the plain path is written as "<private>".
    EXPECT_TRUE(text.endsWith(" info se.quillborn.QuillbornBackup.Test: Uploaded 3 to <private>\n")) << text.data();
    EXPECT_FALSE(text.contains("debug line"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(LogFileTest, ALinkInThePlaceOfTheFileIsNotWrittenThrough) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    const QString path = dir.filePath(QStringLiteral("program.log"));
    // The link dangles on purpose: an open that followed it would create the target, which the
    // last check would find.
    ASSERT_TRUE(QFile::link(target, path));
    FileSink sink(path);
    EXPECT_FALSE(sink.isOpen());
    EXPECT_FALSE(QFile::exists(target));
}

TEST(LogFileTest, TheJournalIsTheStreamSystemdNamedForStandardError) {
    struct stat info {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &info), 0);
    const QByteArray mine =
        QByteArray::number(qulonglong(info.st_dev)) + ':' + QByteArray::number(qulonglong(info.st_ino));
    const QByteArray saved = qgetenv("JOURNAL_STREAM");
    // The second case has the right device but the wrong inode; the last two have no colon and
    // fail before any number is parsed.
    const struct {
        QByteArray value;
        bool journal;
    } cases[] = {{mine, true}, {QByteArray::number(qulonglong(info.st_dev)) + ":1", false}, {"", false}, {"x", false}};
    for (const auto& c : cases) {
        qputenv("JOURNAL_STREAM", c.value);
        EXPECT_EQ(standardErrorIsJournal(), c.journal) << c.value.data();
    }
    // Later tests share this environment. qgetenv gives an empty value for an unset variable too,
    // so an empty one is removed.
    qputenv("JOURNAL_STREAM", saved);
    if (saved.isEmpty()) {
        qunsetenv("JOURNAL_STREAM");
    }
}

}  // namespace log_file_test
}  // namespace quillborn::log
