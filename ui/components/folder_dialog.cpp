/*
 * Shows at most one folder dialog at a time and passes its choice on as a file: URL. The dialog
 * deletes itself when closed, and the QPointer to it then turns null, which is what visible()
 * reports.
 */
#include "ui/components/folder_dialog.h"

#include "ui/components/texts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace quillborn::ui {

WidgetFolderDialog::~WidgetFolderDialog() {
    // The dialog has no parent that would delete it, so it is closed along with its owner.
    close();
}

QString WidgetFolderDialog::startPath(const QUrl& startFolder) {
    const QString path = startFolder.isLocalFile() ? startFolder.toLocalFile() : QString();
    // A path that names a file, or nothing at all, also falls back to the home folder.
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QDir::homePath();
}

void WidgetFolderDialog::open() {
    if (dialog_) {
        // An open dialog is brought forward as it is; settings changed since then wait for the
        // next opening.
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(nullptr, title_, startPath(startFolder_));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFileMode(QFileDialog::Directory);
    // Qt's own dialog, whichever the desktop offers: it has "Skapa ny mapp"
    // and Qt's Swedish texts everywhere.
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog->setLabelText(QFileDialog::Accept, acceptLabel_.isEmpty() ? T("Välj") : acceptLabel_);
    dialog->setLabelText(QFileDialog::Reject, T("Avbryt"));
    dialog->setLabelText(QFileDialog::LookIn, T("Leta i:"));
    dialog->setLabelText(QFileDialog::FileName, T("Mapp:"));
    dialog->setSidebarUrls({QUrl::fromLocalFile(QDir::homePath())});
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { emit chosen(QUrl::fromLocalFile(path)); });
    // QPointers are cleared before destroyed is emitted, so visible() already answers false here.
    connect(dialog, &QObject::destroyed, this, &WidgetFolderDialog::visibleChanged);
    dialog_ = dialog;
    dialog->open();
    emit visibleChanged();
}

void WidgetFolderDialog::close() {
    if (dialog_) {
        dialog_->close();
    }
}

}  // namespace quillborn::ui
