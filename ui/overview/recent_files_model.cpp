/*
 * Holds one card and serves it to QML in two ways: its files as list rows, its texts as
 * properties. New cards come in through one setter, which decides how much the views have to
 * rebuild.
 */
#include "ui/overview/recent_files_model.h"

namespace quillborn::ui {

namespace {
enum Role { NameRole = Qt::UserRole, FolderRole };
}  // namespace

int RecentFilesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(card_.rows.size());
}

QVariant RecentFilesModel::data(const QModelIndex& index, int role) const {
    // Also refuses a row past the end, so the lookup below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const RecentFilesCard::Row& row = card_.rows[index.row()];
    return role == NameRole ? QVariant(row.name) : role == FolderRole ? QVariant(row.folder) : QVariant();
}

QHash<int, QByteArray> RecentFilesModel::roleNames() const {
    return {{NameRole, "name"}, {FolderRole, "folder"}};
}

void RecentFilesModel::set(RecentFilesCard card) {
    if (card == card_) {
        return;
    }
    // Compared before the card is moved from. A reset makes attached views rebuild their rows, so
    // a change of texts alone goes out through cardChanged without one.
    const bool sameRows = card.rows == card_.rows;
    if (sameRows) {
        card_ = std::move(card);
    } else {
        beginResetModel();
        card_ = std::move(card);
        endResetModel();
    }
    emit cardChanged();
}

}  // namespace quillborn::ui
