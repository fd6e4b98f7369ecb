/*
 * Builds the reply texts and log lines for messages that failed to encode or decode. Both logging
 * functions pass the raw bytes through the preview first, so binary input shows up as a size and
 * not as garbled text.
 */
#include "contract/message_failures.h"

#include <QStringDecoder>

namespace quillborn {

QString decodeErrorReplyText(const json::DecodeError& error) {
    return QStringLiteral("Decode error: ") + error.description();
}

QString encodeErrorReplyText(const json::EncodeError& error) {
    return QStringLiteral("Encode error: ") + error.description();
}

QString messagePreview(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end of the bytes an error; otherwise the decoder
    // would keep it and wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when the result is converted to QString, so the type must be spelled out.
    // With auto, hasError() would be asked before any byte was read.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return QStringLiteral("<non-utf8 %1 bytes>").arg(bytes.size());
    }
    return text;
}

void logUndecodableResponse(const log::Logger& logger, const QString& commandName, const QByteArray& bytes,
                            const json::DecodeError& error) {
    logger.error(QStringLiteral("XPC decode failed (cmd=%1, bytes=%2, preview=%3): %4"),
                 {log::pub(commandName), log::pub(bytes.size()), log::priv(messagePreview(bytes)),
                  log::priv(error.description())});
}

void logUndecodableEvent(const log::Logger& logger, const QByteArray& bytes, const json::DecodeError& error) {
    logger.error(QStringLiteral("Dropping undecodable EngineEvent (%1 bytes): %2 — payload: %3"),
                 {log::pub(bytes.size()), log::pub(error.description()), log::priv(messagePreview(bytes))});
}

}  // namespace quillborn
