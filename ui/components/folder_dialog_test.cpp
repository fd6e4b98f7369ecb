// The folder chooser's dialog: where it starts, that it can make a folder,
// and that its choice comes back as a file: URL.

#include "ui/components/folder_dialog.h"

#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace quillborn::ui {
namespace {

// The chooser keeps its dialog private, so the test looks for it among the application's top-level
// windows. Hidden dialogs are skipped, as one that is closed can live on until its deferred
// deletion.
QFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

TEST(WidgetFolderDialogTest, StartsAtHomeUnlessToldAFolderThatExists) {
    QTemporaryDir folder;
    EXPECT_EQ(WidgetFolderDialog::startPath(QUrl()), QDir::homePath());
    EXPECT_EQ(WidgetFolderDialog::startPath(QUrl::fromLocalFile(folder.path())), folder.path());
    // A path inside the temporary folder that was never created stands for a folder that has gone.
    EXPECT_EQ(WidgetFolderDialog::startPath(QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone")))),
              QDir::homePath());
    // Only file: URLs have a local path; another scheme counts as no folder.
    EXPECT_EQ(WidgetFolderDialog::startPath(QUrl(QStringLiteral("https://example.test/"))), QDir::homePath());
}

TEST(WidgetFolderDialogTest, QtsOwnDialogOfFoldersThatCanMakeOneAndAnswersWithAUrl) {
    QTemporaryDir folder;
    WidgetFolderDialog chooser;
    chooser.setProperty("title", QStringLiteral("Välj målmapp för återställning"));
    QSignalSpy chosen(&chooser, &WidgetFolderDialog::chosen);
    chooser.open();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(chooser.visible());
    // No startFolder was set, so the dialog must start in the home folder.
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(QDir::homePath()).absolutePath());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    // A read-only dialog offers no "Skapa ny mapp".
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(dialog->labelText(QFileDialog::Reject), QStringLiteral("Avbryt"));

    dialog->setDirectory(folder.path());
    dialog->selectFile(folder.path());
    // accept() is protected in QFileDialog but is a slot, so it can be invoked by name, as the
    // choosing button would.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toUrl(), QUrl::fromLocalFile(folder.path()));
    // Closing only schedules the dialog's deletion. No event loop runs here, so the deferred
    // delete is delivered by hand; until then visible() would still be true.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(chooser.visible());
}

}  // namespace
}  // namespace quillborn::ui
