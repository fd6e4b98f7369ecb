// Whole restore runs against the emulator: what is planned, what names come
// back, how files are counted, parallelism and cancellation.

#include "restore/restore_engine.h"

#include "api/testing/qt_printers.h"
#include "core/testing/async_test.h"
#include "core/testing/log_capture.h"
#include "persistence/translations_sidecar.h"
#include "restore/restore_file_ops.h"
#include "restore/testing/restore_test_bed.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace quillborn {
namespace restore_engine_test {

using emulator::Fault;
using testing::RestoreTestBed;

constexpr const char* kClient = RestoreTestBed::clientId;

struct EngineTest : ::testing::Test {
    // Restores the bed's root folder into bed.dest() and waits for the summary. Left out, the
    // selection is nullopt, which restores the whole tree; a list of ids narrows it to those files
    // and folders.
    RestoreSummary runAll(std::optional<QStringList> selected = std::nullopt) {
        const QString folder = QString::fromStdString(bed.root);
        return bed.drive(engine->run(kClient, folder, bed.dest(), selected));
    }

    // Matches GET downloads: without an id the path ends in a wildcard and fits every file, with
    // an id it fits that one file. The caller still has to fill in a status, body or delay and
    // queue the fault.
    Fault getFault(const QString& fileId = {}) {
        Fault fault;
        fault.method = "GET";
        fault.path = fileId.isEmpty() ? "/download/files/*" : "/download/files/" + fileId.toStdString();
        return fault;
    }

    // Must stay above the engine: members are initialised in the order they are declared, and
    // bed.engine() needs a finished bed. Destruction runs the other way, so the engine reference
    // goes first.
    RestoreTestBed bed;
    std::shared_ptr<RestoreEngine> engine = bed.engine();
};

TEST_F(EngineTest, reservedRootEntriesAreLeftOutWhileTheSameNamesDeeperAreRestored) {
    const std::string photos = bed.folder(".quillborn-photos");
    bed.putFile("p.jpg", "p", photos);
    bed.folder("album", photos);
    // This is not the name looked up for kClient, so no sidecar is found and the status below is
    // unavailable. The name is held back from the destination all the same.
    bed.putFile(".quillborn-translations.OTHER.json", "{}");
    bed.putFile(".quillborn-photos-manifest.CLIENT-1.json", "{}");
    const std::string docs = bed.folder("Docs");
    bed.putFile("q.jpg", "q", bed.folder(".quillborn-photos", docs));
    bed.putFile(".quillborn-translations.x.json", "t", docs);
    bed.putFile(".quillborn-photos-manifest.y.json", "m", docs);

    const RestoreSummary summary = runAll();
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()),
              QStringList({"Docs/", "Docs/.quillborn-photos-manifest.y.json", "Docs/.quillborn-photos/",
                           "Docs/.quillborn-photos/q.jpg", "Docs/.quillborn-translations.x.json"}));
    // Files only, no folders: q.jpg and the two dotted files in Docs. The reserved root entries,
    // p.jpg among them, do not enter the total.
    EXPECT_EQ(summary.totalFiles, 3);
    EXPECT_EQ(summary.downloaded, 3);
    EXPECT_EQ(summary.translationsStatus, TranslationsStatus::unavailable());
}

TEST_F(EngineTest, oneFileSelectedDeepDownBringsOnlyItAndTheFoldersAboveIt) {
    const std::string a = bed.folder("A");
    const std::string b = bed.folder("B", a);
    const std::string c = bed.folder("C", b);
    // D is a sibling off the path to f.txt. It must not turn up even as an empty folder.
    bed.folder("D", a);
    bed.putFile("x.txt", "x", a);
    bed.putFile("y.txt", "y", b);
    bed.putFile("g.txt", "g", c);
    const QString chosen = bed.putFile("f.txt", "f", c);

    const RestoreSummary summary = runAll(QStringList{chosen});
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()), QStringList({"A/", "A/B/", "A/B/C/", "A/B/C/f.txt"}));
    EXPECT_EQ(summary.totalFiles, 1);

    // A selected folder brings everything below it.
    const QString bFolder = QString::fromStdString(b);
    // The same engine runs a second time here, so a finished run has to leave it ready for
    // another.
    EXPECT_EQ(runAll(QStringList{bFolder}).downloaded, 2);  // y.txt and g.txt; f.txt exists
    EXPECT_TRUE(QFileInfo::exists(bed.dest(QStringLiteral("A/B/y.txt"))));
    EXPECT_FALSE(QFileInfo::exists(bed.dest(QStringLiteral("A/x.txt"))));
}

TEST_F(EngineTest, theSidecarGivesLocalNamesBackAndIsImported) {
    // Each pair puts the original path first and the server's name for it second.
    const TranslationsSidecar sidecar(1, kClient, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC),
                                      {{QStringLiteral("Docs/a:b.txt"), QStringLiteral("Docs/a_b.txt")}});
    bed.putFile(TranslationsSidecar::filename(kClient).toStdString(), sidecar.serialized());
    // The server knows only the underscore, so the colon below can come from nowhere but the
    // sidecar.
    bed.putFile("a_b.txt", "colon", bed.folder("Docs"));

    const RestoreSummary summary = runAll();
    EXPECT_EQ(summary.translationsStatus, TranslationsStatus::appliedCount(1));
    EXPECT_EQ(RestoreTestBed::contentOf(bed.dest(QStringLiteral("Docs/a:b.txt"))), "colon");
    // The sidecar lies in the root folder too, but it is read by the engine and not written to the
    // destination.
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()), QStringList({"Docs/", "Docs/a:b.txt"}));
    const QList<PathTranslation> stored = runAsync(bed.stateDB->allPathTranslations(kClient));
    ASSERT_EQ(stored.size(), 1);
    // Paths in the sidecar have no leading slash, stored ones do: Docs/a:b.txt is kept as
    // /Docs/a:b.txt.
    EXPECT_EQ(stored[0].originalPath, "/Docs/a:b.txt");
    EXPECT_EQ(stored[0].translatedPath, "/Docs/a_b.txt");
}

TEST_F(EngineTest, anOversizedSidecarIsRefusedWithoutReadingMoreThanTheCap) {
    // Listed over the cap: never fetched.
    const QString big = bed.putFile(TranslationsSidecar::filename(kClient).toStdString(),
                                    QByteArray(RestoreEngine::sidecarByteCap + 1, ' '));
    RestoreSummary summary = runAll();
    EXPECT_EQ(summary.translationsStatus,
              TranslationsStatus::corrupt(QStringLiteral("sidecar exceeds size cap (16777217 bytes)")));
    EXPECT_TRUE(bed.emu.requests("GET", "/download/files/" + big.toStdString()).empty());

    // Listed small, but the body runs on: cut one byte past the cap.
    const QString small = bed.putFile(TranslationsSidecar::filename(kClient).toStdString(), "{}");
    Fault endless = getFault(small);
    endless.status = 200;
    endless.contentType = "application/octet-stream";
    // The body is 5000 bytes too long, yet the reason below says 16777217: the engine asks
    // downloadWhole for no more than the cap plus one byte.
    endless.body = std::string(RestoreEngine::sidecarByteCap + 5000, ' ');
    bed.emu.queueFault(endless);
    summary = runAll();
    // This wording comes from checking the bytes, the earlier one from checking the listed size,
    // so the two texts show which check refused the sidecar.
    EXPECT_EQ(summary.translationsStatus.reason, QStringLiteral("sidecar too large (16777217 > 16777216 bytes)"));
    EXPECT_EQ(summary.translationsStatus.kind, TranslationsStatus::Kind::corrupt);
}

TEST_F(EngineTest, hostileServerNamesAndParentCyclesStayInsideTheDestination) {
    const QString payload = bed.putFile("payload", "in", bed.folder("elsewhere"));
    const QString root = QString::fromStdString(bed.root);
    // Folder rows name their parent under "P", while the file rows built below name their folder
    // under "D".
    const auto dir = [](const char* id, const QString& parent, const char* name) {
        return QJsonObject{{"I", id}, {"P", parent}, {"N", name}, {"A", 0}};
    };
    const auto file = [&payload](const char* parent, const char* name) {
        return QJsonObject{{"I", payload}, {"D", parent}, {"N", name}, {"S", 2}, {"A", 0}};
    };
    // DOTS is a folder called "..", SLASH has a separator in its name, and LOOP1 and LOOP2 are
    // each other's parent, so walking up from either never reaches ROOT. The three files listed
    // here, one in DOTS, one itself called ".." and one in the loop, must all be dropped.
    QJsonObject listing{
        {"Dirs", QJsonArray{dir("ROOT", QString(kNilFolderId), "Testdator"), dir("DOTS", "ROOT", ".."),
                            dir("SLASH", "ROOT", "x/y"), dir("LOOP1", "LOOP2", "l1"), dir("LOOP2", "LOOP1", "l2")}},
        {"Files", QJsonArray{file("DOTS", "evil.txt"), file("ROOT", ".."), file("LOOP1", "lost.txt")}},
    };
    // One file id per entry: listings name each file once.
    QJsonArray files = listing["Files"].toArray();
    // These two entries are the ones that survive. The run really fetches them by id, so each is
    // backed by an upload of its own.
    for (const auto& [parent, name] : {std::pair{"SLASH", "in.txt"}, std::pair{"ROOT", "a/../../b"}}) {
        const QString id =
            bed.putFile(std::string("copy-") + parent, "in", bed.folder(std::string("holder-") + parent));
        files.append(QJsonObject{{"I", id}, {"D", parent}, {"N", name}, {"S", 2}, {"A", 0}});
    }
    listing["Files"] = files;
    Fault canned;
    canned.method = "GET";
    canned.path = "/client/filelist/*";
    canned.status = 200;
    canned.body = QJsonDocument(listing).toJson(QJsonDocument::Compact).toStdString();
    // A fault with status 200 replaces the listing: the run plans from the rows above, whatever
    // folders the emulator really holds.
    bed.emu.queueFault(canned);
    LogCapture log;

    const RestoreSummary summary = runAll();
    // Separators become underscores, so each name stays a single path component: "x/y" turns into
    // x_y and "a/../../b" into a_.._.._b.
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()), QStringList({"a_.._.._b", "x_y/", "x_y/in.txt"}));
    EXPECT_EQ(summary.totalFiles, 2);
    EXPECT_EQ(summary.downloaded, 2);
    // Searches the bed's whole directory and not just the destination, so a file that landed
    // elsewhere under it is noticed as well.
    for (const QString& item : RestoreTestBed::treeOf(bed.dir.path()))
        EXPECT_FALSE(item.endsWith(QLatin1String("evil.txt")) || item.endsWith(QLatin1String("lost.txt")))
            << item.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Parent cycle in the server listing")));
}

TEST_F(EngineTest, twoServerFilesOnOneLocalPathWriteOneAndCountNeither) {
    const std::string docs = bed.folder("Docs");
    // Both names show as é.txt but differ in bytes, c3 a9 against 65 cc 81. The server keeps them
    // as two files; the engine sees one local path.
    const QString composed = bed.putFile("\xc3\xa9.txt", "first", docs);      // é as one code point
    const QString decomposed = bed.putFile("e\xcc\x81.txt", "second", docs);  // e + combining acute
    LogCapture log;

    const RestoreSummary summary = runAll();
    // The file left out is missing from the total as well as from the three outcomes, so both
    // sides come to 1 and not 2.
    EXPECT_EQ(summary.totalFiles, 1);
    EXPECT_EQ(summary.downloaded + summary.skipped + summary.failed, 1);
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()).size(), 2);  // Docs/ and one file
    EXPECT_EQ(bed.downloads("GET").size(), 1u);
    const QString line = QStringLiteral("Restore path collision — skipping duplicate target: <private> (server id %1)");
    // The test leaves open which of the two files wins, so either id may be the one reported as
    // skipped.
    EXPECT_TRUE(log.containsLine(line.arg(decomposed)) || log.containsLine(line.arg(composed)))
        << log.texts().join('\n').toStdString();
    EXPECT_TRUE(log.containsLine(QStringLiteral("1 file(s) skipped due to local-path collisions")));
}

// The most requests the emulator was serving at one moment.
int peakOverlap(const std::vector<emulator::ReceivedRequest>& requests) {
    // Each request gives two edges, +1 on arrival and -1 when answered, and the running sum over
    // the sorted edges is the number in flight. Requests at 0-150, 0-150 and 150-300 give +1 +1 -1
    // -1 +1 -1, a peak of 2; with the start sorted first at 150 it would be 3. An empty list gives
    // 0.
    std::vector<std::pair<std::chrono::system_clock::time_point, int>> edges;
    for (const auto& request : requests) {
        edges.emplace_back(request.time, +1);
        edges.emplace_back(request.answered, -1);
    }
    std::sort(edges.begin(), edges.end());  // an end before a start at the same instant
    int current = 0, peak = 0;
    for (const auto& [when, step] : edges)
        peak = std::max(peak, current += step);
    return peak;
}

TEST_F(EngineTest, parallelismTwoKeepsAtMostTwoDownloadsAtOnce) {
    for (int i = 0; i < 10; ++i)
        bed.putFile("f" + std::to_string(i) + ".txt", QByteArray::number(i));
    // The wildcard fault applies ten times, once for each file, and 150 ms is long enough for
    // neighbouring requests to overlap visibly.
    Fault slow = getFault();
    slow.delay = std::chrono::milliseconds(150);
    slow.times = 10;
    bed.emu.queueFault(slow);
    engine->setMaxConcurrentDownloads(2);

    const RestoreSummary summary = runAll();
    EXPECT_EQ(summary.downloaded, 10);
    const auto gets = bed.downloads("GET");
    ASSERT_EQ(gets.size(), 10u);
    // Exactly 2: a higher peak breaks the limit, and a peak of 1 would mean the downloads ran one
    // after another.
    EXPECT_EQ(peakOverlap(gets), 2);

    // Zero is raised to 1, since a limit of zero would leave no slot to download in.
    engine->setMaxConcurrentDownloads(0);
    EXPECT_EQ(engine->maxConcurrentDownloads(), 1);
}

TEST_F(EngineTest, aSlowDownloadHoldsBackNoFileBehindIt) {
    const QString slowId = bed.putFile("a-slow.txt", "slow");
    for (int i = 0; i < 8; ++i)
        bed.putFile("f" + std::to_string(i) + ".txt", QByteArray::number(i));
    Fault slow = getFault(slowId);
    // The delay has to outlast the eight short downloads together. If they took longer than three
    // seconds, the comparison with slowGet->answered below would fail.
    slow.delay = std::chrono::milliseconds(3000);
    bed.emu.queueFault(slow);
    engine->setMaxConcurrentDownloads(2);

    EXPECT_EQ(runAll().downloaded, 9);
    const auto gets = bed.downloads("GET");
    ASSERT_EQ(gets.size(), 9u);
    const auto slowGet = std::find_if(gets.begin(), gets.end(), [&](const emulator::ReceivedRequest& get) {
        return get.path.ends_with("/download/files/" + slowId.toStdString());
    });
    ASSERT_NE(slowGet, gets.end());
    // While the slow file held one slot, the other served every file behind it.
    int behind = 0;
    for (const emulator::ReceivedRequest& get : gets) {
        // Comparing addresses works because slowGet is an iterator into this same vector.
        if (&get == &*slowGet)
            continue;
        // A run that waited for its oldest download before starting more would request the last
        // files only after this answer.
        EXPECT_LT(get.time, slowGet->answered) << get.path;
        behind += get.time > slowGet->time ? 1 : 0;
    }
    // One later request could just be the neighbour that took the second slot at the start. More
    // than one shows that this slot was used again while the slow file held the other.
    EXPECT_GT(behind, 1);
}

TEST_F(EngineTest, aCancelledRunLeavesPartialsThatTheNextRunResumesWithRanges) {
    constexpr qint64 size = 4'000'000;
    QList<QByteArray> contents;
    for (int i = 0; i < 3; ++i) {
        // Each file is filled with its own letter, so a partial continued with another file's
        // bytes would show in the comparison at the end.
        contents.append(QByteArray(size, char('a' + i)));
        bed.putFile("big" + std::to_string(i) + ".bin", contents.last());
    }
    // A throttle on the fake clock holds every download after its first second's worth.
    auto throttle = std::make_shared<BandwidthThrottle>(bed.clock, 1'000'000);
    engine->setDownloadThrottle(throttle);
    engine->setMaxConcurrentDownloads(2);
    const QString folder = QString::fromStdString(bed.root);
    // The task is kept and not driven to its end: the loop below turns the events and the clock
    // itself, so that it can stop part-way.
    auto run = engine->run(kClient, folder, bed.dest(), std::nullopt);
    // Cancelled while one download is part-way and the run waits for a slot.
    QElapsedTimer watchdog;
    watchdog.start();
    // True once both slots are taken and at least one download has some of its 4,000,000 bytes but
    // not all. Cancelling at that point leaves a partial worth resuming.
    const auto partWay = [&] {
        const auto& active = engine->activeCoordinators();
        return active.size() == 2 && std::any_of(active.begin(), active.end(), [](const auto& c) {
                   const qint64 present = c->state().progress.bytesReceived;
                   return c->state().kind == RestoreCoordinatorState::Kind::downloading && present > 0
                          && present < size;
               });
    };
    // The watchdog counts real time, because the bed's clock stands still unless it is advanced.
    while (!partWay() && watchdog.elapsed() < 20'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The fake clock moves only while something sleeps on it, and in small steps: 10 ms at the
        // throttle's rate is about 10,000 bytes, so partWay() is checked long before a file could
        // finish.
        if (bed.clock.sleeperCount() > 0)
            bed.clock.advance(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(partWay());

    engine->requestCancel();  // the run is waiting for its oldest download: the wait gives up
    // The cancellation shows as CancelledError when the task is awaited. By then the run must have
    // let go of its coordinators, which the next line checks.
    EXPECT_THROW(runAsync(std::move(run)), CancelledError);
    EXPECT_TRUE(engine->activeCoordinators().isEmpty());
    QList<ResumableDownload> rows = runAsync(bed.resumeDB->listDownloads());
    // Two slots, two rows: the third file was still waiting for a slot and has left nothing to
    // resume.
    ASSERT_EQ(rows.size(), 2);
    qint64 resumable = 0;
    for (const ResumableDownload& row : rows) {
        EXPECT_LT(row.offset, size);
        // The file on disk may be longer than the recorded offset but not shorter, because
        // resuming asks only for the bytes after the offset and relies on those before it.
        EXPECT_GE(QFileInfo(*row.workPath).size(), row.offset);
        resumable += row.offset > 0 ? 1 : 0;
    }
    // One is enough: partWay() asks for a single download with bytes, and the other may still be
    // at offset 0.
    EXPECT_GE(resumable, 1);

    bed.emu.clearRequests();
    // A new engine without the throttle: it can find the partials only through what the bed keeps,
    // not through anything the cancelled engine remembers.
    auto next = bed.engine();
    const RestoreSummary summary = bed.drive(next->run(kClient, folder, bed.dest(), std::nullopt));
    EXPECT_EQ(summary.downloaded, 3);
    for (const ResumableDownload& row : rows) {
        // A request the cancelled run sent just before its cancel may reach
        // the emulator after the log was cleared: the resuming request is the last.
        const auto gets = bed.emu.requests("GET", "/download/files/" + row.serverFileId.toStdString());
        ASSERT_GE(gets.size(), 1u);
        ASSERT_LE(gets.size(), 2u);
        // An offset of 1000000 gives "bytes=1000000-", which asks for the rest of the file. At
        // offset 0 no Range header is expected, and the lookup gives an empty string.
        EXPECT_EQ(gets.back().header("Range"), row.offset > 0 ? "bytes=" + std::to_string(row.offset) + "-" : "");
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RestoreTestBed::contentOf(bed.dest(QStringLiteral("big%1.bin").arg(i))), contents[i]);
    // A finished download takes its resume row with it, so nothing is left to resume.
    EXPECT_TRUE(runAsync(bed.resumeDB->listDownloads()).isEmpty());
}

TEST_F(EngineTest, filesAreCountedAndTheNewestFiveRemembered) {
    qint64 bytes = 0;
    for (int i = 1; i <= 7; ++i) {
        // Sizes run from 100 to 700, 2800 bytes in all, so a file left out or counted twice shows
        // in the byte total.
        const QByteArray content = QByteArray(i * 100, 'x');
        bed.putFile("f" + std::to_string(i) + ".txt", content);
        bytes += content.size();
    }
    const QString refused = bed.putFile("g.txt", "refused");
    const QString kept = bed.putFile("h.txt", "server");
    // A local h.txt is in place before the run. It must count as skipped and keep "mine", not
    // receive the server's content.
    QDir().mkpath(bed.dest());
    QFile local(bed.dest(QStringLiteral("h.txt")));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("mine");
    local.close();
    Fault rangeRefused = getFault(refused);
    // The 416 meets a download with no partial behind it. The file counts as failed, and the
    // response body becomes part of the failure text.
    rangeRefused.status = 416;
    rangeRefused.body = "no such range";
    bed.emu.queueFault(rangeRefused);
    // One slot makes the files finish in order, which the list of recent paths below depends on.
    engine->setMaxConcurrentDownloads(1);
    LogCapture log;

    const RestoreSummary summary = runAll();
    // 7 downloaded + 1 skipped + 1 failed = 9: each planned file ends in exactly one of the three
    // counts.
    EXPECT_EQ(summary.totalFiles, 9);
    EXPECT_EQ(summary.downloaded, 7);
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(
        summary.failures,
        QList<RestoreFailedItem>({{bed.dest(QStringLiteral("g.txt")), QStringLiteral("Server 416: no such range")}}));
    // Oldest first: f1 and f2 have dropped out of the five. g.txt and h.txt are absent because
    // failed and skipped files are not entered.
    EXPECT_EQ(engine->recentlyCompletedPaths(), QStringList({bed.dest("f3.txt"), bed.dest("f4.txt"), bed.dest("f5.txt"),
                                                             bed.dest("f6.txt"), bed.dest("f7.txt")}));
    EXPECT_EQ(engine->cumulativeBytesDownloaded(), bytes);
    EXPECT_EQ(engine->state(), RestoreEngineState::done(summary));
    EXPECT_TRUE(engine->activeCoordinators().isEmpty());
    EXPECT_EQ(RestoreTestBed::contentOf(bed.dest(QStringLiteral("h.txt"))), "mine");
    EXPECT_FALSE(bed.row(bed.dest(QStringLiteral("g.txt"))).has_value());
    // The log line hides the path and the error text and shows only the extension and the number
    // of path components, so the expected depth is computed with the same helper.
    const qint64 depth = restore_files::componentCount(bed.dest(QStringLiteral("g.txt")));
    EXPECT_TRUE(
        log.containsLine(QStringLiteral("Restore failed for <private> [ext=txt depth=%1]: <private>").arg(depth)));
    Q_UNUSED(kept);
}

TEST_F(EngineTest, runsThatCannotStartSayWhy) {
    QDir().mkpath(bed.dir.filePath(QStringLiteral("x")));
    QFile blocker(bed.dir.filePath(QStringLiteral("x/file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = QString::fromStdString(bed.root);
    try {
        bed.drive(engine->run(kClient, folder, blocker.fileName(), std::nullopt));
        ADD_FAILURE() << "no error";
    } catch (const RestoreEngineError& error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("Invalid destination %1: Path exists but is not a directory").arg(blocker.fileName()));
    }
    // A refused destination leaves the engine idle, so the runs below can use the same one.
    EXPECT_EQ(engine->state().kind, RestoreEngineState::Kind::idle);

    Fault rootless;
    rootless.method = "GET";
    rootless.path = "/client/filelist/*";
    rootless.status = 200;
    // Valid JSON, but without any folder there is no root from which to plan.
    rootless.body = R"({"Dirs":[],"Files":[]})";
    bed.emu.queueFault(rootless);
    try {
        bed.drive(engine->run(kClient, folder, bed.dest(), std::nullopt));
        ADD_FAILURE() << "no error";
    } catch (const RestoreEngineError& error) {
        EXPECT_EQ(error.description(), "Malformed server response: No root folder found in filelist");
    }

    // Calling run() is enough to occupy the engine: the second call is refused although nobody has
    // awaited this task yet.
    auto first = engine->run(kClient, folder, bed.dest(), std::nullopt);
    try {
        bed.drive(engine->run(kClient, folder, bed.dest(), std::nullopt));
        ADD_FAILURE() << "no error";
    } catch (const RestoreEngineError& error) {
        EXPECT_EQ(error.description(), "A restore is already in progress");
    }
    // The refusal must not disturb the first run, which still finishes, with 0 files because the
    // bed is empty.
    EXPECT_EQ(bed.drive(std::move(first)).totalFiles, 0);
}

TEST_F(EngineTest, aPauseHoldsNewDownloadsUntilItEnds) {
    bed.putFile("a.txt", "a");
    // Measured on the bed's clock, so the 30 seconds pass there and not in real time.
    const QDateTime until = bed.clock.now().addSecs(30);
    engine->pause(until);
    EXPECT_EQ(engine->state(), RestoreEngineState::paused(until));
    QList<RestoreEngineState::Kind> kinds;
    // Connected after pause(), so a paused entry in this list was reported during the run and not
    // by the call above.
    QObject::connect(engine.get(), &RestoreEngine::stateChanged, [&] { kinds.append(engine->state().kind); });
    const auto start = bed.clock.now();
    EXPECT_EQ(runAll().downloaded, 1);
    EXPECT_GE(start.secsTo(bed.clock.now()), 30);
    EXPECT_TRUE(kinds.contains(RestoreEngineState::Kind::paused));
    EXPECT_FALSE(engine->pausedUntil().has_value());
}

TEST_F(EngineTest, aRunGoesOnWhenItsOwnerLetsTheEngineGoAndReleasesItAtTheEnd) {
    bed.putFile("a.txt", "a");
    bed.putFile("b.txt", "b");
    const QString folder = QString::fromStdString(bed.root);
    QCoro::Task<RestoreSummary> run = engine->run(kClient, folder, bed.dest(), std::nullopt);
    // A weak pointer watches the engine without keeping it alive. After the reset below, the
    // unfinished task is what still holds it.
    const std::weak_ptr<RestoreEngine> watched = engine;
    engine.reset();
    EXPECT_FALSE(watched.expired());

    EXPECT_EQ(bed.drive(std::move(run)).downloaded, 2);
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()), QStringList({"a.txt", "b.txt"}));
    // A reference kept beyond the end of the run, for example in a cycle, would show up here.
    EXPECT_TRUE(watched.expired());
}

}  // namespace restore_engine_test
}  // namespace quillborn
