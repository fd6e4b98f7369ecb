#pragma once

// The item list sheet of one finished file run: the succeeded paths the
// history kept, the items the policy filtered and the items that failed,
// one category on show at a time, with "Kopiera alla". Rows (roles path,
// detail, isNote) are the category's list, the succeeded list ending with
// its truncation note; it only reads what it was opened with.

#include "ui/overview/history_timeline.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QStringList>

namespace quillborn::ui {

class ItemListViewModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The history opens it.")
    Q_PROPERTY(QString title READ title NOTIFY openedChanged)
    // 0 succeeded, 1 filtered, 2 failed: the segment on show.
    Q_PROPERTY(int category READ category WRITE setCategory NOTIFY categoryChanged)
    // "Klara (12)", "Filtrerade (0)", "Misslyckade (3)".
    Q_PROPERTY(QStringList segmentTitles READ segmentTitles NOTIFY openedChanged)
    // "<count> objekt" of the category on show.
    Q_PROPERTY(QString countText READ countText NOTIFY categoryChanged)
    // Shown instead of rows when the category's list is empty.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY categoryChanged)
    // "+ <n> fler (…)", the succeeded list's last row; empty otherwise.
    Q_PROPERTY(QString truncationText READ truncationText NOTIFY categoryChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void open(ItemSheetData data);
    const ItemSheetData& sheet() const { return data_; }

    QString title() const { return data_.title; }
    int category() const { return int(category_); }
    void setCategory(int category);
    QStringList segmentTitles() const;
    QString countText() const;
    QString emptyText() const;
    QString truncationText() const;

    // The list on show to the clipboard.
    Q_INVOKABLE void copyAll() const;

signals:
    void openedChanged();
    void categoryChanged();

private:
    bool hasTruncationNote() const;

    ItemSheetData data_;
    ItemCategory category_ = ItemCategory::Succeeded;
};

}  // namespace quillborn::ui
