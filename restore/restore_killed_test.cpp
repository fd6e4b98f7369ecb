// A restore run whose process is killed (SIGKILL) while several downloads are
// in flight, more files are prepared behind them, and their resume rows are
// being written together, then run again in a new process: no byte reaches a
// work file before a row names it, no row claims bytes its work file lacks,
// and the next run finishes every file, fetching nothing again that was
// finished, resuming each recorded work file from its row and leaving no row
// of a file it restored.
//
// The run to be killed is this test program again, started with the
// environment variable below; it restores from the parent's emulator into the
// parent's folder and kills itself the moment one download (cut short by the
// server) has failed: its row was written, the others' changes may not be.
//
// Files of a few KiB among them take their transfer in one piece (the body
// read whole, then written to the work file at once and moved into place):
// the kill leaves their rows at offset 0 and their work files empty, and none
// of them part-written under its name.

#include "api/testing/qt_printers.h"
#include "core/testing/async_test.h"
#include "core/testing/killed_child.h"
#include "persistence/resume_db.h"
#include "restore/testing/restore_test_bed.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <map>
#include <optional>
#include <set>

namespace quillborn {
namespace restore_killed_test {

using emulator::Fault;
using testing::randomBytes;
using testing::RestoreTestBed;

constexpr const char* kChildVariable = "QUILLBORN_RESTORE_KILLED_CHILD";
constexpr int kSmallFiles = 40;
constexpr qint64 kCutFileSize = 600'000;
constexpr qint64 kCut = 100'000;
// Files of one stream block or less, beside each of the others.
constexpr int kTinyPerFile = 4;
constexpr qint64 kTinySize = 2'000;

QStringList workFilesBelow(const QString& folder) {
    QStringList found;
    for (const QString& entry : RestoreTestBed::treeOf(folder)) {
        if (QFileInfo(entry).fileName().startsWith(QStringLiteral(".qbrestore-")))
            found.append(folder + QLatin1Char('/') + entry);
    }
    return found;
}

// What the parent hands the child: where the account and the folder are.
struct ChildBrief {
    QString apiUrl, sub, accessToken, rootId, folder;

    QJsonObject encode() const {
        return QJsonObject{
            {"apiUrl", apiUrl}, {"sub", sub}, {"accessToken", accessToken}, {"rootId", rootId}, {"folder", folder}};
    }
    static ChildBrief decode(const QJsonObject& o) {
        return {o["apiUrl"].toString(), o["sub"].toString(), o["accessToken"].toString(), o["rootId"].toString(),
                o["folder"].toString()};
    }
};

QString resumeDatabase(const QString& folder) {
    return folder + QStringLiteral("/resume.sqlite");
}

QString destination(const QString& folder) {
    return folder + QStringLiteral("/dest");
}

}  // namespace restore_killed_test

using namespace restore_killed_test;

// The run that gets killed; skipped unless started by the test below.
TEST(RestoreKilledChild, RestoresUntilOneDownloadFailsThenKillsItself) {
    const std::optional<QJsonObject> brief = testing::childBrief(kChildVariable);
    if (!brief)
        GTEST_SKIP() << "the process RestoreKilled.* starts and kills";
    const ChildBrief parent = ChildBrief::decode(*brief);

    RestoreTestBed bed;  // its own emulator stays unused: the parent's serves
    *bed.session = QuillbornSession{parent.sub, parent.apiUrl, parent.accessToken, std::nullopt};
    bed.resumeDB = std::make_shared<ResumeDB>(resumeDatabase(parent.folder), bed.clock);
    const std::shared_ptr<RestoreEngine> engine = bed.engine(false);

    // A mark on each coordinator, not its address: a new one may take a
    // retired one's place.
    const char* const watched = "restoreKilledWatched";
    QObject::connect(engine.get(), &RestoreEngine::activeCoordinatorsChanged, engine.get(), [engine, watched] {
        for (const std::shared_ptr<RestoreCoordinator>& coordinator : engine->activeCoordinators()) {
            RestoreCoordinator* raw = coordinator.get();
            if (raw->property(watched).toBool())
                continue;
            raw->setProperty(watched, true);
            QObject::connect(raw, &RestoreCoordinator::runningChanged, raw, [raw] {
                const auto kind = raw->state().kind;
                const bool failed = !raw->isRunning() && kind != RestoreCoordinatorState::Kind::completed
                                    && kind != RestoreCoordinatorState::Kind::skipped;
                if (failed)
                    ::kill(::getpid(), SIGKILL);
            });
        }
    });
    bed.drive(engine->run(QString::fromLatin1(RestoreTestBed::clientId), parent.rootId, destination(parent.folder),
                          std::nullopt));
    ADD_FAILURE() << "the run ended without the cut download failing";
}

TEST(RestoreKilled, TheNextRunFinishesEveryFileFetchingNothingFinishedAgainAndResumingFromTheRows) {
    RestoreTestBed bed;
    std::map<QString, QByteArray> contents;  // by destination path
    std::map<QString, QString> paths;        // destination path by server file id
    const auto put = [&](const QString& name, const QByteArray& content) {
        const QString id = bed.putFile(name.toStdString(), content);
        const QString path = destination(bed.dir.path()) + QLatin1Char('/') + name;
        contents[path] = content;
        paths[id] = path;
        return id;
    };
    QString cutId;
    std::set<QString> tiny;  // destination paths
    for (int i = 0; i < kSmallFiles; ++i) {
        put(QStringLiteral("file-%1.bin").arg(i), randomBytes(8'000 + 4'000 * i, unsigned(i)));
        for (int t = 0; t < kTinyPerFile; ++t) {
            const QString id = put(QStringLiteral("file-%1t%2.bin").arg(i).arg(t),
                                   randomBytes(kTinySize + t, unsigned(1'000 + kTinyPerFile * i + t)));
            tiny.insert(paths[id]);
        }
        // Its name and its place put the download that fails amid the others,
        // in any listing order.
        if (i == kSmallFiles / 2)
            cutId = put(QStringLiteral("file-%1x.bin").arg(i), randomBytes(kCutFileSize, 99));
    }
    const QString cutPath = paths[cutId];
    Fault cut;
    cut.method = "GET";
    cut.path = "/download/files/" + cutId.toStdString();
    cut.dropAfterBodyBytes = kCut;
    bed.emu.queueFault(cut);
    bed.resumeDB.reset();  // the killed process has the database to itself

    // The killed run.
    const ChildBrief brief{QString::fromStdString(bed.emu.apiUrl()), QString::fromStdString(bed.emu.sub()),
                           QString::fromStdString(bed.emu.accessToken()), QString::fromStdString(bed.root),
                           bed.dir.path()};
    ASSERT_TRUE(testing::runChildUntilKilled(kChildVariable, brief.encode(), QStringLiteral("RestoreKilledChild.*")));

    // What the kill left: finished files whole, and every work file named by
    // a row that claims no more than the file holds.
    bed.resumeDB = std::make_shared<ResumeDB>(resumeDatabase(bed.dir.path()), bed.clock);
    const QList<ResumableDownload> rows = runAsync(bed.resumeDB->listDownloads());
    std::map<QString, ResumableDownload> rowByWorkFile;
    for (const ResumableDownload& row : rows) {
        if (row.workPath)
            rowByWorkFile[*row.workPath] = row;
    }
    std::set<QString> finishedBefore;
    for (const auto& [path, content] : contents) {
        if (QFileInfo::exists(path)) {
            EXPECT_EQ(RestoreTestBed::contentOf(path), content) << path.toStdString();
            finishedBefore.insert(path);
        }
    }
    std::map<QString, qint64> resumeFrom;  // by destination path
    for (const QString& work : workFilesBelow(destination(bed.dir.path()))) {
        const auto named = rowByWorkFile.find(work);
        ASSERT_NE(named, rowByWorkFile.end()) << "a work file no row names: " << work.toStdString();
        const ResumableDownload& row = named->second;
        EXPECT_LE(row.offset, QFileInfo(work).size()) << row.localPath.toStdString();
        if (row.offset > 0) {
            EXPECT_TRUE(row.etag || row.lastModified) << row.localPath.toStdString();
            resumeFrom[row.localPath] = row.offset;
        }
        EXPECT_EQ(RestoreTestBed::contentOf(work), contents[row.localPath].left(QFileInfo(work).size()))
            << row.localPath.toStdString();
    }
    // A row may name no work file: a file prepared ahead of a free download
    // slot, whose transfer had not begun. It claims no bytes.
    for (const ResumableDownload& row : rows) {
        if (!row.workPath || !QFileInfo::exists(*row.workPath)) {
            EXPECT_EQ(row.offset, 0) << row.localPath.toStdString();
        }
    }
    // A file fetched in one piece is written, moved and its row dropped by
    // another thread than the one that kills: the kill finds its row claiming
    // no byte, its work file empty or, between the write and the move, whole
    // (the next run empties it and fetches the file whole, checked below).
    for (const ResumableDownload& row : rows) {
        if (!tiny.count(row.localPath))
            continue;
        EXPECT_EQ(row.offset, 0) << row.localPath.toStdString();
        if (row.workPath && QFileInfo::exists(*row.workPath)) {
            const qint64 held = QFileInfo(*row.workPath).size();
            EXPECT_TRUE(held == 0 || held == contents[row.localPath].size())
                << row.localPath.toStdString() << " holds " << held << " bytes";
        }
    }
    ASSERT_TRUE(resumeFrom.count(cutPath)) << "the cut download's row holds its bytes";
    EXPECT_GT(resumeFrom[cutPath], 0);
    EXPECT_LE(resumeFrom[cutPath], kCut);
    EXPECT_LT(finishedBefore.size(), contents.size());

    // The next run.
    bed.emu.clearRequests();
    const std::shared_ptr<RestoreEngine> engine = bed.engine(false);
    const RestoreSummary summary = bed.drive(engine->run(QString::fromLatin1(RestoreTestBed::clientId),
                                                         QString::fromStdString(bed.root), bed.dest(), std::nullopt));
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.skipped, int(finishedBefore.size()));
    EXPECT_EQ(summary.downloaded, int(contents.size() - finishedBefore.size()));
    for (const auto& [path, content] : contents)
        EXPECT_EQ(RestoreTestBed::contentOf(path), content) << path.toStdString();
    EXPECT_EQ(workFilesBelow(bed.dest()), QStringList());

    std::set<QString> fetched;
    for (const emulator::ReceivedRequest& get : bed.downloads("GET")) {
        const QString id = QString::fromStdString(get.path.substr(get.path.rfind('/') + 1));
        const QString path = paths[id];
        EXPECT_TRUE(fetched.insert(path).second) << "fetched twice: " << path.toStdString();
        EXPECT_FALSE(finishedBefore.count(path)) << "fetched again although finished: " << path.toStdString();
        const auto resumed = resumeFrom.find(path);
        const std::string expectedRange =
            resumed == resumeFrom.end() ? std::string() : "bytes=" + std::to_string(resumed->second) + "-";
        EXPECT_EQ(get.header("Range"), expectedRange) << path.toStdString();
    }
    EXPECT_EQ(fetched.size(), contents.size() - finishedBefore.size());
    // Every row of a file the second run restored is gone, those prepared
    // ahead by the killed run among them; only a finished file's row whose
    // removal the kill cut off may stay (the file is skipped before its row
    // is looked at).
    for (const ResumableDownload& row : runAsync(bed.resumeDB->listDownloads()))
        EXPECT_TRUE(finishedBefore.count(row.localPath)) << "a row left behind: " << row.localPath.toStdString();
}

}  // namespace quillborn
