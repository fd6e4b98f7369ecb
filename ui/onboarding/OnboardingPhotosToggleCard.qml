import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.onboarding

// The folder step's Photos card: one switch for backing up the whole photo
// library, and the notice while it is on without access to the library.
Rectangle {
    id: card

    required property ScreenContext context
    readonly property PhotosToggleViewModel viewModel: OnboardingScreens.photosToggle(card.context, card)

    objectName: "photosCard"
    color: Theme.faded(Theme.fillColor, 0.2)
    radius: 8
    implicitHeight: content.implicitHeight + 24

    ColumnLayout {
        id: content

        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            spacing: 10

            Symbol {
                name: "photo.stack"
                color: Theme.tones[Theme.Accent]
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
            }

            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true

                ThemedLabel {
                    text: qsTr("Bilder")
                    textStyle: Theme.Callout
                    semibold: true
                }

                ThemedLabel {
                    text: qsTr("Säkerhetskopiera hela bildbiblioteket, inklusive album.")
                    textStyle: Theme.Caption
                    tone: Theme.Neutral
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }

            Switch {
                id: photosSwitch

                objectName: "photosSwitch"
                checked: card.viewModel.photosOn
                Accessible.name: qsTr("Bilder")
                onCheckedChanged: {
                    // The switch shows the service's value; a press only asks.
                    if (photosSwitch.checked === card.viewModel.photosOn)
                        return;
                    const asked = photosSwitch.checked;
                    photosSwitch.checked = Qt.binding(() => card.viewModel.photosOn);
                    card.viewModel.setPhotosEnabled(asked);
                }
            }
        }

        PhotosNotice {
            objectName: "photosAccessNotice"
            visible: card.viewModel.showsAccessNotice
            kind: PhotosNoticeKind.Denied
            actionText: ""
            Layout.fillWidth: true
        }
    }

    PhotoAccessDialog {
        request: card.viewModel.access
    }
}
