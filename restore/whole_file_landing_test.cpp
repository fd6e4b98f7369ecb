// A small file's disk steps in one trip: created or reopened, written, dated,
// checked, and moved into place only where nothing is; every failure leaves
// the target as it was and the work file for the next attempt.

#include "restore/whole_file_landing.h"

#include "api/download_error.h"
#include "api/testing/qt_printers.h"
#include "restore/restore_file_ops.h"
#include "restore/testing/restore_test_bed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace quillborn {
namespace whole_file_landing_test {

using testing::RestoreTestBed;

// Starts with a dot, so it is a hidden entry; listings that should catch a leftover work file have
// to ask for hidden ones.
const QString kWork = QStringLiteral(".qbrestore-0A1B2C3D-0000-0000-0000-000000000000.partial");
const QString kTarget = QStringLiteral("file.txt");
const QByteArray kBytes = "the server's bytes";
// Whole seconds, so the equality checks don't depend on how finely the file system stores times.
// The second test never hands this date to the run, so it must stay equal to the date the test
// bed's server reports.
const QDateTime kDate(QDate(2024, 3, 4), QTime(5, 6, 7), Qt::UTC);

// What stands in the folder before the trip.
enum class Before { nothing, emptyWorkFile, linkAtWorkFile, fileAtTarget, linkAtTarget, folderAtTarget };

struct Case {
    const char* name;
    Before before;
    qint64 serverSize;  // kBytes' size unless the server said otherwise
    bool cancelled;
    // What the trip gives.
    enum { lands, moveRefused, stoppedBeforeMove, throws } outcome;
    // Left empty, a throwing row expects instead a message that opens with "Could not open work
    // file " and the work path.
    QString error;  // the DownloadError's text when it throws
};

QDateTime modificationDate(const QString& path) {
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toUTC();
}

TEST(WholeFileLanding, eachWayOutLeavesTheTargetAndTheWorkFileAsTheStepsSay) {
    const qint64 size = kBytes.size();
    // kBytes holds 18 bytes, so the short body row claims 19 and expects the text to end in
    // actual=18, serverSize=19. The other rows claim the body's true size.
    const Case cases[] = {
        {"new", Before::nothing, size, false, Case::lands, {}},
        {"left by a killed run", Before::emptyWorkFile, size, false, Case::lands, {}},
        {"a file appeared at the target", Before::fileAtTarget, size, false, Case::moveRefused, {}},
        {"a link appeared at the target", Before::linkAtTarget, size, false, Case::moveRefused, {}},
        {"a folder appeared at the target", Before::folderAtTarget, size, false, Case::moveRefused, {}},
        {"cancelled", Before::nothing, size, true, Case::stoppedBeforeMove, {}},
        {"short body", Before::nothing, size + 1, false, Case::throws,
         QStringLiteral("Partial size mismatch after stream: actual=%1, serverSize=%2").arg(size).arg(size + 1)},
        {"a link at the work file", Before::linkAtWorkFile, size, false, Case::throws, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // Lies beside the folder "in", not inside it, so both link rows point out of the folder
        // the trip works in.
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("in"))));
        const QString in = dir.filePath(QStringLiteral("in"));
        const QString work = in + QLatin1Char('/') + kWork;
        const QString target = in + QLatin1Char('/') + kTarget;
        switch (c.before) {
        case Before::nothing:
            break;
        case Before::emptyWorkFile:
            restore_files::createEmptyFileExclusively(work);
            break;
        case Before::linkAtWorkFile:
            // The file behind the link exists, so an open that followed the link would succeed and
            // fill it; the content check further down would then notice.
            restore_files::createEmptyFileExclusively(elsewhere);
            ASSERT_TRUE(QFile::link(elsewhere, work));
            break;
        case Before::fileAtTarget: {
            // The braces end the QFile's life before the trip starts, which closes it and flushes
            // "keep" to disk.
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("keep");
            break;
        }
        case Before::linkAtTarget:
            // Nothing was created at elsewhere in this row, so the link dangles. A check that
            // followed links would call the target free.
            ASSERT_TRUE(QFile::link(elsewhere, target));
            break;
        case Before::folderAtTarget:
            ASSERT_TRUE(QDir().mkdir(target));
            break;
        }
        CancellationSource source;
        // The token is already cancelled when the trip starts, yet the checks below expect the
        // bytes written and dated at the work file: cancelling holds back the move, not the
        // writing.
        if (c.cancelled)
            source.cancel();
        // The work file is given both as a name within the opened folder and as a full path; the
        // expected open error quotes the full path.
        const restore_files::WholeFile whole{
            BeneathRoot::open(in).folder(), kWork, work, kTarget, kBytes, c.serverSize, kDate, source.token()};

        if (c.outcome == Case::throws) {
            try {
                restore_files::landWholeFile(whole);
                ADD_FAILURE() << "no error";
            } catch (const DownloadError& error) {
                EXPECT_EQ(error.kind(), DownloadError::Kind::localFileError);
                if (!c.error.isEmpty())
                    EXPECT_EQ(error.text(), c.error);
                else
                    EXPECT_TRUE(error.text().startsWith(QStringLiteral("Could not open work file ") + work))
                        << error.text().toStdString();
            }
            EXPECT_FALSE(restore_files::existsAt(target));
            if (c.before == Before::linkAtWorkFile)
                EXPECT_EQ(RestoreTestBed::contentOf(elsewhere), QByteArray());  // nothing written through it
            else
                EXPECT_EQ(RestoreTestBed::contentOf(work), kBytes);  // kept for the next attempt
            continue;
        }

        const restore_files::WholeFileLanded landed = restore_files::landWholeFile(whole);
        EXPECT_EQ(landed.written, kBytes.size());
        EXPECT_EQ(landed.cancelled, c.outcome == Case::stoppedBeforeMove);
        EXPECT_EQ(landed.moveFailure.has_value(), c.outcome == Case::moveRefused);
        const QString bytesAt = c.outcome == Case::lands ? target : work;
        EXPECT_EQ(RestoreTestBed::contentOf(bytesAt), kBytes);
        EXPECT_EQ(modificationDate(bytesAt), kDate);
        // lstat looks at the entry itself, so a link standing at bytesAt would show its own mode
        // rather than that of the file behind it.
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(bytesAt).constData(), &status), 0);
        // The expected mode is 0644 less the process's umask: with 022 it stays 0644, with 027 it
        // becomes 0640.
        EXPECT_EQ(
            status.st_mode & 0777, 0644 & ~[] {
                // umask can be read only by setting it, so it is put to 0 and restored at once.
                const mode_t mask = ::umask(0);
                ::umask(mask);
                return mask;
            }());
        if (c.outcome == Case::lands) {
            EXPECT_FALSE(restore_files::existsAt(work));
        } else if (c.outcome == Case::moveRefused) {
            // The link must still dangle: had the trip written through it, elsewhere would now
            // exist.
            const QFileInfo info(target);
            if (c.before == Before::fileAtTarget)
                EXPECT_EQ(RestoreTestBed::contentOf(target), "keep");
            else if (c.before == Before::linkAtTarget)
                EXPECT_TRUE(info.isSymLink() && !restore_files::existsFollowingLinks(target));
            else
                EXPECT_TRUE(info.isDir()
                            && QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        } else {
            EXPECT_FALSE(restore_files::existsAt(target));
        }
    }
}

// Through a whole run: the small files land in place with the server's date
// and no work file or resume row is left behind.
TEST(WholeFileLanding, aRunsSmallFilesLandWithTheServersDateAndLeaveNothingBehind) {
    RestoreTestBed bed;
    const std::string folder = bed.folder("small");
    constexpr int kFiles = 12;
    // Sizes run from 100 to 111 bytes and the index is the seed, so the loop at the end can make
    // the same bytes again for comparison.
    for (int i = 0; i < kFiles; ++i)
        bed.putFile("f" + std::to_string(i), testing::randomBytes(100 + i, unsigned(i)), folder);
    const std::shared_ptr<RestoreEngine> engine = bed.engine();
    const RestoreSummary summary =
        bed.drive(engine->run(RestoreTestBed::clientId, QString::fromStdString(bed.root), bed.dest(), std::nullopt));

    EXPECT_EQ(summary.downloaded, kFiles);
    const QString small = bed.dest(QStringLiteral("small"));
    // Hidden entries are counted because a work file's name may start with a dot, as kWork does;
    // one leftover would make the count 13 instead of 12.
    EXPECT_EQ(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const QString path = small + QStringLiteral("/f%1").arg(i);
        EXPECT_EQ(RestoreTestBed::contentOf(path), testing::randomBytes(100 + i, unsigned(i)));
        EXPECT_EQ(modificationDate(path), kDate);
        EXPECT_FALSE(bed.row(path).has_value());
    }
}

}  // namespace whole_file_landing_test
}  // namespace quillborn
