/*
 * Follows one run through the service's events, showing a live progress line and handing back the
 * state in which the run ended. The two public functions choose the event type, the state type and
 * the function that describes a state; the shared template watchRun does the waiting. The progress
 * line is closed before a final state is returned or a timeout is thrown, so later output starts
 * cleanly.
 */
#include "service/testing/service_client/run_watch.h"

#include "contract/text_enum.h"

namespace quillborn::tool {

namespace {

template <class Kind>
QString kindName(Kind kind) {
    return rawValue(kind);
}

// With a total, 3 of 10 items reads "3/10 items"; without one it reads "3 items".
QString counted(qint64 done, std::optional<qint64> total, const char* what) {
    return total ? QStringLiteral("%1/%2 %3").arg(done).arg(*total).arg(QLatin1String(what))
                 : QStringLiteral("%1 %2").arg(done).arg(QLatin1String(what));
}

QString backupProgress(const BackupRunStateDTO& state) {
    QStringList parts;
    // Either field is enough: a total of 12 with no count yet shows as "0/12 items".
    if (state.succeeded || state.totalEvents) {
        parts << counted(state.succeeded.value_or(0), state.totalEvents, "items");
    }
    // The test is true only when the field is set, so the dereference below is valid.
    if (state.failed.value_or(0) > 0) {
        parts << QStringLiteral("%1 failed").arg(*state.failed);
    }
    if (state.bytesProcessed) {
        parts << formatBytes(*state.bytesProcessed) + QStringLiteral(" sent");
    }
    if (state.currentItem) {
        // The run reports whole paths; the name is enough on one line.
        parts << QStringLiteral("now: ") + state.currentItem->section(QLatin1Char('/'), -1);
    }
    return parts.join(QStringLiteral(", "));
}

QString restoreProgress(const RestoreRunStateDTO& state) {
    QStringList parts;
    if (state.downloaded || state.totalFiles) {
        parts << counted(state.downloaded.value_or(0), state.totalFiles, "files");
    }
    if (state.skipped.value_or(0) > 0) {
        parts << QStringLiteral("%1 skipped").arg(*state.skipped);
    }
    if (state.failed.value_or(0) > 0) {
        parts << QStringLiteral("%1 failed").arg(*state.failed);
    }
    if (state.bytesDownloaded) {
        parts << formatBytes(*state.bytesDownloaded) + QStringLiteral(" received");
    }
    if (state.currentFile) {
        parts << QStringLiteral("now: ") + *state.currentFile;
    }
    return parts.join(QStringLiteral(", "));
}

// Takes events of type Event until one ends the run: `done`, `failed`, or
// `idle` after the run was seen active (a cancelled run).
template <class Event, class State>
QCoro::Task<State> watchRun(ServiceLink& link, Console& console, QDeadlineTimer deadline,
                            QString (*describe)(const State&)) {
    using Kind = typename State::Kind;
    // Idle is ambiguous: it may come before the run gets going or after a cancel. This flag tells
    // the two apart, and an early idle is merely shown as progress.
    bool seenActive = false;
    while (true) {
        // The caller fixed the deadline beforehand, so it limits the whole run and not the pause
        // between two events.
        const std::optional<EngineEvent> event = co_await link.nextEvent(deadline);
        if (!event) {
            console.endProgress();
            throw ToolError(QStringLiteral("the run did not end in time"));
        }
        const Event* change = event->getIf<Event>();
        if (!change) {
            continue;
        }
        const State state = change->value;
        if (state.kind == Kind::done || state.kind == Kind::failed || (state.kind == Kind::idle && seenActive)) {
            console.endProgress();
            co_return state;
        }
        // Once set, the flag stays set, so in the sequence idle, active, idle the second idle ends
        // the watch.
        seenActive = seenActive || state.kind != Kind::idle;
        console.progress(kindName(state.kind), describe(state));
    }
}

}  // namespace

// The types are spelled out because Event appears in no parameter of watchRun and cannot be
// deduced.
QCoro::Task<BackupRunStateDTO> watchBackupRun(ServiceLink& link, Console& console, QDeadlineTimer deadline) {
    BackupRunStateDTO state =
        co_await watchRun<event::BackupStateChanged, BackupRunStateDTO>(link, console, deadline, &backupProgress);
    co_return state;
}

QCoro::Task<RestoreRunStateDTO> watchRestoreRun(ServiceLink& link, Console& console, QDeadlineTimer deadline) {
    RestoreRunStateDTO state =
        co_await watchRun<event::RestoreStateChanged, RestoreRunStateDTO>(link, console, deadline, &restoreProgress);
    co_return state;
}

}  // namespace quillborn::tool
