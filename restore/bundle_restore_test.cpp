// Bundle archives restored against the emulator: unpacked with the system's
// unzip into the bundle's folder, hostile archives refused, and the child's
// end told apart from a cancellation.

#include "restore/bundle_restore.h"

#include "api/download_error.h"
#include "api/testing/qt_printers.h"
#include "core/testing/async_test.h"
#include "core/testing/log_capture.h"
#include "restore/restore_file_ops.h"
#include "restore/testing/restore_test_bed.h"
#include "restore/testing/zip_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

namespace quillborn {
namespace bundle_restore_test {

using testing::downloadFailure;
using testing::RestoreTestBed;
using testing::ZipMember;
using Kind = ZipMember::Kind;

const QDateTime kServerDate(QDate(2024, 3, 4), QTime(5, 6, 7), Qt::UTC);

QByteArray notesBundle() {
    return testing::zipArchive({{"Notes.app/", {}, Kind::folder},
                                {"Notes.app/Contents/", {}, Kind::folder},
                                {"Notes.app/Contents/Info.plist", "<plist/>", Kind::file},
                                {"Notes.app/Contents/Current", "Info.plist", Kind::symlink}});
}

// A stand-in for unzip: listings go to the real tool, unpacking runs `body`.
QString fakeUnzip(const QString& folder, const QString& body) {
    const QString path = folder + QStringLiteral("/fake-unzip");
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\ncase \"$1\" in -Z*) exec /usr/bin/unzip \"$@\";; esac\n%1\n").arg(body).toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QStringList hiddenFolders(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".qbrestore-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

struct BundleTest : ::testing::Test {
    QString store(const QByteArray& archive, const std::string& name = "Notes.app.qbbundle.zip") {
        return bed.putFile(name, archive);
    }

    RestoreTestBed bed;
};

TEST_F(BundleTest, anArchivedBundleBecomesItsFolderWithNothingBesideIt) {
    const QByteArray archive = notesBundle();
    const QString id = store(archive);
    auto coordinator = bed.coordinator();
    const QString archivePath = bed.dest(QStringLiteral("Notes.app.qbbundle.zip"));
    const RestoreResult result =
        runAsync(coordinator->restore(id, archivePath, RestoreTestBed::clientId, archive.size(), {}));

    EXPECT_EQ(result.localPath, bed.dest(QStringLiteral("Notes.app")));
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()),
              QStringList({"Notes.app/", "Notes.app/Contents/", "Notes.app/Contents/Current",
                           "Notes.app/Contents/Info.plist"}));
    EXPECT_TRUE(QFileInfo(bed.dest(QStringLiteral("Notes.app/Contents/Current"))).isSymLink());
    EXPECT_EQ(QFileInfo(result.localPath).fileTime(QFileDevice::FileModificationTime).toUTC(), kServerDate);
    EXPECT_FALSE(bed.row(archivePath).has_value());

    // Restored again: the bundle exists, nothing is fetched.
    bed.emu.clearRequests();
    runAsync(coordinator->restore(id, archivePath, RestoreTestBed::clientId, archive.size(), {}));
    EXPECT_EQ(coordinator->state().kind, RestoreCoordinatorState::Kind::skipped);
    EXPECT_EQ(coordinator->state().localPath, bed.dest(QStringLiteral("Notes.app")));
    EXPECT_TRUE(bed.downloads("GET").empty());
}

// A user's own file may carry the suffix: when it is no archive, or an
// archive without the bundle's folder, it comes back as the file it is, under
// its own name and with its date, and nothing else stays beside it.
TEST_F(BundleTest, aFileWithTheSuffixThatHoldsNoBundleIsRestoredAsItself) {
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"other-archive", testing::zipArchive({{"Other.app/", {}, Kind::folder}, {"Other.app/x", "x", Kind::file}})},
        {"no-archive", "my own notes, named like a bundle archive"},
        {"zip-of-files", testing::zipArchive({{"Notes.txt", "notes", Kind::file}})},
    };
    auto coordinator = bed.coordinator();
    for (const auto& c : cases) {
        const QString id = store(c.content, std::string(c.name) + ".app.qbbundle.zip");
        const QString folder = bed.dest(QString::fromLatin1(c.name));
        const QString archivePath = folder + QStringLiteral("/Notes.app.qbbundle.zip");
        const RestoreResult result =
            runAsync(coordinator->restore(id, archivePath, RestoreTestBed::clientId, c.content.size(), {}));
        EXPECT_EQ(result.localPath, archivePath) << c.name;
        EXPECT_EQ(RestoreTestBed::treeOf(folder), QStringList{"Notes.app.qbbundle.zip"}) << c.name;
        EXPECT_EQ(RestoreTestBed::contentOf(archivePath), c.content) << c.name;
        EXPECT_EQ(QFileInfo(archivePath).fileTime(QFileDevice::FileModificationTime).toUTC(), kServerDate) << c.name;
        EXPECT_EQ(hiddenFolders(folder), QStringList()) << c.name;
        EXPECT_FALSE(bed.row(archivePath).has_value()) << c.name;

        // Restored again: the file is there, nothing is fetched.
        bed.emu.clearRequests();
        runAsync(coordinator->restore(id, archivePath, RestoreTestBed::clientId, c.content.size(), {}));
        EXPECT_EQ(coordinator->state().kind, RestoreCoordinatorState::Kind::skipped) << c.name;
        EXPECT_EQ(coordinator->state().localPath, archivePath) << c.name;
        EXPECT_TRUE(bed.downloads("GET").empty()) << c.name;
    }
}

// The archive is a bundle's, and unzip fails on it: the archive is removed
// with its row, so the next attempt fetches it again.
TEST_F(BundleTest, anArchiveUnzipRejectsIsRemovedWithItsRow) {
    const QByteArray archive = notesBundle();
    const QString id = store(archive);
    auto coordinator = bed.coordinator({fakeUnzip(bed.dir.path(), QStringLiteral("exit 3"))});
    const QString archivePath = bed.dest(QStringLiteral("Notes.app.qbbundle.zip"));
    const DownloadError error =
        downloadFailure(coordinator->restore(id, archivePath, RestoreTestBed::clientId, archive.size(), {}));
    EXPECT_TRUE(error.text().startsWith(QStringLiteral("unzip exited with status 3 for archive ")))
        << error.text().toStdString();
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()), QStringList());
    EXPECT_FALSE(bed.row(archivePath).has_value());
}

TEST_F(BundleTest, hostileArchivesAreRefusedAndWriteNothingOutside) {
    const QString outside = bed.dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    struct Case {
        const char* name;
        QList<ZipMember> members;
        const char* reason;
    };
    const Case cases[] = {
        {"dot-dot", {{"Notes.app/ok", "ok"}, {"../../../outside/x", "x"}}, "has a \"..\" component"},
        {"absolute", {{"Notes.app/ok", "ok"}, {outside + "/y", "y"}}, "has an absolute path"},
        {"link then file",
         {{"Notes.app/", {}, Kind::folder},
          {"Notes.app/link", outside.toUtf8(), Kind::symlink},
          {"Notes.app/link/evil", "evil"}},
         "lies under the symbolic link"},
        {"link then same name",
         {{"Notes.app/", {}, Kind::folder},
          {"Notes.app/l2", (outside + "/z").toUtf8(), Kind::symlink},
          {"Notes.app/l2", "z"}},
         "would be written through a symbolic link"},
    };
    auto coordinator = bed.coordinator();
    for (const Case& c : cases) {
        const QByteArray archive = testing::zipArchive(c.members);
        const QString id = store(archive, std::string(c.name) + ".qbbundle.zip");
        const QString folder = bed.dest(QString::fromUtf8(c.name));
        const QString archivePath = folder + QStringLiteral("/Notes.app.qbbundle.zip");
        const DownloadError error =
            downloadFailure(coordinator->restore(id, archivePath, RestoreTestBed::clientId, archive.size(), {}));
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Local file error: Refusing to unpack archive")))
            << c.name << ": " << error.description().toStdString();
        EXPECT_TRUE(error.description().contains(QLatin1String(c.reason))) << c.name;
        EXPECT_EQ(RestoreTestBed::treeOf(outside), QStringList()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Notes.app"))) << c.name;
        EXPECT_EQ(hiddenFolders(folder), QStringList()) << c.name;
    }
    for (const QString& item : RestoreTestBed::treeOf(bed.dir.path())) {
        const QString name = QFileInfo(item).fileName();
        EXPECT_FALSE(name == "x" || name == "y" || name == "z" || name == "evil" || name == "ok") << item.toStdString();
    }
}

TEST(BundleRefusal, entriesThatCouldWriteOutsideTheFolderAreNamed) {
    using bundle_restore::ArchiveEntry;
    struct Case {
        QList<ArchiveEntry> entries;
        std::optional<QString> reason;
    };
    const Case cases[] = {
        {{{"A.app/", false}, {"A.app/Versions/A/x", false}, {"A.app/Versions/Current", true}}, std::nullopt},
        {{{"A.app/a..b", false}, {"A.app/..hidden", false}}, std::nullopt},
        {{{"A.app/../x", false}}, QStringLiteral("entry \"A.app/../x\" has a \"..\" component")},
        {{{"A.app\\..\\x", false}}, QStringLiteral("entry \"A.app\\..\\x\" has a \"..\" component")},
        {{{"/etc/x", false}}, QStringLiteral("entry \"/etc/x\" has an absolute path")},
        {{{"A.app/sub/f", false}, {"A.app/sub", true}},
         QStringLiteral("entry \"A.app/sub/f\" lies under the symbolic link \"A.app/sub\"")},
        {{{"A.app/l", true}, {"A.app/l/", false}},
         QStringLiteral("entry \"A.app/l/\" would be written through a symbolic link")},
        {{{"A.app/l", true}, {"A.app/l", true}}, QStringLiteral("entry \"A.app/l\" repeats a symbolic link")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bundle_restore::refusalReason(c.entries), c.reason);
}

// Links are judged where they lead once the links they pass through are
// followed, with the bundle's top as the root.
TEST(BundleLinks, aLinkIsJudgedByWhereItResolvesNotByItsText) {
    struct Case {
        const char* name;
        QList<std::pair<const char*, const char*>> links;  // path below the top, link text
        std::optional<QString> escaping;                   // the link named in the refusal
    };
    const Case cases[] = {
        {"chain through a link to its folder's parent",
         {{"d/up", ".."}, {"esc", "d/up/d/up/../../outside"}},
         QStringLiteral("esc")},
        {"chain that stays inside", {{"d/up", ".."}, {"in", "d/up/d/up/d"}}, std::nullopt},
        {"two links deep", {{"d/up", ".."}, {"d/l", "up/.."}}, QStringLiteral("d/l")},
        {"sibling", {{"d/l", "../e/f"}}, std::nullopt},
        {"climbing", {{"d/l", "../../x"}}, QStringLiteral("d/l")},
        {"absolute", {{"abs", "/etc"}}, QStringLiteral("abs")},
        {"through a missing folder", {{"m", "missing/../../x"}}, QStringLiteral("m")},
        {"loop", {{"loop", "loop"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("B.app/d")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("B.app/e")));
        for (const auto& [path, text] : c.links) {
            const QByteArray at = QFile::encodeName(dir.filePath(QStringLiteral("B.app/") + QLatin1String(path)));
            ASSERT_EQ(::symlink(text, at.constData()), 0) << c.name;
        }
        const OpenFolder top = BeneathRoot::open(dir.filePath(QStringLiteral("B.app"))).folder();
        const std::optional<QString> reason = bundle_restore::escapingLink(top);
        EXPECT_EQ(reason.has_value(), c.escaping.has_value()) << c.name;
        if (reason && c.escaping) {
            EXPECT_TRUE(reason->startsWith(QStringLiteral("the symbolic link \"%1\"").arg(*c.escaping)))
                << c.name << ": " << reason->toStdString();
        }
    }
}

TEST_F(BundleTest, anUnzipEndedBySomeoneElsesSignalIsAFailureNotACancellation) {
    const QByteArray archive = notesBundle();
    const QString id = store(archive);
    auto coordinator = bed.coordinator({fakeUnzip(bed.dir.path(), QStringLiteral("kill -KILL $$"))});
    const QString archivePath = bed.dest(QStringLiteral("Notes.app.qbbundle.zip"));
    const DownloadError error =
        downloadFailure(coordinator->restore(id, archivePath, RestoreTestBed::clientId, archive.size(), {}));
    EXPECT_EQ(error.kind(), DownloadError::Kind::localFileError);
    EXPECT_TRUE(error.text().startsWith(QStringLiteral("unzip was ended by signal 9 (Killed) for archive ")))
        << error.text().toStdString();
    EXPECT_NE(coordinator->state().kind, RestoreCoordinatorState::Kind::cancelled);
    EXPECT_EQ(hiddenFolders(bed.dest()), QStringList());
    EXPECT_TRUE(bed.row(archivePath).has_value());
}

TEST_F(BundleTest, aRunCountsAKilledUnzipAsAFailedItemWithItsLogLine) {
    const QByteArray archive = notesBundle();
    store(archive);
    auto engine = bed.engine(true, {fakeUnzip(bed.dir.path(), QStringLiteral("kill -KILL $$"))});
    LogCapture log;
    const QString root = QString::fromStdString(bed.root);
    const RestoreSummary summary = bed.drive(engine->run(RestoreTestBed::clientId, root, bed.dest(), std::nullopt));
    EXPECT_EQ(summary.failed, 1);
    ASSERT_EQ(summary.failures.size(), 1);
    const QString archivePath = bed.dest(QStringLiteral("Notes.app.qbbundle.zip"));
    EXPECT_EQ(summary.failures[0].path, archivePath);
    EXPECT_TRUE(summary.failures[0].error.startsWith(
        QStringLiteral("Local file error: unzip was ended by signal 9 (Killed) for archive ")));
    EXPECT_TRUE(log.containsLine(QStringLiteral("Restore failed for <private> [ext=zip depth=%1]: <private>")
                                     .arg(restore_files::componentCount(archivePath))));
}

// The service was killed while unzip ran: its hidden folder stays beside the
// target with the archive's row. The next run removes it before anything of
// its own is unpacked, and leaves every other hidden item alone.
TEST_F(BundleTest, theNextRunRemovesTheFolderOfAnUnpackThatWasInterrupted) {
    store(notesBundle());
    const QString archivePath = bed.dest(QStringLiteral("Notes.app.qbbundle.zip"));
    const QString interrupted = bed.dest(QStringLiteral(".qbrestore-0A1B2C3D-0000-4000-8000-00000000000A"));
    const QString workFile = bed.dest(QStringLiteral(".qbrestore-0A1B2C3D-0000-4000-8000-00000000000B.partial"));
    const QString usersOwn = bed.dest(QStringLiteral(".qbrestore-mine"));
    ASSERT_TRUE(QDir().mkpath(interrupted + QStringLiteral("/Notes.app/Contents")));
    ASSERT_TRUE(QDir().mkpath(usersOwn));
    QFile work(workFile);
    ASSERT_TRUE(work.open(QIODevice::WriteOnly));
    work.close();
    runAsync(bed.resumeDB->saveDownload(ResumableDownload{.localPath = archivePath,
                                                          .serverFileId = QStringLiteral("OLD"),
                                                          .serverSize = 1,
                                                          .sourceClientId = RestoreTestBed::clientId,
                                                          .workPath = workFile,
                                                          .updated = kServerDate}));

    auto engine = bed.engine();
    const RestoreSummary summary =
        bed.drive(engine->run(RestoreTestBed::clientId, QString::fromStdString(bed.root), bed.dest(), std::nullopt));
    EXPECT_EQ(summary.downloaded, 1);
    EXPECT_FALSE(QFileInfo::exists(interrupted));
    EXPECT_TRUE(QFileInfo(bed.dest(QStringLiteral("Notes.app/Contents/Info.plist"))).isFile());
    EXPECT_EQ(hiddenFolders(bed.dest()), QStringList{".qbrestore-mine"});
}

TEST_F(BundleTest, cancellingWhileUnzipRunsStopsItAndKeepsTheArchiveForLater) {
    const QByteArray archive = notesBundle();
    const QString id = store(archive);
    const QString marker = bed.dir.filePath(QStringLiteral("unzip-started"));
    auto coordinator =
        bed.coordinator({fakeUnzip(bed.dir.path(), QStringLiteral("touch '%1'\nexec sleep 60").arg(marker))});
    const QString archivePath = bed.dest(QStringLiteral("Notes.app.qbbundle.zip"));
    auto restore = coordinator->restore(id, archivePath, RestoreTestBed::clientId, archive.size(), {});
    QElapsedTimer watchdog;
    watchdog.start();
    while (!QFileInfo::exists(marker) && watchdog.elapsed() < 20'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(QFileInfo::exists(marker));

    coordinator->cancel();
    EXPECT_THROW(runAsync(std::move(restore)), CancelledError);
    EXPECT_EQ(coordinator->state(), RestoreCoordinatorState::cancelled(archivePath));
    EXPECT_EQ(hiddenFolders(bed.dest()), QStringList());
    const auto row = bed.row(archivePath);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(RestoreTestBed::contentOf(*row->workPath), archive);

    // The next attempt unpacks the archive already on disk without a transfer.
    auto again = bed.coordinator();
    bed.emu.clearRequests();
    runAsync(again->restore(id, archivePath, RestoreTestBed::clientId, archive.size(), {}));
    EXPECT_TRUE(bed.downloads("GET").empty());
    EXPECT_TRUE(QFileInfo(bed.dest(QStringLiteral("Notes.app/Contents/Info.plist"))).isFile());
}

}  // namespace bundle_restore_test
}  // namespace quillborn
