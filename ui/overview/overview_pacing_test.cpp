// A running transfer's events move the Overview's figures many times a
// second: the view hears of them at most once per paced interval (of the
// model's clock), while the model's values stay current, and hears at once
// of a change of what it shows (a run pausing, a card appearing).

#include "ui/overview/overview_view_model.h"

#include "app/testing/app_test_bed.h"
#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace quillborn::ui {
namespace overview_pacing_test {

using app::AppTestBed;

class OverviewPacing : public ::testing::Test {
protected:
    void SetUp() override { bed.subscribe(); }

    OverviewOptions options() {
        OverviewOptions o;
        o.now = [this] { return bed.clock.now(); };
        o.photoAccessFile = bed.dir.filePath(QStringLiteral("photos-authorization"));
        o.workers = &bed.workers;
        return o;
    }

    // The running backup after `finished` of 100 files.
    void deliverProgress(int finished) {
        BackupRunStateDTO working;
        working.kind = BackupRunStateDTO::Kind::working;
        working.totalEvents = 100;
        working.succeeded = finished;
        working.bytesProcessed = qint64(finished) * 4'000'000;
        working.currentItem = QStringLiteral("/home/u/Film/klipp-%1.mov").arg(finished);
        working.recentlyCompletedPaths = QStringList{QStringLiteral("/home/u/Film/klipp-%1.mov").arg(finished)};
        bed.deliver(event::BackupStateChanged{.value = working});
    }

    AppTestBed bed;
};

TEST_F(OverviewPacing, FiguresAreToldOncePerIntervalAndStateChangesAtOnce) {
    OverviewViewModel overview(bed.manager(), options());
    StatusHeroViewModel& hero = *overview.hero();
    QSignalSpy card(&hero, &StatusHeroViewModel::cardChanged);
    QSignalSpy throughput(&overview, &OverviewViewModel::throughputChanged);
    QSignalSpy files(overview.recentFiles(), &RecentFilesModel::cardChanged);

    deliverProgress(1);  // a run appears: told at once
    const qsizetype cardsAtStart = card.count();
    const qsizetype filesAtStart = files.count();
    EXPECT_GE(cardsAtStart, 1);
    EXPECT_EQ(overview.activityCard(), OverviewViewModel::ActivityCard::RecentFiles);

    // Events within one interval: nothing more is told, the model is current.
    for (int finished = 2; finished <= 6; ++finished) {
        bed.clock.advance(std::chrono::milliseconds(10));
        deliverProgress(finished);
    }
    EXPECT_EQ(card.count(), cardsAtStart);
    EXPECT_EQ(files.count(), filesAtStart);
    EXPECT_LE(throughput.count(), 1);
    EXPECT_EQ(hero.title(), QStringLiteral("Säkerhetskopierar — 94 kvar"));

    // The interval over: the next event tells the latest figures.
    bed.clock.advance(PacedUpdate::kInterval);
    deliverProgress(7);
    EXPECT_EQ(card.count(), cardsAtStart + 1);
    EXPECT_EQ(files.count(), filesAtStart + 1);
    EXPECT_EQ(overview.recentFiles()->card().rows.first().name, QStringLiteral("klipp-7.mov"));

    // A pause changes what the card shows: told at once, in the same instant.
    BackupRunStateDTO paused;
    paused.kind = BackupRunStateDTO::Kind::paused;
    paused.pausedUntil = bed.clock.now().addSecs(1800);
    bed.deliver(event::BackupStateChanged{.value = paused});
    EXPECT_EQ(card.count(), cardsAtStart + 2);
    EXPECT_TRUE(hero.paused());
}

}  // namespace overview_pacing_test
}  // namespace quillborn::ui
