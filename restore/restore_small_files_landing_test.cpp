// Small files fetched in one piece land the same whichever thread takes their
// disk steps: the transfer thread their bodies arrived on, or a worker where
// the download session has none. Each file is whole with the server's date,
// no work file and no resume row is left, and each was fetched once, whole.

#include "api/testing/qt_printers.h"
#include "core/testing/async_test.h"
#include "restore/testing/restore_test_bed.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <map>

namespace quillborn {
namespace restore_small_files_landing_test {

using testing::randomBytes;
using testing::RestoreTestBed;

constexpr int kFiles = 12;

class SmallFilesLanding : public ::testing::TestWithParam<HttpBackend> {};

std::shared_ptr<HttpSession> downloadSession(RestoreTestBed& bed, HttpBackend backend) {
    HttpSessionOptions options;
    options.backend = backend;
    options.maxReplyBytes = 64LL * 1024 * 1024;
    options.extraCaCertificatesFile = QString::fromStdString(bed.emu.caCertificatePath().string());
    return std::make_shared<HttpSession>(options, bed.sessionClock);
}

}  // namespace restore_small_files_landing_test

using namespace restore_small_files_landing_test;

TEST_P(SmallFilesLanding, EveryFileIsWholeWithTheServersDateAndNothingIsLeftBehind) {
    RestoreTestBed bed;
    bed.downloadAPI = std::make_unique<DownloadAPI>(bed.transport, downloadSession(bed, GetParam()));
    std::map<QString, QByteArray> contents;  // by name
    std::map<QString, QDateTime> dates;      // by name
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("small-%1.bin").arg(i);
        const QDateTime date(QDate(2024, 3, 1 + i), QTime(5, 6, 7 + i), Qt::UTC);
        contents[name] = randomBytes(100 + 997 * i, unsigned(i));
        dates[name] = date;
        bed.putFile(name.toStdString(), contents[name], {},
                    date.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")).toStdString());
    }

    const std::shared_ptr<RestoreEngine> engine = bed.engine();
    const RestoreSummary summary = bed.drive(
        engine->run(QString::fromLatin1(RestoreTestBed::clientId), QString::fromStdString(bed.root), bed.dest(), {}));

    EXPECT_EQ(summary.downloaded, kFiles);
    EXPECT_EQ(summary.failed, 0);
    QStringList names;
    for (const auto& [name, content] : contents) {
        names.append(name);
        EXPECT_EQ(RestoreTestBed::contentOf(bed.dest(name)), content) << name.toStdString();
        EXPECT_EQ(QFileInfo(bed.dest(name)).lastModified().toUTC(), dates[name]) << name.toStdString();
    }
    names.sort();
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()), names);  // no work file beside them
    EXPECT_TRUE(runAsync(bed.resumeDB->listDownloads()).isEmpty());
    const auto gets = bed.downloads("GET");
    EXPECT_EQ(gets.size(), std::size_t(kFiles));
    for (const emulator::ReceivedRequest& get : gets)
        EXPECT_EQ(get.header("Range"), "") << get.path;
}

INSTANTIATE_TEST_SUITE_P(Backends, SmallFilesLanding,
                         ::testing::Values(HttpBackend::transferThread, HttpBackend::sessionThread),
                         [](const ::testing::TestParamInfo<HttpBackend>& info) {
                             return info.param == HttpBackend::transferThread ? std::string("OnTheTransferThread")
                                                                              : std::string("OnAWorker");
                         });

}  // namespace quillborn
