import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components

// A push button in one of the screens' roles: Primary (filled with the
// accent, the one main action of a row), Secondary (bordered), Destructive
// (red text: cancel, remove) or Link (flat accent text, for "Alternativ" and
// "Öppna Systeminställningar"). An optional symbol stands before the text.
Button {
    id: button

    enum Role {
        Secondary,
        Primary,
        Destructive,
        Link
    }

    property int role: ActionButton.Secondary
    property string symbol
    readonly property color textColor: role === ActionButton.Primary ? "white"
                                     : role === ActionButton.Destructive ? Theme.toneColor(Theme.Critical)
                                     : role === ActionButton.Link ? Theme.toneColor(Theme.Accent)
                                     : Theme.toneColor(Theme.Primary)

    flat: role === ActionButton.Link
    // Fusion draws a disabled button filled with the accent like an enabled one.
    opacity: enabled ? 1.0 : 0.45
    icon.source: symbol.length > 0 ? Symbols.url(symbol) : ""
    icon.width: 14
    icon.height: 14
    icon.color: textColor
    // Fusion fills a button with palette.button; the main action is filled
    // with the accent.
    palette.button: role === ActionButton.Primary ? Theme.toneColor(Theme.Accent) : Theme.cardBackground
    palette.buttonText: textColor
    font: Theme.font(Theme.Body)
    // Qt's own "press" of a screen reader does nothing for a button: it runs
    // the click here, as on every button of the screens.
    Accessible.onPressAction: {
        if (button.enabled)
            button.clicked();
    }
}
