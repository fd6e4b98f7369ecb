/*
 * Serves a fixed list of tabs, read once in the constructor from sidebarTabs(), to QML as a flat
 * list whose delegates read each row by role name.
 */
#include "ui/shell/sidebar_tabs_model.h"

namespace quillborn::ui {

SidebarTabsModel::SidebarTabsModel(QObject* parent) : QAbstractListModel(parent), tabs_(sidebarTabs()) {}

int SidebarTabsModel::rowCount(const QModelIndex& parent) const {
    // A flat list has rows only under the invisible root, so a valid parent, that is a row, has
    // none.
    return parent.isValid() ? 0 : int(tabs_.size());
}

QVariant SidebarTabsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= tabs_.size()) {
        return {};
    }
    const SidebarTabInfo& tab = tabs_[index.row()];
    switch (role) {
    case TabRole:
        return QVariant::fromValue(int(tab.tab));
    case RawValueRole:
        return tab.rawValue;
    case Qt::DisplayRole:
    case LabelRole:
        return tab.label;
    case SymbolRole:
        return tab.symbol;
    default:
        return {};
    }
}

QHash<int, QByteArray> SidebarTabsModel::roleNames() const {
    return {{TabRole, "tab"}, {RawValueRole, "rawValue"}, {LabelRole, "label"}, {SymbolRole, "symbol"}};
}

}  // namespace quillborn::ui
