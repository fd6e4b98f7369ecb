/*
 * Pins the edges of two small rules: the deadline of a pause for zero, negative and huge lengths,
 * and which selected paths belong to a volume.
 */
#include "service/backup_run_control.h"
#include "service/volume_reactions.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <limits>

namespace quillborn {
namespace {

TEST(PauseDeadline, AddsTheDurationAndSaturatesInsteadOfOverflowing) {
    const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());
    EXPECT_EQ(runcontrol::pauseDeadline(now, 60), now.addSecs(60));
    EXPECT_EQ(runcontrol::pauseDeadline(now, 0), now);
    EXPECT_LT(runcontrol::pauseDeadline(now, -5), now);
    const QDateTime longest = now.addSecs(runcontrol::kLongestPauseSeconds);
    // The second value is the smallest that no longer fits 64 bits once multiplied by 1000 for
    // milliseconds: 9223372036854776 s. All three have to end at the cap instead of wrapping into
    // the past.
    for (const qint64 huge : {runcontrol::kLongestPauseSeconds + 1, std::numeric_limits<qint64>::max() / 1000 + 1,
                              std::numeric_limits<qint64>::max()}) {
        const QDateTime until = runcontrol::pauseDeadline(now, huge);
        EXPECT_TRUE(until.isValid());
        EXPECT_EQ(until, longest) << huge;
    }
    const QDateTime earliest = runcontrol::pauseDeadline(now, std::numeric_limits<qint64>::min());
    EXPECT_TRUE(earliest.isValid());
    EXPECT_LT(earliest, now);
}

SelectionPath row(const char* path) {
    SelectionPath selection;
    selection.localPath = QString::fromUtf8(path);
    return selection;
}

TEST(SelectionsOnVolume, TakesTheMountPointAndWhatLiesBelowIt) {
    const QList<SelectionPath> rows{row("/Volumes/Disk"), row("/Volumes/Disk2/Work"), row("/Volumes/Disk/Photos"),
                                    row("/home/anna/Docs")};
    EXPECT_EQ(volumes::selectionsOnVolume(rows, "/Volumes/Disk"),
              (QStringList{"/Volumes/Disk", "/Volumes/Disk/Photos"}));
    // With a trailing slash the mount point itself no longer matches and only what lies below it
    // does. Disk2 is out either way, although its name begins with Disk.
    EXPECT_EQ(volumes::selectionsOnVolume(rows, "/Volumes/Disk/"), QStringList{"/Volumes/Disk/Photos"});
    EXPECT_TRUE(volumes::selectionsOnVolume(rows, "/media/anna/Stick").isEmpty());
}

}  // namespace
}  // namespace quillborn
