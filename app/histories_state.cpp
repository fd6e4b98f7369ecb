/*
 * Sets up the two history list models, one for backup runs and one for photo runs. Each gets a
 * table that pairs a role name with a function reading that value from an entry. Lists inside an
 * entry are exposed only as their lengths, and optional values get a plain default, so a view
 * never meets an absent value.
 */
#include "app/histories_state.h"

namespace quillborn::app {

namespace {

// An absent list and an empty one both give 0, so a view cannot tell them apart. The cast gives
// QVariant the same integer type whatever size type the list uses.
template <class T>
QVariant countOf(const std::optional<T>& list) {
    return QVariant(qint64(list ? list->size() : 0));
}

// The names are what views bind to, so renaming one here breaks its users without a compile error.
// succeededPathsTruncated is a stored number and not a list, so it is read directly, with 0 when
// absent.
QList<RecordListModel<HistoryEntry>::Role> backupRoles() {
    using E = HistoryEntry;
    return {
        {"entryId", [](const E& e) { return QVariant(e.id); }},
        {"date", [](const E& e) { return QVariant(e.date); }},
        {"kind", [](const E& e) { return QVariant(e.kind); }},
        {"succeeded", [](const E& e) { return QVariant(e.succeeded); }},
        {"failed", [](const E& e) { return QVariant(e.failed); }},
        {"durationSeconds", [](const E& e) { return QVariant(e.durationSeconds); }},
        {"failureCount", [](const E& e) { return countOf(e.failures); }},
        {"filteredCount", [](const E& e) { return countOf(e.filtered); }},
        {"succeededPathCount", [](const E& e) { return countOf(e.succeededPaths); }},
        {"succeededPathsTruncated", [](const E& e) { return QVariant(e.succeededPathsTruncated.value_or(0)); }},
        {"suspectedUploadLoopPathCount", [](const E& e) { return countOf(e.suspectedUploadLoopPaths); }},
    };
}

// An absent errorMessage becomes an empty string, the same as an entry whose message is empty.
QList<RecordListModel<PhotosHistoryEntry>::Role> photosRoles() {
    using E = PhotosHistoryEntry;
    return {
        {"entryId", [](const E& e) { return QVariant(e.id); }},
        {"date", [](const E& e) { return QVariant(e.date); }},
        {"succeeded", [](const E& e) { return QVariant(e.succeeded); }},
        {"assetsProcessed", [](const E& e) { return QVariant(e.assetsProcessed); }},
        {"resourcesUploaded", [](const E& e) { return QVariant(e.resourcesUploaded); }},
        {"resourcesDeduped", [](const E& e) { return QVariant(e.resourcesDeduped); }},
        {"assetsReused", [](const E& e) { return QVariant(e.assetsReused); }},
        {"failedAssets", [](const E& e) { return QVariant(e.failedAssets); }},
        {"skippedCloudOnly", [](const E& e) { return QVariant(e.skippedCloudOnly); }},
        {"bytesUploaded", [](const E& e) { return QVariant(e.bytesUploaded); }},
        {"durationSeconds", [](const E& e) { return QVariant(e.durationSeconds); }},
        {"errorMessage", [](const E& e) { return QVariant(e.errorMessage.value_or(QString())); }},
        {"failureCount", [](const E& e) { return countOf(e.failures); }},
    };
}

}  // namespace

// The role tables are handed over once, at construction.
HistoriesState::HistoriesState(QObject* parent)
    : QObject(parent), backupHistory_(backupRoles(), this), photosHistory_(photosRoles(), this) {}

}  // namespace quillborn::app
