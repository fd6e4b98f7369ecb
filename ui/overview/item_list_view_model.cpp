/*
 * Shows one category of a copied sheet at a time as a flat list of rows. The sheet data and the
 * chosen category are the whole state: open() replaces both, setCategory() only the second, each
 * inside a model reset because the rows come from another list afterwards. Row count, cell values
 * and texts are all worked out from these two when asked for, so nothing else needs to be kept in
 * step.
 */
#include "ui/overview/item_list_view_model.h"

#include "ui/components/clipboard.h"
#include "ui/components/texts.h"

namespace quillborn::ui {

namespace {
enum Role { PathRole = Qt::UserRole, DetailRole, NoteRole };
}  // namespace

// With 200 kept paths and 35 dropped ones the succeeded list has 201 rows, while countText()
// reports 235 items.
int ItemListViewModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    switch (category_) {
    case ItemCategory::Succeeded:
        // The truncation note follows the kept paths as a last row.
        return int(data_.succeededPaths.size()) + (hasTruncationNote() ? 1 : 0);
    case ItemCategory::Filtered:
        return int(data_.filtered.size());
    case ItemCategory::Failed:
        return int(data_.failures.size());
    }
    return 0;
}

QVariant ItemListViewModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const int row = index.row();
    switch (category_) {
    case ItemCategory::Succeeded:
        // Must come before the path is looked up, as this row lies one past the end of the paths.
        // checkIndex lets it through only when rowCount() has added the note.
        if (row == data_.succeededPaths.size()) {
            return role == PathRole   ? QVariant(truncationText())
                   : role == NoteRole ? QVariant(true)
                                      : QVariant(QString());
        }
        if (role == NoteRole) {
            return false;
        }
        // A succeeded path has no detail, so other roles get an empty text.
        return role == PathRole ? QVariant(data_.succeededPaths[row]) : QVariant(QString());
    case ItemCategory::Filtered:
        // Any role that is neither the note nor the path falls through to the reason, Qt's
        // built-in roles included. The failed items below work the same way.
        return role == NoteRole   ? QVariant(false)
               : role == PathRole ? data_.filtered[row].path
                                  : data_.filtered[row].reason;
    case ItemCategory::Failed:
        return role == NoteRole   ? QVariant(false)
               : role == PathRole ? data_.failures[row].path
                                  : data_.failures[row].error;
    }
    return {};
}

QHash<int, QByteArray> ItemListViewModel::roleNames() const {
    return {{PathRole, "path"}, {DetailRole, "detail"}, {NoteRole, "isNote"}};
}

void ItemListViewModel::open(ItemSheetData data) {
    beginResetModel();
    data_ = std::move(data);
    // Read from data_, since the argument has been moved from.
    category_ = data_.initialCategory;
    endResetModel();
    emit openedChanged();
    // Sent even when the category is the same as before: the count, empty and truncation texts are
    // notified by this signal, and their data has just changed.
    emit categoryChanged();
}

void ItemListViewModel::setCategory(int category) {
    // Out-of-range numbers go to the nearest end: -1 becomes succeeded and 7 becomes failed. The
    // bounds rely on the enum running from 0 to 2.
    const auto next = static_cast<ItemCategory>(std::clamp(category, 0, 2));
    if (next == category_) {
        return;
    }
    beginResetModel();
    category_ = next;
    endResetModel();
    emit categoryChanged();
}

QStringList ItemListViewModel::segmentTitles() const {
    QStringList titles;
    // The same order as the category numbers, so a title's position is the value setCategory()
    // takes.
    for (ItemCategory category : {ItemCategory::Succeeded, ItemCategory::Filtered, ItemCategory::Failed}) {
        titles.append(itemCategoryTitle(category) + QStringLiteral(" (") + QString::number(itemCount(data_, category))
                      + u')');
    }
    return titles;
}

QString ItemListViewModel::countText() const {
    return T("%1 objekt").arg(itemCount(data_, category_));
}

QString ItemListViewModel::emptyText() const {
    switch (category_) {
    case ItemCategory::Succeeded:
        return T("Inga klara objekt registrerade.");
    case ItemCategory::Filtered:
        return T("Inga objekt blockerades av policy.");
    case ItemCategory::Failed:
        return T("Inga misslyckade objekt.");
    }
    return QString();
}

// The note needs a kept path to follow. With none kept the list has no rows, which is the case
// emptyText() is for.
bool ItemListViewModel::hasTruncationNote() const {
    return category_ == ItemCategory::Succeeded && !data_.succeededPaths.isEmpty() && data_.succeededTruncated > 0;
}

QString ItemListViewModel::truncationText() const {
    if (!hasTruncationNote()) {
        return QString();
    }
    return T("+ %1 fler (avkortat för att hålla historiken kompakt)").arg(data_.succeededTruncated);
}

// Copies from the sheet's data and not from the rows, so the truncation note is never part of the
// text.
void ItemListViewModel::copyAll() const {
    copyPlainText(itemCopyText(data_, category_));
}

}  // namespace quillborn::ui
