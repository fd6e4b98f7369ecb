import QtQuick
import QtQuick.Templates as T

// Gives the keyboard focus back, when `popup` has closed, to the item that
// had it when the popup opened: a sheet or dialog opened from a button leaves
// the user on that button again. Place one inside the popup:
//
//   Dialog { id: sheet; focus: true; FocusReturn { popup: sheet } }
QtObject {
    id: keeper

    required property T.Popup popup
    property Item opener: null

    readonly property Connections watch: Connections {
        target: keeper.popup

        function onAboutToShow() {
            const host = keeper.popup.parent;
            keeper.opener = host ? host.Window.activeFocusItem : null;
        }

        function onClosed() {
            const opener = keeper.opener;
            keeper.opener = null;
            if (opener && opener.visible)
                opener.forceActiveFocus(Qt.PopupFocusReason);
        }
    }
}
