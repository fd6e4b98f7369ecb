#pragma once

// A list of plain records shown as a list model: each role is a name and a
// function from the record to a display value. The screens list selections,
// backup clients, histories and failing photos through it; C++ readers take
// the records themselves with items() and at().
//
//   RecordListModel<SelectionDTO> model({{"localPath", [](const SelectionDTO& s) {
//       return QVariant(s.localPath); }}});
//
// Only the state's owner replaces the list (replace() is for the slices that
// hold one); an equal list notifies nobody. A list of the same length
// announces only the rows that differ, so delegates survive a progress update.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>
#include <functional>
#include <utility>

namespace quillborn::app {

// The part that needs the meta-object compiler; RecordListModel is a template.
class RecordListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;
    int count() const { return rowCount(); }

signals:
    void countChanged();
};

template <class Record>
class RecordListModel final : public RecordListModelBase {
public:
    struct Role {
        QByteArray name;
        std::function<QVariant(const Record&)> value;
    };

    explicit RecordListModel(QList<Role> roles, QObject* parent = nullptr)
        : RecordListModelBase(parent), roles_(std::move(roles)) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }

    QVariant data(const QModelIndex& index, int role) const override {
        const qsizetype column = role - Qt::UserRole;
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || column < 0
            || column >= roles_.size()) {
            return {};
        }
        return roles_[column].value(items_[index.row()]);
    }

    QHash<int, QByteArray> roleNames() const override {
        QHash<int, QByteArray> names;
        for (qsizetype i = 0; i < roles_.size(); ++i) {
            names.insert(Qt::UserRole + int(i), roles_[i].name);
        }
        return names;
    }

    const QList<Record>& items() const { return items_; }
    const Record& at(qsizetype row) const { return items_.at(row); }
    bool isEmpty() const { return items_.isEmpty(); }

    // True when the list changed.
    bool replace(QList<Record> items) {
        if (items == items_) {
            return false;
        }
        if (items.size() == items_.size()) {
            items_.swap(items);
            for (qsizetype row = 0; row < items_.size(); ++row) {
                if (!(items_[row] == items[row])) {
                    emit dataChanged(index(int(row)), index(int(row)));
                }
            }
            return true;
        }
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
        emit countChanged();
        return true;
    }

private:
    QList<Role> roles_;
    QList<Record> items_;
};

}  // namespace quillborn::app
