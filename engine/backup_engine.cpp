/*
 * Starts, stops and pauses a backup run and supplies the run with byte totals and date limits. A
 * valid currentTask_ is what marks a run as active: run() sets it, awaits it and clears it, while
 * cancellation goes through that same handle. Pausing reaches the run through pausedUntil_ and
 * reaches uploads under way through the list of active coordinators. The byte total reads that
 * list too and adds what has been archived. The date helpers clamp to a fixed range, so extreme
 * retention settings cannot overflow.
 */
#include "engine/backup_engine.h"

#include <QTimeZone>
#include <algorithm>
#include <limits>

namespace quillborn {

namespace {

// The range of dates the state database's text form keeps in order.
QDateTime earliestDate() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}
QDateTime latestDate() {
    return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
}
// Later than any recorded date: under a retention of 0 every row is due.
QDateTime distantFuture() {
    return QDateTime(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
}

}  // namespace

std::shared_ptr<BackupEngine> BackupEngine::create(Collaborators collaborators, QString clientId,
                                                   QString rootFolderId) {
    // The constructor is private, which rules out std::make_shared. The shared_ptr made here is
    // also what lets run() and cancel() call shared_from_this().
    return std::shared_ptr<BackupEngine>(
        new BackupEngine(std::move(collaborators), std::move(clientId), std::move(rootFolderId)));
}

BackupEngine::BackupEngine(Collaborators collaborators, QString clientId, QString rootFolderId)
    : c_(std::move(collaborators)),
      clock_(*c_.clock),
      clientId_(std::move(clientId)),
      rootFolderId_(std::move(rootFolderId)),
      finishedUploads_(c_.stateDB, c_.fileSystem, c_.workers) {}

BackupEngine::~BackupEngine() = default;

void BackupEngine::setState(State state) {
    state_ = std::move(state);
    // The callback runs after the assignment, so a listener that reads state() sees the new value.
    if (onStateChanged) {
        onStateChanged(state_);
    }
}

void BackupEngine::setMaxConcurrentUploads(qint64 count) {
    maxConcurrentUploads_ = std::max<qint64>(1, count);
}

QCoro::Task<BackupEngine::Summary> BackupEngine::run() {
    if (currentTask_.isValid()) {
        throw EngineError::alreadyRunning();
    }
    auto self = shared_from_this();
    currentTask_ = SharedTask<Summary>::start([self](CancellationToken token) { return self->performRun(token); },
                                              CancellationToken::none());
    const SharedTask<Summary> task = currentTask_;
    std::optional<Summary> summary;
    std::exception_ptr error;
    // Named: g++ 12 destroys a temporary argument of a co_await expression twice.
    const CancellationToken notCancellable = CancellationToken::none();
    try {
        summary = co_await task.result(notCancellable);
    } catch (...) {
        // Kept rather than rethrown at once, so that success and failure both pass the reset
        // below. Without that reset, later calls to run() would throw alreadyRunning.
        error = std::current_exception();
    }
    self->currentTask_ = SharedTask<Summary>();
    if (error) {
        std::rethrow_exception(error);
    }
    Summary result = *summary;
    co_return result;
}

void BackupEngine::requestCancel() {
    if (currentTask_.isValid()) {
        currentTask_.cancel();
    }
}

QCoro::Task<void> BackupEngine::cancel() {
    auto self = shared_from_this();
    if (currentTask_.isValid()) {
        currentTask_.cancel();
    }
    if (auto shared = c_.uploadCoordinator) {
        co_await shared->cancel();
    }
    // Iterates over a copy, because other code can run during each co_await and change the member
    // list, which would invalidate the iterators.
    const auto coordinators = activeCoordinators_;
    for (const auto& coordinator : coordinators) {
        co_await coordinator->cancel();
    }
    const auto tasks = activeTasks_;
    // Signals the whole set before awaiting any of it, so the uploads wind down together instead
    // of one after another.
    for (const auto& task : tasks) {
        task.cancel();
    }
    const CancellationToken notCancellable;
    for (const auto& task : tasks) {
        try {
            co_await task.result(notCancellable);
        } catch (...) {
            // Upload tasks never fail; nothing to report here.
        }
    }
    // Comes after the awaits above, so records handed over by uploads that were just ending are
    // included.
    co_await finishedUploads_.settle();
}

void BackupEngine::pause(QDateTime until) {
    pausedUntil_ = until;
    setState(State::paused(until));
    for (const auto& coordinator : activeCoordinators_) {
        coordinator->setPausedUntil(until);
    }
}

// Does not write state_, so the paused state stays published until the next setState().
void BackupEngine::resume() {
    pausedUntil_.reset();
    for (const auto& coordinator : activeCoordinators_) {
        coordinator->setPausedUntil(std::nullopt);
    }
}

qint64 BackupEngine::bytesShownBy(const UploadCoordinator& coordinator) {
    const UploadState& state = coordinator.state();
    switch (state.kind) {
    case UploadState::Kind::uploading:
        return state.progress.bytesUploaded;
    case UploadState::Kind::completed:
        return state.result.bytesUploaded;
    case UploadState::Kind::cancelled:
    case UploadState::Kind::failed:
    case UploadState::Kind::idle:
        return 0;
    }
    return 0;
}

// An upload that fails or is cancelled drops to 0 here, so the total can go down. A coordinator
// leaving the list must have its bytes added to archivedBytesUploaded_ in the same step, or they
// would be lost or counted twice.
qint64 BackupEngine::cumulativeBytesUploaded() const {
    qint64 total = archivedBytesUploaded_;
    for (const auto& coordinator : activeCoordinators_) {
        total += bytesShownBy(*coordinator);
    }
    return total;
}

QDateTime BackupEngine::saturatingAddSeconds(const QDateTime& date, qint64 seconds) {
    const QDateTime earliest = earliestDate();
    const QDateTime latest = latestDate();
    // An invalid date counts as the latest one.
    const QDateTime base = date.isValid() ? std::clamp(date, earliest, latest) : latest;
    // Compare against the room left before computing, so nothing overflows.
    if (seconds >= 0) {
        const qint64 room = base.secsTo(latest);
        // From 9999-12-31 23:59:00 the room is 59 seconds, so adding 120 returns the latest date.
        return seconds >= room ? latest : base.addSecs(seconds);
    }
    const qint64 room = earliest.secsTo(base);  // >= 0
    // The minimum is tested first because negating it would overflow.
    if (seconds == std::numeric_limits<qint64>::min() || -seconds >= room) {
        return earliest;
    }
    return base.addSecs(seconds);
}

std::optional<QDateTime> BackupEngine::retentionCutoff(const QDateTime& now, qint64 days) {
    if (days < 0) {
        return std::nullopt;
    }
    if (days == 0) {
        return distantFuture();
    }
    constexpr qint64 secondsPerDay = 86'400;
    // Above 106,751,991,167,300 days the product below would overflow. Such a span reaches past
    // year 1 anyway, so the result equals the saturated one.
    if (days > std::numeric_limits<qint64>::max() / secondsPerDay) {
        return earliestDate();
    }
    // With 30 days this subtracts 2,592,000 seconds, so 31 March gives 1 March at the same UTC
    // time.
    return saturatingAddSeconds(now, -days * secondsPerDay);
}

}  // namespace quillborn
