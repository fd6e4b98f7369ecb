#pragma once

// SelectionStaging: the folders ticked in a local tree against those the
// service backs up, and what happens on Confirm.
//
// Ticks are staged: `selectedPaths` is what the tree shows, `committedPaths`
// what the service backs up. A tick makes a bookmark of the path (on a
// worker, TickBookmarks) to send with its addition. commit() sends the
// removals, then the additions with their bookmarks, then asks for the
// service's list, which becomes the truth: what the service refused drops
// out, and ticks made while it ran stay staged. The service's own changes
// to its list are followed while nothing is staged. Main thread only.

#include "app/commands.h"
#include "app/selections_state.h"
#include "contract/response_records.h"
#include "ui/selection/path_selection.h"
#include "ui/selection/tick_bookmarks.h"

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <chrono>
#include <memory>

namespace quillborn::ui {

// The selections' local paths in the service's order: the staging follows
// the service only when this list changes, not when another field of a
// selection does.
QStringList orderedLocalPaths(const QList<SelectionDTO>& selections);

class SelectionStaging : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Backup tab makes its staging.")
    // Paths ticked or unticked and not yet with the service.
    Q_PROPERTY(int pendingChangeCount READ pendingChangeCount NOTIFY stagingChanged)
    Q_PROPERTY(bool isCommitting READ isCommitting NOTIFY isCommittingChanged)

public:
    struct Options {
        // Runs on a worker; nothing when no bookmark can be made.
        TickBookmarks::Maker makeBookmark;
        QThreadPool* workers = nullptr;  // required
        // How long a commit waits for a tick's bookmark before it sends the
        // path without one (the tick's disk may hang).
        std::chrono::milliseconds bookmarkWait{5000};
    };

    // `selections`: the service's list, read after a commit and followed;
    // `commands`: where the changes go.
    SelectionStaging(app::SelectionsState& selections, app::SelectionCommands& commands, Options options,
                     QObject* parent = nullptr);
    ~SelectionStaging() override;

    // The service's selection becomes committed and staged.
    void loadSelections(const QList<SelectionDTO>& selections);
    // A changed service selection; replaces the staged ticks only when
    // nothing is staged.
    void syncCommittedSelections(const QList<SelectionDTO>& selections);
    // A row's check mark: ticks a path neither ticked nor below a tick;
    // unticks the path and everything ticked below it.
    void togglePath(const QString& path);
    Q_INVOKABLE void revertStagedChanges();
    // Never throws; a second call while one runs does nothing.
    QCoro::Task<void> commitStagedChanges();

    const PathSelection& selection() const { return selected_; }
    const QSet<QString>& selectedPaths() const { return selected_.paths(); }
    const QSet<QString>& committedPaths() const { return committed_; }
    const QHash<QString, QByteArray>& pendingBookmarks() const { return bookmarks_.made(); }
    int pendingChangeCount() const;
    bool isCommitting() const { return isCommitting_; }
    bool stagingDirty() const { return stagingDirty_; }
    // No bookmark is being made.
    bool isIdle() const { return bookmarks_.isIdle(); }

signals:
    // The ticks or the service's list changed.
    void stagingChanged();
    void isCommittingChanged();

private:
    void followService();
    void setSelected(QSet<QString> paths);
    void setCommitting(bool committing);

    app::SelectionsState& selections_;
    app::SelectionCommands& commands_;
    TickBookmarks bookmarks_;
    PathSelection selected_;
    QSet<QString> committed_;
    QStringList followed_;  // the service's paths as last followed
    bool stagingDirty_ = false;
    bool isCommitting_ = false;
    // Gone as soon as the staging starts to go: a commit waiting for a
    // bookmark resumes while the members go, before a QPointer to the
    // staging would read null.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace quillborn::ui
