// A restore writes only beneath its destination, whatever the server serves
// and whatever links the destination already holds: scripted listings and
// archives against the emulator, the files outside watched for any change.

#include "api/download_error.h"
#include "core/testing/async_test.h"
#include "core/testing/log_capture.h"
#include "persistence/translations_sidecar.h"
#include "restore/bundle_restore.h"
#include "restore/photos_restore_executor.h"
#include "restore/testing/restore_test_bed.h"
#include "restore/testing/zip_writer.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFileInfo>

namespace quillborn {
namespace restore_beneath_destination_test {

using testing::downloadFailure;
using testing::RestoreTestBed;
using testing::ZipMember;
using Kind = ZipMember::Kind;
using ::testing::HasSubstr;

constexpr const char* kClient = RestoreTestBed::clientId;

// The work files, temporary folders and partial exports a restore may leave.
QStringList leftovers(const QString& folder) {
    // treeOf gives folders a trailing slash, and QFileInfo("a/b/").fileName() is empty, so the
    // slash is cut first; otherwise a temporary folder left behind would never match the prefixes
    // below.
    QStringList found;
    for (const QString& item : RestoreTestBed::treeOf(folder)) {
        const QString name = QFileInfo(item.endsWith('/') ? item.chopped(1) : item).fileName();
        if (name.startsWith(QStringLiteral(".qbrestore-")) || name.startsWith(QStringLiteral(".qbphoto-")))
            found.append(item);
    }
    return found;
}

// Links in these tests point at `outside`, which starts empty and must end empty: any entry there
// means a restore wrote through a link. `bed` has to stay the first member, since `engine` and
// `outside` are built from it in declaration order and it must be destroyed after them.
struct BeneathDestinationTest : ::testing::Test {
    BeneathDestinationTest() { QDir().mkpath(outside); }

    RestoreSummary runAll() {
        const QString folder = QString::fromStdString(bed.root);
        return bed.drive(engine->run(kClient, folder, bed.dest(), std::nullopt));
    }
    // The folder that is to hold the link must exist already, or QFile::link fails. A failed
    // ASSERT here returns from this helper only; the test itself runs on.
    void link(const QString& relative) const { ASSERT_TRUE(QFile::link(outside, bed.dest(relative))); }
    QStringList outsideHolds() const { return RestoreTestBed::treeOf(outside); }

    RestoreTestBed bed;
    std::shared_ptr<RestoreEngine> engine = bed.engine();
    const QString outside = bed.dir.filePath(QStringLiteral("outside"));
};

// An archive that is only a link placed the link; a later listing with a
// folder of that name then wrote through it.
TEST_F(BeneathDestinationTest, ALinkOnlyBundleIsRefusedSoALaterFolderOfItsNameStaysInside) {
    // The member's data is the link's target, so the archive holds a single entry, a link named
    // Evil.app to the watched folder, and no folder entry at all.
    const QByteArray archive = testing::zipArchive({{"Evil.app", outside.toUtf8(), Kind::symlink}});
    bed.putFile("Evil.app.qbbundle.zip", archive);
    const RestoreSummary first = runAll();
    EXPECT_EQ(first.failed, 1);
    ASSERT_EQ(first.failures.size(), 1);
    EXPECT_THAT(first.failures[0].error.toStdString(), HasSubstr("its top item \"Evil.app\" is not a folder"));
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()), QStringList());  // no link, no archive, no temporary folder
    // A row left behind would make the next attempt resume the very bytes that were just refused.
    EXPECT_FALSE(bed.row(bed.dest(QStringLiteral("Evil.app.qbbundle.zip"))).has_value());

    // The server's next listing holds a folder of that name instead.
    const std::string changed = bed.emu.createBackupClient("CLIENT-2", "Changed");
    // The second listing belongs to another client, but it restores into the same destination,
    // where the first run would have left its link.
    bed.putFile("planted", "autostart entry", bed.folder("Evil.app", changed));
    const RestoreSummary second =
        bed.drive(engine->run(QStringLiteral("CLIENT-2"), QString::fromStdString(changed), bed.dest(), std::nullopt));
    EXPECT_EQ(second.downloaded, 1);
    EXPECT_EQ(RestoreTestBed::contentOf(bed.dest(QStringLiteral("Evil.app/planted"))), "autostart entry");
    // Reading Evil.app/planted would succeed through a link as well, so only this check shows that
    // the folder is a real one.
    EXPECT_FALSE(QFileInfo(bed.dest(QStringLiteral("Evil.app"))).isSymLink());
    EXPECT_EQ(outsideHolds(), QStringList());
}

TEST_F(BeneathDestinationTest, ALinkLeftAtAFolderOfTheListingFailsItsItemsAndTheRunGoesOn) {
    const std::string evil = bed.folder("Evil.app");
    bed.putFile("planted", "autostart entry", evil);
    bed.putFile("fine.txt", "fine");
    // The destination must exist before the link can be placed in it; the run then finds the link
    // where the listing has a folder.
    QDir().mkpath(bed.dest());
    link(QStringLiteral("Evil.app"));
    LogCapture log;
    const RestoreSummary summary = runAll();
    // fine.txt lies beside the link and comes down; planted lies under it and is the one failure.
    EXPECT_EQ(summary.downloaded, 1);
    EXPECT_EQ(summary.failed, 1);
    ASSERT_EQ(summary.failures.size(), 1);
    EXPECT_EQ(summary.failures[0].path, bed.dest(QStringLiteral("Evil.app/planted")));
    // One arg() fills both %1 with the same path: the folder that could not be made is itself the
    // link that is in the way.
    EXPECT_EQ(summary.failures[0].error,
              QStringLiteral("Local file error: Could not create parent directory %1: %1 is a symbolic link; it is "
                             "not followed")
                  .arg(bed.dest(QStringLiteral("Evil.app"))));
    // The log line carries <private> where the folder's path would stand, while the failure above
    // names the path in full.
    EXPECT_TRUE(log.containsLine(QStringLiteral("Folder not restored — <private>")));
    EXPECT_EQ(outsideHolds(), QStringList());
}

// The two ways BeneathRoot can resolve a path below its root. Both must refuse links alike, so
// every test of the parameterised suite runs once with each.
enum class Resolution { kernel, componentWalk };

struct LinksInTheDestinationTest : BeneathDestinationTest, ::testing::WithParamInterface<Resolution> {
    void SetUp() override { BeneathRoot::useComponentWalkForTesting(GetParam() == Resolution::componentWalk); }
    // The switch is static and outlives the fixture, so it is set back here; otherwise a
    // componentWalk case would change the resolution for tests that run after it in the same
    // process.
    void TearDown() override { BeneathRoot::useComponentWalkForTesting(false); }
};

TEST_P(LinksInTheDestinationTest, NothingIsWrittenThroughALinkAtATopOrADeeperFolder) {
    const std::string top = bed.folder("Top");
    const std::string deep = bed.folder("deep", top);
    bed.putFile("a.txt", "a", top);
    bed.putFile("b.txt", "b", deep);
    bed.putFile("c.txt", "c", bed.folder("sub", deep));
    bed.putFile("d.txt", "d", bed.folder("Other"));
    // The listing has four files. A link at Top cuts off a, b and c, which leaves d: 1 downloaded,
    // 3 failed. A link at Top/deep cuts off b and c only, which leaves a and d: 2 downloaded, 2
    // failed.
    struct Case {
        const char* link;
        int downloaded;
        QStringList failed;
    };
    const Case cases[] = {
        {"Top", 1, {"Top/a.txt", "Top/deep/b.txt", "Top/deep/sub/c.txt"}},
        {"Top/deep", 2, {"Top/deep/b.txt", "Top/deep/sub/c.txt"}},
    };
    for (const Case& c : cases) {
        // Files from the case before would count as already restored and be skipped, which would
        // spoil the counts. Qt removes the old link itself here, not what it points to.
        QDir(bed.dest()).removeRecursively();
        // Makes the folder the link goes into: the destination itself for "Top", a real folder Top
        // for "Top/deep".
        QDir().mkpath(QFileInfo(bed.dest(QString::fromLatin1(c.link))).path());
        link(QString::fromLatin1(c.link));
        const RestoreSummary summary = runAll();
        EXPECT_EQ(summary.downloaded, c.downloaded) << c.link;
        QStringList failed;
        for (const RestoreFailedItem& item : summary.failures) {
            // Cuts the destination and the slash after it, so that the paths compare with the
            // relative ones of the case.
            failed.append(item.path.mid(bed.dest().size() + 1));
            // The error names the link, not the folder the item wanted: c.txt in Top/deep/sub
            // still reports Top when Top is the link.
            EXPECT_THAT(item.error.toStdString(), HasSubstr(bed.dest(QString::fromLatin1(c.link)).toStdString()
                                                            + " is a symbolic link; it is not followed"));
        }
        failed.sort();
        EXPECT_EQ(failed, c.failed) << c.link;
        EXPECT_EQ(outsideHolds(), QStringList()) << c.link;
        EXPECT_EQ(leftovers(bed.dest()), QStringList()) << c.link;
    }
}

TEST_P(LinksInTheDestinationTest, APhotosExportWritesNothingThroughALinkedAlbumFolder) {
    const QString fileId = bed.putFile("hx.bin", "pixels of x", bed.folder(".quillborn-photos"));
    const QString exportRoot = bed.dest(QStringLiteral("export"));
    // Creates export as well as export/B. B must be a real folder so that the second link sits one
    // level below it and tests a deeper component than A does.
    QDir().mkpath(exportRoot + QStringLiteral("/B"));
    link(QStringLiteral("export/A"));
    link(QStringLiteral("export/B/deep"));
    const PhotosRestoreExecutor executor(std::make_shared<PhotosResourceDownloaderImpl>(*bed.downloadAPI), exportRoot,
                                         {{QStringLiteral("hx.bin"), fileId}});
    PhotosRestorePlan plan;
    plan.directories = {"A", "B/deep", "C"};
    // The three jobs copy the same resource, so they differ only in the folder they write to; C is
    // the one without a link.
    plan.jobs = {{"hx.bin", "C/x.jpg"}, {"hx.bin", "A/x.jpg"}, {"hx.bin", "B/deep/x.jpg"}};
    const PhotosRestoreExecutor::Progress noProgress;
    const CancellationToken cancel;
    const PhotosRestoreSummary summary = bed.drive(executor.run(plan, noProgress, cancel));
    EXPECT_EQ(summary.filesWritten, 1);
    EXPECT_EQ(RestoreTestBed::contentOf(exportRoot + QStringLiteral("/C/x.jpg")), "pixels of x");
    // Two folders (A and B/deep) could not be made and two copies (into the same folders) failed,
    // which makes four. The folder warnings come first, so index 0 and index 2 are the two about
    // A.
    ASSERT_EQ(summary.warnings.size(), 4);
    EXPECT_EQ(summary.warnings[0],
              QStringLiteral("export folder not created: %1/A is a symbolic link; it is not followed").arg(exportRoot));
    EXPECT_EQ(summary.warnings[2],
              QStringLiteral("copy failed for A/x.jpg: %1/A is a symbolic link; it is not followed").arg(exportRoot));
    EXPECT_EQ(outsideHolds(), QStringList());
    EXPECT_EQ(leftovers(bed.dest()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Resolutions, LinksInTheDestinationTest,
                         ::testing::Values(Resolution::kernel, Resolution::componentWalk),
                         [](const ::testing::TestParamInfo<Resolution>& info) {
                             // The returned text becomes the end of the test's name. GoogleTest
                             // wants it unique and made of letters, digits and underscores.
                             return std::string(info.param == Resolution::kernel ? "openat2" : "componentWalk");
                         });

TEST_F(BeneathDestinationTest, ArchivesRefusedByOurOwnChecksLeaveNoWorkFileNoRowAndNothingOutside) {
    // `reason` is the part of the error that tells which check refused the archive; without it a
    // case could pass on some other refusal. In the climbing link, "../../.." starts in X.app/in:
    // the first step reaches X.app, the second already leaves the bundle.
    const struct {
        const char* name;
        QList<ZipMember> members;
        const char* reason;
    } cases[] = {
        {"dot-slash",
         {{"X.app/", {}, Kind::folder},
          {"X.app/./link", outside.toUtf8(), Kind::symlink},
          {"X.app/./link/evil", "evil"}},
         "lies under the symbolic link \"X.app/link\""},
        {"absolute link",
         {{"X.app/", {}, Kind::folder}, {"X.app/l", outside.toUtf8(), Kind::symlink}},
         "the symbolic link \"l\" points outside the bundle"},
        {"climbing link",
         {{"X.app/", {}, Kind::folder}, {"X.app/in/", {}, Kind::folder}, {"X.app/in/l", "../../..", Kind::symlink}},
         "the symbolic link \"in/l\" points outside the bundle"},
        {"file on top", {{"X.app", "not a folder"}}, "its top item \"X.app\" is not a folder"},
        // Each link's text stays inside by itself; followed, `esc` climbs out.
        {"link chain",
         {{"X.app/", {}, Kind::folder},
          {"X.app/d/", {}, Kind::folder},
          {"X.app/d/up", "..", Kind::symlink},
          {"X.app/esc", "d/up/d/up/../../../../../outside", Kind::symlink}},
         "the symbolic link \"esc\" points outside the bundle"},
    };
    // One coordinator takes all the cases in turn, which works only because a failed restore
    // clears its running flag before it throws.
    auto coordinator = bed.coordinator();
    for (const auto& c : cases) {
        const QByteArray archive = testing::zipArchive(c.members);
        const QString id = bed.putFile(std::string(c.name) + ".qbbundle.zip", archive);
        // Each case has its own folder, since they all restore to the same archive name and would
        // otherwise meet each other's remains.
        const QString folder = bed.dest(QString::fromLatin1(c.name));
        const QString archivePath = folder + QStringLiteral("/X.app.qbbundle.zip");
        const DownloadError error = downloadFailure(coordinator->restore(id, archivePath, kClient, archive.size(), {}));
        EXPECT_THAT(error.description().toStdString(), HasSubstr("Refusing to unpack archive")) << c.name;
        EXPECT_THAT(error.description().toStdString(), HasSubstr(c.reason)) << c.name;
        // The folder itself has been created by then; what must be gone is everything in it, work
        // file and temporary folders included.
        EXPECT_EQ(RestoreTestBed::treeOf(folder), QStringList()) << c.name;
        EXPECT_FALSE(bed.row(archivePath).has_value()) << c.name;
        EXPECT_EQ(outsideHolds(), QStringList()) << c.name;
    }
    // Links that stay inside the bundle, also through other links, are kept.
    const QByteArray fine = testing::zipArchive({{"X.app/", {}, Kind::folder},
                                                 {"X.app/a/", {}, Kind::folder},
                                                 {"X.app/a/l", "../b", Kind::symlink},
                                                 {"X.app/a/up", "..", Kind::symlink},
                                                 {"X.app/back", "a/up/a/up/a", Kind::symlink}});
    // a/l leads to X.app/b, which the archive lacks, and stays inside all the same. In back, each
    // a/up returns to X.app, so "a/up/a/up/a" ends at X.app/a.
    const QString id = bed.putFile("fine.qbbundle.zip", fine);
    runAsync(coordinator->restore(id, bed.dest(QStringLiteral("fine/X.app.qbbundle.zip")), kClient, fine.size(), {}));
    // isSymLink looks at the link itself, so it holds for a link whose target does not exist.
    EXPECT_TRUE(QFileInfo(bed.dest(QStringLiteral("fine/X.app/a/l"))).isSymLink());
    EXPECT_TRUE(QFileInfo(bed.dest(QStringLiteral("fine/X.app/back"))).isSymLink());
}

TEST(BundleRefusal, entryNamesAreNormalisedBeforeTheyAreChecked) {
    using bundle_restore::ArchiveEntry;
    // The flag marks a symbolic link. The message quotes the entry as it was written but the link
    // in its normalised form, which shows that "X.app/./link" was compared as "X.app/link".
    EXPECT_EQ(bundle_restore::refusalReason({{"X.app/", false}, {"X.app/./link", true}, {"X.app/./link/file", false}}),
              QStringLiteral("entry \"X.app/./link/file\" lies under the symbolic link \"X.app/link\""));
    // Here the link has the odd spelling and the entry the plain one: the doubled slash must be
    // folded before the two can match.
    EXPECT_EQ(bundle_restore::refusalReason({{"X.app//l", true}, {"X.app/l/x", false}}),
              QStringLiteral("entry \"X.app/l/x\" lies under the symbolic link \"X.app/l\""));
}

TEST_F(BeneathDestinationTest, AnEmptyFileGetsItsListedDate) {
    bed.putFile("empty.txt", "", {}, "2021-05-06T07:08:09.000Z");
    const RestoreSummary summary = runAll();
    EXPECT_EQ(summary.downloaded, 1);
    const QFileInfo info(bed.dest(QStringLiteral("empty.txt")));
    EXPECT_EQ(info.size(), 0);
    // An empty file is created without a download, so no Last-Modified header arrives and the date
    // can only come from the listing.
    EXPECT_EQ(info.fileTime(QFileDevice::FileModificationTime).toUTC(),
              QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9), Qt::UTC));
}

TEST_F(BeneathDestinationTest, ItemsPastTheFileSystemsLimitsFailAloneAndNoFolderIsMadeForThem) {
    // 60 nested folders of 100-character names: past the 4096-byte path limit
    // at about the fortieth.
    std::string parent;
    QString relative;
    QString shallowFile, deepFile;
    for (int level = 1; level <= 60; ++level) {
        // 97 letters and a number from 101 to 160 make 100 characters, each name different. With
        // its slash a level adds 101 bytes, so 40 levels take about 4040 before the destination's
        // own length is added.
        const std::string name = std::string(97, 'n') + std::to_string(100 + level);
        parent = bed.folder(name, parent);
        relative += (relative.isEmpty() ? QString() : QStringLiteral("/")) + QString::fromStdString(name);
        // Level 5 is about 500 bytes deep, well within the limit, and shows that the shared upper
        // folders are still made and filled.
        if (level == 5) {
            bed.putFile("shallow.txt", "shallow", parent);
            shallowFile = relative + QStringLiteral("/shallow.txt");
        }
    }
    bed.putFile("deep.txt", "deep", parent);
    deepFile = relative + QStringLiteral("/deep.txt");
    bed.putFile(std::string(300, 'x'), "long name");

    const RestoreSummary summary = runAll();
    EXPECT_EQ(summary.downloaded, 1);
    EXPECT_EQ(RestoreTestBed::contentOf(bed.dest(shallowFile)), "shallow");
    EXPECT_EQ(summary.failed, 2);
    ASSERT_EQ(summary.failures.size(), 2);
    QStringList texts{summary.failures[0].error, summary.failures[1].error};
    // Both errors quote their path, and these first differ after the destination: 'n' sorts before
    // 'x', so the deep file comes first, whatever order the items failed in.
    texts.sort();
    EXPECT_THAT(texts[0].toStdString(), HasSubstr("bytes long; this system allows at most"));
    EXPECT_THAT(texts[1].toStdString(), HasSubstr("is 300 bytes long; the file system allows at most 255"));
    // Every folder made fits the limit; none was made for the deep file.
    for (const QString& item : RestoreTestBed::treeOf(bed.dest()))
        EXPECT_LT(QFile::encodeName(bed.dest(item)).size(), 4096) << item.size();
}

// The computer that made the backup holds its own translation row and the one
// imported from the sidecar: both name the same original leaf.
TEST_F(BeneathDestinationTest, ATranslatedNameComesBackOnTheComputerThatMadeTheBackup) {
    // The sidecar uses paths relative to the backup, the rows below absolute ones; they can agree
    // only on the leaf, here a:b.txt.
    const TranslationsSidecar sidecar(1, kClient, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC),
                                      {{QStringLiteral("Docs/a:b.txt"), QStringLiteral("Docs/a_b.txt")}});
    bed.putFile(TranslationsSidecar::filename(kClient).toStdString(), sidecar.serialized());
    const std::string docs = bed.folder("Docs");
    bed.putFile("a_b.txt", "colon", docs);
    bed.putFile("c_d.txt", "two leaves", docs);
    runAsync(bed.stateDB->upsertPathTranslation(
        {QStringLiteral("/home/me/Docs/a:b.txt"), QStringLiteral("/home/me/Docs/a_b.txt"), kClient}));
    // Two rows that disagree on the leaf stay ambiguous: the server's name is used.
    runAsync(bed.stateDB->upsertPathTranslation(
        {QStringLiteral("/home/me/Docs/c:d.txt"), QStringLiteral("/home/me/Docs/c_d.txt"), kClient}));
    // c:d.txt and c?d.txt were both stored as c_d.txt, so the rows offer two original leaves for
    // one server name.
    runAsync(bed.stateDB->upsertPathTranslation(
        {QStringLiteral("/home/me/Old/Docs/c?d.txt"), QStringLiteral("/home/me/Old/Docs/c_d.txt"), kClient}));

    runAll();
    // The full tree is compared, so this also shows that the sidecar, though uploaded like a file,
    // is not restored as one.
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()), QStringList({"Docs/", "Docs/a:b.txt", "Docs/c_d.txt"}));
}

}  // namespace restore_beneath_destination_test
}  // namespace quillborn
