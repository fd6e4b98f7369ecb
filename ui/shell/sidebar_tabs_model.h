#pragma once

// The sidebar's rows: one per tab, in order, with its label and symbol.

#include "ui/shell/presentation.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>

namespace quillborn::ui {

class SidebarTabsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
public:
    enum Role { TabRole = Qt::UserRole + 1, RawValueRole, LabelRole, SymbolRole };

    explicit SidebarTabsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<SidebarTabInfo> tabs_;
};

}  // namespace quillborn::ui
