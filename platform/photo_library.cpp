/*
 * Turns authorization statuses into text and back, picks an asset's main resource, and builds and
 * describes the library's errors. The status names are also what PhotoAuthorizationFile stores, so
 * renaming one makes files saved earlier read as denied. Errors come from the named factories,
 * which all go through one private constructor.
 */
#include "platform/photo_library.h"

#include <array>

namespace quillborn::platform {

QString rawValue(PhotoAuthorizationStatus status) {
    using S = PhotoAuthorizationStatus;
    switch (status) {
    case S::notDetermined:
        return QStringLiteral("notDetermined");
    case S::restricted:
        return QStringLiteral("restricted");
    case S::denied:
        return QStringLiteral("denied");
    case S::authorized:
        return QStringLiteral("authorized");
    case S::limited:
        return QStringLiteral("limited");
    }
    return {};
}

std::optional<PhotoAuthorizationStatus> photoAuthorizationStatusFromRaw(const QString& text) {
    using S = PhotoAuthorizationStatus;
    // Searching through rawValue() keeps both directions in step, but the list is written by hand:
    // a status left out of it could be written and not read back.
    for (S status : std::array{S::notDetermined, S::restricted, S::denied, S::authorized, S::limited}) {
        if (rawValue(status) == text) {
            return status;
        }
    }
    return std::nullopt;
}

std::optional<EnumeratedResource> EnumeratedAsset::primaryResource() const {
    // The role loop is the outer one, so role outranks position: for a list of video, original
    // this returns the original, though it comes second.
    for (PhotoResourceRole wanted : {PhotoResourceRole::original, PhotoResourceRole::video}) {
        for (const EnumeratedResource& resource : resources) {
            if (resource.role == wanted) {
                return resource;
            }
        }
    }
    if (resources.isEmpty()) {
        return std::nullopt;
    }
    return resources.first();
}

PhotoLibraryError::PhotoLibraryError(Kind kind, QString text, PhotoAuthorizationStatus status, PhotoResourceRole role)
    : CaseError(kind), text_(std::move(text)), status_(status), role_(role) {
    // Called in the body, once the fields that description() reads have their values.
    describe();
}

PhotoLibraryError PhotoLibraryError::notAuthorized(PhotoAuthorizationStatus status) {
    // Fields a case does not use get fixed fillers. operator== compares all of them, so varying
    // fillers would make equal errors differ.
    return {Kind::notAuthorized, {}, status, PhotoResourceRole::original};
}

PhotoLibraryError PhotoLibraryError::assetNotFound(QString localIdentifier) {
    return {Kind::assetNotFound, std::move(localIdentifier), PhotoAuthorizationStatus::denied,
            PhotoResourceRole::original};
}

PhotoLibraryError PhotoLibraryError::resourceNotFound(QString localIdentifier, PhotoResourceRole role) {
    return {Kind::resourceNotFound, std::move(localIdentifier), PhotoAuthorizationStatus::denied, role};
}

PhotoLibraryError PhotoLibraryError::cloudResourceUnavailable(QString localIdentifier, PhotoResourceRole role) {
    return {Kind::cloudResourceUnavailable, std::move(localIdentifier), PhotoAuthorizationStatus::denied, role};
}

PhotoLibraryError PhotoLibraryError::readFailed(QString message) {
    return {Kind::readFailed, std::move(message), PhotoAuthorizationStatus::denied, PhotoResourceRole::original};
}

QString PhotoLibraryError::description() const {
    const auto located = [this](const char* name) {
        // One arg() call with all three values fills the places in a single pass, so a file named
        // "a%3.jpg" keeps its "%3"; chained calls would replace it with the role.
        return QStringLiteral("%1(localIdentifier: %2, role: %3)").arg(QLatin1String(name), text_, rawValue(role_));
    };
    switch (kind()) {
    case Kind::notAuthorized:
        return QStringLiteral("notAuthorized(%1)").arg(rawValue(status_));
    case Kind::assetNotFound:
        return QStringLiteral("assetNotFound(localIdentifier: %1)").arg(text_);
    case Kind::resourceNotFound:
        return located("resourceNotFound");
    case Kind::cloudResourceUnavailable:
        return located("cloudResourceUnavailable");
    case Kind::readFailed:
        return QStringLiteral("readFailed(%1)").arg(text_);
    }
    return {};
}

}  // namespace quillborn::platform
