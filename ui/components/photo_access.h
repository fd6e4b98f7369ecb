#pragma once

// Whether the application may read the photo library. The answer lives in
// the per-user status file that the service's photo library reads too
// (platform/photo_authorization_file.h), so a screen and the Photos pass
// always agree. Linux has no system prompt: when nobody was asked yet, a
// request asks the user in the application's own dialog (PhotoAccessDialog,
// bound to `asking`, answer() and dismiss()) and stores the answer before
// going on. A question closed without an answer decides nothing: the next
// request asks again. Since the application itself keeps the decision,
// askAgain() is where a user changes it later (the notices' "Öppna
// Systeminställningar").
//
// A screen reads the status when it appears, when the user turns Photos on
// and when this request stores an answer (statusChanged); a change made
// elsewhere is seen at the next of those moments.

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
    bool asking() const { return asking_; }

    // Calls `then` with the status to act on: at once with the stored one,
    // or, when nobody was asked yet, after the user answered (the answer
    // stored first). `then` never runs once this object is gone.
    void request(std::function<void(PhotoAccessStatus)> then);

    // Puts the question on screen again, whatever was decided before.
    Q_INVOKABLE void askAgain();

    // The user's answer: allowed gives authorized, anything else denied.
    // Ignored when nothing was asked.
    Q_INVOKABLE void answer(bool allowed);
    // The question closed without an answer (Escape, the window closed): the
    // stored decision stays as it was, undecided when there was none, and
    // the waiting requests go on with it.
    Q_INVOKABLE void dismiss();

signals:
    void askingChanged();
    // An answer was stored: status() has it.
    void statusChanged();

private:
    void finish(PhotoAccessStatus status);

    bool asking_ = false;
    platform::PhotoAuthorizationFile file_;
    QList<std::function<void(PhotoAccessStatus)>> waiting_;
};

}  // namespace quillborn::ui
