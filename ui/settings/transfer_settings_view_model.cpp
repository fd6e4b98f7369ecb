#include "ui/settings/transfer_settings_view_model.h"

#include "contract/setting_ranges.h"
#include "ui/settings/transfer_limits.h"

namespace quillborn::ui {

namespace {

QStringList concurrencyChoices() {
    QStringList names;
    for (qint64 count = SettingRanges::kMinConcurrentTransfers; count <= SettingRanges::kMaxConcurrentTransfers;
         ++count) {
        names.append(QString::number(count));
    }
    return names;
}

}  // namespace

TransferSettingsViewModel::TransferSettingsViewModel(app::DaemonManager& manager, QObject* parent)
    : QObject(parent), manager_(manager), concurrencyNames_(concurrencyChoices()) {
    const app::SettingsState& settings = manager_.settings();
    const app::StorageState& storage = manager_.storage();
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

double TransferSettingsViewModel::uploadPosition() const {
    return speedSliderPosition(manager_.settings().uploadSpeedLimitBps(), manager_.storage().policyMaxUploadBps());
}

QString TransferSettingsViewModel::uploadLabel() const {
    return speedLimitLabel(manager_.settings().uploadSpeedLimitBps(), manager_.storage().policyMaxUploadBps());
}

double TransferSettingsViewModel::downloadPosition() const {
    return speedSliderPosition(manager_.settings().downloadSpeedLimitBps(), manager_.storage().policyMaxDownloadBps());
}

QString TransferSettingsViewModel::downloadLabel() const {
    return speedLimitLabel(manager_.settings().downloadSpeedLimitBps(), manager_.storage().policyMaxDownloadBps());
}

double TransferSettingsViewModel::sliderStep() const {
    return kSpeedSliderStep;
}

int TransferSettingsViewModel::concurrencyIndex() const {
    const qint64 count = manager_.settings().maxConcurrentUploads();
    return SettingRanges::isConcurrentTransfers(count) ? int(count - SettingRanges::kMinConcurrentTransfers) : -1;
}

void TransferSettingsViewModel::moveUploadSlider(double position) {
    const qint64 limit = speedLimitForSliderPosition(position, manager_.storage().policyMaxUploadBps());
    if (limit != manager_.settings().uploadSpeedLimitBps()) {
        manager_.setUploadSpeedLimitBps(limit);
    }
}

void TransferSettingsViewModel::moveDownloadSlider(double position) {
    const qint64 limit = speedLimitForSliderPosition(position, manager_.storage().policyMaxDownloadBps());
    if (limit != manager_.settings().downloadSpeedLimitBps()) {
        manager_.setDownloadSpeedLimitBps(limit);
    }
}

void TransferSettingsViewModel::chooseConcurrency(int index) {
    if (index >= 0 && index < concurrencyNames_.size()) {
        manager_.setMaxConcurrentUploads(SettingRanges::kMinConcurrentTransfers + index);
    }
}

}  // namespace quillborn::ui
