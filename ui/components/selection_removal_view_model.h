#pragma once

// The removal sheet of one backed-up folder: how much of it the server
// holds, what the server will do with it under the retention setting, and
// the removal itself. Sheets.selectionRemoval makes it for
// SelectionRemovalSheet.qml, for the folder the sheet was opened on; it may
// go while its requests are under way (the sheet closed), and then their
// answers are dropped.

#include "app/commands.h"
#include "app/storage_state.h"
#include "core/log.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <optional>

namespace quillborn::ui {

class SelectionRemovalViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Sheets.selectionRemoval makes it.")
    Q_PROPERTY(QString localPath READ localPath CONSTANT)
    // The server's name for the folder, as its selection record says; may be empty.
    Q_PROPERTY(QString serverRootName READ serverRootName CONSTANT)
    Q_PROPERTY(QString serverNameText READ serverNameText CONSTANT)
    Q_PROPERTY(quillborn::ui::SelectionRemovalViewModel::Count count READ count NOTIFY countChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)
    Q_PROPERTY(QString retentionNotice READ retentionNotice NOTIFY retentionChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY retentionChanged)
    Q_PROPERTY(bool isRemoving READ isRemoving NOTIFY removalChanged)
    Q_PROPERTY(bool removalFailed READ removalFailed NOTIFY removalChanged)

public:
    // Counting: the server is asked; Counted: countText holds the numbers;
    // Unavailable: the server could not tell.
    enum class Count { Counting, Counted, Unavailable };
    Q_ENUM(Count)

    SelectionRemovalViewModel(const app::StorageState& storage, app::SelectionCommands& commands,
                              const log::Logger& logger, QString localPath, QString serverRootName,
                              QObject* parent = nullptr);

    const QString& localPath() const { return localPath_; }
    const QString& serverRootName() const { return serverRootName_; }
    QString serverNameText() const;
    Count count() const { return count_; }
    QString countText() const;
    QString retentionNotice() const;
    QString confirmTitle() const;
    bool isRemoving() const { return isRemoving_; }
    bool removalFailed() const { return removalFailed_; }

    // Asks the server for the folder's totals (when the sheet is shown).
    Q_INVOKABLE void loadCount();
    // Removes the folder; `removed` follows when the service took it.
    Q_INVOKABLE void confirm();

signals:
    void countChanged();
    void retentionChanged();
    void removalChanged();
    // The folder is removed: the sheet closes.
    void removed();

private:
    QCoro::Task<void> fetchCount();
    QCoro::Task<void> remove();

    const app::StorageState& storage_;
    app::SelectionCommands& commands_;
    const log::Logger& log_;
    const QString localPath_;
    const QString serverRootName_;
    std::optional<SelectionServerStatsDTO> stats_;
    Count count_ = Count::Counting;
    bool isRemoving_ = false;
    bool removalFailed_ = false;
};

}  // namespace quillborn::ui
