// The file-system rules of a restore: nothing that exists at a target is ever
// replaced, and dates come from the server's HTTP date.

#include "api/download_error.h"
#include "api/testing/qt_printers.h"
#include "core/testing/async_test.h"
#include "restore/restore_file_ops.h"
#include "restore/testing/restore_test_bed.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace quillborn {
namespace {

using testing::downloadFailure;
using testing::RestoreTestBed;

// The things that may stand in a target's way. A dangling link is missed by a check that follows
// links, and a plain rename() would let a folder take the place of an empty one.
enum class Occupant { file, danglingLink, emptyFolder };

// A failed ASSERT leaves only this helper, and the calling test runs on.
void occupy(const QString& path, Occupant occupant, const QString& linkDestination) {
    switch (occupant) {
    case Occupant::file: {
        // The file is closed, and its bytes flushed, at the end of this block, before the test
        // looks at it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
        break;
    }
    case Occupant::danglingLink:
        // The destination comes first and the link's own path second. The destination need not
        // exist.
        ASSERT_TRUE(QFile::link(linkDestination, path));
        break;
    case Occupant::emptyFolder:
        ASSERT_TRUE(QDir().mkdir(path));
        break;
    }
}

void expectUnchanged(const QString& path, Occupant occupant, const QString& linkDestination) {
    const QFileInfo info(path);
    switch (occupant) {
    case Occupant::file:
        EXPECT_EQ(RestoreTestBed::contentOf(path), "keep");
        break;
    case Occupant::danglingLink:
        EXPECT_TRUE(info.isSymLink());
        EXPECT_EQ(info.symLinkTarget(), linkDestination);
        // Writing through the link would have created its destination while leaving the link
        // itself as it was.
        EXPECT_FALSE(QFileInfo::exists(linkDestination));
        break;
    case Occupant::emptyFolder:
        EXPECT_TRUE(info.isDir());
        // Hidden entries are listed too, so a leftover whose name starts with a dot would be
        // noticed.
        EXPECT_TRUE(QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        break;
    }
}

TEST(RestoreMoves, anOccupiedTargetIsNeverReplaced) {
    QTemporaryDir dir;
    const QString linkDestination = dir.filePath(QStringLiteral("nowhere"));
    for (const Occupant occupant : {Occupant::file, Occupant::danglingLink, Occupant::emptyFolder}) {
        // Both kinds of source are tried because plain rename() treats them differently: a file
        // replaces a file, and a folder replaces an empty folder.
        for (const bool movingFolder : {false, true}) {
            const QString source = dir.filePath(QStringLiteral("source"));
            const QString target = dir.filePath(QStringLiteral("target"));
            if (movingFolder)
                ASSERT_TRUE(QDir().mkdir(source));
            else
                restore_files::createEmptyFileExclusively(source);
            occupy(target, occupant, linkDestination);
            EXPECT_THROW(restore_files::moveNoReplace(source, target), std::system_error);
            expectUnchanged(target, occupant, linkDestination);
            // A refused move must leave the source where it was, or its content would be lost.
            EXPECT_TRUE(restore_files::existsAt(source));
            // Both names are freed for the next of the six rounds, which use the same paths.
            restore_files::removeTreeQuietly(source);
            restore_files::removeTreeQuietly(target);
        }
    }
}

TEST(RestoreMoves, emptyFilesAreCreatedOnlyWhereNothingIs) {
    QTemporaryDir dir;
    const QString linkDestination = dir.filePath(QStringLiteral("nowhere"));
    for (const Occupant occupant : {Occupant::file, Occupant::danglingLink, Occupant::emptyFolder}) {
        const QString target = dir.filePath(QStringLiteral("target"));
        occupy(target, occupant, linkDestination);
        EXPECT_THROW(restore_files::createEmptyFileExclusively(target), std::system_error);
        expectUnchanged(target, occupant, linkDestination);
        restore_files::removeTreeQuietly(target);
    }
    // The same call succeeds on a free name, so the failures above come from the occupants.
    restore_files::createEmptyFileExclusively(dir.filePath(QStringLiteral("new")));
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("new"))).size(), 0);
}

TEST(RestoreDates, httpDatesAreReadAndOtherFormsIgnored) {
    struct Case {
        const char* text;
        std::optional<QDateTime> date;
    };
    // The weekday written in full and the +0100 zone make texts of 30 and 31 characters, refused
    // by their length. 31 Feb has the right form and fails only as a date.
    const Case cases[] = {
        {"Mon, 04 Mar 2024 05:06:07 GMT", QDateTime(QDate(2024, 3, 4), QTime(5, 6, 7), Qt::UTC)},
        {"Sun, 06 Nov 1994 08:49:37 UTC", QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC)},
        {"Monday, 04-Mar-24 05:06:07 GMT", std::nullopt},
        {"Mon, 31 Feb 2024 05:06:07 GMT", std::nullopt},
        {"Mon, 04 Mar 2024 05:06:07 +0100", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(restore_files::parseHttpDate(QString::fromLatin1(c.text)), c.date) << c.text;
}

TEST(RestoreDates, onlyTheExactFormIsReadWithAtMostAFinalLineBreak) {
    struct Case {
        const char* text;
        std::optional<QDateTime> date;
    };
    const QDateTime fourthOfMarch(QDate(2024, 3, 4), QTime(5, 6, 7), Qt::UTC);
    // The doubled line break, the added spaces and the one-digit day miss the length of 29, or 30
    // with a final line break. The other refused texts are 29 characters long and so reach the
    // later checks: names for "mar" and "Mun", zone for "gmt", separators for the dashes, digits
    // for "0x" and the time's range for 24:00:00. The year 9999 is the highest that four digits
    // can hold.
    const Case cases[] = {
        {"Mon, 04 Mar 2024 05:06:07 GMT\n", fourthOfMarch},
        {"Mon, 04 Mar 2024 05:06:07 GMT\n\n", std::nullopt},
        {"Mon, 04 Mar 2024 05:06:07 GMT ", std::nullopt},
        {" Mon, 04 Mar 2024 05:06:07 GMT", std::nullopt},
        {"Mon, 4 Mar 2024 05:06:07 GMT", std::nullopt},
        {"Mon, 04 mar 2024 05:06:07 GMT", std::nullopt},
        {"Mun, 04 Mar 2024 05:06:07 GMT", std::nullopt},
        {"Mon, 04 Mar 2024 05:06:07 gmt", std::nullopt},
        {"Mon, 04 Mar 2024 05-06-07 GMT", std::nullopt},
        {"Mon, 04 Mar 2024 24:00:00 GMT", std::nullopt},
        {"Mon, 0x Mar 2024 05:06:07 GMT", std::nullopt},
        {"Fri, 31 Dec 9999 23:59:59 UTC", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(restore_files::parseHttpDate(QString::fromLatin1(c.text)), c.date) << c.text;
    // Digits of other scripts are not digits here.
    EXPECT_EQ(restore_files::parseHttpDate(QStringLiteral("Mon, \u0660\u0664 Mar 2024 05:06:07 GMT")), std::nullopt);
}

TEST(RestoreTargets, aDanglingLinkAtTheTargetStaysAndItsDestinationIsNotCreated) {
    RestoreTestBed bed;
    const QString linkDestination = bed.dir.filePath(QStringLiteral("nowhere"));
    // The folder is made beforehand because the link has to be in place before the restore starts.
    ASSERT_TRUE(QDir().mkpath(bed.dest()));
    auto coordinator = bed.coordinator();
    // An empty file is restored without a download, as the next test checks, so a file without
    // content and one with content are both tried against the link.
    for (const QByteArray& content : {QByteArray(), QByteArray("some bytes")}) {
        const std::string name = content.isEmpty() ? "empty.txt" : "full.txt";
        const QString id = bed.putFile(name, content);
        const QString target = bed.dest(QString::fromStdString(name));
        ASSERT_TRUE(QFile::link(linkDestination, target));
        const DownloadError error =
            downloadFailure(coordinator->restore(id, target, RestoreTestBed::clientId, content.size(), {}));
        EXPECT_EQ(error.kind(), DownloadError::Kind::localFileError) << name;
        // The link is still there and nothing was created through it, besides the restore having
        // failed.
        EXPECT_TRUE(QFileInfo(target).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(linkDestination));
    }
}

TEST(RestoreTargets, emptyServerFilesBecomeEmptyFiles) {
    RestoreTestBed bed;
    const QString id = bed.putFile("empty.txt", {});
    auto coordinator = bed.coordinator();
    // Nothing here creates the folder "a", so the restore has to make it.
    const QString target = bed.dest(QStringLiteral("a/empty.txt"));
    const RestoreResult result = runAsync(coordinator->restore(id, target, RestoreTestBed::clientId, 0, {}));
    EXPECT_EQ(result.localPath, target);
    EXPECT_EQ(result.bytesWritten, 0);
    EXPECT_TRUE(QFileInfo(target).isFile());
    EXPECT_EQ(QFileInfo(target).size(), 0);
    // A finished restore leaves no resume row for its target.
    EXPECT_FALSE(bed.row(target).has_value());
    // No content was requested from the server for the empty file.
    EXPECT_TRUE(bed.downloads("GET").empty());
}

}  // namespace
}  // namespace quillborn
