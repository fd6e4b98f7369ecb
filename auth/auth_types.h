#pragma once

// Values handed out by AuthClient's sign-in and sign-out.

#include "core/cancellation.h"
#include "core/shared_task.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <QUrl>

namespace quillborn {

// The running wait for the browser's redirect. Copies share one wait.
class CallbackTask {
public:
    CallbackTask() = default;
    CallbackTask(SharedTask<QUrl> task, CancellationSource cancel)
        : task_(std::move(task)), cancel_(std::move(cancel)) {}

    // The full redirect URL, or the listener's AuthError (userCancelled once
    // the wait was cancelled or timed out).
    QCoro::Task<QUrl> result() const { return task_.result(CancellationToken::none()); }
    void cancel() { cancel_.cancel(); }
    bool isFinished() const { return task_.isFinished(); }
    bool isValid() const { return task_.isValid(); }

private:
    SharedTask<QUrl> task_;
    CancellationSource cancel_;
};

struct SignInPreparation {
    QUrl authorizeURL;  // open this in the user's browser
    QString state;      // the redirect must carry it back
    QString verifier;   // the PKCE code verifier
    CallbackTask callbackTask;
};

struct SignOutOutcome {
    // "<item name>: <error text>" per item whose deletion failed, in order.
    QStringList cleanupFailures;

    bool isClean() const { return cleanupFailures.isEmpty(); }
};

}  // namespace quillborn
