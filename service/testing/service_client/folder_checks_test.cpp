// The main job's two checks must fail when they should: a restored folder or
// a server copy that differs from the original in any way that matters.

#include "service/testing/service_client/local_tree.h"
#include "service/testing/service_client/server_copy_check.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

namespace quillborn::tool {
namespace {

// Flushes before setting the time, because a later write-out would move it to now. A failed ASSERT
// in this helper leaves only the helper; the calling test goes on, marked as failed.
void rewrite(const QString& path, const QByteArray& bytes, const QDateTime& modified) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QDateTime modifiedOf(const QString& path) {
    return QFileInfo(path).lastModified();
}

// ReadWrite opens the file without truncating it, so only the time changes. Adding 500 ms to a
// whole-second sample time stays within the second, 1000 ms reaches the next.
void moveModificationTime(const QString& path, qint64 milliseconds) {
    const QDateTime modified = modifiedOf(path).addMSecs(milliseconds);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// One change made to the restored copy, with the exact lists, order included, that compareTrees
// must then return. Cases that give no notes expect none.
struct RestoreCase {
    const char* name;
    std::function<void(const QString& copy)> change;
    QStringList problems;
    QStringList notes = {};
};

// Each case builds two identical sample folders, changes one and compares them, so a reported
// difference comes from that change.
TEST(FolderChecksTest, RestoredFolderAgreesOnlyWithTheSameFilesBytesAndModificationSeconds) {
    // The plan is the third sample file, so its time is 09:00 plus two hours: the 11:00:00Z
    // expected below, and 11:00:01Z after the 1000 ms move.
    const QString plan = QStringLiteral("anteckningar/2024/plan.md");
    const QString letter = QStringLiteral("läs mig.txt");
    const std::vector<RestoreCase> cases{
        {"an exact copy", [](const QString&) {}, {}},
        {"a time later within the same second",
         [&](const QString& copy) { moveModificationTime(QDir(copy).filePath(letter), 500); },
         {}},
        {"an empty file restored at another time",
         [&](const QString& copy) { moveModificationTime(QDir(copy).filePath(QStringLiteral("tom.txt")), 3000); },
         {},
         {QStringLiteral("tom.txt is empty: the restore creates empty files without a modification time")}},
        {"other bytes of the same size",
         [&](const QString& copy) {
             const QString path = QDir(copy).filePath(plan);
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             QByteArray bytes = file.readAll();
             file.close();
             // Picks a first byte that surely differs while the size stays, so only the digest can
             // reveal the change.
             bytes[0] = bytes[0] == 'x' ? 'y' : 'x';
             // modifiedOf runs before rewrite truncates the file, so the old time is put back and
             // the bytes are the only difference.
             rewrite(path, bytes, modifiedOf(path));
         },
         {QStringLiteral("other bytes: ") + plan}},
        {"another modification second",
         [&](const QString& copy) { moveModificationTime(QDir(copy).filePath(plan), 1000); },
         {QStringLiteral("other modification time: %1 (2024-05-01T11:00:00Z, restored 2024-05-01T11:00:01Z)")
              .arg(plan)}},
        {"a file missing and one added",
         [&](const QString& copy) {
             ASSERT_TRUE(QFile::remove(QDir(copy).filePath(plan)));
             rewrite(QDir(copy).filePath(QStringLiteral("ny.txt")), "ny", QDateTime::currentDateTimeUtc());
         },
         {QStringLiteral("missing in the restore: ") + plan, QStringLiteral("not in the original: ny.txt")}},
        {"a folder missing",
         [&](const QString& copy) {
             // Takes away two files and two folders, hence four problems: files first, then
             // folders, each group sorted by path.
             ASSERT_TRUE(QDir(QDir(copy).filePath(QStringLiteral("anteckningar"))).removeRecursively());
         },
         {QStringLiteral("missing in the restore: ") + plan,
          QStringLiteral("missing in the restore: anteckningar/inköp.txt"),
          QStringLiteral("folder missing in the restore: anteckningar"),
          QStringLiteral("folder missing in the restore: anteckningar/2024")}},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case keeps changes from carrying over, and makeSampleFolder
        // refuses a folder that exists.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString original = dir.filePath(QStringLiteral("original"));
        const QString copy = dir.filePath(QStringLiteral("copy"));
        makeSampleFolder(original, false);
        makeSampleFolder(copy, false);
        c.change(copy);
        const TreeComparison comparison = compareTrees(readTree(original), readTree(copy));
        EXPECT_EQ(comparison.problems, c.problems);
        EXPECT_EQ(comparison.notes, c.notes);
    }
}

// Builds a server listing from the local tree itself, which must agree, then alters copies of that
// listing.
TEST(FolderChecksTest, ServerCopyMustHoldEveryLocalFileWithItsDigest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    makeSampleFolder(dir.filePath(QStringLiteral("sample")), false);
    const LocalTree local = readTree(dir.filePath(QStringLiteral("sample")));
    // The indexes used below rely on these files being in path order.
    ASSERT_EQ(local.files.size(), 5);

    ServerCopy server;
    for (const LocalFile& file : local.files) {
        server.files.append(
            {.relativePath = file.relativePath, .id = file.relativePath, .size = file.size, .sha256 = file.sha256});
    }
    EXPECT_TRUE(compareWithLocal(server, local).isEmpty());

    // A name the server keeps in a server-safe form is found by its digest.
    ServerCopy renamed = server;
    renamed.files[0].relativePath = QStringLiteral("renamed_on_server.md");
    EXPECT_TRUE(compareWithLocal(renamed, local).isEmpty());

    ServerCopy changed = server;
    changed.files[1].sha256 = QByteArray(32, '\0');
    // Index 2 goes after index 1 was changed, so both still match local.files:
    // anteckningar/inköp.txt has other bytes, bilder/semester 1.bin is missing.
    changed.files.removeAt(2);
    EXPECT_EQ(compareWithLocal(changed, local),
              (QStringList{QStringLiteral("other bytes on the server: ") + local.files[1].relativePath,
                           QStringLiteral("not on the server: ") + local.files[2].relativePath}));
}

}  // namespace
}  // namespace quillborn::tool
