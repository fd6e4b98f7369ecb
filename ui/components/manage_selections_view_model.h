#pragma once

// The sheet of backed-up folders that are no longer backed up: the paused
// ones (taken back with "Återaktivera", or removed for good through the
// removal sheet) and the removed ones the server keeps for the retention
// period (taken back with "Återställ"). It reads the service's list of
// inactive folders and never fetches it itself; whether a paused folder is
// on disk again is checked on a worker each time the sheet opens and each
// time that list changes. Sheets.manageSelections makes it for
// ManageSelectionsSheet.qml.

#include "app/commands.h"
#include "app/selections_state.h"
#include "core/log.h"
#include "ui/components/selection_sheets_text.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QSet>
#include <QThreadPool>
#include <functional>

namespace quillborn::ui {

// The folders of the category shown.
class InactiveSelectionRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the sheet's view model.")

public:
    enum Role { LocalPathRole = Qt::UserRole + 1, ServerRootNameRole, IsPausedRole, StatusTextRole, IsReachableRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    struct Row {
        QString localPath;
        QString serverRootName;
        bool isPaused = false;
        QString statusText;
        bool isReachable = false;
        friend bool operator==(const Row&, const Row&) = default;
    };
    void setRows(QList<Row> rows);

private:
    QList<Row> rows_;
};

class ManageSelectionsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Sheets.manageSelections makes it.")
    Q_PROPERTY(quillborn::ui::ManageSelectionsViewModel::Category category READ category WRITE setCategory NOTIFY
                   categoryChanged)
    Q_PROPERTY(quillborn::ui::InactiveSelectionRows* rows READ rows CONSTANT)
    // "%n mappar" of the list shown.
    Q_PROPERTY(QString countText READ countText NOTIFY listsChanged)
    // "Pausade (2)", "Borttagna (0)".
    Q_PROPERTY(QString pausedSegmentText READ pausedSegmentText NOTIFY listsChanged)
    Q_PROPERTY(QString removedSegmentText READ removedSegmentText NOTIFY listsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY categoryChanged)

public:
    enum class Category { Paused, Removed };
    Q_ENUM(Category)

    using PathExists = std::function<bool(const QString& path)>;

    // `pathExists` (by default, whether the path is on disk) runs on `workers`.
    ManageSelectionsViewModel(app::SelectionsState& selections, app::SelectionCommands& commands, QThreadPool& workers,
                              const log::Logger& logger, PathExists pathExists = {}, QObject* parent = nullptr);

    Category category() const { return category_; }
    void setCategory(Category category);
    InactiveSelectionRows* rows() { return &rows_; }
    QString countText() const;
    QString pausedSegmentText() const;
    QString removedSegmentText() const;
    QString emptyText() const;
    const QSet<QString>& reachablePaths() const { return reachable_; }

    // The sheet is shown: the category moves to the removed folders when
    // only those exist, and the paused folders are looked for on disk.
    Q_INVOKABLE void appear();
    // "Återaktivera" / "Återställ".
    Q_INVOKABLE void resume(const QString& localPath);

signals:
    void categoryChanged();
    void listsChanged();
    // The paused folders were looked for on disk.
    void reachabilityChecked();

private:
    QList<SelectionDTO> listOf(InactiveCategory category) const;
    void inactiveListChanged();
    void checkReachability();
    void updateRows();

    const QList<SelectionDTO>& inactive() const { return selections_.inactiveSelections().items(); }

    const app::SelectionsState& selections_;
    app::SelectionCommands& commands_;
    QThreadPool& workers_;
    const log::Logger& log_;
    PathExists pathExists_;
    InactiveSelectionRows rows_;
    Category category_ = Category::Paused;
    QSet<QString> reachable_;
    QStringList checkedPaths_;  // the inactive paths, in order, at the last check
    quint64 checkSerial_ = 0;
    bool shown_ = false;
};

}  // namespace quillborn::ui
