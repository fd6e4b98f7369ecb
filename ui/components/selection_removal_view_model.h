#pragma once

// The removal sheet of one backed-up folder: how much of it the server
// holds, what the server will do with it under the retention setting, and
// the removal itself. The sheet makes it (SelectionRemovalSheet.qml, given
// the service client and the folder); it may go while its requests are under
// way (the sheet closed), and then their answers are dropped.

#include "app/daemon_manager.h"
#include "ui/components/screen_context.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>

namespace quillborn::ui {

class SelectionRemovalViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The application's DaemonManager.
    Q_PROPERTY(quillborn::ui::ScreenContext* context READ context WRITE setContext NOTIFY contextChanged)
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY targetChanged)
    // The server's name for the folder, as its selection record says; may be empty.
    Q_PROPERTY(QString serverRootName READ serverRootName WRITE setServerRootName NOTIFY targetChanged)
    Q_PROPERTY(QString serverNameText READ serverNameText NOTIFY targetChanged)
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

    explicit SelectionRemovalViewModel(QObject* parent = nullptr);
    SelectionRemovalViewModel(app::DaemonManager& manager, QString localPath, QString serverRootName,
                              QObject* parent = nullptr);

    ScreenContext* context() const { return context_.data(); }
    void setContext(ScreenContext* context);
    const QString& localPath() const { return localPath_; }
    void setLocalPath(const QString& path);
    const QString& serverRootName() const { return serverRootName_; }
    void setServerRootName(const QString& name);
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
    void contextChanged();
    void targetChanged();
    void countChanged();
    void retentionChanged();
    void removalChanged();
    // The folder is removed: the sheet closes.
    void removed();

private:
    void setClient(app::DaemonManager* daemon);
    qint64 keepDeletedFilesDays() const;
    QCoro::Task<void> fetchCount();
    QCoro::Task<void> remove();

    QPointer<app::DaemonManager> manager_;
    QPointer<ScreenContext> context_;
    QString localPath_;
    QString serverRootName_;
    std::optional<SelectionServerStatsDTO> stats_;
    Count count_ = Count::Counting;
    bool isRemoving_ = false;
    bool removalFailed_ = false;
};

}  // namespace quillborn::ui
