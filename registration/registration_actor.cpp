#include "registration/registration_actor.h"

#include "api/api_error.h"
#include "core/log.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "platform/host_name.h"

#include <QPointer>

namespace quillborn {
namespace {

const log::Logger& logger() {
    static const log::Logger instance{QStringLiteral("se.quillborn.QuillbornBackup"), QStringLiteral("Registration")};
    return instance;
}

bool containsCanonically(const QList<QString>& names, const QString& name) {
    return std::any_of(names.cbegin(), names.cend(),
                       [&name](const QString& n) { return unicode::canonicallyEqual(n, name); });
}

bool hasUsableFolderId(const BackupClient& client) {
    return client.folderId && !client.folderId->isEmpty();
}

std::optional<int> httpStatus(const std::exception& error) {
    if (const auto* api = dynamic_cast<const APIError*>(&error); api && api->kind() == APIError::Kind::http) {
        return api->statusCode();
    }
    return std::nullopt;
}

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

RegistrationActor::RegistrationActor(std::shared_ptr<APIClient> apiClient, QString sub, Clock& clock,
                                     const platform::HostNameSource& hostName, QObject* parent)
    : RegistrationActor(std::make_shared<BackupClientsAPI>(std::move(apiClient)), std::move(sub),
                        [&clock](std::chrono::nanoseconds duration, CancellationToken cancel) {
                            return clock.sleep(duration, std::move(cancel));
                        },
                        Stores{RegistrationDefaults::shared(), &RegistrationDefaults::legacyStores},
                        [&hostName] { return hostName.computerName(); }, parent) {}

RegistrationActor::RegistrationActor(std::shared_ptr<BackupClientsProviding> api, QString sub, Sleeper sleeper,
                                     Stores stores, std::function<QString()> computerName, QObject* parent)
    : QObject(parent),
      m_api(std::move(api)),
      m_sub(std::move(sub)),
      m_sleeper(std::move(sleeper)),
      m_stores(std::move(stores)),
      m_computerName(std::move(computerName)) {}

RegistrationActor::~RegistrationActor() {
    cancelInFlight();
}

void RegistrationActor::setState(State state) {
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<void> RegistrationActor::start() {
    QPointer<RegistrationActor> self(this);
    if (m_startTask) {
        const SharedTask<void> joined = m_startTask->task;
        const CancellationToken noCancel;
        co_await joined.result(noCancel);
        co_return;
    }
    CancellationSource cancel;
    SharedTask<void> task(run(cancel.token()));
    m_startTask = Run{task, cancel};
    const CancellationToken noCancel;
    co_await task.result(noCancel);
    if (self) {
        m_startTask.reset();
    }
}

void RegistrationActor::cancelInFlight() {
    if (m_startTask) {
        m_startTask->cancel.cancel();
    }
}

QCoro::Task<void> RegistrationActor::run(CancellationToken cancel) {
    QPointer<RegistrationActor> self(this);
    std::optional<QString> failure;
    std::optional<LoggedFailure> logged;
    bool cancelled = false;
    try {
        co_await registerClient(cancel);
    } catch (const std::exception& error) {
        cancelled = dynamic_cast<const CancelledError*>(&error) != nullptr || cancel.isCancelled();
        failure = describe(error);
        logged = loggable(error);
    }
    if (!self || !failure) {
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
    QPointer<RegistrationActor> self(this);
    std::shared_ptr<BackupClientsProviding> api = m_api;
    setState(State::loading());

    const BackupClientsResponse listing = co_await api->list(cancel);
    if (!self) {
        throw CancelledError();
    }
    PreferencesStore& shared = *m_stores.shared;
    const QStringList candidates =
        RegistrationDefaults::candidateClientIds(m_sub, shared, m_stores.legacy ? m_stores.legacy() : QList<RegistrationDefaults::Store>{});
    for (const QString& candidate : candidates) {
        const auto listed = std::find_if(listing.clients.cbegin(), listing.clients.cend(), [&candidate](const BackupClient& c) {
            return unicode::canonicallyEqual(c.id, candidate);
        });
        if (listed == listing.clients.cend()) {
            continue;
        }
        RegistrationDefaults::adoptServerConfirmedClientId(listed->id, m_sub, shared);
        shared.remove(RegistrationDefaults::pendingKey(m_sub));
        const BackupClient hydrated = co_await hydrate(*listed, cancel);
        if (!self) {
            throw CancelledError();
        }
        enterReady(hydrated);
        co_return;
    }

    const QString base = defaultClientName();
    QString name = uniqueName(base, namesOf(listing));
    QString id = newUuidText().toUpper();
    // On disk before the request: if the answer is lost, the next run finds
    // the client the server did create.
    shared.setText(RegistrationDefaults::pendingKey(m_sub), id);
    std::optional<BackupClient> created;
    try {
        created = co_await api->create(id, name, cancel);
    } catch (const APIError& error) {
        if (httpStatus(error) != retriedCreateStatus) {
            throw;
        }
        // Most likely the name was taken meanwhile: list again and retry once.
    }
    if (!self) {
        throw CancelledError();
    }
    if (!created) {
        const BackupClientsResponse relisted = co_await api->list(cancel);
        if (!self) {
            throw CancelledError();
        }
        name = uniqueName(base, namesOf(relisted));
        id = newUuidText().toUpper();
        shared.setText(RegistrationDefaults::pendingKey(m_sub), id);
        created = co_await api->create(id, name, cancel);
        if (!self) {
            throw CancelledError();
        }
    }
    shared.setText(RegistrationDefaults::key(m_sub), created->id);
    shared.remove(RegistrationDefaults::pendingKey(m_sub));
    const BackupClient hydrated = co_await hydrate(*created, cancel);
    if (!self) {
        throw CancelledError();
    }
    enterReady(hydrated);
}

QCoro::Task<BackupClient> RegistrationActor::hydrate(BackupClient client, CancellationToken cancel) {
    if (hasUsableFolderId(client)) {
        co_return client;
    }
    std::shared_ptr<BackupClientsProviding> api = m_api;
    Sleeper sleeper = m_sleeper;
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
        if (attempt == detailAttempts) {
            logger().error(QStringLiteral("hydrate: folderId never provisioned after %1 attempts — refusing ready"),
                           {log::pub(detailAttempts)});
            throw RegistrationError::folderNotProvisioned(client.id);
        }
        co_await sleeper(detailWaits[attempt - 1], cancel);
    }
}

void RegistrationActor::enterReady(const BackupClient& client) {
    if (hasUsableFolderId(client)) {
        setState(State::ready(client));
        return;
    }
    logger().error(QStringLiteral("enterReady rejected: client has no usable folderId — entering error state"));
    setState(State::error(RegistrationError::folderNotProvisionedText()));
}

QString RegistrationActor::defaultClientName() const {
    const QString name = m_computerName ? m_computerName() : QString();
    return name.isEmpty() ? fallbackClientName : name;
}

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
    return base + QLatin1Char('.') + newUuidText().toUpper().left(uuidSuffixLength);
}

QCoro::Task<void> RegistrationActor::unregister() {
    QPointer<RegistrationActor> self(this);
    if (m_state.kind != State::Kind::ready || !m_state.client) {
        co_return;
    }
    std::shared_ptr<BackupClientsProviding> api = m_api;
    const QString id = m_state.client->id;
    std::optional<QString> failure;
    std::optional<LoggedFailure> logged;
    try {
        const CancellationToken noCancel = CancellationToken::none();
        co_await api->deleteClient(id, noCancel);
    } catch (const std::exception& error) {
        failure = describe(error);
        logged = loggable(error);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        logger().error(QStringLiteral("unregister: DELETE failed — entering error state: %1%2"),
                       {logged->text, logged->body});
        setState(State::error(*failure));
        co_return;
    }
    RegistrationDefaults::remove(m_sub, *m_stores.shared);
    setState(State::idle());
}

}  // namespace quillborn
