/*
 * Turns the stored registration status into the status and error text that screens read, and keeps
 * the ping result and update flags beside it. Each setter hands its field, the new value and a
 * signal to assignAndNotify, so an equal write leaves observers alone. unitStatus and unitError
 * are computed on each read from the same field, which is why they share one signal.
 */
#include "app/service_state.h"

#include "app/state_slice.h"

namespace quillborn::app {

ServiceState::ServiceState(QObject* parent) : QObject(parent) {}

ServiceState::UnitStatus ServiceState::unitStatus() const {
    switch (registrationStatus_.kind) {
    case RegistrationStatus::Kind::error:
        return UnitStatus::Error;
    case RegistrationStatus::Kind::notRegistered:
        return UnitStatus::NotRegistered;
    case RegistrationStatus::Kind::enabled:
        return UnitStatus::Enabled;
    case RegistrationStatus::Kind::requiresApproval:
        return UnitStatus::RequiresApproval;
    case RegistrationStatus::Kind::unknown:
        return UnitStatus::Unknown;
    }
    // The switch has no default, so a compiler can warn about a kind left out; a value outside the
    // enumerators reads as Unknown.
    return UnitStatus::Unknown;
}

QString ServiceState::unitError() const {
    return registrationStatus_.kind == RegistrationStatus::Kind::error ? registrationStatus_.errorText : QString();
}

void ServiceState::setRegistrationStatus(RegistrationStatus status) {
    assignAndNotify(this, registrationStatus_, std::move(status), &ServiceState::registrationStatusChanged);
}

void ServiceState::setLastPingResponse(std::optional<QString> text) {
    assignAndNotify(this, lastPingResponse_, std::move(text), &ServiceState::lastPingResponseChanged);
}

void ServiceState::setUpdateShutdownInProgress(bool inProgress) {
    assignAndNotify(this, updateShutdownInProgress_, inProgress, &ServiceState::updateShutdownInProgressChanged);
}

void ServiceState::setUpdateInstallPostponed(bool postponed) {
    assignAndNotify(this, updateInstallPostponed_, postponed, &ServiceState::updateInstallPostponedChanged);
}

}  // namespace quillborn::app
