import QtQuick
import se.quillborn.backup.components

// Asks the user for a folder with the folder dialog (folder_dialog.h: it
// opens in the home folder and can make a new folder). A script (a test,
// the application's driver) answers it the same way through answer(),
// without going through the dialog's own file list.
//
//   FolderChooser { id: chooser; title: qsTr("Välj målmapp för återställning"); onChosen: folder => vm.use(folder) }
//   chooser.open()
Item {
    id: chooser

    property string title
    // Where the dialog opens (a file: URL); empty: the home folder.
    property string startFolder
    // The choosing button's text; empty: "Välj".
    property string acceptLabel

    signal chosen(url folder)

    function open() {
        dialog.open();
    }

    // Answers as the dialog's OK with `folder` chosen would.
    function answer(folder: url) {
        dialog.close();
        chooser.chosen(folder);
    }

    WidgetFolderDialog {
        id: dialog

        title: chooser.title
        startFolder: chooser.startFolder
        acceptLabel: chooser.acceptLabel
        onChosen: folder => chooser.chosen(folder)
    }
}
