#pragma once

// Whether the application may read the photo library. The answer lives in
// the per-user status file that the service's photo library reads too
// (platform/photo_authorization_file.h), so a screen and the Photos pass
// always agree. Linux has no system prompt: when nobody was asked yet, a
// request asks the user in the application's own dialog (PhotoAccessDialog,
// bound to `asking` and answer()) and stores the answer before going on.
//
// A screen reads the status when it appears and when the user turns Photos
// on; a change made elsewhere is seen at the next of those moments.

#include "platform/photo_authorization_file.h"

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <functional>

namespace quillborn::ui {

using PhotoAccessStatus = platform::PhotoAuthorizationStatus;

// Authorized or limited: a pass may read the library.
bool allowsReading(PhotoAccessStatus status);
// Denied or restricted.
bool isRefused(PhotoAccessStatus status);

class PhotoAccessRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A view model owns its request.")
    // The question is on screen, waiting for answer().
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
public:
    explicit PhotoAccessRequest(QString statusFile = platform::PhotoAuthorizationFile::defaultPath(),
                                QObject* parent = nullptr);

    // The stored status, read now.
    PhotoAccessStatus status() const { return file_.read(); }
    bool asking() const { return !waiting_.isEmpty(); }

    // Calls `then` with the status to act on: at once with the stored one,
    // or, when nobody was asked yet, after the user answered (the answer
    // stored first). `then` never runs once this object is gone.
    void request(std::function<void(PhotoAccessStatus)> then);

    // The user's answer: allowed gives authorized, anything else denied.
    // Ignored when nothing was asked.
    Q_INVOKABLE void answer(bool allowed);

signals:
    void askingChanged();

private:
    platform::PhotoAuthorizationFile file_;
    QList<std::function<void(PhotoAccessStatus)>> waiting_;
};

}  // namespace quillborn::ui
