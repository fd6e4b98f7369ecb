import QtQuick
import se.quillborn.backup.settings

// The bandwidth block with its own view model, as the first-run guide's
// schedule step shows it.
//
//   GuideTransferSettings { manager: appViewModel.manager }
TransferSettingsView {
    id: block

    // The application's DaemonManager.
    required property QtObject manager

    objectName: "guideTransferSettings"
    viewModel: SettingsScreens.transferSettings(block.manager, block)
}
