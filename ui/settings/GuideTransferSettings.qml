import QtQuick
import se.quillborn.backup.settings
import se.quillborn.backup.components

// The bandwidth block with its own view model, as the first-run guide's
// schedule step shows it.
//
//   GuideTransferSettings { context: appViewModel.context }
TransferSettingsView {
    id: block

    // The application's client as the screens see it.
    required property ScreenContext context

    objectName: "guideTransferSettings"
    viewModel: SettingsScreens.transferSettings(block.context, block)
}
