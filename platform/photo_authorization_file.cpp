/*
 * Keeps the status as one line of text, in the names rawValue() gives and
 * photoAuthorizationStatusFromRaw() accepts. Nothing is held in memory but the path, so each
 * read() sees what the file holds then.
 */
#include "platform/photo_authorization_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quillborn::platform {

namespace {
// A status name is a dozen bytes; anything much larger is not ours.
constexpr qint64 kMaxFileBytes = 256;
}  // namespace

QString PhotoAuthorizationFile::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/quillborn/photos-authorization");
}

PhotoAuthorizationStatus PhotoAuthorizationFile::read() const {
    QFile file(path_);
    if (!file.exists()) {
        return PhotoAuthorizationStatus::notDetermined;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return PhotoAuthorizationStatus::denied;
    }
    // trimmed() takes off the newline write() adds. The rest must match a name exactly, so an
    // empty file gives denied.
    const QString text = QString::fromUtf8(file.read(kMaxFileBytes)).trimmed();
    return photoAuthorizationStatusFromRaw(text).value_or(PhotoAuthorizationStatus::denied);
}

bool PhotoAuthorizationFile::write(PhotoAuthorizationStatus status) const {
    QDir().mkpath(QFileInfo(path_).path());
    // The content goes to a temporary file that commit() renames into place; on failure the old
    // status stays.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(rawValue(status).toUtf8() + '\n');
    return file.commit();
}

}  // namespace quillborn::platform
