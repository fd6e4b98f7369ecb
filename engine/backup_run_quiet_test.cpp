// Runs against the emulator after a first backup: a run that finds nothing
// changed builds no translations sidecar and checks no upload evidence the
// listing already confirmed, also after a restart; a new translated name
// makes the next run build the sidecar and send it again.

#include "engine/testing/engine_test_bed.h"
#include "persistence/translations_sidecar.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace quillborn {
namespace backup_run_quiet_test {

using testing::EngineTestBed;

std::size_t uploadsSent(const EngineTestBed& bed) {
    return bed.requestsContaining("POST", "/upload").size();  // multipart and resumable alike
}

// The sidecar's content on the server, empty when it holds none.
std::string serverSidecar(EngineTestBed& bed) {
    const std::string name = TranslationsSidecar::filename(EngineTestBed::clientId).toStdString();
    for (const auto& item : bed.api.emu.server().listTree(bed.folderId)) {
        if (item.name == name) {
            return bed.api.emu.server().fileContent(item.id).value_or(std::string());
        }
    }
    return {};
}

// A first backup, then the run that binds its uploads' evidence to the
// listing: what every later run of an unchanged folder starts from.
void backUpTwice(EngineTestBed& bed) {
    bed.write("what?.txt", "needs a server-safe name");
    bed.write("plain.txt", "needs nothing");
    bed.backup();
    bed.backup();
}

TEST(BackupRunQuiet, AnUnchangedRunBuildsNoSidecarAndChecksNoConfirmedEvidenceAcrossARestart) {
    QTemporaryDir data;
    EngineTestBed::Options options;
    options.dataFolder = data.path();
    EngineTestBed bed(options);
    backUpTwice(bed);
    ASSERT_EQ(bed.engine->sidecarBuilds(), 1);
    ASSERT_EQ(bed.indexer->lastPassEvidenceChecks(), 2);  // the two uploads, bound by the second run

    bed.api.emu.clearRequests();
    bed.backup();
    EXPECT_EQ(bed.engine->sidecarBuilds(), 1);
    EXPECT_EQ(bed.indexer->lastPassEvidenceChecks(), 0);
    EXPECT_EQ(uploadsSent(bed), 0u);

    // The service started again over the same databases, folder and server.
    EngineTestBed::Options again;
    again.dataFolder = data.path();
    again.root = bed.root();
    again.remote =
        EngineTestBed::Remote{QString::fromStdString(bed.api.emu.apiUrl()), QString::fromStdString(bed.api.emu.sub()),
                              QString::fromStdString(bed.api.emu.accessToken()), QString::fromStdString(bed.folderId),
                              QString::fromStdString(bed.api.emu.caCertificatePath().string())};
    EngineTestBed restarted(again);
    bed.api.emu.clearRequests();
    restarted.backup();
    EXPECT_EQ(restarted.engine->sidecarBuilds(), 0);
    EXPECT_EQ(restarted.indexer->lastPassEvidenceChecks(), 0);
    EXPECT_EQ(uploadsSent(bed), 0u);
}

TEST(BackupRunQuiet, ANewTranslatedNameMakesTheNextRunSendTheSidecar) {
    EngineTestBed bed;
    backUpTwice(bed);
    ASSERT_EQ(serverSidecar(bed).find("other"), std::string::npos);

    bed.write("other?name.txt", "another name to translate");
    bed.backup();
    EXPECT_EQ(bed.engine->sidecarBuilds(), 2);
    EXPECT_NE(serverSidecar(bed).find("other?name.txt"), std::string::npos) << serverSidecar(bed);

    bed.api.emu.clearRequests();
    bed.backup();
    EXPECT_EQ(bed.engine->sidecarBuilds(), 2);
    EXPECT_EQ(uploadsSent(bed), 0u);
}

}  // namespace backup_run_quiet_test
}  // namespace quillborn
