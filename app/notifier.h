#pragma once

// The desktop's notifications, behind an interface so tests record what was
// posted. A notification with the identifier of an earlier one replaces it.

#include <QString>

namespace quillborn::app {

struct Notification {
    QString title;
    QString body;
    QString identifier;       // one per kind, e.g. "backup-done"
    bool bannerInForeground;  // false: a quiet entry in the list only
    bool sound;

    friend bool operator==(const Notification&, const Notification&) = default;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    // Does not wait for the desktop; failures are logged by the implementation.
    virtual void post(const Notification& notification) = 0;
};

// Whether a notification of this identifier plays a sound: failures and a
// full account do, everything else stays silent.
bool notificationHasSound(const QString& identifier);

}  // namespace quillborn::app
