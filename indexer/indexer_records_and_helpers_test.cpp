/*
 * Checks the error texts, the pure path and file helpers, the states a pass goes through and the
 * rename switch. The plain tests call static functions directly, with a fake file system where one
 * is needed. The IndexerLifecycle tests use a fixture instead: they put folders, listed items and
 * selections in place first, then run a whole pass and look at its result or at the states it
 * signalled.
 */
#include "api/testing/qt_printers.h"
#include "files/testing/fake_file_system.h"
#include "indexer/indexer.h"
#include "indexer/testing/index_pass_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace quillborn {
namespace indexer_records_and_helpers_test {

using testing::FakeFileSystem;

TEST(IndexerErrorTexts, DescribeEachCase) {
    EXPECT_EQ(IndexerError::malformedServerResponse("no root").description(), "Malformed server response: no root");
    EXPECT_EQ(IndexerError::localFileError("/a/b", "Missing modificationDate").description(),
              "Local file error at /a/b: Missing modificationDate");
    EXPECT_EQ(IndexerError::networkError("down").description(), "Network error: down");
    // The text is also available through what(), and must equal description().
    EXPECT_STREQ(IndexerError::networkError("down").what(), "Network error: down");
}

TEST(IndexerRecords, FilteredItemsAreEqualByPathAndReason) {
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((Indexer::FilteredItem{"/a", "r"}), (Indexer::FilteredItem{"/a", "r"}));
    EXPECT_NE((Indexer::FilteredItem{"/a", "r"}), (Indexer::FilteredItem{"/a", "s"}));
}

TEST(ReservedPhotosPaths, AreExactlyTheFolderItsContentAndTopLevelManifests) {
    for (const char* path :
         {"/.quillborn-photos", "/.quillborn-photos/ab/cd.jpg", "/.quillborn-photos-manifest.C1.json"}) {
        EXPECT_TRUE(indexing::isReservedPhotosServerPath(path)) << path;
    }
    // Near misses: a longer name with the same start, the reserved names below another folder, a
    // manifest name with a further path component, and the root.
    for (const char* path : {"/.quillborn-photosx", "/Docs/.quillborn-photos", "/Docs/.quillborn-photos-manifest.x",
                             "/.quillborn-photos-manifest.C1/x", "/"}) {
        EXPECT_FALSE(indexing::isReservedPhotosServerPath(path)) << path;
    }
}

TEST(CandidateStillMatches, HoldsOnlyForTheSameRegularFileAsWalked) {
    const QDateTime walked = FakeFileSystem::at("2024-05-01T10:20:30.000Z");
    const Indexer::RenameCandidate candidate{false, 10, walked, "/Docs/a.txt"};
    struct Case {
        const char* label;
        std::function<void(FakeFileSystem&)> change;
        bool matches;
    };
    // Each case alters one property of the walked file. One millisecond is enough to fail
    // "touched": this check does not use the two-second renameToleranceMs.
    const Case cases[] = {
        {"unchanged", [](FakeFileSystem&) {}, true},
        {"grown", [](FakeFileSystem& fs) { fs.node("/d/a.txt").size = 11; }, false},
        {"touched", [&](FakeFileSystem& fs) { fs.node("/d/a.txt").modificationDate = walked.addMSecs(1); }, false},
        {"gone", [](FakeFileSystem& fs) { fs.remove("/d/a.txt"); }, false},
        {"nowFolder", [](FakeFileSystem& fs) { fs.node("/d/a.txt").type = FileType::directory; }, false},
    };
    for (const Case& c : cases) {
        // A fresh file system per case, so one case's change cannot leak into the next.
        FakeFileSystem fs;
        fs.file("/d/a.txt", 10, walked);
        c.change(fs);
        EXPECT_EQ(indexing::candidateStillMatches(fs, candidate, "/d/a.txt"), c.matches) << c.label;
    }
}

class IndexerLifecycle : public testing::IndexPassFixture {};

TEST_F(IndexerLifecycle, StartsIdleAndPassesThroughItsStates) {
    EXPECT_EQ(indexer().state().stateCase, Indexer::State::Case::idle);
    EXPECT_FALSE(indexer().policy().has_value());
    EXPECT_EQ(indexer().pathTranslator(), nullptr);

    fs->folder("/home/anna/Docs");
    addSelection("/home/anna/Docs");
    QList<Indexer::State> seen;
    // Copies the state at each signal, since state() returns a reference to the member that the
    // next step overwrites.
    QObject::connect(&indexer(), &Indexer::stateChanged, [&] { seen.append(indexer().state()); });
    runPass();
    using C = Indexer::State::Case;
    // Stops the test here if states are absent, as the indexing below would run out of range.
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0].stateCase, C::fetchingServerTree);
    EXPECT_EQ(seen[1], Indexer::State::make(C::walkingLocal, "/home/anna/Docs"));
    EXPECT_EQ(seen[2].stateCase, C::diffing);
    // The one event is for Docs itself, which is empty and not in the listing.
    EXPECT_EQ(seen[3], Indexer::State::make(C::done, {}, 1));
}

TEST_F(IndexerLifecycle, ProtectsTheWholeSelectionWhenItsRootCannotBeListed) {
    // The folder exists but reading its entries fails, so the walk cannot account for a.txt.
    // Without the protection, its listed copy F1 would come out as an orphan.
    fs->folder("/home/anna/Docs").listError = EACCES;
    listing().folder("D1", rootId, "Docs").file("F1", "D1", "a.txt", 1, "2024-01-01T00:00:00Z");
    addSelection("/home/anna/Docs");
    const Indexer::IndexResult result = runPass();
    EXPECT_TRUE(result.orphans.isEmpty());
    EXPECT_EQ(result.eventCount, 0);  // the root is on the server already
}

TEST_F(IndexerLifecycle, ReadsTheRenameSwitch) {
    struct Case {
        std::optional<QString> value;
        bool enabled;
    };
    const std::shared_ptr<UserSettingsStore> settings = db;
    // The absent case must come first: the cases share one database and nothing removes the
    // setting once written. "true" counts as off because only "1" turns detection on.
    for (const Case& c : {Case{std::nullopt, true}, Case{"1", true}, Case{"0", false}, Case{"true", false}}) {
        if (c.value) {
            await(db->setUserSetting(Indexer::renameDetectionSettingKey(), *c.value));
        }
        EXPECT_EQ(await(Indexer::renameDetectionEnabled(settings)), c.enabled)
            << c.value.value_or("absent").toStdString();
    }

    // A switch that cannot be read turns detection off for the run.
    struct Unreadable final : UserSettingsStore {
        QCoro::Task<std::optional<QString>> userSetting(QString) override {
            throw std::runtime_error("disk I/O error");
            // Never reached, but it makes this function a coroutine, so the error arrives through
            // the awaited task and is not thrown by the call itself.
            co_return std::nullopt;
        }
        QCoro::Task<void> setUserSetting(QString, QString) override { co_return; }
    };
    const std::shared_ptr<UserSettingsStore> unreadable = std::make_shared<Unreadable>();
    EXPECT_FALSE(await(Indexer::renameDetectionEnabled(unreadable)));
}

}  // namespace indexer_records_and_helpers_test
}  // namespace quillborn
