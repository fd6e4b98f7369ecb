/*
 * Stores a copy of each posted notification and builds the identifier list from those copies on
 * request, so an identifier posted twice is listed twice.
 */
#pragma once

#include "app/notifier.h"

#include <QList>
#include <QStringList>

namespace quillborn::app {

// Keeps every posted notification, in order.
class RecordingNotifier final : public Notifier {
public:
    void post(const Notification& notification) override { posted.append(notification); }
    QStringList identifiers() const {
        QStringList ids;
        for (const Notification& n : posted) {
            ids << n.identifier;
        }
        return ids;
    }
    QList<Notification> posted;
};

}  // namespace quillborn::app
