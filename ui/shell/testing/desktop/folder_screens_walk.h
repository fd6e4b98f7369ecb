#pragma once

// The folder screens' part of the walk on a real display, and the pieces the
// guide's part shares: sample folders in the home folder, ticks in a local
// tree by row name, and what a folder holds, to compare a restore with.

#include "app/run_states.h"
#include "ui/shell/testing/app_driver.h"

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QString>

class QQuickItem;

namespace quillborn::ui::testing {

// What a file holds and when it was last changed, to the second.
struct FileFacts {
    QByteArray bytes;
    qint64 modifiedSeconds = 0;
    friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

using Files = QMap<QString, FileFacts>;  // by path below the folder

// A few files a backup must carry whole: nested folders, Swedish letters and
// spaces in names, text and binary content, modification times in the past.
// Failures are the test's.
void makeSample(const QDir& root);
Files filesBelow(const QString& root);

// The check mark of the tree row that shows `name`, once the row is there;
// null (and a failure) when it never comes.
QQuickItem* waitForCheckOfRow(AppDriver& driver, const QString& name);
// Waits for a backup run to end done with another outcome than `before`
// (the service's last run when it was asked for), and expects it without
// failures.
void expectBackupDone(AppDriver& driver, const app::BackupRun& before);
bool isShown(AppDriver& driver, const QString& objectName);
bool isEnabled(AppDriver& driver, const QString& objectName);

// From the signed-in main interface, with `sampleName` (a folder in the home
// folder) the one selection: `secondName` is ticked in the Backup tab's
// tree, confirmed and backed up, then this computer's backup is restored
// from the Restore tab into a fresh folder, where the sample must come back
// whole. Failures are the test's.
void backUpAndRestore(AppDriver& driver, const QString& sampleName, const QString& secondName);

}  // namespace quillborn::ui::testing
