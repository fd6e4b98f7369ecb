// Runs against the emulator that mirror a local rename as a server move, and
// that put the translations sidecar on the server only when it changed or
// went missing.

#include "engine/testing/engine_test_bed.h"
#include "persistence/translations_sidecar.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace quillborn {
namespace {

using testing::EngineTestBed;

std::size_t uploadsSent(const EngineTestBed& bed) {
    return bed.requestsContaining("POST", "/upload").size();  // multipart and resumable alike
}

TEST(BackupRunMoves, AFileMovedToANewFolderIsMovedOnTheServerWithoutAnUpload) {
    EngineTestBed bed;
    bed.write("a.txt", "the same bytes");
    bed.backup();
    bed.makeFolder("Sub");
    ASSERT_TRUE(QFile::rename(bed.localPath("a.txt"), bed.localPath("Sub/a.txt")));
    bed.api.emu.clearRequests();

    const BackupSummary summary = bed.backup();

    // The new folder first; the move then finds its parent.
    EXPECT_EQ(summary.succeeded, 2);
    EXPECT_EQ(summary.succeededPaths, (QStringList{bed.localPath("Sub"), bed.localPath("Sub/a.txt")}));
    EXPECT_EQ(bed.requestsContaining("POST", "/move").size(), 1u);
    EXPECT_TRUE(bed.requestsContaining("POST", "/upload/resumable").empty());  // the sidecar aside, nothing uploaded
    const auto evidence = bed.run(bed.db->uploadEvidence(EngineTestBed::clientId));
    EXPECT_TRUE(evidence.contains("/Docs/Sub/a.txt"));
    EXPECT_FALSE(evidence.contains("/Docs/a.txt"));
    const auto names = bed.serverNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "a.txt"), 1);
}

TEST(BackupRunMoves, AFileChangedAfterIndexingIsNotMovedAndTheEventFails) {
    EngineTestBed bed;
    bed.write("a.txt", "the same bytes");
    bed.backup();
    bed.makeFolder("Sub");
    ASSERT_TRUE(QFile::rename(bed.localPath("a.txt"), bed.localPath("Sub/a.txt")));
    bed.api.emu.clearRequests();
    // Just before the move is carried out, the file gets other bytes of the same size.
    bed.engine->onStateChanged = [&](const BackupRunState& state) {
        if (state.stateCase == BackupRunState::Case::working
            && state.progress.currentItem == bed.localPath("Sub/a.txt")) {
            bed.write("Sub/a.txt", "other bytes!!!");
        }
    };

    const BackupSummary summary = bed.backup();

    EXPECT_TRUE(bed.requestsContaining("POST", "/move").empty());
    ASSERT_EQ(summary.failures.size(), 1);
    EXPECT_EQ(summary.failures[0].error,
              "Local file changed since indexing (content differs from what was indexed) — refusing to move; "
              "will upload next run");
    EXPECT_EQ(bed.eventCounts().failed, 1);
}

TEST(BackupRunSidecar, ATranslatedNameIsRecordedOnceAndPutBackWhenTheServerLostIt) {
    EngineTestBed bed;
    bed.write("what?.txt", "needs a server-safe name");
    bed.backup();

    const auto multipart = [&] {
        std::size_t count = 0;
        for (const auto& r : bed.requestsContaining("POST", "/upload")) {
            count += r.path.find("resumable") == std::string::npos;
        }
        return count;
    };
    EXPECT_EQ(multipart(), 1u);
    std::string sidecarId;
    for (const auto& item : bed.api.emu.server().listTree(bed.folderId)) {
        if (item.name == TranslationsSidecar::filename(EngineTestBed::clientId).toStdString()) {
            sidecarId = item.id;
        }
    }
    ASSERT_FALSE(sidecarId.empty());
    const QByteArray json = QByteArray::fromStdString(*bed.api.emu.server().fileContent(sidecarId));
    EXPECT_EQ(QJsonDocument::fromJson(json).object().value("version").toInt(), 1);
    const QByteArray keysInOrder = "{\"clientId\":\"C1\",\"translations\":[";
    EXPECT_TRUE(json.startsWith(keysInOrder)) << json.toStdString();
    EXPECT_TRUE(json.endsWith(",\"version\":1}")) << json.toStdString();

    bed.api.emu.clearRequests();
    bed.backup();
    EXPECT_EQ(uploadsSent(bed), 0u);  // nothing changed, and the server still holds it

    bed.run(bed.files->deleteItem(QString::fromStdString(sidecarId), CancellationToken::none()));
    bed.api.emu.clearRequests();
    bed.backup();
    EXPECT_EQ(multipart(), 1u);  // the same entries, but the listing no longer held the file
}

}  // namespace
}  // namespace quillborn
