import QtQuick
import se.quillborn.backup.settings

// The schedule and retention block with its own view model, as the
// first-run guide's schedule step shows it: each choice is sent as it is
// made, exactly as on the Settings tab.
//
//   GuideScheduleSettings { manager: appViewModel.manager }
ScheduleAndRetentionView {
    id: block

    // The application's DaemonManager.
    required property QtObject manager

    objectName: "guideScheduleSettings"
    viewModel: SettingsScreens.scheduleSettings(block.manager, block)
}
