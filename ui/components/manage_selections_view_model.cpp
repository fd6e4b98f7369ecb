/*
 * Turns the service's list of inactive folders into the rows, counts and category a QML sheet
 * shows. A change in that list, a change of category or a finished disk check leads to updateRows,
 * which rebuilds the rows from the list, category_ and reachable_. The disk check runs on a worker
 * with its own copies of the paths, and its answer is stored only if no newer check has begun.
 * Until appear has been called, list changes refresh the rows but start no disk check.
 */
#include "ui/components/manage_selections_view_model.h"

#include "core/shared_task.h"
#include "ui/components/texts.h"
#include "ui/components/worker_delivery.h"

#include <QFileInfo>

namespace quillborn::ui {

int InactiveSelectionRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

// checkIndex turns away invalid, out-of-range and child indexes, so the lookup in rows_ below
// stays within bounds.
QVariant InactiveSelectionRows::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row& row = rows_[index.row()];
    switch (role) {
    case LocalPathRole:
        return row.localPath;
    case ServerRootNameRole:
        return row.serverRootName;
    case IsPausedRole:
        return row.isPaused;
    case StatusTextRole:
        return row.statusText;
    case IsReachableRole:
        return row.isReachable;
    default:
        return {};
    }
}

// QML delegates bind to these names as text, so renaming one here needs the same change in the
// QML.
QHash<int, QByteArray> InactiveSelectionRows::roleNames() const {
    return {{LocalPathRole, "localPath"},
            {ServerRootNameRole, "serverRootName"},
            {IsPausedRole, "isPaused"},
            {StatusTextRole, "statusText"},
            {IsReachableRole, "isReachable"}};
}

void InactiveSelectionRows::setRows(QList<Row> rows) {
    // A reset makes attached views rebuild their delegates, so an equal list is dropped without
    // one; this lets updateRows be called freely.
    if (rows == rows_) {
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

namespace {

InactiveCategory inactiveCategory(ManageSelectionsViewModel::Category category) {
    return category == ManageSelectionsViewModel::Category::Paused ? InactiveCategory::Paused
                                                                   : InactiveCategory::Removed;
}

}  // namespace

ManageSelectionsViewModel::ManageSelectionsViewModel(app::SelectionsState& selections, app::SelectionCommands& commands,
                                                     QThreadPool& workers, const log::Logger& logger,
                                                     PathExists pathExists, QObject* parent)
    : QObject(parent),
      selections_(selections),
      commands_(commands),
      workers_(workers),
      log_(logger),
      pathExists_(pathExists ? std::move(pathExists) : [](const QString& path) { return QFileInfo::exists(path); }) {
    // The rows are filled once by hand at the end, since the signals only report later changes.
    const app::RecordListModelBase* list = selections.inactiveSelectionsModel();
    connect(list, &QAbstractItemModel::modelReset, this, &ManageSelectionsViewModel::inactiveListChanged);
    connect(list, &QAbstractItemModel::dataChanged, this, &ManageSelectionsViewModel::inactiveListChanged);
    updateRows();
}

QList<SelectionDTO> ManageSelectionsViewModel::listOf(InactiveCategory category) const {
    QList<SelectionDTO> list;
    for (const SelectionDTO& selection : inactive()) {
        if (isInCategory(selection, category)) {
            list.append(selection);
        }
    }
    return list;
}

void ManageSelectionsViewModel::setCategory(Category category) {
    if (category_ == category) {
        return;
    }
    // The rows are rebuilt before the signals go out, so a handler never reads the old category's
    // rows. listsChanged is needed too, because countText depends on the category.
    category_ = category;
    updateRows();
    emit categoryChanged();
    emit listsChanged();
}

QString ManageSelectionsViewModel::countText() const {
    return T("%n mappar", int(listOf(inactiveCategory(category_)).size()));
}

QString ManageSelectionsViewModel::pausedSegmentText() const {
    return T("%1 (%2)")
        .arg(inactiveCategoryName(InactiveCategory::Paused))
        .arg(listOf(InactiveCategory::Paused).size());
}

QString ManageSelectionsViewModel::removedSegmentText() const {
    return T("%1 (%2)")
        .arg(inactiveCategoryName(InactiveCategory::Removed))
        .arg(listOf(InactiveCategory::Removed).size());
}

QString ManageSelectionsViewModel::emptyText() const {
    return category_ == Category::Paused ? T("Inga pausade mappar.") : T("Inga borttagna mappar.");
}

void ManageSelectionsViewModel::appear() {
    shown_ = true;
    if (listOf(InactiveCategory::Paused).isEmpty() && !listOf(InactiveCategory::Removed).isEmpty()) {
        setCategory(Category::Removed);
    }
    // Forgetting the last checked paths makes the comparison in checkReachability fail, so each
    // opening looks at the disk again even when the list is the same.
    checkedPaths_.clear();
    checkReachability();
}

void ManageSelectionsViewModel::inactiveListChanged() {
    // The rows show the new list at once with the reachability known so far; the worker's answer
    // corrects them later.
    updateRows();
    emit listsChanged();
    if (shown_) {
        checkReachability();
    }
}

void ManageSelectionsViewModel::checkReachability() {
    QStringList all;
    QStringList paused;
    for (const SelectionDTO& selection : inactive()) {
        all.append(selection.localPath);
        if (selection.state == SelectionState::paused) {
            paused.append(selection.localPath);
        }
    }
    // Looked again only when the list of folders changed, not on every redraw.
    if (!checkedPaths_.isEmpty() && all == checkedPaths_) {
        return;
    }
    // Recorded before the answer arrives, so a repeated signal for the same non-empty list does
    // not start a second check while one is running.
    checkedPaths_ = all;
    // Numbers the checks: if check 2 starts while check 1 is still running, the answer carrying 1
    // no longer equals checkSerial_ and is dropped.
    const quint64 serial = ++checkSerial_;
    // The first function works on copies of the paths and of pathExists_ and touches no member;
    // only the second one changes the view model.
    deliverFromWorker(
        workers_, this,
        [paused, exists = pathExists_] {
            QSet<QString> found;
            for (const QString& path : paused) {
                if (exists(path)) {
                    found.insert(path);
                }
            }
            return found;
        },
        [this, serial](QSet<QString> found) {
            if (serial != checkSerial_) {
                return;  // the list changed again meanwhile
            }
            // The set is replaced whole, so a path no longer found loses its mark. It must be
            // stored before updateRows, which reads it.
            reachable_ = std::move(found);
            updateRows();
            // Away from an empty list to one that has folders.
            if (listOf(inactiveCategory(category_)).isEmpty()) {
                if (!listOf(InactiveCategory::Paused).isEmpty()) {
                    setCategory(Category::Paused);
                } else if (!listOf(InactiveCategory::Removed).isEmpty()) {
                    setCategory(Category::Removed);
                }
            }
            // Sent after the rows and any change of category are in place, and not at all for a
            // dropped answer.
            emit reachabilityChecked();
        });
}

void ManageSelectionsViewModel::updateRows() {
    QList<InactiveSelectionRows::Row> rows;
    for (const SelectionDTO& selection : listOf(inactiveCategory(category_))) {
        const bool paused = selection.state == SelectionState::paused;
        // Removed folders are never marked reachable, even if reachable_ still holds the path from
        // when the folder was paused.
        rows.append({selection.localPath, selection.serverRootName, paused, inactiveSelectionStatus(selection),
                     paused && reachable_.contains(selection.localPath)});
    }
    rows_.setRows(std::move(rows));
}

void ManageSelectionsViewModel::resume(const QString& localPath) {
    // No row changes here; the list shown follows when the service's list reports a change.
    fireAndForget(commands_.resumeSelection(localPath), log_, QStringLiteral("resumeSelection"));
}

}  // namespace quillborn::ui
