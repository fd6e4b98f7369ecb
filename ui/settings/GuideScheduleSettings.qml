import QtQuick
import se.quillborn.backup.settings
import se.quillborn.backup.components

// The schedule and retention block with its own view model, as the
// first-run guide's schedule step shows it: each choice is sent as it is
// made, exactly as on the Settings tab.
//
//   GuideScheduleSettings { context: appViewModel.context }
ScheduleAndRetentionView {
    id: block

    // The application's client as the screens see it.
    required property ScreenContext context

    objectName: "guideScheduleSettings"
    viewModel: SettingsScreens.scheduleSettings(block.context, block)
}
