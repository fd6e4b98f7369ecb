#pragma once

// Where the service's events go: the application at the other end of one
// connection. The owner object (ServiceRoot) sends every state event to the
// sink of the connection that subscribed last and knows it only through this
// interface, so the includes run one way: listener -> connection -> router
// -> owner. A QObject, so that the owner's reference empties itself when the
// connection goes.

#include "contract/engine_event.h"

#include <QObject>

namespace quillborn {

class EventSink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Sends the event to this connection's application, if it subscribed.
    virtual void emitEvent(const EngineEvent& event) = 0;
};

}  // namespace quillborn
