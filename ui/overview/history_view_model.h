#pragma once

// The history card: the recent runs of both histories merged newest first
// (the Photos passes only while Photos backup is on), one row each, and the
// two sheets its links open. Rows (roles below) are rebuilt when a history
// or the Photos switch changes, and their ages when refresh() is called.

#include "app/histories_state.h"
#include "app/photos_state.h"
#include "ui/components/failed_photos.h"
#include "ui/overview/history_timeline.h"
#include "ui/overview/item_list_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QDateTime>
#include <functional>

namespace quillborn::ui {

class HistoryViewModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Overview makes it from the application's state.")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(quillborn::ui::ItemListViewModel* itemList READ itemList CONSTANT)
    Q_PROPERTY(bool itemListOpen READ itemListOpen NOTIFY itemListOpenChanged)
    Q_PROPERTY(quillborn::ui::FailedPhotosModel* photoFailures READ photoFailures CONSTANT)
    Q_PROPERTY(bool photoFailuresOpen READ photoFailuresOpen NOTIFY photoFailuresOpenChanged)
public:
    // Runs of each history that take part.
    static constexpr qsizetype kLimit = 5;

    HistoryViewModel(app::HistoriesState& histories, app::PhotosState& photos, std::function<QDateTime()> now,
                     QObject* parent = nullptr);

    // Roles: isPhotos, symbol, tone, title, age, outcome, outcomeTone,
    // outcomeIsLink, filtered, failed, failedIsLink, skipped, reuploadCount,
    // reuploadHelp, duration.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<HistoryTimelineItem>& items() const { return items_; }
    ItemListViewModel* itemList() { return &itemList_; }
    bool itemListOpen() const { return itemListOpen_; }
    FailedPhotosModel* photoFailures() { return &photoFailures_; }
    bool photoFailuresOpen() const { return photoFailuresOpen_; }

    // The links of row `row`: they open the item list at their category,
    // or the Photos pass's failed photos.
    Q_INVOKABLE void openSucceeded(int row);
    Q_INVOKABLE void openFiltered(int row);
    Q_INVOKABLE void openFailed(int row);
    Q_INVOKABLE void closeItemList();
    Q_INVOKABLE void closePhotoFailures();
    // Rebuilds the rows (their ages as of now).
    Q_INVOKABLE void refresh();

signals:
    void countChanged();
    void itemListOpenChanged();
    void photoFailuresOpenChanged();

private:
    void openItems(int row, ItemCategory category);
    void setItemListOpen(bool open);
    void setPhotoFailuresOpen(bool open);

    app::HistoriesState& histories_;
    app::PhotosState& photos_;
    std::function<QDateTime()> now_;
    QList<HistoryTimelineItem> items_;
    QList<HistoryRow> rows_;
    ItemListViewModel itemList_;
    bool itemListOpen_ = false;
    FailedPhotosModel photoFailures_;
    bool photoFailuresOpen_ = false;
};

}  // namespace quillborn::ui
