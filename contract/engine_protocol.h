#pragma once

// The two interfaces the programs offer each other over the service
// connection. The service implements EngineProtocol once per accepted
// connection and calls the application's EngineObserverProtocol; the
// application does the reverse. Bodies are the JSON bytes of one message
// (engine_command.h, engine_response.h, engine_event.h), passed unchanged.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace quillborn {

// The answer to one execute call: exactly one of the two is present. Response
// bytes also carry refusals (a `failure` response); the error text is present
// only when the exchange itself failed (the command did not decode, or the
// response did not encode).
struct ExecuteReply {
    std::optional<QByteArray> responseJSON{};
    std::optional<QString> errorText{};
};

class EngineProtocol {
public:
    using ReplyHandler = std::function<void(ExecuteReply)>;
    using SubscribeReplyHandler = std::function<void(bool)>;

    virtual ~EngineProtocol() = default;

    // Runs one command. `reply` is called exactly once, possibly much later and
    // from any thread; replies to calls on one connection may come in any order.
    virtual void executeWithCommandJSON(QByteArray commandJSON, ReplyHandler reply) = 0;

    // Makes the calling connection the receiver of events. Replies true when it
    // now is, false when the service no longer holds the connection.
    virtual void subscribeToEventsWithReply(SubscribeReplyHandler reply) = 0;
};

class EngineObserverProtocol {
public:
    virtual ~EngineObserverProtocol() = default;

    // One event, one way: no acknowledgement. Events on one connection arrive
    // in the order sent.
    virtual void receiveEventWithEventJSON(QByteArray eventJSON) = 0;
};

}  // namespace quillborn
