/*
 * Finds or creates this computer's client on the server and publishes each step through state_ and
 * stateChanged(). start() wraps run() in a shared task, run() turns any exception from
 * registerClient() into the error state, and registerClient() passes the client it adopted or
 * created through hydrate() to enterReady(). The saved and pending ids in the shared store carry
 * the result from one run to the next, so the order of store writes and requests matters.
 * unregister() is the way back: it deletes the client on the server first and forgets the id
 * afterwards.
 */
#include "registration/registration_actor.h"

#include "api/api_error.h"
#include "core/log.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "platform/host_name.h"

namespace quillborn {
namespace {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("Registration")};
    return instance;
}

// Canonical comparison treats a precomposed letter and the same letter with a combining mark as
// equal, so two names that look the same count as a clash.
bool containsCanonically(const QList<QString>& names, const QString& name) {
    return std::any_of(names.cbegin(), names.cend(),
                       [&name](const QString& n) { return unicode::canonicallyEqual(n, name); });
}

bool hasUsableFolderId(const BackupClient& client) {
    return client.folderId && !client.folderId->isEmpty();
}

// Empty for a failure that carries no HTTP status. An empty optional compares unequal to any
// number, so callers can test it against 400 or 404 directly.
std::optional<int> httpStatus(const std::exception& error) {
    if (const auto* api = dynamic_cast<const APIError*>(&error); api && api->kind() == APIError::Kind::http) {
        return api->statusCode();
    }
    return std::nullopt;
}

// Gives the text that ends up in the error state's message. The known error types are tried first,
// and what() is the fallback for the rest.
QString describe(const std::exception& error) {
    if (const auto* api = dynamic_cast<const APIError*>(&error)) {
        return api->description();
    }
    if (const auto* registration = dynamic_cast<const RegistrationError*>(&error)) {
        return registration->description();
    }
    if (dynamic_cast<const CancelledError*>(&error)) {
        return QStringLiteral("Registreringen avbröts");
    }
    return QString::fromUtf8(error.what());
}

// A failure for a log line: its text public, but an HTTP error's body, which
// may hold the account's data, private (as the API client's errors are logged).
struct LoggedFailure {
    log::Value text;
    log::Value body;  // empty and public unless the failure is an HTTP error
};

LoggedFailure loggable(const std::exception& error) {
    if (const auto* api = dynamic_cast<const APIError*>(&error); api && api->kind() == APIError::Kind::http) {
        return {log::pub(api->descriptionWithoutBody()), log::priv(api->shownBody())};
    }
    return {log::pub(describe(error)), log::pub(QString())};
}

QList<QString> namesOf(const BackupClientsResponse& listing) {
    QList<QString> names;
    for (const BackupClient& client : listing.clients) {
        names.append(client.name);
    }
    return names;
}

}  // namespace

// The legacy stores are passed as a function that holds only the root directory, so they are
// looked up when a run collects its candidate ids and not at construction.
RegistrationActor::RegistrationActor(std::shared_ptr<APIClient> apiClient, QString sub, Clock& clock,
                                     const platform::HostNameSource& hostName, RegistrationDefaults::Store shared)
    : RegistrationActor(
        std::make_shared<BackupClientsAPI>(std::move(apiClient)), std::move(sub),
        [&clock](std::chrono::nanoseconds duration, CancellationToken cancel) {
            return clock.sleep(duration, std::move(cancel));
        },
        Stores{shared, [root = shared->rootDir()] { return RegistrationDefaults::legacyStores(root); }},
        [&hostName] { return hostName.computerName(); }) {}

RegistrationActor::RegistrationActor(std::shared_ptr<BackupClientsProviding> api, QString sub, Sleeper sleeper,
                                     Stores stores, std::function<QString()> computerName)
    : api_(std::move(api)),
      sub_(std::move(sub)),
      sleeper_(std::move(sleeper)),
      stores_(std::move(stores)),
      computerName_(std::move(computerName)) {}

RegistrationActor::~RegistrationActor() {
    cancelInFlight();
}

// The new state is in place before the signal, so a slot that reads state() sees it. The signal is
// sent even when the kind has not changed.
void RegistrationActor::setState(State state) {
    state_ = std::move(state);
    emit stateChanged();
}

QCoro::Task<void> RegistrationActor::start() {
    const std::shared_ptr<RegistrationActor> self = shared_from_this();
    if (startTask_) {
        // A copy, because the caller that began the run resets startTask_ when the run ends, while
        // joined callers may still be waiting on the task.
        const SharedTask<void> joined = startTask_->task;
        const CancellationToken noCancel;
        co_await joined.result(noCancel);
        co_return;
    }
    CancellationSource cancel;
    SharedTask<void> task(run(cancel.token()));
    startTask_ = Run{task, cancel};
    const CancellationToken noCancel;
    co_await task.result(noCancel);
    startTask_.reset();
}

void RegistrationActor::cancelInFlight() {
    if (startTask_) {
        startTask_->cancel.cancel();
    }
}

QCoro::Task<void> RegistrationActor::run(CancellationToken cancel) {
    const std::shared_ptr<RegistrationActor> self = shared_from_this();
    std::optional<QString> failure;
    std::optional<LoggedFailure> logged;
    bool cancelled = false;
    try {
        co_await registerClient(cancel);
    } catch (const std::exception& error) {
        // The token is checked as well as the exception type, since a cancelled request may
        // surface as some other error. This choice affects only the log level; a cancelled run
        // also ends in the error state, so observers are not left in loading.
        cancelled = dynamic_cast<const CancelledError*>(&error) != nullptr || cancel.isCancelled();
        failure = describe(error);
        logged = loggable(error);
    }
    if (!failure) {
        co_return;
    }
    if (cancelled) {
        logger().notice(QStringLiteral("start: registration run cancelled"));
    } else {
        logger().error(QStringLiteral("start: registration run failed — entering error state: %1%2"),
                       {logged->text, logged->body});
    }
    setState(State::error(*failure));
}

QCoro::Task<void> RegistrationActor::registerClient(CancellationToken cancel) {
    const std::shared_ptr<RegistrationActor> self = shared_from_this();
    std::shared_ptr<BackupClientsProviding> api = api_;
    setState(State::loading());

    // The listing comes first: if it fails, the run ends before any stored id has been touched.
    const BackupClientsResponse listing = co_await api->list(cancel);
    PreferencesStore& shared = *stores_.shared;
    const QStringList candidates = RegistrationDefaults::candidateClientIds(
        sub_, shared, stores_.legacy ? stores_.legacy() : QList<RegistrationDefaults::Store>{});
    // Candidates are tried in the order given and the first one the server lists wins. Ids the
    // server does not list are passed over, and if none is left a new client is created.
    for (const QString& candidate : candidates) {
        const auto listed =
            std::find_if(listing.clients.cbegin(), listing.clients.cend(),
                         [&candidate](const BackupClient& c) { return unicode::canonicallyEqual(c.id, candidate); });
        if (listed == listing.clients.cend()) {
            continue;
        }
        // Takes the id as the server spells it, which may differ from the candidate in Unicode
        // form. This happens before hydrate(), so the id is remembered even if the folder never
        // arrives.
        RegistrationDefaults::adoptServerConfirmedClientId(listed->id, sub_, shared);
        shared.remove(RegistrationDefaults::pendingKey(sub_));
        const BackupClient hydrated = co_await hydrate(*listed, cancel);
        enterReady(hydrated);
        co_return;
    }

    const QString base = defaultClientName();
    QString name = uniqueName(base, namesOf(listing));
    QString id = newUuidText().toUpper();
    // On disk before the request: if the answer is lost, the next run finds
    // the client the server did create.
    shared.setText(RegistrationDefaults::pendingKey(sub_), id);
    std::optional<BackupClient> created;
    try {
        created = co_await api->create(id, name, cancel);
    } catch (const APIError& error) {
        // Any other failure ends the run with the pending id still on disk, which is what lets the
        // next run adopt a client whose create reply was lost.
        if (httpStatus(error) != retriedCreateStatus) {
            throw;
        }
        // Most likely the name was taken meanwhile: list again and retry once.
    }
    // The retry sits outside the handler because co_await is not allowed in a catch block; an
    // empty `created` marks the rejected attempt. The new id replaces the pending one, and a
    // second failure is not caught here.
    if (!created) {
        const BackupClientsResponse relisted = co_await api->list(cancel);
        name = uniqueName(base, namesOf(relisted));
        id = newUuidText().toUpper();
        shared.setText(RegistrationDefaults::pendingKey(sub_), id);
        created = co_await api->create(id, name, cancel);
    }
    // The saved id is written before the pending one is removed, so an interruption between the
    // two leaves at least one of them to find the client by.
    shared.setText(RegistrationDefaults::key(sub_), created->id);
    shared.remove(RegistrationDefaults::pendingKey(sub_));
    const BackupClient hydrated = co_await hydrate(*created, cancel);
    enterReady(hydrated);
}

QCoro::Task<BackupClient> RegistrationActor::hydrate(BackupClient client, CancellationToken cancel) {
    if (hasUsableFolderId(client)) {
        co_return client;
    }
    // Copies live in the coroutine frame, since hydrate() itself takes no shared pointer to the
    // actor and uses no other instance member after this.
    std::shared_ptr<BackupClientsProviding> api = api_;
    Sleeper sleeper = sleeper_;
    for (int attempt = 1;; ++attempt) {
        try {
            BackupClient detail = co_await api->get(client.id, cancel);
            if (hasUsableFolderId(detail)) {
                if (attempt > 1) {
                    logger().notice(QStringLiteral("hydrate: folderId arrived on attempt %1/%2"),
                                    {log::pub(attempt), log::pub(detailAttempts)});
                }
                co_return detail;
            }
            logger().notice(QStringLiteral("hydrate: client detail still has no folderId (attempt %1/%2)"),
                            {log::pub(attempt), log::pub(detailAttempts)});
        } catch (const APIError& error) {
            const std::optional<int> status = httpStatus(error);
            // A 404 or another 4xx will not improve by waiting, so it ends the loop at once. A
            // 5xx, or an APIError without an HTTP status, uses up one attempt like a reply without
            // a folder.
            if (status == 404) {
                throw RegistrationError::clientVanished(client.id);
            }
            if (status && *status >= 400 && *status <= 499) {
                throw;
            }
            const LoggedFailure logged = loggable(error);
            logger().error(QStringLiteral("hydrate: detail GET failed transiently (attempt %1/%2): %3%4"),
                           {log::pub(attempt), log::pub(detailAttempts), logged.text, logged.body});
        }
        // This check also keeps the index below in range: attempts 1, 2 and 3 wait 1, 2 and 4 s,
        // and attempt 4 throws instead of waiting. A run therefore waits at most 7 s here.
        if (attempt == detailAttempts) {
            logger().error(QStringLiteral("hydrate: folderId never provisioned after %1 attempts — refusing ready"),
                           {log::pub(detailAttempts)});
            throw RegistrationError::folderNotProvisioned(client.id);
        }
        co_await sleeper(detailWaits[attempt - 1], cancel);
    }
}

// Guards the rule that a ready state carries a client with a non-empty folder id, whoever calls
// it.
void RegistrationActor::enterReady(const BackupClient& client) {
    if (hasUsableFolderId(client)) {
        setState(State::ready(client));
        return;
    }
    logger().error(QStringLiteral("enterReady rejected: client has no usable folderId — entering error state"));
    setState(State::error(RegistrationError::folderNotProvisionedText()));
}

QString RegistrationActor::defaultClientName() const {
    const QString name = computerName_ ? computerName_() : QString();
    return name.isEmpty() ? fallbackClientName : name;
}

// With "Testdator" and "Testdator.1" taken, the base fails, n = 1 fails and "Testdator.2" is
// returned. Gaps are filled, because the count starts from 1 on each call.
QString RegistrationActor::uniqueName(const QString& base, const QList<QString>& existing) {
    if (!containsCanonically(existing, base)) {
        return base;
    }
    for (int n = 1; n <= maxNumberedSuffix; ++n) {
        const QString candidate = base + QLatin1Char('.') + QString::number(n);
        if (!containsCanonically(existing, candidate)) {
            return candidate;
        }
    }
    // Reached only when the base and all numbers up to the limit are taken; the suffix is then the
    // first eight characters of a new UUID.
    return base + QLatin1Char('.') + newUuidText().toUpper().left(uuidSuffixLength);
}

QCoro::Task<void> RegistrationActor::unregister() {
    const std::shared_ptr<RegistrationActor> self = shared_from_this();
    if (state_.kind != State::Kind::ready || !state_.client) {
        co_return;
    }
    std::shared_ptr<BackupClientsProviding> api = api_;
    // Copied before the request, since state_ may be replaced while the coroutine is suspended.
    const QString id = state_.client->id;
    std::optional<QString> failure;
    std::optional<LoggedFailure> logged;
    try {
        const CancellationToken noCancel = CancellationToken::none();
        co_await api->deleteClient(id, noCancel);
    } catch (const std::exception& error) {
        failure = describe(error);
        logged = loggable(error);
    }
    if (failure) {
        logger().error(QStringLiteral("unregister: DELETE failed — entering error state: %1%2"),
                       {logged->text, logged->body});
        // The saved id is left in the store, so a later start() can adopt the client again if the
        // server still lists it.
        setState(State::error(*failure));
        co_return;
    }
    RegistrationDefaults::remove(sub_, *stores_.shared);
    setState(State::idle());
}

}  // namespace quillborn
