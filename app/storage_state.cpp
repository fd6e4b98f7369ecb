/*
 * Stores the values behind the storage and policy properties, handing each field to
 * assignAndNotify together with the signal its property names. The setters are private and open to
 * DaemonManager through friendship, so the screens can only read the values and listen for the
 * signals.
 */
#include "app/storage_state.h"

#include "app/state_slice.h"

namespace quillborn::app {

StorageState::StorageState(QObject* parent) : QObject(parent) {}

void StorageState::setStorageInfo(std::optional<StorageInfo> info) {
    // std::nullopt is a valid value here: hasStorageInfo then reads false and the four figures
    // read 0, with one signal covering all five properties.
    assignAndNotify(this, storageInfo_, std::move(info), &StorageState::storageInfoChanged);
}

bool StorageState::setKeepDeletedFilesDays(qint64 days) {
    return assignAndNotify(this, keepDeletedFilesDays_, days, &StorageState::keepDeletedFilesDaysChanged);
}

void StorageState::setAvailableDeleteOptions(QList<qint64> days) {
    assignAndNotify(this, availableDeleteOptions_, std::move(days), &StorageState::availableDeleteOptionsChanged);
}

void StorageState::setAutoDeleteDefaultEnabled(bool enabled) {
    assignAndNotify(this, autoDeleteDefaultEnabled_, enabled, &StorageState::autoDeleteDefaultEnabledChanged);
}

void StorageState::setAutoDeleteUserCanChange(bool canChange) {
    assignAndNotify(this, autoDeleteUserCanChange_, canChange, &StorageState::autoDeleteUserCanChangeChanged);
}

void StorageState::setPolicyMaxUploadBps(qint64 bitsPerSecond) {
    assignAndNotify(this, policyMaxUploadBps_, bitsPerSecond, &StorageState::policyMaxUploadBpsChanged);
}

void StorageState::setPolicyMaxDownloadBps(qint64 bitsPerSecond) {
    assignAndNotify(this, policyMaxDownloadBps_, bitsPerSecond, &StorageState::policyMaxDownloadBpsChanged);
}

}  // namespace quillborn::app
