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
    readonly property color textColor: role === ActionButton.Primary ? Theme.onAccent
                                     : role === ActionButton.Destructive ? Theme.tones[Theme.Critical]
                                     : role === ActionButton.Link ? Theme.tones[Theme.Accent]
                                     : Theme.tones[Theme.Primary]

    flat: role === ActionButton.Link
    // Fusion draws a disabled button filled with the accent like an enabled one.
    opacity: enabled ? 1.0 : 0.45
    // Room around the text, as the desktop's own buttons have.
    horizontalPadding: role === ActionButton.Link ? 4 : 12
    verticalPadding: 6
    icon.source: symbol.length > 0 ? Symbols.url(symbol) : ""
    icon.width: 14
    icon.height: 14
    icon.color: textColor
    palette.buttonText: textColor
    font: Theme.font(Theme.Body)
    // Qt's own "press" of a screen reader does nothing for a button: it runs
    // the click here, as on every button of the screens.
    Accessible.onPressAction: {
        if (button.enabled)
            button.clicked();
    }

    background: ButtonFace {
        filled: button.role === ActionButton.Primary
        bare: button.role === ActionButton.Link
        down: button.down
    }
}
