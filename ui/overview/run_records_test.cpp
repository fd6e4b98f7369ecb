// The records the Overview's presenters read, put back from the slices'
// run values: the status card, the tiles and the recent files come out as
// they do from the records the service sent.

#include "ui/overview/run_records.h"

#include "ui/components/testing/qt_printers.h"
#include "ui/overview/hero_card.h"
#include "ui/overview/recent_files.h"
#include "ui/overview/stat_tiles.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace run_records_test {

// A fixed UTC time keeps the pause deadlines and the cards the same on every machine: 600 seconds
// on is 12:10, 60 seconds on is 12:01.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// One situation as the service would send it. An empty optional means that this run was not
// reported at all, which differs from a record of kind idle.
struct Case {
    const char* name;
    std::optional<BackupRunStateDTO> backup;
    std::optional<RestoreRunStateDTO> restore;
    std::optional<PhotosBackupStateDTO> photos;
};

// Each record sets just the fields its situation needs, so that absent fields make the round trip
// as well as filled ones.
std::vector<Case> cases() {
    using B = BackupRunStateDTO::Kind;
    using R = RestoreRunStateDTO::Kind;
    using P = PhotosBackupStateDTO::Kind;
    BackupRunStateDTO working{.kind = B::working, .totalEvents = 10, .succeeded = 3, .failed = 1};
    working.currentItem = QStringLiteral("/home/u/a.txt");
    working.bytesProcessed = 4'000'000;
    // One finished path gives the recent-files card a row, so this case compares rows rather than
    // the placeholder.
    working.recentlyCompletedPaths = QStringList{QStringLiteral("/home/u/b.txt")};
    const BackupRunStateDTO paused{.kind = B::paused, .pausedUntil = kNow.addSecs(600)};
    BackupRunStateDTO done{.kind = B::done, .totalEvents = 4, .succeeded = 4};
    // A duration other than zero, because a zero one comes back absent: 3723 s is 1 h 2 min 3 s.
    done.durationSeconds = 3723;
    BackupRunStateDTO coded{.kind = B::failed};
    // Only the code is set. The record put back carries no code, so the cards can agree only if
    // its text arrives as the message.
    coded.errorCode = EngineErrorCode::restoreInProgress;
    BackupRunStateDTO worded{.kind = B::failed};
    worded.errorMessage = QStringLiteral("disken är full");
    // Neither code nor message, so that the presenters' handling of a failure without a reason is
    // compared too.
    const BackupRunStateDTO silent{.kind = B::failed};
    RestoreRunStateDTO downloading{.kind = R::downloading, .totalFiles = 8, .downloaded = 2, .skipped = 1};
    // No finished paths here, so the recent-files card takes its placeholder branch and names
    // x.jpg.
    downloading.currentFile = QStringLiteral("/srv/x.jpg");
    const RestoreRunStateDTO restorePaused{.kind = R::paused, .pausedUntil = kNow.addSecs(60)};
    PhotosBackupStateDTO sending{.kind = P::uploading, .assetsTotal = 50, .assetsProcessed = 20};
    sending.isTransferring = true;
    PhotosBackupStateDTO comparing{.kind = P::uploading, .assetsTotal = 50};
    // Set to false explicitly, while passDone leaves the field unset; both forms have to read the
    // same after the conversion.
    comparing.isTransferring = false;
    const PhotosBackupStateDTO passDone{.kind = P::done, .assetsTotal = 50, .assetsProcessed = 50};
    // The pairs matter: "a paused restore" has a working backup beside it, so both runs qualify
    // for the recent-files card and the restore has to win. "downloading" has a finished backup,
    // which the last-backup tile still shows.
    return {
        {"nothing reported", std::nullopt, std::nullopt, std::nullopt},
        {"idle", BackupRunStateDTO{.kind = B::idle}, std::nullopt, std::nullopt},
        {"working with files", working, std::nullopt, std::nullopt},
        {"paused until", paused, std::nullopt, std::nullopt},
        {"done with a duration", done, std::nullopt, std::nullopt},
        {"failed with a code", coded, std::nullopt, std::nullopt},
        {"failed with a message", worded, std::nullopt, std::nullopt},
        {"failed with nothing", silent, std::nullopt, std::nullopt},
        {"downloading", done, downloading, std::nullopt},
        {"a paused restore", working, restorePaused, std::nullopt},
        {"a Photos pass sending", done, std::nullopt, sending},
        {"a Photos pass comparing", done, std::nullopt, comparing},
        {"a Photos pass done", done, std::nullopt, passDone},
    };
}

// Sends each case through the slice's from() and back, then compares what the presenters make of
// it. The records themselves are not compared, since some fields are dropped on the way by design.
TEST(RunRecordsTest, ThePresentersReadTheSameFromTheSlicesAsFromTheServicesRecords) {
    for (const Case& c : cases()) {
        // Adds the case's name to a failure message, which otherwise would not tell which turn of
        // the loop failed.
        SCOPED_TRACE(c.name);
        const std::optional<BackupRunStateDTO> backup = backupRecord(app::BackupRun::from(c.backup));
        const std::optional<RestoreRunStateDTO> restore = restoreRecord(app::RestoreRun::from(c.restore));
        const std::optional<PhotosBackupStateDTO> photos = photosPassRecord(app::PhotosBackupRun::from(c.photos));
        // Presence is checked on its own because a presenter can hide its loss:
        // activeRecentFilesCard returns nothing both for a finished backup and for no backup.
        EXPECT_EQ(backup.has_value(), c.backup.has_value());
        EXPECT_EQ(restore.has_value(), c.restore.has_value());
        EXPECT_EQ(photos.has_value(), c.photos.has_value());

        HeroCardInputs sent{.backup = c.backup, .restore = c.restore, .photos = c.photos, .hasSelections = true};
        // Copied from the sent inputs, so the two differ in the three records alone and a
        // differing card points to the conversion.
        HeroCardInputs read = sent;
        read.backup = backup;
        read.restore = restore;
        read.photos = photos;
        EXPECT_EQ(heroCard(read, kNow), heroCard(sent, kNow));
        EXPECT_EQ(lastBackupTile(backup), lastBackupTile(c.backup));
        // Photos backup has to be on: with false, both sides would be empty and the comparison
        // would prove nothing.
        EXPECT_EQ(photosTile(true, photos, std::nullopt), photosTile(true, c.photos, std::nullopt));
        EXPECT_EQ(activeRecentFilesCard(backup, restore), activeRecentFilesCard(c.backup, c.restore));
    }
}

}  // namespace run_records_test
}  // namespace quillborn::ui
