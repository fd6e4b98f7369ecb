#pragma once

// Turns the service's event bytes into EngineEvents and hands each to the
// application's state on the main thread, in the order they arrived. An event
// that does not decode is logged (its bytes only as a private preview: they
// may hold paths and names) and dropped.

#include "contract/engine_event.h"
#include "core/log.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>

namespace quillborn::app {

class EventReceiver {
public:
    EventReceiver();

    // `handler` runs through a queued call on `owner`'s thread, and not at
    // all when `owner` has gone by then.
    void setHandler(QObject* owner, std::function<void(const EngineEvent&)> handler);
    void receiveEvent(const QByteArray& eventJSON) const;

    // The first 300 bytes as text, or "<binary>" when they are not UTF-8.
    static QString preview(const QByteArray& bytes);

private:
    log::Logger log_;
    QPointer<QObject> owner_;
    std::shared_ptr<std::function<void(const EngineEvent&)>> handler_;
};

// True when the bytes are well-formed UTF-8 (a cut multi-byte character is not).
bool isValidUtf8(const QByteArray& bytes);

}  // namespace quillborn::app
