#pragma once

// Owns the RegistrationActor of the signed-in account: makes it on demand,
// answers the registration commands, retries an errored registration by
// itself (5 s, 30 s, 120 s, then every 600 s while the same account stays
// signed in, and at once when the network returns, except after a failed
// unregister), and tears it down when the account signs out or changes.
//
// After every await a result counts only while `actor` is still the object
// that was awaited and its subject is the one captured before; a newer start
// (retryGeneration) decides which outcome may arm the next retry.
//
// Main thread only.

#include "contract/engine_response.h"
#include "contract/response_records.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/shared_task.h"
#include "registration/registration_actor.h"
#include "service/account_api.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

class BackupHandling;

class RegistrationHandler : public QObject {
    Q_OBJECT
public:
    using ActorFactory = std::function<std::shared_ptr<RegistrationActor>(std::shared_ptr<APIClient>, QString sub)>;
    // Waits on the monotonic clock; throws CancelledError when cancelled.
    using Sleeper = std::function<QCoro::Task<void>(std::chrono::nanoseconds, CancellationToken)>;

    struct ReadyClient {
        QString id;
        QString name;
        std::optional<QString> folderId;
    };

    // Retry delays by min(attempt, 3): the first failures are often a server
    // still provisioning; after that a slow poll costs nothing.
    static constexpr std::array<std::chrono::seconds, 4> kRetryDelays{
        std::chrono::seconds(5), std::chrono::seconds(30), std::chrono::seconds(120), std::chrono::seconds(600)};

    RegistrationHandler(AuthHandler& auth, SessionSnapshotDaemon& snapshot, const AccountApiFactory& api,
                        ActorFactory makeActor, Sleeper sleeper, std::function<BackupHandling*()> backupHandler,
                        QObject* parent = nullptr);
    ~RegistrationHandler() override;

    QCoro::Task<EngineResponse> getRegistrationState();
    QCoro::Task<EngineResponse> startRegistration();
    QCoro::Task<EngineResponse> unregisterClient();
    void onAuthStateChanged(const AuthStateDTO& state);
    QCoro::Task<void> onNetworkReconnected();

    const std::optional<ReadyClient>& lastReadyState() const { return lastReadyState_; }
    std::function<void(const RegistrationStateDTO&)> stateChangedHandler;

    static RegistrationStateDTO makeStateDTO(const RegistrationActor::State& state);
    static RegistrationStateDTO idleState() { return RegistrationStateDTO{}; }

private:
    std::shared_ptr<RegistrationActor> ensureActor();
    bool stillCurrent(const std::shared_ptr<RegistrationActor>& actor, const std::optional<QString>& sub) const;
    void publish(const RegistrationStateDTO& state);
    void resetRetries(bool fromUnregister);
    void handleStartOutcome(const std::shared_ptr<RegistrationActor>& actor, const std::optional<QString>& sub,
                            qint64 generation);
    void scheduleRetry(const std::shared_ptr<RegistrationActor>& actor, const std::optional<QString>& sub);
    static QCoro::Task<void> retryAfter(QPointer<RegistrationHandler> self, Sleeper sleeper,
                                        std::chrono::nanoseconds delay, std::shared_ptr<RegistrationActor> actor,
                                        std::optional<QString> sub, qint64 attempt, CancellationToken token);
    QCoro::Task<void> runScheduledRetry(std::shared_ptr<RegistrationActor> actor, std::optional<QString> sub,
                                        qint64 attempt);
    void tearDownActor(const QString& reason);

    log::Logger log_;
    AuthHandler& auth_;
    SessionSnapshotDaemon& snapshot_;
    const AccountApiFactory& api_;
    ActorFactory makeActor_;
    Sleeper sleeper_;
    std::function<BackupHandling*()> backupHandler_;

    std::shared_ptr<RegistrationActor> actor_;
    std::optional<QString> actorSub_;
    std::optional<ReadyClient> lastReadyState_;
    SharedTask<void> retryTask_;
    qint64 retryAttempt_ = 0;
    qint64 retryGeneration_ = 0;
    bool errorOriginatesFromUnregister_ = false;
};

}  // namespace quillborn
