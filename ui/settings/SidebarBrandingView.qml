import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.settings

// The foot of the sidebar: the cloud logo, the word mark under it, and the
// version after a "v".
ColumnLayout {
    id: branding

    property url cloudLogo
    // Dark letters on the light palette, light ones on the dark.
    property url textLogo: Theme.dark ? "qrc:/quillborn/settings/QuillbornTextDark.svg"
                                      : "qrc:/quillborn/settings/QuillbornText.svg"
    property string version: SettingsScreens.appVersion

    objectName: "sidebarBranding"
    spacing: 0

    Image {
        objectName: "brandingCloudLogo"
        source: branding.cloudLogo
        fillMode: Image.PreserveAspectFit
        sourceSize.width: 112
        Layout.preferredWidth: 112
        Layout.alignment: Qt.AlignHCenter
    }

    Image {
        objectName: "brandingTextLogo"
        source: branding.textLogo
        fillMode: Image.PreserveAspectFit
        sourceSize.width: 128
        Layout.preferredWidth: 128
        Layout.topMargin: 4
        Layout.alignment: Qt.AlignHCenter
    }

    ThemedLabel {
        objectName: "brandingVersion"
        text: "v" + branding.version
        textStyle: Theme.Caption2
        tone: Theme.Muted
        Layout.topMargin: 8
        Layout.alignment: Qt.AlignHCenter
    }
}
