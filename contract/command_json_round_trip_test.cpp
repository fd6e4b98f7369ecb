/*
 * Tests the JSON form of EngineCommand in both directions. The first test runs the shared samples
 * through encodeJson() and decodeJson(); the others pin down what samples alone don't show: how
 * absent optionals are written and read, and which extra content the decoder ignores.
 */
#include "contract/engine_command.h"
#include "contract/testing/sample_messages.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <set>

namespace quillborn {
namespace {

TEST(CommandJson, EveryCaseEncodesToItsWireFormAndDecodesBackEqual) {
    const std::vector<SampleMessage<EngineCommand>> cases = sampleCommands();
    // With 45 samples and 45 distinct case indexes at the end, no case can be missing or doubled.
    // A new command needs a sample and a change to both numbers.
    ASSERT_EQ(cases.size(), 45u);
    std::set<std::size_t> covered;
    for (const SampleMessage<EngineCommand>& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        covered.insert(c.message.caseIndex());
        const QByteArray encoded = c.message.encodeJson();
        // Compares parsed objects, so key order and spacing may differ from the sample.
        EXPECT_EQ(json::parseObject(encoded), json::parseObject(c.json)) << encoded.constData();
        // Searches the raw bytes, so a sample whose own text contained "null" would fail as well.
        EXPECT_FALSE(encoded.contains("null"));
        EXPECT_FALSE(encoded.contains('\n'));
        EXPECT_EQ(EngineCommand::decodeJson(encoded), c.message);
        EXPECT_EQ(EngineCommand::decodeJson(c.json), c.message);
        // The outer object's key is the case name, which ties caseName() to the wire format.
        EXPECT_EQ(c.message.caseName().toUtf8(), json::parseObject(c.json).keys().value(0).toUtf8());
    }
    EXPECT_EQ(covered.size(), 45u) << "each case once";
}

TEST(CommandJson, AbsentOptionalsWriteNoKeyAndNullReadsAsAbsent) {
    const EngineCommand add = command::AddSelection{.localPath = "/x", .bookmarkData = std::nullopt};
    // Compares exact bytes, so a key written with a null value or any added spacing would fail.
    EXPECT_EQ(add.encodeJson(), QByteArray(R"({"addSelection":{"localPath":"/x"}})"));
    EXPECT_EQ(EngineCommand::decodeJson(R"({"addSelection":{"localPath":"/x","bookmarkData":null}})"), add);

    // selectedItemIds is left unset here; a missing key and an explicit null both have to decode
    // to this same command.
    const EngineCommand restore =
        command::StartRestore{.sourceClientId = "c1", .sourceFolderId = "f1", .destinationRoot = "/r"};
    EXPECT_FALSE(restore.encodeJson().contains("selectedItemIds"));
    EXPECT_EQ(EngineCommand::decodeJson(
                  R"({"startRestore":{"sourceClientId":"c1","sourceFolderId":"f1","destinationRoot":"/r"}})"),
              restore);
    EXPECT_EQ(
        EngineCommand::decodeJson(
            R"({"startRestore":{"sourceClientId":"c1","sourceFolderId":"f1","destinationRoot":"/r","selectedItemIds":null}})"),
        restore);
}

TEST(CommandJson, PayloadContentOfCasesWithoutPayloadAndUnknownKeysAreIgnored) {
    // Covers an empty payload, an unexpected member inside the payload and an unknown key beside
    // the case name.
    for (const QByteArray& json : {QByteArray(R"({"ping":{}})"), QByteArray(R"({"ping":{"x":1}})"),
                                   QByteArray(R"({"ping":{},"unknownKey":5})")}) {
        EXPECT_EQ(EngineCommand::decodeJson(json).kind(), EngineCommand::Kind::ping) << json.constData();
    }
    EXPECT_EQ(EngineCommand::decodeJson(R"({"listSelections":{"localPath":"/x"}})").kind(),
              EngineCommand::Kind::listSelections);
    // Here the case does have a payload: the unknown member is dropped while the known ones keep
    // their values.
    EXPECT_EQ(EngineCommand::decodeJson(R"({"setSchedule":{"mode":"weekly","hour":23,"weekday":7,"extra":[1]}})"),
              EngineCommand(command::SetSchedule{.mode = "weekly", .hour = 23, .weekday = 7}));
}

}  // namespace
}  // namespace quillborn
