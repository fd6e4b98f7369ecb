// A first backup whose process is killed (SIGKILL) while uploads finish and
// their records are written together, then run again in a new process: every
// upload the server acknowledged is either recorded done or still named by
// its resume row, the next run sends none of them again, and the server ends
// up with every file whole.
//
// The run to be killed is this test program again, started with the
// environment variable below; it backs up the parent's folder to the parent's
// emulator and kills itself the moment an upload has been acknowledged, before
// the run has written that upload's records.

#include "api/testing/qt_printers.h"
#include "core/testing/async_test.h"
#include "core/testing/killed_child.h"
#include "engine/testing/engine_test_bed.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>
#include <optional>
#include <set>

namespace quillborn {
namespace backup_killed_test {

using testing::EngineTestBed;

constexpr const char* kChildVariable = "QUILLBORN_BACKUP_KILLED_CHILD";
constexpr int kFiles = 48;
// Uploads acknowledged before the child kills itself: enough for several
// groups of records to be written, and others still in flight.
constexpr int kKilledAfter = 20;

// Every file has its own size, so a chunk's Content-Range names its file.
qint64 sizeOf(int file) {
    return 1'000 + 97 * file;
}

QString nameOf(int file) {
    const QString folder = file % 3 == 0 ? QString() : file % 3 == 1 ? QStringLiteral("a/") : QStringLiteral("b/");
    return folder + QStringLiteral("file-%1.bin").arg(file);
}

QByteArray contentOf(int file) {
    QByteArray bytes(sizeOf(file), Qt::Uninitialized);
    quint32 x = 2'654'435'761u * quint32(file + 1);
    for (char& byte : bytes) {
        x = x * 1'664'525u + 1'013'904'223u;
        byte = char(x >> 24);
    }
    return bytes;
}

// What the parent hands the child: where the account, the folder and the
// databases are.
struct ChildBrief {
    QString apiUrl, sub, accessToken, folderId, caFile, root, data;

    QJsonObject encode() const {
        return QJsonObject{{"apiUrl", apiUrl},     {"sub", sub},       {"accessToken", accessToken},
                           {"folderId", folderId}, {"caFile", caFile}, {"root", root},
                           {"data", data}};
    }
    // What a child needs to work on `owner`'s server and folder, keeping its
    // databases in `data`.
    static ChildBrief of(EngineTestBed& owner, const QString& data) {
        return {QString::fromStdString(owner.api.emu.apiUrl()),
                QString::fromStdString(owner.api.emu.sub()),
                QString::fromStdString(owner.api.emu.accessToken()),
                QString::fromStdString(owner.folderId),
                QString::fromStdString(owner.api.emu.caCertificatePath().string()),
                owner.root(),
                data};
    }
    static ChildBrief decode(const QJsonObject& o) {
        return {o["apiUrl"].toString(), o["sub"].toString(),  o["accessToken"].toString(), o["folderId"].toString(),
                o["caFile"].toString(), o["root"].toString(), o["data"].toString()};
    }
    EngineTestBed::Options bedOptions() const {
        EngineTestBed::Options options;
        options.dataFolder = data;
        options.root = root;
        options.remote = EngineTestBed::Remote{apiUrl, sub, accessToken, folderId, caFile};
        return options;
    }
};

// The chunks the server took whole, by file: the upload session each went to.
// Status queries ("bytes */N") send nothing and are left out.
std::map<int, std::string> chunksTaken(const std::vector<emulator::ReceivedRequest>& requests,
                                       std::vector<int>* sentFiles = nullptr) {
    std::map<qint64, int> fileBySize;
    for (int file = 0; file < kFiles; ++file)
        fileBySize[sizeOf(file)] = file;
    std::map<int, std::string> taken;
    for (const emulator::ReceivedRequest& request : requests) {
        const std::string range = request.header("Content-Range");
        if (request.method != "PUT" || range.rfind("bytes ", 0) != 0 || range.rfind("bytes */", 0) == 0)
            continue;
        const qint64 total = std::stoll(range.substr(range.find('/') + 1));
        EXPECT_TRUE(fileBySize.count(total)) << range;
        const int file = fileBySize[total];
        if (sentFiles)
            sentFiles->push_back(file);
        if (request.status == 200 || request.status == 201) {
            const std::size_t at = request.query.find("uploadid=");
            taken[file] = at == std::string::npos ? std::string() : request.query.substr(at + 9);
        }
    }
    return taken;
}

constexpr const char* kClaimsChildVariable = "QUILLBORN_BACKUP_KILLED_CLAIMS_CHILD";
// Uploads started before the child kills itself: not a multiple of the five
// upload slots, so the last claim still holds events nobody started.
constexpr int kKilledAtStart = 12;

// What the server took and what the next run sent, checked after a killed
// run: nothing acknowledged is sent again, everything ends done and whole.
void expectNextRunCompletesWithoutResending(EngineTestBed& owner, EngineTestBed& next,
                                            const std::map<int, std::string>& acknowledged) {
    owner.api.emu.clearRequests();
    const BackupSummary summary = next.backup();
    EXPECT_EQ(summary.failed, 0);
    std::vector<int> sentAgain;
    chunksTaken(owner.api.emu.requests(), &sentAgain);
    std::set<int> sent;
    for (const int file : sentAgain) {
        EXPECT_FALSE(acknowledged.count(file)) << "acknowledged, then sent again: " << nameOf(file).toStdString();
        sent.insert(file);
    }
    EXPECT_EQ(sent.size() + acknowledged.size(), std::size_t(kFiles));
    const EventCounts counts = next.eventCounts();
    EXPECT_EQ(counts.done, counts.total);
    std::map<std::string, std::string> served;  // content by name
    for (const auto& item : owner.api.emu.server().listTree(owner.folderId)) {
        if (!item.isFolder && item.name.rfind("file-", 0) == 0)
            served[item.name] = owner.api.emu.server().fileContent(item.id).value_or(std::string());
    }
    EXPECT_EQ(served.size(), std::size_t(kFiles));
    for (int file = 0; file < kFiles; ++file) {
        const QByteArray content = contentOf(file);
        EXPECT_EQ(served[QStringLiteral("file-%1.bin").arg(file).toStdString()],
                  std::string(content.constData(), std::size_t(content.size())))
            << nameOf(file).toStdString();
    }
}

// A child's run: it backs up the parent's folder and kills itself the moment
// the `killedAfter`-th upload is acknowledged by the server, before the run
// has written that upload's records.
void backUpUntilAcknowledgedThenKill(const char* variable, int killedAfter) {
    const std::optional<QJsonObject> brief = testing::childBrief(variable);
    if (!brief)
        GTEST_SKIP() << "the process BackupKilled.* starts and kills";
    EngineTestBed bed(ChildBrief::decode(*brief).bedOptions());  // its own emulator stays unused
    int completed = 0;
    bed.onCoordinatorMade = [&completed, killedAfter](UploadCoordinator& coordinator) {
        UploadCoordinator* raw = &coordinator;
        QObject::connect(raw, &UploadCoordinator::stateChanged, raw, [raw, &completed, killedAfter] {
            if (raw->state().kind == UploadState::Kind::completed && ++completed == killedAfter)
                ::kill(::getpid(), SIGKILL);
        });
    };
    bed.backup();
    ADD_FAILURE() << "the run ended before " << killedAfter << " uploads were acknowledged";
}

// The parent's side: the folder and its server, a child run on them until it
// is killed, and the uploads the server acknowledged to it.
struct KilledRun {
    EngineTestBed owner;  // the emulator and the folder
    QTemporaryDir data;
    ChildBrief brief;
    bool killed = false;
    std::map<int, std::string> acknowledged;

    KilledRun(const char* childVariable, const QString& childTests) {
        for (int file = 0; file < kFiles; ++file)
            owner.write(nameOf(file), contentOf(file));
        brief = ChildBrief::of(owner, data.path());
        killed = testing::runChildUntilKilled(childVariable, brief.encode(), childTests);
        // The server may still be finishing uploads the child sent before
        // it died: what it acknowledged is read once it has answered them.
        acknowledged = chunksTaken(owner.api.emu.answeredRequests());
    }
};

// What the kill left: each acknowledged upload recorded done, or its row
// naming the session the server completed. Returns how many were not
// recorded.
int expectAcknowledgedRecordedOrNamedByRow(EngineTestBed& next, const std::map<int, std::string>& acknowledged) {
    const std::map<QString, QString> statusByPath = next.uploadStatusByPath();
    std::map<QString, QString> sessionByPath;
    for (const ResumableUpload& row : next.run(next.resumeDB->listUploads()))
        sessionByPath[row.filePath] = row.uploadId;
    int unrecorded = 0;
    for (const auto& [file, session] : acknowledged) {
        const QString path = next.localPath(nameOf(file));
        const auto status = statusByPath.find(path);
        if (status != statusByPath.end() && status->second == rawValue(BackupEvent::Status::done))
            continue;
        ++unrecorded;
        const auto row = sessionByPath.find(path);
        if (row == sessionByPath.end()) {
            ADD_FAILURE() << "acknowledged, not recorded and no row: " << path.toStdString();
            continue;
        }
        EXPECT_TRUE(row->second.endsWith(QString::fromStdString(session))) << path.toStdString();
    }
    return unrecorded;
}

// Whether the resume row names the session the server acknowledged for its
// file.
bool namesAcknowledgedSession(EngineTestBed& bed, const ResumableUpload& row,
                              const std::map<int, std::string>& acknowledged) {
    for (const auto& [file, session] : acknowledged) {
        if (row.filePath == bed.localPath(nameOf(file)) && row.uploadId.endsWith(session.c_str()))
            return true;
    }
    return false;
}

}  // namespace backup_killed_test

using namespace backup_killed_test;

// The run that gets killed; skipped unless started by the test below.
TEST(BackupKilledChild, BacksUpUntilAnUploadIsAcknowledgedThenKillsItself) {
    backUpUntilAcknowledgedThenKill(kChildVariable, kKilledAfter);
}

TEST(BackupKilled, EveryAcknowledgedUploadIsRecordedOrResumableAndNoneIsSentAgain) {
    KilledRun killed(kChildVariable, QStringLiteral("BackupKilledChild.*"));
    ASSERT_TRUE(killed.killed);
    ASSERT_GE(killed.acknowledged.size(), std::size_t(kKilledAfter));

    EngineTestBed next(killed.brief.bedOptions());
    EXPECT_GE(expectAcknowledgedRecordedOrNamedByRow(next, killed.acknowledged), 1)
        << "the kill came after the last acknowledged upload's records";

    // The next run.
    expectNextRunCompletesWithoutResending(killed.owner, next, killed.acknowledged);
    // A row still there names a session the server completed: its file was
    // listed on the server, so the next run had nothing to send for it.
    for (const ResumableUpload& row : next.run(next.resumeDB->listUploads()))
        EXPECT_TRUE(namesAcknowledgedSession(next, row, killed.acknowledged))
            << "a row of no acknowledged upload: " << row.filePath.toStdString();
}

constexpr const char* kCollectedChildVariable = "QUILLBORN_BACKUP_KILLED_COLLECTED_CHILD";
// Uploads acknowledged before this child kills itself: not a multiple of the
// five upload slots, so the kill falls between two claims, while uploads
// finished since the last claim wait unrecorded for the next one.
constexpr int kKilledAfterCollecting = 23;

// The run that gets killed while finished uploads are collected for the next
// records write; skipped unless started by the test below.
TEST(BackupKilledCollectedChild, BacksUpUntilAnUploadIsAcknowledgedBetweenClaimsThenKillsItself) {
    backUpUntilAcknowledgedThenKill(kCollectedChildVariable, kKilledAfterCollecting);
}

// Finished uploads are recorded together when the run next claims events: a
// kill before that leaves each of them with its row, and no row outlives its
// records (a done event's row is removed after the records are committed, or
// names the session the server completed).
TEST(BackupKilled, UploadsCollectedForTheNextRecordsWriteStayResumable) {
    KilledRun killed(kCollectedChildVariable, QStringLiteral("BackupKilledCollectedChild.*"));
    ASSERT_TRUE(killed.killed);
    ASSERT_GE(killed.acknowledged.size(), std::size_t(kKilledAfterCollecting));

    EngineTestBed next(killed.brief.bedOptions());
    EXPECT_GE(expectAcknowledgedRecordedOrNamedByRow(next, killed.acknowledged), 1)
        << "the kill came after the last acknowledged upload's records";
    const std::map<QString, QString> statusByPath = next.uploadStatusByPath();
    for (const ResumableUpload& row : next.run(next.resumeDB->listUploads())) {
        const bool completed = namesAcknowledgedSession(next, row, killed.acknowledged);
        const auto status = statusByPath.find(row.filePath);
        const bool done = status != statusByPath.end() && status->second == rawValue(BackupEvent::Status::done);
        EXPECT_TRUE(!done || completed) << "recorded done, with a row of an unfinished session: "
                                        << row.filePath.toStdString();
    }

    expectNextRunCompletesWithoutResending(killed.owner, next, killed.acknowledged);
}

// The run that gets killed with claimed events not yet started; skipped
// unless started by the test below.
TEST(BackupKilledClaimsChild, BacksUpUntilAnUploadStartsWithClaimsAheadThenKillsItself) {
    const std::optional<QJsonObject> brief = testing::childBrief(kClaimsChildVariable);
    if (!brief)
        GTEST_SKIP() << "the process BackupKilled.* starts and kills";
    EngineTestBed bed(ChildBrief::decode(*brief).bedOptions());
    int started = 0;
    bed.onCoordinatorMade = [&started](UploadCoordinator&) {
        if (++started == kKilledAtStart)
            ::kill(::getpid(), SIGKILL);
    };
    bed.backup();
    ADD_FAILURE() << "the run ended before " << kKilledAtStart << " uploads started";
}

TEST(BackupKilled, EventsClaimedAheadAndNeverStartedAreBackedUpByTheNextRun) {
    KilledRun killed(kClaimsChildVariable, QStringLiteral("BackupKilledClaimsChild.*"));
    ASSERT_TRUE(killed.killed);

    // The kill left more uploads claimed than were started.
    EngineTestBed next(killed.brief.bedOptions());
    int claimed = 0;
    for (const auto& [path, status] : next.uploadStatusByPath())
        claimed += status == rawValue(BackupEvent::Status::inProgress) || status == rawValue(BackupEvent::Status::done);
    EXPECT_GT(claimed, kKilledAtStart);

    expectNextRunCompletesWithoutResending(killed.owner, next, killed.acknowledged);
}

}  // namespace quillborn
