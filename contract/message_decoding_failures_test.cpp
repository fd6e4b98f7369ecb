/*
 * Pins down how command, response and event bytes fail to decode, and which values refuse to be
 * encoded. Three tables of bad messages feed one parameterized test: a row is decoded as the
 * message type it names, and the thrown error must match the row's kind and key path, plus its
 * text when the row gives one. The plain tests after the tables cover the other side: command
 * names accepted as top-level keys, unknown keys and nulls that must still decode, and numbers and
 * dates that have no JSON form.
 */
#include "contract/engine_command.h"
#include "contract/engine_event.h"
#include "contract/engine_response.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillborn {
namespace {

using Kind = json::DecodeErrorKind;

// Expected whenever the top-level object does not hold exactly one known case name. It is compared
// in full, so a change to the decoder's wording must be repeated here.
const QString kInvalidKeyCount = QStringLiteral("Invalid number of keys found, expected one.");

enum class Target { command, response, event };

// One row of the tables. The path runs from the outermost key inwards, with a list element written
// as its index in brackets, such as "[1]". An empty path means that decoding failed at the top
// level, before it entered the payload of a case.
struct BadMessage {
    Target target;
    QByteArray json;
    Kind kind;
    QStringList path;
    QString debugDescription = {};  // checked when not empty
};

// Drops the decoded value, since a row only asks whether and how decoding throws. The exception
// passes through to the test body, which does the checking.
void decode(Target target, const QByteArray& bytes) {
    switch (target) {
    case Target::command:
        EngineCommand::decodeJson(bytes);
        return;
    case Target::response:
        EngineResponse::decodeJson(bytes);
        return;
    case Target::event:
        EngineEvent::decodeJson(bytes);
        return;
    }
}

class MessageDecodingFailure : public ::testing::TestWithParam<BadMessage> {};

TEST_P(MessageDecodingFailure, FailsWithItsKindPathAndText) {
    const BadMessage& bad = GetParam();
    try {
        decode(bad.target, bad.json);
        // FAIL records the failure and returns from the test, so a message that decodes by mistake
        // does not reach the checks below. The handler takes DecodeError only; an exception of
        // another type leaves the body and is reported by GoogleTest as a failure.
        FAIL() << "decoded: " << bad.json.constData();
    } catch (const json::DecodeError& error) {
        EXPECT_EQ(error.kind(), bad.kind) << error.what();
        EXPECT_EQ(error.codingPath(), bad.path) << error.what();
        // Rows without a text leave this empty and are judged by kind and path alone, which keeps
        // them independent of the wording.
        if (!bad.debugDescription.isEmpty()) {
            EXPECT_EQ(error.debugDescription(), bad.debugDescription);
        }
        // Log lines and reply texts print description(), so the detailed text has to be part of it
        // or it would be lost there.
        EXPECT_TRUE(error.description().contains(error.debugDescription()));
    }
}

// Bytes that are not complete JSON give corruptedData, while valid JSON of the wrong shape gives
// typeMismatch. A missing required key is keyNotFound, but a null in its place is valueNotFound.
// The weekday is required even when the mode is "daily". Numbers are not converted: 1 is no bool,
// 1.5 is no integer, and 9223372036854775808 is 2^63, one more than a qint64 can hold. In ["a",1]
// the first element is fine and the second is not, so the path ends in "[1]".
INSTANTIATE_TEST_SUITE_P(
    Commands, MessageDecodingFailure,
    ::testing::Values(
        BadMessage{Target::command, "", Kind::corruptedData, {}},
        BadMessage{Target::command, "{\"ping\":", Kind::corruptedData, {}},
        BadMessage{Target::command, "[]", Kind::typeMismatch, {}},
        BadMessage{Target::command, "\"ping\"", Kind::typeMismatch, {}},
        BadMessage{Target::command, "{}", Kind::typeMismatch, {}, kInvalidKeyCount},
        BadMessage{Target::command, R"({"Ping":{}})", Kind::typeMismatch, {}, kInvalidKeyCount},
        BadMessage{Target::command, R"({"ping":{},"signOut":{}})", Kind::typeMismatch, {}, kInvalidKeyCount},
        BadMessage{Target::command, R"({"ping":null})", Kind::valueNotFound, {"ping"}},
        BadMessage{Target::command, R"({"ping":[]})", Kind::typeMismatch, {"ping"}},
        BadMessage{Target::command,
                   R"({"setSchedule":{"mode":"daily","hour":2}})",
                   Kind::keyNotFound,
                   {"setSchedule", "weekday"}},
        BadMessage{Target::command,
                   R"({"setSchedule":{"mode":"daily","hour":null,"weekday":1}})",
                   Kind::valueNotFound,
                   {"setSchedule", "hour"}},
        BadMessage{Target::command,
                   R"({"setBackupAutomationArmed":{"armed":1}})",
                   Kind::typeMismatch,
                   {"setBackupAutomationArmed", "armed"}},
        BadMessage{Target::command,
                   R"({"pauseBackup":{"durationSeconds":1.5}})",
                   Kind::typeMismatch,
                   {"pauseBackup", "durationSeconds"}},
        BadMessage{Target::command,
                   R"({"setUploadSpeedLimit":{"bytesPerSecond":9223372036854775808}})",
                   Kind::typeMismatch,
                   {"setUploadSpeedLimit", "bytesPerSecond"}},
        BadMessage{Target::command,
                   R"({"setPhotosSettings":{"enabled":true,"includeHidden":false,"includeShared":false}})",
                   Kind::keyNotFound,
                   {"setPhotosSettings", "icloudMode"}},
        BadMessage{Target::command,
                   R"({"addSelection":{"bookmarkData":"AAAA"}})",
                   Kind::keyNotFound,
                   {"addSelection", "localPath"}},
        BadMessage{Target::command,
                   R"({"addSelection":{"localPath":"/x","bookmarkData":"not base64!"}})",
                   Kind::corruptedData,
                   {"addSelection", "bookmarkData"}},
        BadMessage{
            Target::command,
            R"({"startRestore":{"sourceClientId":"c","sourceFolderId":"f","destinationRoot":"/r","selectedItemIds":["a",1]}})",
            Kind::typeMismatch,
            {"startRestore", "selectedItemIds", "[1]"}},
        BadMessage{Target::command,
                   R"({"removeSelection":{"localPath":5}})",
                   Kind::typeMismatch,
                   {"removeSelection", "localPath"}}));

// A payload without a name of its own sits under "_0", so an empty "selections" object fails at
// that key, whereas "openAuthURL" wants "url" and does not accept "_0" instead. The value
// 2147483648 is 2^31, one more than the qint32 daemonPid can hold. Enum texts must match exactly:
// "SignedOut" with a capital S is corruptedData at the key that holds it. Failures inside nested
// records carry the whole path, down to the list index and the field.
INSTANTIATE_TEST_SUITE_P(
    Responses, MessageDecodingFailure,
    ::testing::Values(
        BadMessage{Target::response,
                   R"({"ok":{},"pong":{"daemonPid":1,"daemonVersion":"?"}})",
                   Kind::typeMismatch,
                   {},
                   kInvalidKeyCount},
        BadMessage{Target::response, R"({"failure":{"code":"cancelled"}})", Kind::keyNotFound, {"failure", "message"}},
        BadMessage{Target::response,
                   R"({"pong":{"daemonPid":2147483648,"daemonVersion":"?"}})",
                   Kind::typeMismatch,
                   {"pong", "daemonPid"}},
        BadMessage{Target::response, R"({"selections":{}})", Kind::keyNotFound, {"selections", "_0"}},
        BadMessage{Target::response, R"({"openAuthURL":{"_0":"x"}})", Kind::keyNotFound, {"openAuthURL", "url"}},
        BadMessage{Target::response,
                   R"({"authState":{"_0":{"kind":"SignedOut"}}})",
                   Kind::corruptedData,
                   {"authState", "_0", "kind"}},
        BadMessage{
            Target::response,
            R"({"selections":{"_0":[{"localPath":"/a","clientId":"c","serverRootName":"a","state":"deleted"}]}})",
            Kind::corruptedData,
            {"selections", "_0", "[0]", "state"}},
        BadMessage{Target::response,
                   R"({"photosRestorePreview":{"_0":{"totalAssets":1,"footprintBytes":2}}})",
                   Kind::keyNotFound,
                   {"photosRestorePreview", "_0", "albums"}},
        BadMessage{Target::response,
                   R"({"registrationState":{"_0":{"kind":"ready","activeClient":{"id":"c"}}}})",
                   Kind::keyNotFound,
                   {"registrationState", "_0", "activeClient", "name"}}));

// Two known names in one object are refused just like none at all. Optional fields are lenient
// about absence only: errorCode may be null or missing, but an unknown text in it is
// corruptedData, and durationSeconds may be left out, yet the text "1" is not read as a number.
// Some records need further fields besides their kind, as "done" without translationsIncomplete
// shows.
INSTANTIATE_TEST_SUITE_P(
    Events, MessageDecodingFailure,
    ::testing::Values(
        BadMessage{Target::event,
                   R"({"networkChanged":{"connected":true},"logLine":{"level":"info","message":"m"}})",
                   Kind::typeMismatch,
                   {},
                   kInvalidKeyCount},
        BadMessage{Target::event, R"({"somethingElse":{}})", Kind::typeMismatch, {}, kInvalidKeyCount},
        BadMessage{Target::event, R"({"networkChanged":{}})", Kind::keyNotFound, {"networkChanged", "connected"}},
        BadMessage{Target::event,
                   R"({"networkChanged":{"connected":"yes"}})",
                   Kind::typeMismatch,
                   {"networkChanged", "connected"}},
        BadMessage{
            Target::event, R"({"logLine":{"level":"warn","message":"m"}})", Kind::corruptedData, {"logLine", "level"}},
        BadMessage{Target::event,
                   R"({"restoreStateChanged":{"_0":{"kind":"done"}}})",
                   Kind::keyNotFound,
                   {"restoreStateChanged", "_0", "translationsIncomplete"}},
        BadMessage{Target::event,
                   R"({"backupStateChanged":{"_0":{"kind":"failed","errorCode":"nope"}}})",
                   Kind::corruptedData,
                   {"backupStateChanged", "_0", "errorCode"}},
        BadMessage{Target::event,
                   R"({"backupStateChanged":{"_0":{"kind":"done","failures":[{"path":"/a"}]}}})",
                   Kind::keyNotFound,
                   {"backupStateChanged", "_0", "failures", "[0]", "error"}},
        BadMessage{
            Target::event,
            R"({"photosBackupStateChanged":{"_0":{"kind":"done","failedAssetDetails":[{"localIdentifier":"L","kind":"readFailed","errorDescription":"e"}]}}})",
            Kind::keyNotFound,
            {"photosBackupStateChanged", "_0", "failedAssetDetails", "[0]", "date"}},
        BadMessage{Target::event,
                   R"({"backupStateChanged":{"_0":{"kind":"idle","durationSeconds":"1"}}})",
                   Kind::typeMismatch,
                   {"backupStateChanged", "_0", "durationSeconds"}}));

// Sends each command name with an empty payload, for example {"ping":{}}. Either the command
// decodes and reports the same name, or a required payload key is missing and the error path
// starts with that name. Both outcomes prove that the name was recognized as a key.
TEST(MessageDecoding, EveryCaseNameAndNoOtherIsATopLevelKey) {
    for (const std::string_view name : EngineCommand::caseNames) {
        // The names are string views, which need not end in a zero byte, so the length is passed
        // along.
        const QByteArray json = "{\"" + QByteArray(name.data(), qsizetype(name.size())) + "\":{}}";
        try {
            EXPECT_EQ(EngineCommand::decodeJson(json).caseName().toUtf8(),
                      QByteArray(name.data(), qsizetype(name.size())));
        } catch (const json::DecodeError& error) {
            // Cases with a required payload fail on the payload, never on the key.
            EXPECT_EQ(error.codingPath().value(0).toUtf8(), QByteArray(name.data(), qsizetype(name.size())));
            // An unrecognized name would show up here as typeMismatch with an empty path. In that
            // case value(0) above yields an empty string instead of reading out of range, and both
            // expectations fail.
            EXPECT_EQ(error.kind(), Kind::keyNotFound);
        }
    }
    // "pong" is a response case with a well-formed payload, so only its name can make the command
    // decoder refuse it.
    EXPECT_THROW(EngineCommand::decodeJson(R"({"pong":{"daemonPid":1,"daemonVersion":"?"}})"), json::DecodeError);
}

TEST(MessageDecoding, OptionalNullsAndUnknownKeysDecode) {
    // Only known names count towards the single key allowed, so an unknown key beside a known one
    // does no harm.
    EXPECT_EQ(EngineEvent::decodeJson(R"({"networkChanged":{"connected":true},"unknown":{}})"),
              EngineEvent(event::NetworkChanged{.connected = true}));
    // Unknown keys inside a payload are skipped as well.
    EXPECT_EQ(EngineEvent::decodeJson(R"({"networkChanged":{"connected":false,"extra":1}})"),
              EngineEvent(event::NetworkChanged{.connected = false}));
    // An empty list satisfies a required list key; only a missing key or a null would fail.
    EXPECT_EQ(EngineEvent::decodeJson(R"({"selectionsNeedReauthorization":{"localPaths":[],"replace":true}})"),
              EngineEvent(event::SelectionsNeedReauthorization{.localPaths = {}, .replace = true}));
    // Nulls in optional fields read as absent, so the result equals a record in which only the
    // kind was set.
    EXPECT_EQ(EngineEvent::decodeJson(
                  R"({"backupStateChanged":{"_0":{"kind":"failed","errorCode":null,"failures":null,"x":1}}})"),
              EngineEvent(event::BackupStateChanged{{.kind = BackupRunStateDTO::Kind::failed}}));
}

// JSON has no notation for NaN or infinity, so encoding must throw instead of writing something
// the other side cannot read.
TEST(MessageEncoding, NonFiniteDoublesCannotBeEncoded) {
    const EngineEvent nan = event::BackupStateChanged{
        {.kind = BackupRunStateDTO::Kind::done, .durationSeconds = std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_THROW(nan.encodeJson(), json::EncodeError);
    const EngineEvent infinite = event::PhotosRestoreStateChanged{
        {.kind = PhotosRestoreStateDTO::Kind::done, .durationSeconds = std::numeric_limits<double>::infinity()}};
    EXPECT_THROW(infinite.encodeJson(), json::EncodeError);
    // The optional here holds a value, and that value is an invalid date. Encoding therefore tries
    // to write it and throws, whereas std::nullopt would simply leave the key out.
    const EngineResponse invalidDate =
        response::PhotosStatus{{.totalAssets = 0, .footprintBytes = 0, .lastRunAt = QDateTime()}};
    EXPECT_THROW(invalidDate.encodeJson(), json::EncodeError);
}

}  // namespace
}  // namespace quillborn
