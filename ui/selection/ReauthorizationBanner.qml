pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.selection

// Laid over the top of the local tree while backed-up folders cannot be
// reached: per folder "Lägg till igen" (the user picks the folder anew, which
// renews the access), pause, or removal for good; "Dölj tillfälligt" hides it
// until the service reports again.
Pane {
    id: banner

    // What the removal sheet makes its view model from.
    required property ScreenContext context
    required property ReauthorizationViewModel viewModel

    objectName: "reauthorizationBanner"
    visible: banner.viewModel.paths.length > 0
    padding: 12
    // The chooser beside the rows keeps the pane from taking its size from
    // them on its own.
    contentHeight: rows.implicitHeight

    background: Rectangle {
        radius: Theme.smallRadius
        color: Theme.cardBackground
        border.width: 1
        border.color: Theme.faded(Theme.tones[Theme.Caution], 0.45)
    }

    ColumnLayout {
        id: rows

        anchors.fill: parent
        spacing: 8

        RowLayout {
            spacing: 6
            Layout.fillWidth: true

            Symbol {
                name: "exclamationmark.triangle.fill"
                color: Theme.tones[Theme.Caution]
                Layout.preferredWidth: 15
                Layout.preferredHeight: 15
            }

            ThemedLabel {
                objectName: "reauthorizationHeader"
                text: banner.viewModel.headerText
                textStyle: Theme.Callout
                semibold: true
                Layout.fillWidth: true
            }

            AbstractButton {
                objectName: "reauthorizationHide"
                Accessible.onPressAction: if (enabled) clicked()
                padding: 4
                Accessible.name: qsTr("Dölj tillfälligt")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Dölj tillfälligt")
                onClicked: banner.viewModel.hide()

                contentItem: Symbol {
                    implicitWidth: 10
                    implicitHeight: 10
                    name: "xmark"
                    color: Theme.tones[Theme.Neutral]
                }
            }
        }

        ThemedLabel {
            text: qsTr("Anslut disken eller nätverksenheten och klicka Lägg till igen för att förnya åtkomsten. "
                       + "Server-data raderas inte medan en volym är offline.")
            textStyle: Theme.Caption
            tone: Theme.Neutral
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        ModelColumn {
            spacing: 8
            model: banner.viewModel.paths

            RowLayout {
                id: pathRow

                required property string modelData

                spacing: 8

                Symbol {
                    name: "folder"
                    color: Theme.tones[Theme.Neutral]
                    Layout.preferredWidth: 14
                    Layout.preferredHeight: 14
                }

                ThemedLabel {
                    objectName: "reauthorizationPath"
                    text: pathRow.modelData
                    textStyle: Theme.Callout
                    monospaced: true
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }

                ActionButton {
                    objectName: "reauthorizationAdd"
                    text: qsTr("Lägg till igen")
                    font: Theme.font(Theme.Caption)
                    onClicked: {
                        chooser.startFolder = banner.viewModel.folderUrl(pathRow.modelData);
                        chooser.open();
                    }
                }

                ToolButton {
                    objectName: "reauthorizationMore"
                    Accessible.onPressAction: if (enabled) clicked()
                    icon.source: Symbols.url("ellipsis.circle")
                    icon.width: 14
                    icon.height: 14
                    Accessible.name: qsTr("Fler alternativ")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Fler alternativ")
                    onClicked: moreMenu.open()

                    Menu {
                        id: moreMenu

                        // As wide as its widest item: the default width cuts
                        // the pause item's text.
                        width: Math.max(implicitWidth, pauseItem.implicitWidth + leftPadding + rightPadding,
                                        removeItem.implicitWidth + leftPadding + rightPadding)

                        MenuItem {
                            id: pauseItem

                            objectName: "reauthorizationPause"
                            text: qsTr("Pausa säkerhetskopiering av denna mapp")
                            icon.source: Symbols.url("pause.circle")
                            onTriggered: banner.viewModel.pause(pathRow.modelData)
                        }

                        MenuItem {
                            id: removeItem

                            objectName: "reauthorizationRemove"
                            text: qsTr("Ta bort permanent…")
                            icon.source: Symbols.url("trash")
                            onTriggered: {
                                const sheet = removalSheet.createObject(banner, {
                                    context: banner.context,
                                    localPath: pathRow.modelData,
                                    serverRootName: banner.viewModel.serverRootNameOf(pathRow.modelData)
                                }) as SelectionRemovalSheet;
                                sheet.closed.connect(sheet.destroy);
                                sheet.open();
                            }
                        }
                    }
                }
            }
        }
    }

    FolderChooser {
        id: chooser

        objectName: "reauthorizationChooser"
        title: qsTr("Bekräfta åtkomst till denna mapp på nytt")
        onChosen: folder => banner.viewModel.reauthorize(folder)
    }

    Component {
        id: removalSheet

        SelectionRemovalSheet {}
    }
}
