#pragma once

// What every concern of the backup handler shares: the handler's seams, its
// log and event callbacks, the account's API clients, the registered backup
// client and the network state the reactions keep. Each concern (runs,
// selections, triggers, reactions, settings, accounts, Photos passes) is a
// member of the handler and holds this by reference.
//
// Lifetime: the concerns live and die with the handler, which a shared_ptr
// owns. A command coroutine keeps the handler alive with keepAlive() across
// its suspensions; a loop or a task that may outlive it holds watch(this)
// and ends, doing nothing more, once the handler is gone.
//
// Main thread only.

#include "api/http_session.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/scoped_flag.h"
#include "engine/run_arbiter.h"
#include "files/local_availability.h"
#include "indexer/local_walker.h"
#include "persistence/resume_db.h"
#include "persistence/state_db.h"
#include "platform/filesystem_locator.h"
#include "platform/photo_library.h"
#include "platform/volume_monitor.h"
#include "service/account_api.h"
#include "service/backup_handling.h"
#include "service/policy_handler.h"
#include "service/registration_handler.h"

#include <QString>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quillborn {

struct BackupSeams {
    Clock* clock = nullptr;
    AuthHandler* auth = nullptr;
    RegistrationHandler* registration = nullptr;
    PolicyHandler* policy = nullptr;
    SessionSnapshotDaemon* snapshot = nullptr;
    RunArbiter* arbiter = nullptr;
    std::shared_ptr<StateDB> stateDB;
    std::shared_ptr<ResumeDB> resumeDB;
    // The HTTP sessions of the account's API and of its uploads.
    AccountApiFactory::SessionMaker makeApiSession;
    std::function<std::shared_ptr<HttpSession>()> makeTransferSession;
    // The HTTP session of the Photos restore's downloads.
    std::function<std::shared_ptr<HttpSession>()> makeDownloadSession;
    // The local side of a run: file system, mount table, bookmarks and
    // the worker pools (which must outlive the handler).
    WalkEnvironment walk;
    std::shared_ptr<const platform::FileSystemLocator> locator;
    LocalAvailability* availability = nullptr;
    // Mounts and unmounts; must outlive the handler.
    platform::VolumeMonitor* volumes = nullptr;
    // The system's current time zone, read at every schedule computation.
    std::function<QTimeZone()> timeZone;
    // The photo library Photos passes read.
    std::shared_ptr<platform::PhotoLibraryEnumerating> photoLibrary;
    // Where resources wait for their upload; empty: the private per-user folder.
    QString photoTemporaryDirectory;
    // The network monitor's reading; the handler's factory fills it in.
    std::function<bool()> isNetworkConnected;
};

// Why a run, a Photos pass or a Photos restore cannot start.
enum class PreflightError { noSession, notRegistered, noFolderId };

// "Cannot start " + what + the reason; what is "backup", "Photos backup" or
// "Photos restore".
QString preflightFailureText(const QString& what, PreflightError error);

class BackupSide {
public:
    explicit BackupSide(BackupSeams seams);

    BackupSide(const BackupSide&) = delete;
    BackupSide& operator=(const BackupSide&) = delete;

    const BackupSeams seams;
    const log::Logger log;
    const AccountApiFactory api;
    BackupHandling::Callbacks callbacks;

    // The registered backup client: its identifier, its root folder on the
    // server (never an empty text) and its display name.
    std::optional<QString> clientId;
    std::optional<QString> folderId;
    std::optional<QString> clientName;
    // The network is down and automatic work is stopped. Written by the
    // reactions only.
    bool pausedForOffline = false;

    // The cached client identifier, else the last ready registration's (which
    // is then cached; its folder and name are not copied).
    std::optional<QString> resolveClientId();
    // The client identifier and its root folder; throws PreflightError.
    std::pair<QString, QString> requireClientAndFolder();
    void forgetClient();

    // The events of the backup side, dropped while nobody is wired.
    void emitRunState(const BackupRunStateDTO& state) const;
    void emitSelections(const QList<SelectionDTO>& selections) const;
    void emitReauthorization(const QStringList& localPaths, bool replace) const;
    void emitPhotosState(const PhotosBackupStateDTO& state) const;
    void emitPhotosRestoreState(const PhotosRestoreStateDTO& state) const;

    // The handler that holds every concern, as a lifetime (null once gone).
    void setOwner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }
    std::shared_ptr<void> keepAlive() const { return owner_.lock(); }
    // A weak reference to a concern of the handler: it expires with the handler.
    template <class Part>
    std::weak_ptr<Part> watch(Part* part) const {
        if (const std::shared_ptr<void> owner = owner_.lock()) {
            return std::shared_ptr<Part>(owner, part);
        }
        return {};
    }

private:
    std::weak_ptr<void> owner_;
};

}  // namespace quillborn
