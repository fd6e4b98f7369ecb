/*
 * Sends commands to the service over one IPC connection and hands out the events that arrive on
 * it. A reply goes straight back through the send() that awaits it, while events come in by signal
 * at any time and wait in events_ until nextEvent() takes them, oldest first. A command that fails
 * in transport or gets an undecodable reply ends in a ToolError that starts with the command's
 * name.
 */
#include "service/testing/service_client/service_link.h"

#include "core/json.h"
#include "ipc/ipc_error.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace quillborn::tool {

namespace {

using namespace std::chrono_literals;

// Long enough for a command that waits on the web service (registration,
// a removal that waits for a run), short enough to notice a hung service.
constexpr std::chrono::seconds kCommandTimeout{120};
constexpr std::chrono::seconds kSubscribeTimeout{10};
constexpr std::chrono::milliseconds kEventPoll{20};

}  // namespace

ServiceLink::ServiceLink(ServiceLinkOptions options, QObject* parent)
    : QObject(parent),
      client_(std::make_unique<ipc::IpcClient>(
          ipc::ClientOptions{.socketPath = options.socketPath,
                             .servicePolicy = ipc::PeerPolicy::forPrograms({options.serviceProgram}),
                             .clock = &clock_})) {
    // An event that cannot be decoded is logged and dropped, so one bad message does not end the
    // stream. The catch also keeps the exception inside the slot, since Qt does not support
    // exceptions thrown through a signal emission.
    connect(client_.get(), &ipc::IpcClient::eventReceived, this, [this](const QByteArray& bytes) {
        try {
            events_.append(EngineEvent::decodeJson(bytes));
        } catch (const json::DecodeError& error) {
            qWarning("undecodable event from the service: %s", qPrintable(error.description()));
        }
    });
    connect(client_.get(), &ipc::IpcClient::interrupted, this, [this] { interrupted_ = true; });
}

ServiceLink::~ServiceLink() = default;

QCoro::Task<EngineResponse> ServiceLink::send(EngineCommand command) {
    const QByteArray body = command.encodeJson();
    const std::chrono::nanoseconds limit = kCommandTimeout;
    ipc::CallResult result;
    try {
        result = co_await client_->execute(body, limit);
    } catch (const ipc::IpcError& error) {
        throw ToolError(command.caseName() + QStringLiteral(": ") + error.description());
    }
    // Without response JSON the service has sent only an error text, and that throws. A failure
    // response is different: it decodes normally below and is returned to the caller.
    if (!result.responseJSON) {
        throw ToolError(command.caseName() + QStringLiteral(": ") + result.errorText.value_or(QString()));
    }
    try {
        EngineResponse response = EngineResponse::decodeJson(*result.responseJSON);
        co_return response;
    } catch (const json::DecodeError& error) {
        throw ToolError(command.caseName() + QStringLiteral(": undecodable reply: ") + error.description());
    }
}

QCoro::Task<void> ServiceLink::subscribe() {
    const std::chrono::nanoseconds limit = kSubscribeTimeout;
    bool subscribed = false;
    try {
        subscribed = co_await client_->subscribe(limit);
    } catch (const ipc::IpcError& error) {
        throw ToolError(QStringLiteral("subscribe: ") + error.description());
    }
    // A refusal arrives as a plain false and not as an IpcError, so it needs its own check.
    if (!subscribed) {
        throw ToolError(QStringLiteral("subscribe: the service refused the event subscription"));
    }
}

QCoro::Task<std::optional<EngineEvent>> ServiceLink::nextEvent(QDeadlineTimer deadline) {
    while (events_.isEmpty()) {
        // Looked at only when the queue is empty, so events received before the connection was
        // lost are still handed out first. The flag is never cleared: from then on a call that
        // finds no event throws.
        if (interrupted_) {
            throw ToolError(QStringLiteral("the service went away"));
        }
        // remainingTime() is 0 once the deadline has passed and -1 for one that never expires.
        // With 7 ms left the loop sleeps 7 ms; with 500 ms or -1 it sleeps 20 ms.
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            co_return std::nullopt;
        }
        // A short sleep, not a wait on the queue's signal: several events
        // arrive in bursts, and a signal awaiter with a time limit does not
        // survive a second emission before it resumes.
        const std::chrono::milliseconds wait =
            left < 0 ? kEventPoll : std::min(kEventPoll, std::chrono::milliseconds(left));
        co_await QCoro::sleepFor(wait);
    }
    std::optional<EngineEvent> event = events_.takeFirst();
    co_return event;
}

// Builds the text sendExpecting() throws for a reply of the wrong case. A failure with message
// "busy" and code "E1" gives "busy (E1)", without a code just "busy"; other replies are named by
// their case.
QString ServiceLink::describe(const EngineResponse& response) {
    if (const auto* failure = response.getIf<response::Failure>()) {
        return failure->message
               + (failure->code ? QStringLiteral(" (") + *failure->code + QStringLiteral(")") : QString());
    }
    return QStringLiteral("unexpected reply ") + response.caseName();
}

}  // namespace quillborn::tool
