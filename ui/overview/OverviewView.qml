import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.overview

// The Overview tab: status card, transfer rate, tiles, the Photos access
// notice, and the recent files or the history. The host scrolls it.
ColumnLayout {
    id: overview

    required property OverviewViewModel viewModel

    objectName: "overviewView"
    spacing: 24

    Component.onCompleted: overview.viewModel.appear()
    onVisibleChanged: {
        if (overview.visible)
            overview.viewModel.appear();
    }

    StatusHeroCard {
        viewModel: overview.viewModel.hero
        Layout.fillWidth: true
    }

    SparklineCard {
        visible: overview.viewModel.throughputSamples.length > 0
        samples: overview.viewModel.throughputSamples
        rateText: overview.viewModel.rateText
        Layout.fillWidth: true
    }

    // The tiles share one height: the tallest one's.
    RowLayout {
        spacing: 12
        Layout.fillWidth: true

        StorageStatCard {
            visible: overview.viewModel.hasStorage
            viewModel: overview.viewModel
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
        }
        StatCard {
            objectName: "unknownStorageTile"
            visible: !overview.viewModel.hasStorage
            tile: overview.viewModel.unknownStorage
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
        }
        SelectionsStatCard {
            folderCount: overview.viewModel.folderCount
            fileCount: overview.viewModel.fileCount
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
        }
        StatCard {
            objectName: "lastBackupTile"
            tile: overview.viewModel.lastBackup
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
        }
        StatCard {
            objectName: "registrationTile"
            tile: overview.viewModel.registration
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
        }
        StatCard {
            objectName: "photosTile"
            visible: overview.viewModel.showsPhotosTile
            tile: overview.viewModel.photosTile
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
        }
    }

    PhotosNoticeList {
        visible: overview.viewModel.notices.count > 0
        notices: overview.viewModel.notices
        Layout.fillWidth: true
    }

    RecentFilesCard {
        visible: overview.viewModel.activityCard === OverviewViewModel.RecentFiles
        recent: overview.viewModel.recentFiles
        Layout.fillWidth: true
    }

    HistoryCard {
        visible: overview.viewModel.activityCard === OverviewViewModel.History
        history: overview.viewModel.history
        Layout.fillWidth: true
    }

    PhotoAccessDialog {
        request: overview.viewModel.access
    }
}
