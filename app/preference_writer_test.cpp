// Settings written off the main thread: the file ends with the last value of
// each key, a burst is written at most once per value, and nothing handed in
// is lost when the writer goes.

#include "app/preference_writer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace quillborn::app {
namespace preference_writer_test {

TEST(PreferenceWriterTest, ABurstEndsWithItsLastValueAndTheWriterFlushesAsItGoes) {
    QTemporaryDir dir;
    PreferencesStore store(QStringLiteral("se.quillborn.QuillbornBackup"), dir.path());
    {
        PreferenceWriter writer(store);
        for (qint64 value = 1; value <= 200; ++value) {
            writer.setInteger(QStringLiteral("uploadSpeedLimitBps"), value * 1000);
        }
        writer.setText(QStringLiteral("scheduleMode"), QStringLiteral("Veckovis"));
        writer.flush();
        EXPECT_EQ(store.integer(QStringLiteral("uploadSpeedLimitBps")), 200'000);
        EXPECT_LE(writer.writesDone(), 201);
        writer.setBoolean(QStringLiteral("backupAutomationArmed"), true);
        writer.setInteger(QStringLiteral("uploadSpeedLimitBps"), 0);
    }
    EXPECT_EQ(store.integer(QStringLiteral("uploadSpeedLimitBps")), 0);
    EXPECT_EQ(store.boolean(QStringLiteral("backupAutomationArmed")), true);
    EXPECT_EQ(store.text(QStringLiteral("scheduleMode")), QStringLiteral("Veckovis"));
}

}  // namespace preference_writer_test
}  // namespace quillborn::app
