import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// The heading of a section ("Filval", "Historik", "Backup-schema"): its title
// in the headline style at the leading edge, and whatever the section puts
// beside it (a switch, a count, a button) at the trailing edge.
RowLayout {
    id: header

    property string title
    default property alias trailing: trailingRow.data

    spacing: Theme.spacing

    ThemedLabel {
        objectName: "sectionTitle"
        text: header.title
        textStyle: Theme.Headline
        elide: Text.ElideRight
        Layout.fillWidth: true
    }

    RowLayout {
        id: trailingRow

        spacing: Theme.spacing
    }
}
