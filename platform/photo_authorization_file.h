#pragma once

// The photo library's authorization status, kept in a small per-user file
// that the app writes when the user allows or refuses access to the photo
// folder and the service only reads. The file holds one status name.

#include "platform/photo_library.h"

#include <QString>

namespace quillborn::platform {

class PhotoAuthorizationFile {
public:
    explicit PhotoAuthorizationFile(QString path) : path_(std::move(path)) {}

    // $XDG_CONFIG_HOME/quillborn/photos-authorization
    static QString defaultPath();

    // No file yet: notDetermined (nobody was asked). A file that cannot be
    // read or holds anything but a status name: denied.
    PhotoAuthorizationStatus read() const;
    // Replaces the file atomically, mode 0600. Returns false when it could
    // not be written.
    bool write(PhotoAuthorizationStatus status) const;

    const QString& path() const { return path_; }

private:
    QString path_;
};

}  // namespace quillborn::platform
