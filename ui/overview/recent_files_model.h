#pragma once

#include "ui/overview/recent_files.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>

namespace quillborn::ui {

// The recent-files card as QML reads it. Rows (roles name, folder) are the
// files, newest first; without rows the card shows its placeholder line.
class RecentFilesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Overview's view model owns the card.")
    Q_PROPERTY(QString title READ title NOTIFY cardChanged)
    Q_PROPERTY(QString rowSymbol READ rowSymbol NOTIFY cardChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY cardChanged)
    Q_PROPERTY(QString bytesSoFar READ bytesSoFar NOTIFY cardChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY cardChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString title() const { return card_.title; }
    QString rowSymbol() const { return card_.rowSymbol; }
    QString placeholder() const { return card_.placeholder; }
    QString bytesSoFar() const { return card_.bytesSoFar; }
    const RecentFilesCard& card() const { return card_; }

    void set(RecentFilesCard card);

signals:
    void cardChanged();

private:
    RecentFilesCard card_;
};

}  // namespace quillborn::ui
