// The stored run histories and the mirror of persistently failing photos.

#include "app/daemon_manager.h"

namespace quillborn::app {

namespace {

template <class Entry>
QList<Entry> loadHistory(const PreferencesStore& store, const QString& key) {
    const std::optional<QByteArray> bytes = store.bytes(key);
    if (!bytes) {
        return {};
    }
    // An unreadable list stays stored as it is until the next append
    // replaces it; nothing is logged.
    return decodeHistory<Entry>(*bytes).value_or(QList<Entry>{});
}

}  // namespace

void DaemonManager::loadHistories() {
    backupHistory_ = loadHistory<HistoryEntry>(*options_.preferences, HistoryKeys::backupHistory);
    photosEscalatedFailures_ =
        loadHistory<PhotosFailureEntry>(*options_.preferences, HistoryKeys::photosEscalatedFailures);
    photosHistory_ = loadHistory<PhotosHistoryEntry>(*options_.preferences, HistoryKeys::photosHistory);
}

template <class Entry>
void DaemonManager::storeHistory(const QString& key, const QList<Entry>& entries) {
    if (const std::optional<QByteArray> bytes = encodeHistory(entries)) {
        options_.preferences->setBytes(key, *bytes);
    }
}

void DaemonManager::appendRunHistory(HistoryEntry entry) {
    backupHistory_.prepend(std::move(entry));
    notify("backupHistory");
    if (backupHistory_.size() > kHistoryCap) {
        backupHistory_.resize(kHistoryCap);
        notify("backupHistory");
    }
    storeHistory(HistoryKeys::backupHistory, backupHistory_);
}

void DaemonManager::appendPhotosHistory(const PhotosBackupStateDTO& state) {
    photosHistory_.prepend(photosHistoryEntry(state, options_.clock->now()));
    notify("photosHistory");
    if (photosHistory_.size() > kHistoryCap) {
        photosHistory_.resize(kHistoryCap);
        notify("photosHistory");
    }
    storeHistory(HistoryKeys::photosHistory, photosHistory_);
}

void DaemonManager::applyEscalatedPhotoFailures(const PhotosBackupStateDTO& state) {
    std::optional<QList<PhotosFailureEntry>> escalated = escalatedFailureEntries(state);
    if (!escalated) {
        return;
    }
    if (*escalated != photosEscalatedFailures_) {
        photosEscalatedFailures_ = *escalated;
        notify("photosEscalatedFailures");
    }
    storeHistory(HistoryKeys::photosEscalatedFailures, photosEscalatedFailures_);
    notifyEscalatedPhotoFailures(photosEscalatedFailures_);
}

void DaemonManager::clearHistoriesAfterUnregistering() {
    backupHistory_.clear();
    notify("backupHistory");
    options_.preferences->remove(HistoryKeys::backupHistory);
    photosHistory_.clear();
    notify("photosHistory");
    options_.preferences->remove(HistoryKeys::photosHistory);
    if (!photosEscalatedFailures_.isEmpty()) {
        photosEscalatedFailures_.clear();
        notify("photosEscalatedFailures");
    }
    options_.preferences->remove(HistoryKeys::photosEscalatedFailures);
    if (!notifiedEscalatedPhotoIds_.isEmpty()) {
        notifiedEscalatedPhotoIds_.clear();
        notify("notifiedEscalatedPhotoIds");
    }
}

}  // namespace quillborn::app
