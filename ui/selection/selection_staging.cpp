/*
 * Keeps the ticked paths beside the paths the service holds and sends the difference as commands.
 * Toggling changes only the ticks, while stagingDirty_ decides whether a change from the service
 * may replace them. A commit is a coroutine, so ticks and service changes can arrive between its
 * steps; it works from a snapshot and merges what happened meanwhile at the end.
 */
#include "ui/selection/selection_staging.h"

#include <QPointer>
#include <algorithm>

namespace quillborn::ui {

QStringList orderedLocalPaths(const QList<SelectionDTO>& selections) {
    QStringList paths;
    paths.reserve(selections.size());
    for (const SelectionDTO& selection : selections) {
        paths.append(selection.localPath);
    }
    return paths;
}

namespace {

QSet<QString> localPathsOf(const QList<SelectionDTO>& selections) {
    QSet<QString> paths;
    for (const SelectionDTO& selection : selections) {
        paths.insert(selection.localPath);
    }
    return paths;
}

QStringList sortedList(const QSet<QString>& paths) {
    QStringList list(paths.begin(), paths.end());
    // A QSet has no fixed order; sorting makes the order of the commands repeatable.
    std::sort(list.begin(), list.end());
    return list;
}

}  // namespace

SelectionStaging::SelectionStaging(app::SelectionsState& selections, app::SelectionCommands& commands, Options options,
                                   QObject* parent)
    : QObject(parent),
      selections_(selections),
      commands_(commands),
      bookmarks_(std::move(options.makeBookmark), *options.workers, options.bookmarkWait) {
    Q_ASSERT(options.workers);
    app::RecordListModelBase* active = selections_.selectionsModel();
    connect(active, &QAbstractItemModel::modelReset, this, &SelectionStaging::followService);
    connect(active, &QAbstractItemModel::dataChanged, this, &SelectionStaging::followService);
    // Starts from the present list, so a first signal that leaves the paths as they are triggers
    // no sync.
    followed_ = orderedLocalPaths(selections_.selections().items());
}

SelectionStaging::~SelectionStaging() {
    alive_.reset();
}

void SelectionStaging::followService() {
    QStringList paths = orderedLocalPaths(selections_.selections().items());
    if (paths != followed_) {
        followed_ = std::move(paths);
        syncCommittedSelections(selections_.selections().items());
    }
}

int SelectionStaging::pendingChangeCount() const {
    const QSet<QString>& selected = selected_.paths();
    // Counts both directions: selected {a, c} against committed {b} gives 2 + 1 = 3.
    return int((selected - committed_).size() + (committed_ - selected).size());
}

void SelectionStaging::setSelected(QSet<QString> paths) {
    // An equal set is skipped to save sorting the paths again.
    if (paths != selected_.paths()) {
        selected_ = PathSelection(std::move(paths));
    }
}

void SelectionStaging::setCommitting(bool committing) {
    if (isCommitting_ != committing) {
        isCommitting_ = committing;
        emit isCommittingChanged();
    }
}

void SelectionStaging::loadSelections(const QList<SelectionDTO>& selections) {
    followed_ = orderedLocalPaths(selections);
    committed_ = localPathsOf(selections);
    setSelected(committed_);
    bookmarks_.dropAll();
    stagingDirty_ = false;
    emit stagingChanged();
}

void SelectionStaging::syncCommittedSelections(const QList<SelectionDTO>& selections) {
    committed_ = localPathsOf(selections);
    if (!stagingDirty_) {
        setSelected(committed_);
    }
    // Emitted even when the ticks stay, because pendingChangeCount also depends on committed_.
    emit stagingChanged();
}

void SelectionStaging::togglePath(const QString& path) {
    QSet<QString> paths = selected_.paths();
    const bool isSelected = paths.contains(path);
    // Includes the path itself when it is ticked. Toggling an unticked "/a" with "/a/x" and "/a/y"
    // ticked clears those two and does not tick "/a".
    const QStringList below = selected_.sameOrBelow(path);
    if (!isSelected && below.isEmpty()) {
        if (selected_.hasSelectedAbove(path)) {
            return;  // checked only through a ticked folder above: nothing to untick here
        }
        paths.insert(path);
        bookmarks_.start(path);
    } else {
        for (const QString& ticked : below) {
            paths.remove(ticked);
            bookmarks_.drop(ticked);
        }
    }
    setSelected(std::move(paths));
    // Compared afresh instead of just set to true, so ticking a path and unticking it again leaves
    // nothing staged.
    stagingDirty_ = selected_.paths() != committed_;
    emit stagingChanged();
}

void SelectionStaging::revertStagedChanges() {
    setSelected(committed_);
    bookmarks_.dropAll();
    stagingDirty_ = false;
    emit stagingChanged();
}

QCoro::Task<void> SelectionStaging::commitStagedChanges() {
    if (isCommitting_) {
        co_return;
    }
    // Held in the coroutine's frame, so it can still be asked after the staging is gone. After
    // each co_await it must be checked before any member is touched.
    const std::weak_ptr<char> self = alive_;
    // The service client's state goes with the client: once it is gone,
    // nothing more is sent.
    QPointer<app::SelectionsState> service(&selections_);
    const auto bothAlive = [&] { return !self.expired() && service; };
    setCommitting(true);
    const QSet<QString> snapshot = selected_.paths();
    // Fixed here: a path unticked while the commit runs is still added (and
    // then staged for removal by the merge below).
    const QStringList additions = sortedList(snapshot - committed_);
    // Like the additions, fixed before the first co_await: followService can replace committed_
    // while the commands run.
    const QStringList removals = sortedList(committed_ - snapshot);

    for (qsizetype i = 0; bothAlive() && i < removals.size(); ++i) {
        // A removal the service refused stays in its list, which decides below.
        co_await commands_.removeSelection(removals[i]);
    }
    for (qsizetype i = 0; bothAlive() && i < additions.size(); ++i) {
        const QString path = additions[i];
        // Read when the addition goes: the bookmark made when it was ticked.
        const std::optional<QByteArray> bookmark = co_await bookmarks_.bookmarkFor(path);
        // The wait for the bookmark may have outlasted the staging or the service state, so the
        // loop's own check is too old here.
        if (!bothAlive()) {
            break;
        }
        co_await commands_.addSelection(path, bookmark);
    }
    if (bothAlive()) {
        co_await commands_.refreshSelections();
    }
    // Only the staging matters from here on: if just the service state is gone, the merge still
    // runs, with the last known committed_.
    if (self.expired()) {
        co_return;
    }
    if (service) {
        // The service's answer is the truth: what it refused drops out.
        committed_ = localPathsOf(selections_.selections().items());
    }
    const QSet<QString> current = selected_.paths();
    const QSet<QString> tickedMeanwhile = current - snapshot;
    const QSet<QString> untickedMeanwhile = snapshot - current;
    // With snapshot {a, b}, present ticks {a, b, c} and a service that took only a, this gives {a,
    // c}: the refused b drops out and the new c stays.
    setSelected((committed_ | tickedMeanwhile) - untickedMeanwhile);
    // Paths from the snapshot have been dealt with; only ticks made meanwhile still need a
    // bookmark for the next commit.
    bookmarks_.keepOnly(tickedMeanwhile);
    stagingDirty_ = !tickedMeanwhile.isEmpty() || !untickedMeanwhile.isEmpty();
    emit stagingChanged();
    // Cleared last, so a listener that confirms again on stagingChanged cannot start a second
    // commit inside this one.
    setCommitting(false);
}

}  // namespace quillborn::ui
