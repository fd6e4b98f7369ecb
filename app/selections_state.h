#pragma once

// The backup selections as the screens read them: the service's active
// selections and its paused and removed ones, whether the first list has
// arrived, the folders whose access must be granted again, and the text of
// the last refused selection command.

#include "app/record_list_model.h"
#include "contract/response_records.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn::app {

class DaemonManager;

class SelectionsState : public QObject {
    Q_OBJECT
    // Roles of both lists: localPath, serverRootName, clientId, state (Status), stateChangedAt.
    Q_PROPERTY(RecordListModelBase* selections READ selectionsModel CONSTANT)
    Q_PROPERTY(RecordListModelBase* inactiveSelections READ inactiveSelectionsModel CONSTANT)
    Q_PROPERTY(bool selectionsHaveBeenFetched READ selectionsHaveBeenFetched NOTIFY selectionsHaveBeenFetchedChanged)
    // Sorted local paths.
    Q_PROPERTY(QStringList selectionsNeedingReauthorization READ selectionsNeedingReauthorization NOTIFY
                   selectionsNeedingReauthorizationChanged)
    // Empty when the last selection command was not refused.
    Q_PROPERTY(QString selectionError READ selectionError NOTIFY selectionErrorChanged)
public:
    enum class Status { Active, Paused, RemovedPendingRetention };
    Q_ENUM(Status)

    explicit SelectionsState(QObject* parent = nullptr);

    const RecordListModel<SelectionDTO>& selections() const { return selections_; }
    const RecordListModel<SelectionDTO>& inactiveSelections() const { return inactiveSelections_; }
    RecordListModelBase* selectionsModel() { return &selections_; }
    RecordListModelBase* inactiveSelectionsModel() { return &inactiveSelections_; }
    bool selectionsHaveBeenFetched() const { return selectionsHaveBeenFetched_; }
    const QStringList& selectionsNeedingReauthorization() const { return needingReauthorization_; }
    QString selectionError() const { return selectionError_.value_or(QString()); }

signals:
    void selectionsHaveBeenFetchedChanged();
    void selectionsNeedingReauthorizationChanged();
    void selectionErrorChanged();

private:
    friend class DaemonManager;

    void setSelections(QList<SelectionDTO> selections) { selections_.replace(std::move(selections)); }
    void setInactiveSelections(QList<SelectionDTO> selections) { inactiveSelections_.replace(std::move(selections)); }
    void setSelectionsHaveBeenFetched(bool fetched);
    void setSelectionsNeedingReauthorization(QStringList sortedPaths);
    void setSelectionError(std::optional<QString> text);

    RecordListModel<SelectionDTO> selections_;
    RecordListModel<SelectionDTO> inactiveSelections_;
    bool selectionsHaveBeenFetched_ = false;
    QStringList needingReauthorization_;
    std::optional<QString> selectionError_;
};

}  // namespace quillborn::app
