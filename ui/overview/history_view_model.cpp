/*
 * Keeps the merged runs and the rows made from them as two parallel lists, rebuilt together by
 * refresh() whenever a source signals a change. Views read the rows, while a row's links use the
 * same index to find the full record, so the two lists must stay the same length and in the same
 * order. Opening a link copies what the sheet needs into its own model and then raises the open
 * flag.
 */
#include "ui/overview/history_view_model.h"

namespace quillborn::ui {

namespace {
// Starts at Qt::UserRole to stay clear of Qt's built-in roles. A new role also needs its case in
// data() and its name in roleNames().
enum Role {
    IsPhotosRole = Qt::UserRole,
    SymbolRole,
    ToneRole,
    TitleRole,
    AgeRole,
    OutcomeRole,
    OutcomeToneRole,
    OutcomeIsLinkRole,
    FilteredRole,
    FailedRole,
    FailedIsLinkRole,
    SkippedRole,
    ReuploadCountRole,
    ReuploadHelpRole,
    DurationRole,
};
}  // namespace

HistoryViewModel::HistoryViewModel(app::HistoriesState& histories, app::PhotosState& photos,
                                   std::function<QDateTime()> now, QObject* parent)
    : QAbstractListModel(parent), histories_(histories), photos_(photos), now_(std::move(now)) {
    // Both histories lead to the same full rebuild, since a new run in one can push down the rows
    // of the other.
    for (app::RecordListModelBase* history : {histories_.backupHistoryModel(), histories_.photosHistoryModel()}) {
        connect(history, &QAbstractItemModel::modelReset, this, &HistoryViewModel::refresh);
        connect(history, &QAbstractItemModel::dataChanged, this, &HistoryViewModel::refresh);
    }
    connect(&photos_, &app::PhotosState::settingsChanged, this, &HistoryViewModel::refresh);
    // Fills the rows at once, as no signal need come for records that are already there.
    refresh();
}

void HistoryViewModel::refresh() {
    // With Photos off an empty list takes the place of its passes, so they leave the card while
    // the stored history stays untouched.
    const bool photosOn = photos_.enabled();
    QList<HistoryTimelineItem> items =
        makeHistoryTimeline(histories_.backupHistory().items(),
                            photosOn ? histories_.photosHistory().items() : QList<app::PhotosHistoryEntry>(), kLimit);
    // The clock is read once, so all rows of a rebuild have ages from the same moment.
    const QDateTime now = now_().toLocalTime();
    QList<HistoryRow> rows;
    rows.reserve(items.size());
    for (const HistoryTimelineItem& item : items) {
        rows.append(historyRow(item, now));
    }
    // Equal rows need no reset, which would make views rebuild their items. The records are still
    // replaced, since they may differ in something no row shows, such as the paths a link opens.
    if (rows == rows_ && items.size() == items_.size()) {
        items_ = std::move(items);
        return;
    }
    // Must be worked out before the move below, while rows_ still holds the old rows.
    const bool countChanges = rows.size() != rows_.size();
    beginResetModel();
    items_ = std::move(items);
    rows_ = std::move(rows);
    endResetModel();
    // Comes after the reset has ended, so a handler reads the new count. A rebuild that only
    // changes ages doesn't report it.
    if (countChanges) {
        emit countChanged();
    }
}

int HistoryViewModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant HistoryViewModel::data(const QModelIndex& index, int role) const {
    // Turns away foreign, stale-row and child indexes, so the row below is within rows_.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const HistoryRow& row = rows_[index.row()];
    switch (role) {
    case IsPhotosRole:
        return row.isPhotos;
    case SymbolRole:
        return row.symbol;
    case ToneRole:
        return int(row.tone);
    case TitleRole:
        return row.title;
    case AgeRole:
        return row.age;
    case OutcomeRole:
        return row.outcome;
    case OutcomeToneRole:
        return int(row.outcomeTone);
    case OutcomeIsLinkRole:
        return row.outcomeIsLink;
    case FilteredRole:
        return row.filtered;
    case FailedRole:
        return row.failed;
    case FailedIsLinkRole:
        return row.failedIsLink;
    case SkippedRole:
        return row.skipped;
    case ReuploadCountRole:
        return row.reuploadCount;
    case ReuploadHelpRole:
        return row.reuploadHelp;
    case DurationRole:
        return row.duration;
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryViewModel::roleNames() const {
    return {{IsPhotosRole, "isPhotos"},
            {SymbolRole, "symbol"},
            {ToneRole, "tone"},
            {TitleRole, "title"},
            {AgeRole, "age"},
            {OutcomeRole, "outcome"},
            {OutcomeToneRole, "outcomeTone"},
            {OutcomeIsLinkRole, "outcomeIsLink"},
            {FilteredRole, "filtered"},
            {FailedRole, "failed"},
            {FailedIsLinkRole, "failedIsLink"},
            {SkippedRole, "skipped"},
            {ReuploadCountRole, "reuploadCount"},
            {ReuploadHelpRole, "reuploadHelp"},
            {DurationRole, "duration"}};
}

// Does nothing for a row out of range or for a Photos pass, which has no item list.
void HistoryViewModel::openItems(int row, ItemCategory category) {
    if (row < 0 || row >= items_.size()) {
        return;
    }
    if (const auto* entry = std::get_if<app::HistoryEntry>(&items_[row])) {
        // The list is filled before the flag is raised, so the sheet never opens on the previous
        // run's items. It holds a copy, so a later refresh() changes neither its items nor the age
        // in its title.
        itemList_.open(itemSheetData(*entry, category, now_().toLocalTime()));
        setItemListOpen(true);
    }
}

void HistoryViewModel::openSucceeded(int row) {
    openItems(row, ItemCategory::Succeeded);
}

void HistoryViewModel::openFiltered(int row) {
    openItems(row, ItemCategory::Filtered);
}

void HistoryViewModel::openFailed(int row) {
    if (row < 0 || row >= items_.size()) {
        return;
    }
    if (const auto* pass = std::get_if<app::PhotosHistoryEntry>(&items_[row])) {
        // A pass without a kept failure list opens as an empty one.
        photoFailures_.open(pass->date, pass->failures.value_or(QList<app::PhotosFailureEntry>()));
        setPhotoFailuresOpen(true);
        return;
    }
    openItems(row, ItemCategory::Failed);
}

// Only lowers the flag; the list keeps its data until the next open.
void HistoryViewModel::closeItemList() {
    setItemListOpen(false);
}

void HistoryViewModel::closePhotoFailures() {
    setPhotoFailuresOpen(false);
}

// Signals only a real change. Opening another run while the sheet is open refills the list without
// a signal from here.
void HistoryViewModel::setItemListOpen(bool open) {
    if (open != itemListOpen_) {
        itemListOpen_ = open;
        emit itemListOpenChanged();
    }
}

void HistoryViewModel::setPhotoFailuresOpen(bool open) {
    if (open != photoFailuresOpen_) {
        photoFailuresOpen_ = open;
        emit photoFailuresOpenChanged();
    }
}

}  // namespace quillborn::ui
