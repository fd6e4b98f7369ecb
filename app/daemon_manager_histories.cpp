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
    m_backupHistory = loadHistory<HistoryEntry>(*m_options.preferences, HistoryKeys::backupHistory);
    m_photosEscalatedFailures =
        loadHistory<PhotosFailureEntry>(*m_options.preferences, HistoryKeys::photosEscalatedFailures);
    m_photosHistory = loadHistory<PhotosHistoryEntry>(*m_options.preferences, HistoryKeys::photosHistory);
}

template <class Entry>
void DaemonManager::storeHistory(const QString& key, const QList<Entry>& entries) {
    if (const std::optional<QByteArray> bytes = encodeHistory(entries)) {
        m_options.preferences->setBytes(key, *bytes);
    }
}

void DaemonManager::appendRunHistory(HistoryEntry entry) {
    m_backupHistory.prepend(std::move(entry));
    notify("backupHistory");
    if (m_backupHistory.size() > kHistoryCap) {
        m_backupHistory.resize(kHistoryCap);
        notify("backupHistory");
    }
    storeHistory(HistoryKeys::backupHistory, m_backupHistory);
}

void DaemonManager::appendPhotosHistory(const PhotosBackupStateDTO& state) {
    m_photosHistory.prepend(photosHistoryEntry(state, m_options.clock->now()));
    notify("photosHistory");
    if (m_photosHistory.size() > kHistoryCap) {
        m_photosHistory.resize(kHistoryCap);
        notify("photosHistory");
    }
    storeHistory(HistoryKeys::photosHistory, m_photosHistory);
}

void DaemonManager::applyEscalatedPhotoFailures(const PhotosBackupStateDTO& state) {
    std::optional<QList<PhotosFailureEntry>> escalated = escalatedFailureEntries(state);
    if (!escalated) {
        return;
    }
    if (*escalated != m_photosEscalatedFailures) {
        m_photosEscalatedFailures = *escalated;
        notify("photosEscalatedFailures");
    }
    storeHistory(HistoryKeys::photosEscalatedFailures, m_photosEscalatedFailures);
    notifyEscalatedPhotoFailures(m_photosEscalatedFailures);
}

void DaemonManager::clearHistoriesAfterUnregistering() {
    m_backupHistory.clear();
    notify("backupHistory");
    m_options.preferences->remove(HistoryKeys::backupHistory);
    m_photosHistory.clear();
    notify("photosHistory");
    m_options.preferences->remove(HistoryKeys::photosHistory);
    if (!m_photosEscalatedFailures.isEmpty()) {
        m_photosEscalatedFailures.clear();
        notify("photosEscalatedFailures");
    }
    m_options.preferences->remove(HistoryKeys::photosEscalatedFailures);
    if (!m_notifiedEscalatedPhotoIds.isEmpty()) {
        m_notifiedEscalatedPhotoIds.clear();
        notify("notifiedEscalatedPhotoIds");
    }
}

}  // namespace quillborn::app
