#pragma once

// The photos that failed to back up, as the failed-photos sheet lists and
// copies them. The Photos card opens it with the photos that keep failing,
// the history with the failures of one recorded pass.

#include "app/history_records.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>

namespace quillborn::ui {

// What went wrong, in words: "readFailed" and "uploadFailed" have their
// texts, any other kind is shown as the service named it.
QString failureKindLabel(const QString& kind);

// The name a failure is listed under: its file name, or the library's
// identifier when it has none.
QString failedPhotoName(const app::PhotosFailureEntry& failure);

// One line per photo, "name<TAB>kind<TAB>error", joined by line feeds, with
// nothing quoted: a tab or line break inside a text is copied unchanged.
QString failedPhotosCopyText(const QList<app::PhotosFailureEntry>& failures);

// The sheet's rows, in the order given. Roles: name, kindLabel, passesText
// (empty without a count), error, firstFailedText (empty without a date).
class FailedPhotosModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the Photos card or the history.")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // "%n bilder" with the number of photos.
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString countText() const;
    const QList<app::PhotosFailureEntry>& failures() const { return failures_; }
    const QDateTime& date() const { return date_; }
    // A new opening: the list as it is now; later changes do not reach it.
    void open(QDateTime date, QList<app::PhotosFailureEntry> failures);

    // "Kopiera alla": the whole list on the clipboard as tab-separated lines.
    Q_INVOKABLE void copyAll() const;

signals:
    void countChanged();

private:
    QDateTime date_;
    QList<app::PhotosFailureEntry> failures_;
};

}  // namespace quillborn::ui
