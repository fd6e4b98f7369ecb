#pragma once

// The service program as the application manages it: whether its user units
// are registered, what the last ping learned, and the update's shutdown of the
// service with an installation held back while a restore runs.

#include "app/agent_registration.h"

#include <QObject>
#include <QString>
#include <optional>

namespace quillborn::app {

class DaemonManager;

class ServiceState : public QObject {
    Q_OBJECT
    Q_PROPERTY(UnitStatus unitStatus READ unitStatus NOTIFY registrationStatusChanged)
    // Why registering failed; empty unless unitStatus is Error.
    Q_PROPERTY(QString unitError READ unitError NOTIFY registrationStatusChanged)
    // The service's pid and version, or why the ping failed; empty before the first ping.
    Q_PROPERTY(QString lastPingResponse READ lastPingResponse NOTIFY lastPingResponseChanged)
    Q_PROPERTY(bool updateShutdownInProgress READ updateShutdownInProgress NOTIFY updateShutdownInProgressChanged)
    // An update's installation waits for the running restore to end.
    Q_PROPERTY(bool updateInstallPostponed READ updateInstallPostponed NOTIFY updateInstallPostponedChanged)
public:
    enum class UnitStatus { Unknown, NotRegistered, Enabled, RequiresApproval, Error };
    Q_ENUM(UnitStatus)

    explicit ServiceState(QObject* parent = nullptr);

    const RegistrationStatus& registrationStatus() const { return registrationStatus_; }
    UnitStatus unitStatus() const;
    QString unitError() const;
    QString lastPingResponse() const { return lastPingResponse_.value_or(QString()); }
    bool updateShutdownInProgress() const { return updateShutdownInProgress_; }
    bool updateInstallPostponed() const { return updateInstallPostponed_; }

signals:
    void registrationStatusChanged();
    void lastPingResponseChanged();
    void updateShutdownInProgressChanged();
    void updateInstallPostponedChanged();

private:
    friend class DaemonManager;

    void setRegistrationStatus(RegistrationStatus status);
    void setLastPingResponse(std::optional<QString> text);
    void setUpdateShutdownInProgress(bool inProgress);
    void setUpdateInstallPostponed(bool postponed);

    RegistrationStatus registrationStatus_;
    std::optional<QString> lastPingResponse_;
    bool updateShutdownInProgress_ = false;
    bool updateInstallPostponed_ = false;
};

}  // namespace quillborn::app
