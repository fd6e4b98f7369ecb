import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components

// A modal sheet over the window, shown while `shown` holds. However it is
// closed (its own button, Escape), it says so with dismissed(); the owner
// then clears what `shown` is bound to. Opening and closing never touch the
// binding, so the sheet opens again the next time. It takes the keyboard
// focus while open (Tab stays inside it, Escape closes it; the content's
// item with `focus: true` gets it) and gives it back to whoever had it.
Popup {
    id: sheet

    property bool shown: false

    signal dismissed

    modal: true
    focus: true
    padding: 0
    anchors.centerIn: Overlay.overlay

    Component.onCompleted: {
        if (sheet.shown)
            sheet.open();
    }
    onShownChanged: {
        if (sheet.shown)
            sheet.open();
        else
            sheet.close();
    }
    onClosed: sheet.dismissed()

    FocusReturn {
        popup: sheet
    }
}
