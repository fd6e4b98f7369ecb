import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components
import se.quillborn.backup.shell

// The main window ("main"). It never shows by itself: the program shows it
// when asked (a normal launch, the tray's open item, a second launch).
ApplicationWindow {
    id: window

    required property AppViewModel appViewModel
    // The update command; null where the program has no update framework.
    property CheckForUpdatesViewModel checkForUpdates

    objectName: "main"
    title: window.appViewModel.displayName
    minimumWidth: 1080
    minimumHeight: 730
    width: 1080
    height: 808
    visible: false
    color: Theme.windowBackground
    // Sheets and dialogs stand on the window's overlay: they take the
    // window's colours, which follow the Theme as the content's do.
    palette.window: Theme.windowBackground
    palette.windowText: Theme.text
    palette.base: Theme.cardBackground
    palette.text: Theme.text
    palette.button: Theme.cardBackground
    palette.buttonText: Theme.text
    palette.highlight: Theme.tones[Theme.Accent]
    palette.highlightedText: Theme.onAccent

    // The tray menu's shortcuts work in the window too: "Avsluta" quits the
    // program (the shell connects Qt.quit() to it), "Öppna" brings the
    // window forward.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    Shortcut {
        sequence: "Ctrl+O"
        context: Qt.ApplicationShortcut
        onActivated: {
            window.show();
            window.raise();
            window.requestActivate();
        }
    }

    ContentView {
        anchors.fill: parent
        focus: true
        appViewModel: window.appViewModel
        checkForUpdates: window.checkForUpdates
    }
}
