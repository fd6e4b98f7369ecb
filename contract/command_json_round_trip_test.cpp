#include <gtest/gtest.h>

#include <set>

#include "contract/engine_command.h"
#include "core/json.h"

namespace quillborn {
namespace {

struct CommandCase {
    EngineCommand command;
    QByteArray json;  // the expected wire form; key order carries no meaning
};

const QByteArray kBookmark("\x00\x01\xfe\xff bookmark", 13);

std::vector<CommandCase> everyCommand() {
    using namespace command;
    return {
        {Ping{}, R"({"ping":{}})"},
        {GetAuthState{}, R"({"getAuthState":{}})"},
        {StartSignIn{}, R"({"startSignIn":{}})"},
        {SignOut{}, R"({"signOut":{}})"},
        {RefreshToken{}, R"({"refreshToken":{}})"},
        {GetRegistrationState{}, R"({"getRegistrationState":{}})"},
        {StartRegistration{}, R"({"startRegistration":{}})"},
        {UnregisterClient{}, R"({"unregisterClient":{}})"},
        {ListSelections{}, R"({"listSelections":{}})"},
        {AddSelection{.localPath = "/x", .bookmarkData = kBookmark},
         R"({"addSelection":{"localPath":"/x","bookmarkData":")" + kBookmark.toBase64() + R"("}})"},
        {RemoveSelection{.localPath = "/Users/a/Doc\"s"}, R"({"removeSelection":{"localPath":"/Users/a/Doc\"s"}})"},
        {PauseSelection{.localPath = "/p"}, R"({"pauseSelection":{"localPath":"/p"}})"},
        {ResumeSelection{.localPath = "/p"}, R"({"resumeSelection":{"localPath":"/p"}})"},
        {ListInactiveSelections{}, R"({"listInactiveSelections":{}})"},
        {SelectionServerStats{.localPath = "/s"}, R"({"selectionServerStats":{"localPath":"/s"}})"},
        {StartBackup{}, R"({"startBackup":{}})"},
        {CancelBackup{}, R"({"cancelBackup":{}})"},
        {SetBackupAutomationArmed{.armed = true}, R"({"setBackupAutomationArmed":{"armed":true}})"},
        {PauseBackup{.durationSeconds = 3600}, R"({"pauseBackup":{"durationSeconds":3600}})"},
        {ResumeBackup{}, R"({"resumeBackup":{}})"},
        {StartPhotosBackup{}, R"({"startPhotosBackup":{}})"},
        {CancelPhotosBackup{}, R"({"cancelPhotosBackup":{}})"},
        {StartPhotosRestore{.destinationRoot = "/r"}, R"({"startPhotosRestore":{"destinationRoot":"/r"}})"},
        {CancelPhotosRestore{}, R"({"cancelPhotosRestore":{}})"},
        {GetPhotosSettings{}, R"({"getPhotosSettings":{}})"},
        {SetPhotosSettings{.enabled = true, .includeHidden = false, .includeShared = true, .icloudMode = "skip"},
         R"({"setPhotosSettings":{"enabled":true,"includeHidden":false,"includeShared":true,"icloudMode":"skip"}})"},
        {GetPhotosStatus{}, R"({"getPhotosStatus":{}})"},
        {GetPhotosRestorePreview{}, R"({"getPhotosRestorePreview":{}})"},
        {ListBackupClients{}, R"({"listBackupClients":{}})"},
        {StartRestore{.sourceClientId = "c1",
                      .sourceFolderId = "f1",
                      .destinationRoot = "/r",
                      .selectedItemIds = QStringList{"i1", "i2"}},
         R"({"startRestore":{"sourceClientId":"c1","sourceFolderId":"f1","destinationRoot":"/r","selectedItemIds":["i1","i2"]}})"},
        {CancelRestore{}, R"({"cancelRestore":{}})"},
        {PauseRestore{.durationSeconds = 900}, R"({"pauseRestore":{"durationSeconds":900}})"},
        {ResumeRestore{}, R"({"resumeRestore":{}})"},
        {SetUploadSpeedLimit{.bytesPerSecond = 9007199254740993LL},
         R"({"setUploadSpeedLimit":{"bytesPerSecond":9007199254740993}})"},
        {SetDownloadSpeedLimit{.bytesPerSecond = 0}, R"({"setDownloadSpeedLimit":{"bytesPerSecond":0}})"},
        {SetMaxConcurrentUploads{.count = 4}, R"({"setMaxConcurrentUploads":{"count":4}})"},
        {GetBackupFileTree{.sourceFolderId = "f9"}, R"({"getBackupFileTree":{"sourceFolderId":"f9"}})"},
        {SetKeepDeletedDays{.days = -1}, R"({"setKeepDeletedDays":{"days":-1}})"},
        {SetSchedule{.mode = "daily", .hour = 2, .weekday = 1},
         R"({"setSchedule":{"mode":"daily","hour":2,"weekday":1}})"},
        {GetStorageInfo{}, R"({"getStorageInfo":{}})"},
        {GetOtherAccountsLocalState{}, R"({"getOtherAccountsLocalState":{}})"},
        {ClearOtherAccountsLocalState{}, R"({"clearOtherAccountsLocalState":{}})"},
        {GetBackupPolicyInfo{}, R"({"getBackupPolicyInfo":{}})"},
        {GetWebUrls{}, R"({"getWebUrls":{}})"},
        {PrepareForUpdate{}, R"({"prepareForUpdate":{}})"},
    };
}

TEST(CommandJson, EveryCaseEncodesToItsWireFormAndDecodesBackEqual) {
    const std::vector<CommandCase> cases = everyCommand();
    ASSERT_EQ(cases.size(), 45u);
    std::set<std::size_t> covered;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        covered.insert(c.command.caseIndex());
        const QByteArray encoded = c.command.encodeJson();
        EXPECT_EQ(json::parseObject(encoded), json::parseObject(c.json)) << encoded.constData();
        EXPECT_FALSE(encoded.contains("null"));
        EXPECT_FALSE(encoded.contains('\n'));
        EXPECT_EQ(EngineCommand::decodeJson(encoded), c.command);
        EXPECT_EQ(EngineCommand::decodeJson(c.json), c.command);
        EXPECT_EQ(c.command.caseName().toUtf8(), json::parseObject(c.json).keys().value(0).toUtf8());
    }
    EXPECT_EQ(covered.size(), 45u) << "each case once";
}

TEST(CommandJson, AbsentOptionalsWriteNoKeyAndNullReadsAsAbsent) {
    const EngineCommand add = command::AddSelection{.localPath = "/x", .bookmarkData = std::nullopt};
    EXPECT_EQ(add.encodeJson(), QByteArray(R"({"addSelection":{"localPath":"/x"}})"));
    EXPECT_EQ(EngineCommand::decodeJson(R"({"addSelection":{"localPath":"/x","bookmarkData":null}})"), add);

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
    for (const QByteArray& json : {QByteArray(R"({"ping":{}})"), QByteArray(R"({"ping":{"x":1}})"),
                                   QByteArray(R"({"ping":{},"unknownKey":5})")}) {
        EXPECT_EQ(EngineCommand::decodeJson(json).kind(), EngineCommand::Kind::ping) << json.constData();
    }
    EXPECT_EQ(EngineCommand::decodeJson(R"({"listSelections":{"localPath":"/x"}})").kind(),
              EngineCommand::Kind::listSelections);
    EXPECT_EQ(EngineCommand::decodeJson(R"({"setSchedule":{"mode":"weekly","hour":23,"weekday":7,"extra":[1]}})"),
              EngineCommand(command::SetSchedule{.mode = "weekly", .hour = 23, .weekday = 7}));
}

}  // namespace
}  // namespace quillborn
