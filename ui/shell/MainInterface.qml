import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.shell

// The signed-in window: the sidebar with its four tabs, and the selected
// tab's screen beside it. The overview and settings scroll; the backup and
// restore screens fill the column and scroll their own lists.
Item {
    id: root

    required property AppViewModel appViewModel
    property CheckForUpdatesViewModel checkForUpdates
    required property int selectedTab

    signal tabSelected(int tab)

    objectName: "mainInterface"

    TabScreens {
        id: screens

        appViewModel: root.appViewModel
        checkForUpdates: root.checkForUpdates
        onOpenSettings: root.tabSelected(Shell.Settings)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "sidebar"
            color: Theme.faded(Theme.fillColor, 0.25)
            Layout.fillHeight: true
            Layout.minimumWidth: 180
            Layout.preferredWidth: 200

            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: 12
                spacing: 0

                ListView {
                    id: tabList

                    // The tab of the row at `index`, selected; none past the ends.
                    function selectRow(index: int) {
                        const row = tabList.itemAtIndex(index) as ItemDelegate;
                        if (row !== null)
                            row.clicked();
                    }

                    objectName: "sidebarTabs"
                    interactive: false
                    model: SidebarTabsModel {}
                    // One Tab stop; the arrows move between the tabs as in a
                    // list, and the selection follows them. The list hands
                    // the focus to its current row, the selected tab's.
                    activeFocusOnTab: true
                    focus: true
                    currentIndex: root.selectedTab
                    Accessible.role: Accessible.PageTabList
                    Accessible.name: qsTr("Flikar")
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Keys.onUpPressed: tabList.selectRow(root.selectedTab - 1)
                    Keys.onDownPressed: tabList.selectRow(root.selectedTab + 1)
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
                            tabList.selectRow(event.key === Qt.Key_Home ? 0 : tabList.count - 1);
                            event.accepted = true;
                        }
                    }

                    // qmllint disable unqualified
                    delegate: ItemDelegate {
                        id: row

                        required property int tab
                        required property string rawValue
                        required property string label
                        required property string symbol

                        objectName: "sidebarTab_" + row.rawValue
                        width: ListView.view.width
                        highlighted: row.tab === root.selectedTab
                        leftPadding: 16
                        // Tab reaches the list, which gives the row the focus.
                        focusPolicy: Qt.NoFocus
                        Accessible.focusable: true
                        Accessible.role: Accessible.PageTab
                        Accessible.name: row.label
                        Accessible.selectable: true
                        Accessible.selected: row.highlighted
                        Accessible.onPressAction: row.clicked()
                        onClicked: root.tabSelected(row.tab)

                        // The rows lie on the sidebar's grey; only the chosen
                        // one is filled.
                        background: Rectangle {
                            color: row.highlighted ? Theme.tones[Theme.Accent]
                                 : row.hovered ? Theme.faded(Theme.fillColor, 0.4) : "transparent"
                            radius: 6
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                        }

                        // The focus ring of the list, on the selected tab.
                        Rectangle {
                            objectName: "sidebarFocusRing"
                            anchors.fill: parent
                            anchors.margins: 2
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            visible: row.activeFocus
                            color: "transparent"
                            radius: 2
                            border.width: 2
                            border.color: row.palette.highlightedText
                        }

                        contentItem: RowLayout {
                            spacing: 10

                            Symbol {
                                name: row.symbol
                                color: row.highlighted ? row.palette.highlightedText : Theme.tones[Theme.Neutral]
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                            }

                            ThemedLabel {
                                text: row.label
                                color: row.highlighted ? row.palette.highlightedText : Theme.tones[Theme.Primary]
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                    }
                    // qmllint enable unqualified
                }

                Loader {
                    sourceComponent: screens.sidebarBranding
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 12
                }
            }
        }

        Rectangle {
            color: Theme.separator
            Layout.fillHeight: true
            Layout.preferredWidth: 1
        }

        Loader {
            objectName: "tabDetail"
            sourceComponent: root.selectedTab === Shell.Backup || root.selectedTab === Shell.Restore ? filled : scrolled
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }

    // The selected tab's screen, made anew whenever the tab changes.
    function screenOf(tab: int): Component {
        switch (tab) {
        case Shell.Backup:
            return screens.backup;
        case Shell.Restore:
            return screens.restore;
        case Shell.Settings:
            return screens.settings;
        default:
            return screens.dashboard;
        }
    }

    // The arrangements reach this view by its id (see ContentView.qml).
    // qmllint disable unqualified
    // The backup and restore screens keep their own margins, the same
    // inset the scrolled tabs get here.
    Component {
        id: filled

        Item {
            Loader {
                objectName: "tabScreen"
                anchors.fill: parent
                sourceComponent: root.screenOf(root.selectedTab)
            }
        }
    }

    Component {
        id: scrolled

        ScrollView {
            id: scroller

            // Brings the item that just took the keyboard focus into view,
            // with a margin, when it is on this page.
            function follow(focused: Item) {
                const flickable = scroller.contentItem as Flickable;
                if (flickable === null || !KeyboardFocus.holds(screen, focused))
                    return;
                const top = focused.mapToItem(flickable.contentItem, 0, 0).y - 18;
                const bottom = top + focused.height + 36;
                if (top < flickable.contentY)
                    flickable.contentY = Math.max(0, top);
                else if (bottom > flickable.contentY + flickable.height)
                    flickable.contentY = Math.min(bottom - flickable.height, flickable.contentHeight - flickable.height);
            }

            contentWidth: availableWidth
            // A page longer than the window (the settings) shows that it
            // goes on.
            ScrollBar.vertical.policy: scroller.contentHeight > scroller.availableHeight ? ScrollBar.AlwaysOn
                                                                                          : ScrollBar.AlwaysOff
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Connections {
                target: scroller.Window.window

                function onActiveFocusItemChanged() {
                    scroller.follow(scroller.Window.activeFocusItem);
                }
            }

            Loader {
                id: screen

                objectName: "tabScreen"
                x: 18
                y: 18
                width: scroller.availableWidth - 36
                height: Math.max(implicitHeight, scroller.availableHeight - 36)
                sourceComponent: root.screenOf(root.selectedTab)
            }
        }
    }
    // qmllint enable unqualified
}
