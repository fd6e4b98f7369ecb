/*
 * Translates between the transfer controls and the stored settings. The getters compute their
 * values afresh from the settings and the storage policy, so no second copy can drift. User input
 * goes the other way, as commands, and the methods that send it emit nothing themselves: the
 * change signals are forwarded from the two state objects.
 */
#include "ui/settings/transfer_settings_view_model.h"

#include "contract/setting_ranges.h"
#include "ui/settings/transfer_limits.h"

namespace quillborn::ui {

namespace {

// Entry i stands for the count kMinConcurrentTransfers + i. concurrencyIndex and chooseConcurrency
// both rely on this order without gaps.
QStringList concurrencyChoices() {
    QStringList names;
    for (qint64 count = SettingRanges::kMinConcurrentTransfers; count <= SettingRanges::kMaxConcurrentTransfers;
         ++count) {
        names.append(QString::number(count));
    }
    return names;
}

}  // namespace

TransferSettingsViewModel::TransferSettingsViewModel(const app::SettingsState& settings,
                                                     const app::StorageState& storage, app::SettingsCommands& commands,
                                                     QObject* parent)
    : QObject(parent),
      settings_(settings),
      storage_(storage),
      commands_(commands),
      concurrencyNames_(concurrencyChoices()) {
    // Position and label each depend on the cap and on the policy's maximum, so a change of either
    // must announce both properties.
    connect(&settings, &app::SettingsState::uploadSpeedLimitBpsChanged, this,
            &TransferSettingsViewModel::uploadChanged);
    connect(&storage, &app::StorageState::policyMaxUploadBpsChanged, this, &TransferSettingsViewModel::uploadChanged);
    connect(&settings, &app::SettingsState::downloadSpeedLimitBpsChanged, this,
            &TransferSettingsViewModel::downloadChanged);
    connect(&storage, &app::StorageState::policyMaxDownloadBpsChanged, this,
            &TransferSettingsViewModel::downloadChanged);
    connect(&settings, &app::SettingsState::maxConcurrentUploadsChanged, this,
            &TransferSettingsViewModel::concurrencyChanged);
}

// A cap of 25,000,000 against a maximum of 100,000,000 gives 0.25; a cap of 0 gives 1.0.
double TransferSettingsViewModel::uploadPosition() const {
    return speedSliderPosition(settings_.uploadSpeedLimitBps(), storage_.policyMaxUploadBps());
}

QString TransferSettingsViewModel::uploadLabel() const {
    return speedLimitLabel(settings_.uploadSpeedLimitBps(), storage_.policyMaxUploadBps());
}

double TransferSettingsViewModel::downloadPosition() const {
    return speedSliderPosition(settings_.downloadSpeedLimitBps(), storage_.policyMaxDownloadBps());
}

QString TransferSettingsViewModel::downloadLabel() const {
    return speedLimitLabel(settings_.downloadSpeedLimitBps(), storage_.policyMaxDownloadBps());
}

double TransferSettingsViewModel::sliderStep() const {
    return kSpeedSliderStep;
}

int TransferSettingsViewModel::concurrencyIndex() const {
    const qint64 count = settings_.maxConcurrentUploads();
    // With a minimum of 1, a stored count of 3 gives index 2.
    return SettingRanges::isConcurrentTransfers(count) ? int(count - SettingRanges::kMinConcurrentTransfers) : -1;
}

void TransferSettingsViewModel::moveUploadSlider(double position) {
    // At a maximum of 50,000,000, position 0.5 gives 25,000,000. Position 0.01 gives 500,000,
    // which is raised to 800,000, and 0.99 gives 0, meaning no cap.
    const qint64 limit = speedLimitForSliderPosition(position, storage_.policyMaxUploadBps());
    // Different positions can give the same cap: 0.500 and 0.504 both round to step 50. Comparing
    // caps rather than positions is what keeps such moves from sending a command.
    if (limit != settings_.uploadSpeedLimitBps()) {
        commands_.setUploadSpeedLimitBps(limit);
    }
}

void TransferSettingsViewModel::moveDownloadSlider(double position) {
    const qint64 limit = speedLimitForSliderPosition(position, storage_.policyMaxDownloadBps());
    if (limit != settings_.downloadSpeedLimitBps()) {
        commands_.setDownloadSpeedLimitBps(limit);
    }
}

void TransferSettingsViewModel::chooseConcurrency(int index) {
    // An index outside the list, such as -1 for no selection, is ignored. Index 2 sends a count of
    // 3 when the minimum is 1.
    if (index >= 0 && index < concurrencyNames_.size()) {
        commands_.setMaxConcurrentUploads(SettingRanges::kMinConcurrentTransfers + index);
    }
}

}  // namespace quillborn::ui
