import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.shell

// The sign-in screen: the product, a word of welcome and the button that
// starts the sign-in in the browser; why it could not start, when it could
// not. It fades in and slides up as it appears.
Item {
    id: view

    required property AppViewModel appViewModel
    property bool appeared: false

    objectName: "signedOutView"
    Component.onCompleted: view.appeared = true

    ColumnLayout {
        objectName: "signedOutContent"
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 520)
        spacing: 24
        opacity: view.appeared ? 1 : 0
        transform: Translate {
            y: view.appeared ? 0 : 20

            Behavior on y {
                NumberAnimation {
                    duration: 500
                    easing.type: Easing.OutCubic
                }
            }
        }

        Behavior on opacity {
            NumberAnimation {
                duration: 500
                easing.type: Easing.OutCubic
            }
        }

        Image {
            source: view.appViewModel.cloudLogo
            sourceSize.width: 80
            sourceSize.height: 80
            Layout.preferredWidth: 80
            Layout.preferredHeight: 80
            Layout.alignment: Qt.AlignHCenter
        }

        ThemedLabel {
            text: view.appViewModel.displayName
            textStyle: Theme.LargeTitle
            semibold: true
            Layout.alignment: Qt.AlignHCenter
        }

        ThemedLabel {
            text: view.appViewModel.welcomeSubtitle
            textStyle: Theme.Callout
            tone: Theme.Neutral
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        ActionButton {
            objectName: "signInButton"
            Accessible.onPressAction: if (enabled) clicked()
            text: qsTr("Logga in")
            // The prominent, accent-filled button.
            role: ActionButton.Primary
            font.pixelSize: Theme.pixelSize(Theme.Headline)
            verticalPadding: 12
            horizontalPadding: 28
            Layout.alignment: Qt.AlignHCenter
            onClicked: view.appViewModel.startSignIn()
        }

        RowLayout {
            objectName: "signInError"
            visible: opacity > 0
            opacity: view.appViewModel.signInError.length > 0 ? 1 : 0
            spacing: 6
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 32
            Layout.rightMargin: 32

            Behavior on opacity {
                NumberAnimation {
                    duration: 200
                    easing.type: Easing.InOutQuad
                }
            }

            Symbol {
                name: "exclamationmark.triangle.fill"
                color: Theme.tones[Theme.Critical]
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }

            ThemedLabel {
                objectName: "signInErrorText"
                text: view.appViewModel.signInError
                textStyle: Theme.Callout
                tone: Theme.Critical
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                Layout.maximumWidth: 440
            }
        }
    }
}
