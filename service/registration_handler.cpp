/*
 * Every attempt to register, whether from a command, a scheduled retry or a returning network,
 * takes the same path: capture the actor, its sub and the retry generation, await the actor's
 * start(), check that they still hold, publish the state, then let handleStartOutcome arm the next
 * retry or clear the series. The retry task, attempt count and generation are shared by these
 * paths, so a newer start bumps the generation to take over from an older one. Coroutines touch
 * members after an await only once their QPointer shows that the handler still exists.
 */
#include "service/registration_handler.h"

#include "service/backup_handling.h"
#include "service/service_log.h"

#include <QPointer>

namespace quillborn {

using Kind = RegistrationActor::State::Kind;

// The auth handler, snapshot and API factory are kept by reference and must outlive this object.
RegistrationHandler::RegistrationHandler(AuthHandler& auth, SessionSnapshotDaemon& snapshot,
                                         const AccountApiFactory& api, ActorFactory makeActor, Sleeper sleeper,
                                         std::function<BackupHandling*()> backupHandler, QObject* parent)
    : QObject(parent),
      log_(serviceLogger("RegistrationHandler")),
      auth_(auth),
      snapshot_(snapshot),
      api_(api),
      makeActor_(std::move(makeActor)),
      sleeper_(std::move(sleeper)),
      backupHandler_(std::move(backupHandler)) {}

// A sleeping retry holds only a QPointer to the handler, so the cancel merely ends its wait early.
RegistrationHandler::~RegistrationHandler() {
    retryTask_.cancel();
}

RegistrationStateDTO RegistrationHandler::makeStateDTO(const RegistrationActor::State& state) {
    switch (state.kind) {
    case Kind::idle:
        return RegistrationStateDTO{.kind = RegistrationStateDTO::Kind::idle};
    case Kind::loading:
        return RegistrationStateDTO{.kind = RegistrationStateDTO::Kind::loading};
    // Relies on a ready state carrying its client.
    case Kind::ready:
        return RegistrationStateDTO{
            .kind = RegistrationStateDTO::Kind::ready,
            .activeClient = BackupClientDTO{
                .id = state.client->id, .name = state.client->name, .folderId = state.client->folderId}};
    case Kind::error:
        return RegistrationStateDTO{.kind = RegistrationStateDTO::Kind::error, .errorMessage = state.message};
    }
    return idleState();
}

// An existing actor is returned without a look at the session; onAuthStateChanged is what removes
// it when the account changes. With no session nothing is created or changed, so a later call can
// succeed.
std::shared_ptr<RegistrationActor> RegistrationHandler::ensureActor() {
    if (actor_) {
        return actor_;
    }
    const std::optional<QuillbornSession> session = auth_.currentSession();
    if (!session) {
        log_.error("ensureActor: no session available");
        return nullptr;
    }
    std::shared_ptr<APIClient> client = api_.makeClient();  // writes the snapshot
    actor_ = makeActor_(std::move(client), session->sub);
    actorSub_ = session->sub;
    log_.info("Created RegistrationActor for sub=%1", {session->sub});
    return actor_;
}

// Callers hold a shared_ptr to the actor they awaited, so its address cannot be reused and a
// pointer match really means the same object.
bool RegistrationHandler::stillCurrent(const std::shared_ptr<RegistrationActor>& actor,
                                       const std::optional<QString>& sub) const {
    return actor_ == actor && actorSub_ == sub;
}

// Loading and error leave lastReadyState_ as it was, so the last ready client stays known through
// a failed attempt; only idle forgets it.
void RegistrationHandler::publish(const RegistrationStateDTO& state) {
    if (state.kind == RegistrationStateDTO::Kind::idle) {
        lastReadyState_.reset();
    } else if (state.kind == RegistrationStateDTO::Kind::ready && state.activeClient) {
        lastReadyState_ = ReadyClient{state.activeClient->id, state.activeClient->name, state.activeClient->folderId};
    }
    if (stateChangedHandler) {
        stateChangedHandler(state);
    }
}

void RegistrationHandler::resetRetries(bool fromUnregister) {
    retryTask_.cancel();
    retryTask_ = SharedTask<void>();
    // Outcomes of starts still in flight carry the old number and can no longer arm a retry.
    ++retryGeneration_;
    retryAttempt_ = 0;
    errorOriginatesFromUnregister_ = fromUnregister;
}

// Reports the state without starting a registration, though it may create the actor. It does not
// go through publish, so it records a ready client itself and calls no state handler.
QCoro::Task<EngineResponse> RegistrationHandler::getRegistrationState() {
    const std::shared_ptr<RegistrationActor> actor = ensureActor();
    if (!actor || actor_ != actor) {
        co_return response::RegistrationState{idleState()};
    }
    const RegistrationStateDTO state = makeStateDTO(actor->state());
    if (state.kind == RegistrationStateDTO::Kind::ready && state.activeClient) {
        lastReadyState_ = ReadyClient{state.activeClient->id, state.activeClient->name, state.activeClient->folderId};
    }
    co_return response::RegistrationState{state};
}

QCoro::Task<EngineResponse> RegistrationHandler::startRegistration() {
    QPointer<RegistrationHandler> self(this);
    const std::shared_ptr<RegistrationActor> actor = ensureActor();
    if (!actor) {
        co_return EngineResponse::failure(QStringLiteral("Not signed in — cannot register"));
    }
    const std::optional<QString> sub = actorSub_;
    // Must come before the generation is read, since it bumps it; read earlier, this start would
    // look superseded by itself and never arm a retry.
    resetRetries(false);
    const qint64 generation = retryGeneration_;
    co_await actor->start();
    if (!self) {
        co_return response::RegistrationState{idleState()};
    }
    if (!stillCurrent(actor, sub)) {
        log_.notice("startRegistration result discarded — account switched mid-flight");
        co_return response::RegistrationState{idleState()};
    }
    const RegistrationStateDTO state = makeStateDTO(actor->state());
    publish(state);
    handleStartOutcome(actor, sub, generation);
    co_return response::RegistrationState{state};
}

void RegistrationHandler::handleStartOutcome(const std::shared_ptr<RegistrationActor>& actor,
                                             const std::optional<QString>& sub, qint64 generation) {
    // Checked again although callers have just checked the actor: publish ran stateChangedHandler
    // in between, which may have changed it. An older start overtaken by a newer one also stops
    // here.
    if (!stillCurrent(actor, sub) || retryGeneration_ != generation) {
        return;
    }
    if (actor->state().kind == Kind::error) {
        scheduleRetry(actor, sub);
    } else {
        resetRetries(false);
    }
}

void RegistrationHandler::scheduleRetry(const std::shared_ptr<RegistrationActor>& actor,
                                        const std::optional<QString>& sub) {
    // At the end of a scheduled retry this cancels the very task that is running this code; that
    // task has already passed its last look at the token.
    retryTask_.cancel();
    const qint64 n = retryAttempt_;
    // The first failure (n = 0) waits 5 s, the third (n = 2) 120 s, and from the fourth on the
    // index stays at 3, so 600 s.
    const std::chrono::seconds delay = kRetryDelays[std::size_t(std::min<qint64>(n, 3))];
    retryAttempt_ = n + 1;
    log_.notice("Registration in error — automatic retry #%1 in %2s",
                {log::pub(n + 1), log::pub(qint64(delay.count()))});
    QPointer<RegistrationHandler> self(this);
    Sleeper sleeper = sleeper_;
    const std::chrono::nanoseconds wait = delay;
    retryTask_ = SharedTask<void>::start(
        [self, sleeper, wait, actor, sub, n](CancellationToken token) {
            return retryAfter(self, sleeper, wait, actor, sub, n + 1, token);
        },
        CancellationToken::none());
}

// Static and fed by value, so the coroutine frame owns all it needs during the wait and does not
// depend on the handler or on the lambda that started it.
QCoro::Task<void> RegistrationHandler::retryAfter(QPointer<RegistrationHandler> self, Sleeper sleeper,
                                                  std::chrono::nanoseconds delay,
                                                  std::shared_ptr<RegistrationActor> actor, std::optional<QString> sub,
                                                  qint64 attempt, CancellationToken token) {
    if (!self) {
        co_return;
    }
    try {
        co_await sleeper(delay, token);
    } catch (const CancelledError&) {
        co_return;
    }
    // The cancel may arrive after the sleep has ended but before this coroutine resumes.
    if (!self || token.isCancelled()) {
        co_return;
    }
    co_await self->runScheduledRetry(actor, sub, attempt);
}

QCoro::Task<void> RegistrationHandler::runScheduledRetry(std::shared_ptr<RegistrationActor> actor,
                                                         std::optional<QString> sub, qint64 attempt) {
    QPointer<RegistrationHandler> self(this);
    // Another start may have moved the actor out of the error state during the wait; then there is
    // nothing left to retry.
    if (!stillCurrent(actor, sub) || actor->state().kind != Kind::error) {
        co_return;
    }
    // Read, not bumped: a scheduled retry continues its series, so the attempt count and the
    // delays keep growing.
    const qint64 generation = retryGeneration_;
    log_.notice("Automatic registration retry #%1 running", {log::pub(attempt)});
    co_await actor->start();
    if (!self) {
        co_return;
    }
    if (!stillCurrent(actor, sub)) {
        log_.notice("scheduled retry result discarded — account switched mid-flight");
        co_return;
    }
    if (retryGeneration_ != generation) {
        log_.notice("scheduled retry #%1 superseded mid-flight — outcome handled by the newer start",
                    {log::pub(attempt)});
        co_return;
    }
    publish(makeStateDTO(actor->state()));
    handleStartOutcome(actor, sub, generation);
}

// Acts only on an actor that already exists and is in error; it never creates one.
QCoro::Task<void> RegistrationHandler::onNetworkReconnected() {
    QPointer<RegistrationHandler> self(this);
    const std::shared_ptr<RegistrationActor> actor = actor_;
    if (!actor || actor->state().kind != Kind::error) {
        co_return;
    }
    // Set by a failed unregister and cleared by the next resetRetries(false), for example from a
    // manual start. Retrying here would register again a client the user asked to remove.
    if (errorOriginatesFromUnregister_) {
        log_.notice(
            "Network reconnected — registration error stems from a failed unregister, not retrying automatically");
        co_return;
    }
    const std::optional<QString> sub = actorSub_;
    retryTask_.cancel();
    retryTask_ = SharedTask<void>();
    // A new series begins, so if this attempt fails too the next one follows after 5 s again.
    const qint64 generation = ++retryGeneration_;
    retryAttempt_ = 0;
    log_.notice("Network reconnected — retrying errored registration");
    co_await actor->start();
    if (!self) {
        co_return;
    }
    if (!stillCurrent(actor, sub)) {
        log_.notice("retryRegistration result discarded — account switched mid-flight");
        co_return;
    }
    publish(makeStateDTO(actor->state()));
    handleStartOutcome(actor, sub, generation);
}

QCoro::Task<EngineResponse> RegistrationHandler::unregisterClient() {
    QPointer<RegistrationHandler> self(this);
    const std::shared_ptr<RegistrationActor> actor = actor_;
    if (!actor) {
        co_return EngineResponse::failure(QStringLiteral("No active registration"));
    }
    const std::optional<QString> sub = actorSub_;
    // Taken before unregister(), because the wipe needs the id once the actor has gone idle.
    std::optional<QString> clientId;
    if (actor->state().kind == Kind::ready && actor->state().client) {
        clientId = actor->state().client->id;
    }
    co_await actor->unregister();
    if (!self) {
        co_return response::RegistrationState{idleState()};
    }
    // Read before the wipe's await, so it tells how the unregister itself ended even if the
    // actor's state moves on meanwhile.
    const bool failed = actor->state().kind == Kind::error;
    // Comes before the stillCurrent check: the client is gone, so its local state is wiped even if
    // the account switched meanwhile.
    if (actor->state().kind == Kind::idle && clientId) {
        if (BackupHandling* backup = backupHandler_()) {
            const QString id = *clientId;
            co_await backup->wipeLocalStateForUnregisteredClient(id);
            if (!self) {
                co_return response::RegistrationState{idleState()};
            }
        }
    }
    if (!stillCurrent(actor, sub)) {
        log_.notice("unregisterClient result discarded — account switched mid-flight");
        co_return response::RegistrationState{idleState()};
    }
    const RegistrationStateDTO state = makeStateDTO(actor->state());
    publish(state);
    // On success a pending retry needs no cancel: it finds the actor out of the error state and
    // ends by itself.
    if (failed) {
        resetRetries(true);
        log_.error("unregister failed — automatic re-resolve suppressed; a manual retry is required");
    }
    co_return response::RegistrationState{state};
}

void RegistrationHandler::onAuthStateChanged(const AuthStateDTO& state) {
    switch (state.kind) {
    case AuthStateDTO::Kind::signedOut:
        tearDownActor(QStringLiteral("auth signed out"));
        snapshot_.setSession(std::nullopt);
        break;
    case AuthStateDTO::Kind::signedIn:
        if (!actor_) {
            break;
        }
        // Without a sub nothing shows that this is still the same account, so it is treated as a
        // switch.
        if (!state.sub) {
            tearDownActor(QStringLiteral("signed in with unknown sub"));
        } else if (!actorSub_ || *actorSub_ != *state.sub) {
            tearDownActor(QStringLiteral("account switched (sub changed)"));
        }
        break;
    case AuthStateDTO::Kind::loading:
    case AuthStateDTO::Kind::error:
        break;
    }
}

// Clearing actor_ makes stillCurrent fail for every command still awaiting the old actor, while
// their own shared_ptr keeps that actor alive until they return. Idle is published even when there
// was no actor.
void RegistrationHandler::tearDownActor(const QString& reason) {
    resetRetries(false);
    if (actor_) {
        actor_->cancelInFlight();
        actor_.reset();
    }
    actorSub_.reset();
    publish(idleState());
    log_.notice("Registration actor torn down — %1", {log::pub(reason)});
}

}  // namespace quillborn
