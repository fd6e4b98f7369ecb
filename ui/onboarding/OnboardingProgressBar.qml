pragma ComponentBehavior: Bound

import QtQuick
import se.quillborn.backup.components

// How far the guide has come: `total` capsules sharing the width, filled
// up to and including the current step's.
ModelRow {
    id: bar

    property int current: 0
    property int total: 4

    spacing: 6
    model: bar.total

    Rectangle {
        required property int index

        objectName: "progressSegment" + index
        readonly property bool filled: index <= bar.current

        radius: 2
        color: filled ? Theme.tones[Theme.Accent] : Theme.faded(Theme.tones[Theme.Neutral], 0.25)
        height: 4
    }
}
