import QtQuick
import QtQuick.Dialogs

// Asks the user for a folder with the folder dialog. A script (a test, the
// application's driver) answers it the same way through answer(), without
// going through the dialog's own file list.
//
//   FolderChooser { id: chooser; title: qsTr("Välj målmapp för återställning"); onChosen: folder => vm.use(folder) }
//   chooser.open()
Item {
    id: chooser

    property string title
    // Where the dialog opens (a file: URL); empty: where it opened last.
    property string startFolder

    signal chosen(url folder)

    function open() {
        if (chooser.startFolder.length > 0) {
            dialog.currentFolder = chooser.startFolder;
        }
        dialog.open();
    }

    // Answers as the dialog's OK with `folder` chosen would.
    function answer(folder: url) {
        dialog.close();
        chooser.chosen(folder);
    }

    FolderDialog {
        id: dialog

        title: chooser.title
        onAccepted: chooser.chosen(dialog.selectedFolder)
    }
}
