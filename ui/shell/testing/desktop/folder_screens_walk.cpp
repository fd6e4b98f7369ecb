/*
 * Builds a small sample folder, then takes the running program through selecting, backing up and
 * restoring folders, and compares the restored files with the sample. The steps act on the window
 * through AppDriver, while the results of the backup, the selection and the restore are read from
 * the DaemonManager, so the screens and the state behind them both have to work. The steps build
 * on each other and must keep their order.
 */
#include "ui/shell/testing/desktop/folder_screens_walk.h"

#include "app/daemon_manager.h"
#include "ui/components/testing/offscreen_view.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <functional>

namespace quillborn::ui::testing {

// Writes three files whose paths include spaces, non-ASCII letters and nested folders. An ASSERT_
// inside the lambda ends that one write only and the next still runs, so the caller has to ask
// HasFatalFailure() before it relies on the sample.
void makeSample(const QDir& root) {
    // Makes Brev on the way, so the writes below find their folders.
    ASSERT_TRUE(root.mkpath(QStringLiteral("Brev/Äldre")));
    const QDateTime past = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    const auto write = [&](const QString& relative, const QByteArray& bytes, int ageDays) {
        QFile file(root.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
        ASSERT_TRUE(file.setFileTime(past.addDays(-ageDays), QFileDevice::FileModificationTime));
    };
    QByteArray binary(70'000, '\0');
    for (int i = 0; i < binary.size(); ++i) {
        // 131 is odd, so each run of 256 bytes holds every byte value once, starting 7, 138, 13. A
        // copy that altered zero bytes or line ends would differ.
        binary[i] = char((i * 131 + 7) % 256);
    }
    write(QStringLiteral("anteckningar.txt"), "Handla mjölk och bröd.\n", 1);
    write(QStringLiteral("Brev/till mormor.txt"), "Kära mormor, tack för boken!\n", 20);
    write(QStringLiteral("Brev/Äldre/kvitto 2019.bin"), binary, 400);
}

// Keys are paths relative to root, so two copies of a folder in different places can be compared.
// Each file is read whole into memory, which suits small samples; a missing root gives an empty
// result.
Files filesBelow(const QString& root) {
    Files found;
    // Hidden files count too, so a stray one in a restored folder shows up as a difference.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << path.toStdString();
            // An unreadable file is recorded as a failure and left out, and the rest are still
            // read.
            continue;
        }
        found.insert(
            QDir(root).relativeFilePath(path),
            FileFacts{.bytes = file.readAll(), .modifiedSeconds = QFileInfo(path).lastModified().toSecsSinceEpoch()});
    }
    return found;
}

// Gives null, with the failure already recorded by waitFor(), if the row never appears.
QQuickItem* waitForCheckOfRow(AppDriver& driver, const QString& name) {
    QQuickItem* check = nullptr;
    driver.waitFor(
        [&] {
            check = findTreeRowCheck(driver.window()->contentItem(), name);
            return check != nullptr;
        },
        QStringLiteral("the tree row %1").arg(name));
    return check;
}

// Waits for a done run that differs from before, so one that had already finished when the caller
// noted it does not count.
void expectBackupDone(AppDriver& driver, const app::BackupRun& before) {
    app::DaemonManager& daemon = driver.shell().daemon();
    ASSERT_TRUE(driver.waitFor(
        [&] {
            const app::BackupRun::Phase phase = daemon.activity().backupRun().phase;
            // A failed phase ends the wait too, so the error detail is reported at once and not
            // after the watchdog.
            return (phase == app::BackupRun::Phase::Done && daemon.activity().backupRun() != before)
                   || phase == app::BackupRun::Phase::Failed;
        },
        QStringLiteral("the backup's end")));
    const app::BackupRun backup = daemon.activity().backupRun();
    EXPECT_EQ(backup.phase, app::BackupRun::Phase::Done) << backup.errorDetail.toStdString();
    EXPECT_EQ(backup.failed, 0);
}

// Records no failure when the item is missing, unlike AppDriver::item(), so it can be polled, and
// negated to wait for something to vanish.
bool isShown(AppDriver& driver, const QString& objectName) {
    QQuickItem* found = findItemNamed(driver.window()->contentItem(), objectName);
    return found && found->isVisible();
}

bool isEnabled(AppDriver& driver, const QString& objectName) {
    QQuickItem* found = findItemNamed(driver.window()->contentItem(), objectName);
    return found && found->isVisible() && found->isEnabled();
}

// Expects the sample from makeSample() and exactly one selection on entry, with the second folder
// already in the home folder; it leaves both folders selected.
void backUpAndRestore(AppDriver& driver, const QString& sampleName, const QString& secondName) {
    app::DaemonManager& daemon = driver.shell().daemon();
    const QDir home = QDir::home();
    const QString sample = home.filePath(sampleName);
    const QString second = home.filePath(secondName);
    // Read before the restore as the reference for the comparison at the end. The size check below
    // also keeps that comparison from passing on an empty folder.
    const Files original = filesBelow(sample);
    ASSERT_EQ(original.size(), 3);
    ASSERT_EQ(daemon.selections().selections().items().size(), 1);

    // The Backup tab: tick a second folder below the home folder, confirm.
    driver.click(QStringLiteral("sidebarTab_backup"));
    ASSERT_NE(driver.waitForItem(QStringLiteral("backupView")), nullptr);
    QQuickItem* check = waitForCheckOfRow(driver, secondName);
    ASSERT_NE(check, nullptr);
    clickItem(driver.window(), check);
    ASSERT_TRUE(driver.waitFor([&] { return isShown(driver, QStringLiteral("stagedCount")); },
                               QStringLiteral("the staged bar")));
    EXPECT_FALSE(driver.screenshot(QStringLiteral("backup_staged")).isEmpty());
    // The armed automation may back the new folder up on its own before the
    // button is pressed: either run counts.
    const app::BackupRun before = daemon.activity().backupRun();
    driver.click(QStringLiteral("confirmButton"));
    ASSERT_TRUE(driver.waitFor(
        [&] {
            // The service must list both folders and the staged bar must be gone; one alone could
            // be seen halfway through the change.
            return daemon.selections().selections().items().size() == 2
                   && !isShown(driver, QStringLiteral("stagedCount"));
        },
        QStringLiteral("the second folder selected on the service")));
    QStringList selected;
    for (const SelectionDTO& selection : daemon.selections().selections().items()) {
        selected.append(selection.localPath);
    }
    QStringList expected{sample, second};
    // Sorted because the question is which folders are selected, not in what order.
    selected.sort();
    expected.sort();
    EXPECT_EQ(selected, expected);

    // Back it up.
    ASSERT_TRUE(driver.waitFor([&] { return isEnabled(driver, QStringLiteral("startBackup")); },
                               QStringLiteral("the start button enabled")));
    // A click on a disabled button does nothing, hence the wait above.
    driver.click(QStringLiteral("startBackup"));
    expectBackupDone(driver, before);
    EXPECT_FALSE(driver.screenshot(QStringLiteral("backup_done")).isEmpty());

    // The Restore tab: this computer's backup, every file, into a fresh folder.
    driver.click(QStringLiteral("sidebarTab_restore"));
    ASSERT_NE(driver.waitForItem(QStringLiteral("restoreView")), nullptr);
    QQuickItem* picker = driver.waitForItem(QStringLiteral("clientPicker"));
    ASSERT_NE(picker, nullptr);
    // The first entry is the prompt, so two entries mean one backup is there to choose.
    ASSERT_TRUE(driver.waitFor([&] { return picker->property("count").toInt() >= 2; },
                               QStringLiteral("this computer among the backups")));
    // The key below goes to whichever item has the active focus.
    picker->forceActiveFocus();
    QTest::keyClick(driver.window(), Qt::Key_Down);  // the first backup below "choose one"
    ASSERT_NE(driver.waitForItem(QStringLiteral("serverTree")), nullptr);
    ASSERT_TRUE(driver.waitFor(
        [&] {
            QQuickItem* count = findItemNamed(driver.window()->contentItem(), QStringLiteral("selectedCount"));
            // The text has to start with something other than 0: "0" keeps waiting, while "3" or
            // "10" passes.
            return count && count->isVisible() && !count->property("text").toString().startsWith(QLatin1Char('0'));
        },
        QStringLiteral("the server's files listed and selected")));

    const QString destination = home.filePath(QStringLiteral("Återställt"));
    ASSERT_TRUE(home.mkpath(destination));
    driver.click(QStringLiteral("chooseDestination"));
    QObject* chooser = findItemNamed(driver.window()->contentItem(), QStringLiteral("destinationChooser"));
    ASSERT_NE(chooser, nullptr);
    // Answers the chooser from code, in place of a user picking the folder.
    QMetaObject::invokeMethod(chooser, "answer", Q_ARG(QUrl, QUrl::fromLocalFile(destination)));
    ASSERT_TRUE(driver.waitFor([&] { return isEnabled(driver, QStringLiteral("startRestore")); },
                               QStringLiteral("the restore's start enabled")));
    EXPECT_FALSE(driver.screenshot(QStringLiteral("restore_ready")).isEmpty());
    driver.click(QStringLiteral("startRestore"));
    ASSERT_TRUE(driver.waitFor(
        [&] {
            const app::RestoreRun::Phase phase = daemon.activity().restoreRun().phase;
            // Both ends stop the wait; the checks below tell them apart and print the error
            // detail.
            return phase == app::RestoreRun::Phase::Done || phase == app::RestoreRun::Phase::Failed;
        },
        QStringLiteral("the restore's end")));
    const app::RestoreRun restore = daemon.activity().restoreRun();
    EXPECT_EQ(restore.phase, app::RestoreRun::Phase::Done) << restore.errorDetail.toStdString();
    EXPECT_EQ(restore.failed, 0);
    EXPECT_FALSE(driver.screenshot(QStringLiteral("restore_done")).isEmpty());

    // The restore gives the folder back under its own name.
    const Files restored = filesBelow(QDir(destination).filePath(sampleName));
    // Equal keys rule out missing and extra files; the loop then compares what was read of each.
    EXPECT_EQ(restored.keys(), original.keys());
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        // For a missing file value() gives default facts, so it is reported by name and the loop
        // goes on.
        EXPECT_TRUE(restored.value(it.key()) == it.value()) << it.key().toStdString();
    }
}

}  // namespace quillborn::ui::testing
