#pragma once

// RegistrationActor makes this computer a backup client of the signed-in
// account and holds the outcome as an observable state. One instance per
// account subject, main thread only.
//
//   start():  loading
//     list the account's clients
//     a remembered id (saved, legacy, pending) is listed -> adopt it
//     else create "<computer name>" (made unique: ".1" ... ".999", else a
//          UUID prefix) under a new id, written as pending BEFORE the request;
//          a 400 is retried once with a fresh listing, name and id
//     hydrate: until the record has a folderId, read it up to 4 times with
//          waits of 1, 2, 4 s (404: the client vanished)
//     -> ready(client) | error(text)
//
// Concurrent start() calls share one run; cancelInFlight() stops it at its
// next request or wait. Owned by std::shared_ptr: a run keeps the actor alive
// until it ends.

#include "api/api_client.h"
#include "api/backup_client.h"
#include "api/backup_clients_api.h"
#include "core/cancellation.h"
#include "core/clock.h"
#include "core/shared_task.h"
#include "registration/registration_defaults.h"
#include "registration/registration_error.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

namespace platform {
class HostNameSource;
}

class RegistrationActor : public QObject, public std::enable_shared_from_this<RegistrationActor> {
    Q_OBJECT
public:
    struct State {
        enum class Kind { ready, error, idle, loading };
        Kind kind = Kind::idle;
        std::optional<BackupClient> client;  // ready
        QString message;                     // error

        static State ready(BackupClient c) { return {Kind::ready, std::move(c), {}}; }
        static State error(QString text) { return {Kind::error, std::nullopt, std::move(text)}; }
        static State idle() { return {}; }
        static State loading() { return {Kind::loading, std::nullopt, {}}; }
    };

    // Waits between detail requests; throws CancelledError when cancelled.
    using Sleeper = std::function<QCoro::Task<void>(std::chrono::nanoseconds, CancellationToken)>;

    static constexpr int detailAttempts = 4;
    // The server usually provisions a new client's folder within seconds.
    static constexpr std::chrono::seconds detailWaits[3] = {std::chrono::seconds(1), std::chrono::seconds(2),
                                                            std::chrono::seconds(4)};
    static constexpr int maxNumberedSuffix = 999;
    static constexpr int uuidSuffixLength = 8;
    static inline const QString fallbackClientName = QStringLiteral("Mac");
    static constexpr int retriedCreateStatus = 400;

    struct Stores {
        RegistrationDefaults::Store shared;
        std::function<QList<RegistrationDefaults::Store>()> legacy;
    };

    // Production: the API client's backup-client endpoints, sleeps on `clock`,
    // the shared store the owner opened and the legacy stores beside it.
    // `clock` and `hostName` must outlive the actor.
    RegistrationActor(std::shared_ptr<APIClient> apiClient, QString sub, Clock& clock,
                      const platform::HostNameSource& hostName, RegistrationDefaults::Store shared);
    RegistrationActor(std::shared_ptr<BackupClientsProviding> api, QString sub, Sleeper sleeper, Stores stores,
                      std::function<QString()> computerName);
    ~RegistrationActor() override;

    const State& state() const { return state_; }
    const QString& sub() const { return sub_; }

    QCoro::Task<void> start();
    void cancelInFlight();
    QCoro::Task<void> unregister();

    QCoro::Task<BackupClient> hydrate(BackupClient client, CancellationToken cancel);
    void enterReady(const BackupClient& client);
    QString defaultClientName() const;
    static QString uniqueName(const QString& base, const QList<QString>& existing);

signals:
    void stateChanged();

private:
    QCoro::Task<void> run(CancellationToken cancel);
    QCoro::Task<void> registerClient(CancellationToken cancel);
    void setState(State state);

    std::shared_ptr<BackupClientsProviding> api_;
    QString sub_;
    Sleeper sleeper_;
    Stores stores_;
    std::function<QString()> computerName_;
    State state_;
    struct Run {
        SharedTask<void> task;
        CancellationSource cancel;
    };
    std::optional<Run> startTask_;
};

}  // namespace quillborn
