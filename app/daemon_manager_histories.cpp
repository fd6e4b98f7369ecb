// The stored run histories and the mirror of persistently failing photos.

#include "app/daemon_manager.h"

namespace quillborn::app {

namespace {

// Three lists live both in the observable state and, encoded, in the preferences: backup and
// restore runs, photos runs, and photos that keep failing. loadHistories fills the state from the
// preferences, and later changes go to the state first and are then written back from it. Run
// lists grow at the front up to a cap, while the failing photos are replaced as a whole.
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
    histories_->setBackupHistory(loadHistory<HistoryEntry>(*options_.preferences, HistoryKeys::backupHistory));
    photos_->setEscalatedFailures(
        loadHistory<PhotosFailureEntry>(*options_.preferences, HistoryKeys::photosEscalatedFailures));
    histories_->setPhotosHistory(loadHistory<PhotosHistoryEntry>(*options_.preferences, HistoryKeys::photosHistory));
}

namespace {

// `entry` in front of `entries`, the oldest beyond the cap dropped.
template <class Entry>
QList<Entry> withNewest(QList<Entry> entries, Entry entry) {
    entries.prepend(std::move(entry));
    // Only the tail is cut, and the newest entry is at the front, so the oldest one goes.
    if (entries.size() > kHistoryCap) {
        entries.resize(kHistoryCap);
    }
    return entries;
}

}  // namespace

template <class Entry>
void DaemonManager::storeHistory(const QString& key, const QList<Entry>& entries) {
    // If encoding fails nothing is written: the preferences keep the previous list while the state
    // already shows the new one.
    if (const std::optional<QByteArray> bytes = encodeHistory(entries)) {
        options_.preferences->setBytes(key, *bytes);
    }
}

void DaemonManager::appendRunHistory(HistoryEntry entry) {
    histories_->setBackupHistory(withNewest(histories_->backupHistory().items(), std::move(entry)));
    storeHistory(HistoryKeys::backupHistory, histories_->backupHistory().items());
}

void DaemonManager::appendPhotosHistory(const PhotosBackupStateDTO& state) {
    histories_->setPhotosHistory(
        withNewest(histories_->photosHistory().items(), photosHistoryEntry(state, options_.clock->now())));
    storeHistory(HistoryKeys::photosHistory, histories_->photosHistory().items());
}

// A missing list means there is nothing to mirror, and the old one stays. An empty list is
// different: it replaces the stored failures and, having no ids, notifies nobody.
void DaemonManager::applyEscalatedPhotoFailures(const PhotosBackupStateDTO& state) {
    std::optional<QList<PhotosFailureEntry>> escalated = escalatedFailureEntries(state);
    if (!escalated) {
        return;
    }
    photos_->setEscalatedFailures(*escalated);
    storeHistory(HistoryKeys::photosEscalatedFailures, photos_->escalatedFailures().items());
    notifyEscalatedPhotoFailures(photos_->escalatedFailures().items());
}

void DaemonManager::clearHistoriesAfterUnregistering() {
    histories_->setBackupHistory({});
    options_.preferences->remove(HistoryKeys::backupHistory);
    histories_->setPhotosHistory({});
    options_.preferences->remove(HistoryKeys::photosHistory);
    photos_->setEscalatedFailures({});
    options_.preferences->remove(HistoryKeys::photosEscalatedFailures);
    // Forgetting the announced ids along with the lists lets the same photos be announced again if
    // they fail after a new registration.
    notifiedEscalatedPhotoIds_.clear();
}

}  // namespace quillborn::app
