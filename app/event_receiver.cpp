/*
 * Decodes event bytes on the calling thread and queues the result to the handler's owner. Bytes
 * that fail to decode end in the log, even when no handler is set, since decoding comes first.
 */
#include "app/event_receiver.h"

#include "core/json.h"

#include <QMetaObject>
#include <QStringDecoder>

namespace quillborn::app {

namespace {
constexpr qsizetype kPreviewBytes = 300;
}

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The text itself is not needed: hasError() only tells something once decode() has run.
    // Stateless makes an unfinished character at the end count as an error.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

EventReceiver::EventReceiver() : log_(log::kLibrarySubsystem, QStringLiteral("EventReceiver")) {}

void EventReceiver::setHandler(QObject* owner, std::function<void(const EngineEvent&)> handler) {
    owner_ = owner;
    handler_ = std::make_shared<std::function<void(const EngineEvent&)>>(std::move(handler));
}

QString EventReceiver::preview(const QByteArray& bytes) {
    const QByteArray head = bytes.left(kPreviewBytes);
    if (!isValidUtf8(head)) {
        return QStringLiteral("<binary>");
    }
    return QString::fromUtf8(head);
}

void EventReceiver::receiveEvent(const QByteArray& eventJSON) const {
    std::optional<EngineEvent> event;
    try {
        event = EngineEvent::decodeJson(eventJSON);
    } catch (const json::DecodeError& error) {
        log_.error(QStringLiteral("Dropping undecodable EngineEvent (%1 bytes): %2 — payload: %3"),
                   {log::pub(eventJSON.size()), log::pub(error.description()), preview(eventJSON)});
        return;
    }
    if (!owner_ || !handler_) {
        return;
    }
    // The queued call keeps its own share of the handler, so a later setHandler() neither destroys
    // nor replaces the one an already queued event will use.
    QPointer<QObject> owner = owner_;
    auto handler = handler_;
    QMetaObject::invokeMethod(
        owner_.data(),
        [owner, handler, event = std::move(*event)] {
            if (owner) {
                (*handler)(event);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace quillborn::app
