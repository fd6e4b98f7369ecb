#pragma once

// The texts and log lines both programs use when a message cannot be encoded
// or decoded, kept here so the two sides word them alike.
//
// Message bytes can hold local paths and sign-in state, so a preview of them
// is always logged as a private value; only sizes and command names are public.

#include "core/json.h"
#include "core/log.h"

#include <QByteArray>
#include <QString>

namespace quillborn {

// Execute-reply error texts (the exchange itself failed).
QString decodeErrorReplyText(const json::DecodeError& error);  // "Decode error: " + description
QString encodeErrorReplyText(const json::EncodeError& error);  // "Encode error: " + description

// A reply that carried neither response bytes nor an error text.
inline const QString kEmptyResponseText = QStringLiteral("Empty response with no error");

// The bytes as UTF-8 text, or "<non-utf8 N bytes>" when they are not UTF-8.
QString messagePreview(const QByteArray& bytes);

// Application side: a reply to command `commandName` did not decode as a response.
void logUndecodableResponse(const log::Logger& logger, const QString& commandName, const QByteArray& bytes,
                            const json::DecodeError& error);

// Application side: event bytes that did not decode; the event is dropped.
void logUndecodableEvent(const log::Logger& logger, const QByteArray& bytes, const json::DecodeError& error);

}  // namespace quillborn
