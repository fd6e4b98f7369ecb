/*
 * Checks the reply texts and log lines produced for messages that could not be encoded or decoded.
 * Bad response bytes are first run through the real decoder to obtain a genuine error. That error
 * then goes either to the text functions or to the logging functions, whose output a capture
 * collects for comparison.
 */
#include "contract/engine_event.h"
#include "contract/engine_response.h"
#include "contract/message_failures.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

const log::Logger kLogger(log::kLibrarySubsystem, QStringLiteral("Contract"));

// Hands back the error that decoding throws. If the bytes decode after all, the test is marked as
// failed and a placeholder error is returned so that the caller can run on. FAIL would not compile
// here, because it returns without a value.
json::DecodeError decodeFailure(const QByteArray& bytes) {
    try {
        EngineResponse::decodeJson(bytes);
    } catch (const json::DecodeError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded";
    return json::DecodeError(QString());
}

TEST(MessagePreview, IsTheTextOrASizeForNonUtf8Bytes) {
    EXPECT_EQ(messagePreview(QByteArray("{\"ok\":1}")), QString("{\"ok\":1}"));
    EXPECT_EQ(messagePreview(QByteArray::fromHex("c3a5")), QString::fromUtf8("å"));
    // The length is given because the array ends in a zero byte, which must count towards the 3.
    // The byte 0xff cannot occur in UTF-8.
    EXPECT_EQ(messagePreview(QByteArray("\xff\xfe\x00", 3)), QString("<non-utf8 3 bytes>"));
}

TEST(MessageFailureLogging, KeepsTheBytesPrivateAndTheSizePublic) {
    const QByteArray secret = R"({"authState":{"_0":{"kind":"signedIn","sub":"/Users/alice/secret"}}})";
    const QByteArray bad = R"({"selections":{"_0":[{"localPath":"/Users/alice/secret"}]}})";
    const json::DecodeError error = decodeFailure(bad);
    // Created before the logging calls so that their lines are collected.
    LogCapture capture;
    logUndecodableResponse(kLogger, QStringLiteral("listSelections"), bad, error);
    // The error comes from the other message, which is fine because the function only formats what
    // it is given.
    logUndecodableEvent(kLogger, secret, error);

    EXPECT_TRUE(capture.containsLine(
        QStringLiteral("XPC decode failed (cmd=listSelections, bytes=%1, preview=<private>): <private>")
            .arg(bad.size())));
    EXPECT_TRUE(
        capture.containsLine(QStringLiteral("Dropping undecodable EngineEvent (%1 bytes): %2 — payload: <private>")
                                 .arg(secret.size())
                                 .arg(error.description())));
    for (const QString& text : capture.texts()) {
        EXPECT_FALSE(text.contains("alice")) << text.toStdString();
    }
}

TEST(MessageFailureTexts, NameTheKindPathAndDescription) {
    // The pid is text instead of a number. The path parts "pong" and "daemonPid" appear joined by
    // a dot in the reply.
    const json::DecodeError error = decodeFailure(R"({"pong":{"daemonPid":"1","daemonVersion":"?"}})");
    const QString text = decodeErrorReplyText(error);
    EXPECT_TRUE(text.startsWith("Decode error: typeMismatch at pong.daemonPid: ")) << text.toStdString();
    EXPECT_EQ(encodeErrorReplyText(json::EncodeError("Unable to encode nan directly in JSON.")),
              QString("Encode error: Unable to encode nan directly in JSON."));
}

}  // namespace
}  // namespace quillborn
