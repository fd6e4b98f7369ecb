#include <gtest/gtest.h>

#include <QTimeZone>
#include <set>

#include "contract/engine_event.h"
#include "contract/engine_response.h"
#include "core/json.h"

namespace quillborn {
namespace {

// 2025-01-01 00:00:00 UTC is 757382400 seconds after the reference date.
const QDateTime kNewYear2025 = QDateTime::fromSecsSinceEpoch(1735689600, Qt::UTC);
const QDateTime kReferenceDate = QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC);

template <class Message>
struct MessageCase {
    Message message;
    QByteArray json;
};

const BackupClientDTO kClient{.id = "c1", .name = "Mac", .folderId = "f1"};
const SelectionDTO kSelection{.localPath = "/Users/a",
                              .clientId = "c1",
                              .serverRootName = "a",
                              .state = SelectionState::removedPendingRetention,
                              .stateChangedAt = kNewYear2025};
const PhotosFailedAssetDTO kFailedAsset{.localIdentifier = "L1",
                                        .filename = "IMG.HEIC",
                                        .kind = "uploadFailed",
                                        .errorDescription = "boom",
                                        .date = kReferenceDate,
                                        .consecutivePasses = 3,
                                        .firstFailedAt = kNewYear2025.addMSecs(-500)};
const QByteArray kFailedAssetJson =
    R"({"localIdentifier":"L1","filename":"IMG.HEIC","kind":"uploadFailed","errorDescription":"boom","date":0,"consecutivePasses":3,"firstFailedAt":757382399.5})";

std::vector<MessageCase<EngineResponse>> everyResponse() {
    using namespace response;
    return {
        {Ok{}, R"({"ok":{}})"},
        {Failure{.message = "Pågår", .code = "restoreInProgress"},
         R"({"failure":{"message":"Pågår","code":"restoreInProgress"}})"},
        {Pong{.daemonPid = 501, .daemonVersion = "?"}, R"({"pong":{"daemonPid":501,"daemonVersion":"?"}})"},
        {AuthState{{.kind = AuthStateDTO::Kind::signedIn,
                    .sub = "s",
                    .apiURL = "https://api/x",
                    .tokenExpiry = kNewYear2025,
                    .errorMessage = std::nullopt,
                    .username = "u"}},
         R"({"authState":{"_0":{"kind":"signedIn","sub":"s","apiURL":"https://api/x","tokenExpiry":757382400,"username":"u"}}})"},
        {OpenAuthURL{.url = "https://id/authorize?a=1"}, R"({"openAuthURL":{"url":"https://id/authorize?a=1"}})"},
        {RegistrationState{{.kind = RegistrationStateDTO::Kind::ready, .activeClient = kClient}},
         R"({"registrationState":{"_0":{"kind":"ready","activeClient":{"id":"c1","name":"Mac","folderId":"f1"}}}})"},
        {Selections{{kSelection}},
         R"({"selections":{"_0":[{"localPath":"/Users/a","clientId":"c1","serverRootName":"a","state":"removedPendingRetention","stateChangedAt":757382400}]}})"},
        {SelectionServerStats{{.fileCount = 3, .totalBytes = 9007199254740993LL}},
         R"({"selectionServerStats":{"_0":{"fileCount":3,"totalBytes":9007199254740993}}})"},
        {BackupClients{{kClient, {.id = "c2", .name = "Old"}}},
         R"({"backupClients":{"_0":[{"id":"c1","name":"Mac","folderId":"f1"},{"id":"c2","name":"Old"}]}})"},
        {StorageInfo{{.used = 1, .usedBackup = 2, .total = 3, .available = 4}},
         R"({"storageInfo":{"_0":{"used":1,"usedBackup":2,"total":3,"available":4}}})"},
        {OtherAccountsState{{.accountCount = 2, .folderCount = 5}},
         R"({"otherAccountsState":{"_0":{"accountCount":2,"folderCount":5}}})"},
        {BackupFileTree{{{.id = "i",
                          .parentId = "00000000-0000-0000-0000-000000000000",
                          .name = "n",
                          .isFolder = true,
                          .size = 0}}},
         R"({"backupFileTree":{"_0":[{"id":"i","parentId":"00000000-0000-0000-0000-000000000000","name":"n","isFolder":true,"size":0}]}})"},
        {BackupPolicyInfo{BackupPolicyInfoDTO::fallback(std::nullopt)},
         R"({"backupPolicyInfo":{"_0":{"realtimeAvailable":true,"availableDeleteDays":[1,14,30,60],"autoDeleteDefaultEnabled":false,"autoDeleteUserCanChange":true,"maxUploadBps":0,"maxDownloadBps":0}}})"},
        {WebUrls{{.accountUrl = "https://a", .backupManagementUrl = std::nullopt, .backupUrl = "https://b"}},
         R"({"webUrls":{"_0":{"accountUrl":"https://a","backupUrl":"https://b"}}})"},
        {PhotosSettings{{.enabled = true, .includeHidden = true, .includeShared = false, .icloudMode = "download"}},
         R"({"photosSettings":{"_0":{"enabled":true,"includeHidden":true,"includeShared":false,"icloudMode":"download"}}})"},
        {PhotosStatus{{.totalAssets = 10, .footprintBytes = 20, .lastRunAt = kReferenceDate}},
         R"({"photosStatus":{"_0":{"totalAssets":10,"footprintBytes":20,"lastRunAt":0}}})"},
        {PhotosRestorePreview{{.totalAssets = 1, .footprintBytes = 2, .albums = {{.title = "T", .count = 1}}}},
         R"({"photosRestorePreview":{"_0":{"totalAssets":1,"footprintBytes":2,"albums":[{"title":"T","count":1}]}}})"},
    };
}

std::vector<MessageCase<EngineEvent>> everyEvent() {
    using namespace event;
    return {
        {AuthStateChanged{{.kind = AuthStateDTO::Kind::error, .errorMessage = "nej"}},
         R"({"authStateChanged":{"_0":{"kind":"error","errorMessage":"nej"}}})"},
        {RegistrationStateChanged{{.kind = RegistrationStateDTO::Kind::loading}},
         R"({"registrationStateChanged":{"_0":{"kind":"loading"}}})"},
        {SelectionsChanged{{}}, R"({"selectionsChanged":{"_0":[]}})"},
        {BackupStateChanged{{.kind = BackupRunStateDTO::Kind::done,
                             .pausedUntil = kNewYear2025,
                             .totalEvents = 3,
                             .succeeded = 2,
                             .failed = 1,
                             .currentItem = "/c",
                             .durationSeconds = 1.25,
                             .errorMessage = "e",
                             .errorCode = EngineErrorCode::outOfRemoteSpace,
                             .bytesProcessed = 100,
                             .bytesTotal = 200,
                             .failures = QList<FailedItemDTO>{{.path = "/f", .error = "x"}},
                             .filtered = QList<FilteredItemDTO>{{.path = "/g", .reason = "r"}},
                             .succeededPaths = QStringList{"/s"},
                             .succeededPathsTruncated = 500,
                             .recentlyCompletedPaths = QStringList{"/r1", "/r2"},
                             .suspectedUploadLoopPaths = QStringList{}}},
         R"({"backupStateChanged":{"_0":{"kind":"done","pausedUntil":757382400,"totalEvents":3,"succeeded":2,"failed":1,"currentItem":"/c","durationSeconds":1.25,"errorMessage":"e","errorCode":"outOfRemoteSpace","bytesProcessed":100,"bytesTotal":200,"failures":[{"path":"/f","error":"x"}],"filtered":[{"path":"/g","reason":"r"}],"succeededPaths":["/s"],"succeededPathsTruncated":500,"recentlyCompletedPaths":["/r1","/r2"],"suspectedUploadLoopPaths":[]}}})"},
        {RestoreStateChanged{{.kind = RestoreRunStateDTO::Kind::paused,
                              .pausedUntil = kReferenceDate.addSecs(-10),
                              .destinationRoot = "/d",
                              .totalFiles = 9,
                              .downloaded = 4,
                              .skipped = 1,
                              .failed = 0,
                              .currentFile = "/d/a",
                              .durationSeconds = 0.5,
                              .errorMessage = "m",
                              .errorCode = EngineErrorCode::unknown,
                              .bytesDownloaded = 7,
                              .bytesTotal = 8,
                              .failures = QList<FailedItemDTO>{},
                              .recentlyCompletedPaths = QStringList{"/d/a"},
                              .translationsIncomplete = true}},
         R"({"restoreStateChanged":{"_0":{"kind":"paused","pausedUntil":-10,"destinationRoot":"/d","totalFiles":9,"downloaded":4,"skipped":1,"failed":0,"currentFile":"/d/a","durationSeconds":0.5,"errorMessage":"m","errorCode":"unknown","bytesDownloaded":7,"bytesTotal":8,"failures":[],"recentlyCompletedPaths":["/d/a"],"translationsIncomplete":true}}})"},
        {PhotosBackupStateChanged{{.kind = PhotosBackupStateDTO::Kind::failed,
                                   .assetsTotal = 1,
                                   .assetsProcessed = 2,
                                   .resourcesUploaded = 3,
                                   .resourcesDeduped = 4,
                                   .bytesUploaded = 5,
                                   .albumsPersisted = 6,
                                   .skippedNoPrimaryResource = 7,
                                   .failedAssets = 8,
                                   .failedResources = 9,
                                   .skippedCloudOnly = 10,
                                   .assetsReused = 11,
                                   .durationSeconds = 12.5,
                                   .errorMessage = "avbruten",
                                   .errorCode = EngineErrorCode::cancelled,
                                   .failedAssetDetails = QList<PhotosFailedAssetDTO>{kFailedAsset},
                                   .escalatedFailures = QList<PhotosFailedAssetDTO>{},
                                   .isTransferring = false}},
         R"({"photosBackupStateChanged":{"_0":{"kind":"failed","assetsTotal":1,"assetsProcessed":2,"resourcesUploaded":3,"resourcesDeduped":4,"bytesUploaded":5,"albumsPersisted":6,"skippedNoPrimaryResource":7,"failedAssets":8,"failedResources":9,"skippedCloudOnly":10,"assetsReused":11,"durationSeconds":12.5,"errorMessage":"avbruten","errorCode":"cancelled","failedAssetDetails":[)" +
             kFailedAssetJson + R"(],"escalatedFailures":[],"isTransferring":false}}})"},
        {PhotosRestoreStateChanged{{.kind = PhotosRestoreStateDTO::Kind::done,
                                    .filesWritten = 1,
                                    .resourcesDownloaded = 2,
                                    .missingResources = 0,
                                    .durationSeconds = 3.0,
                                    .errorMessage = std::nullopt}},
         R"({"photosRestoreStateChanged":{"_0":{"kind":"done","filesWritten":1,"resourcesDownloaded":2,"missingResources":0,"durationSeconds":3}}})"},
        {NetworkChanged{.connected = true}, R"({"networkChanged":{"connected":true}})"},
        {LogLine{.level = LogLevel::warning, .message = "disk \"full\""},
         R"({"logLine":{"level":"warning","message":"disk \"full\""}})"},
        {SelectionsNeedReauthorization{.localPaths = {"/a", "/b"}, .replace = false},
         R"({"selectionsNeedReauthorization":{"localPaths":["/a","/b"],"replace":false}})"},
    };
}

template <class Message>
void expectRoundTrips(const std::vector<MessageCase<Message>>& cases, std::size_t expectedCount) {
    ASSERT_EQ(cases.size(), expectedCount);
    std::set<std::size_t> covered;
    for (const MessageCase<Message>& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        covered.insert(c.message.caseIndex());
        const QByteArray encoded = c.message.encodeJson();
        EXPECT_EQ(json::parseObject(encoded), json::parseObject(c.json)) << encoded.constData();
        EXPECT_FALSE(encoded.contains("null"));
        EXPECT_EQ(Message::decodeJson(encoded), c.message);
        EXPECT_EQ(Message::decodeJson(c.json), c.message);
    }
    EXPECT_EQ(covered.size(), expectedCount) << "each case once";
}

TEST(ResponseJson, EveryCaseEncodesToItsWireFormAndDecodesBackEqual) {
    expectRoundTrips(everyResponse(), 17);
}

TEST(EventJson, EveryCaseEncodesToItsWireFormAndDecodesBackEqual) {
    expectRoundTrips(everyEvent(), 10);
}

TEST(ResponseJson, FailureKeepsUnknownCodeTextAndNullCodeReadsAsAbsent) {
    const EngineResponse plain = EngineResponse::failure("Not initialized");
    EXPECT_EQ(plain.encodeJson(), QByteArray(R"({"failure":{"message":"Not initialized"}})"));
    EXPECT_EQ(EngineResponse::decodeJson(R"({"failure":{"message":"Not initialized","code":null}})"), plain);

    const auto odd = EngineResponse::decodeJson(R"({"failure":{"message":"m","code":"teapot"}})");
    EXPECT_EQ(odd.as<response::Failure>().code, QString("teapot"));
    EXPECT_EQ(odd.as<response::Failure>().errorCode(), std::nullopt);
    EXPECT_EQ(EngineResponse::failure("m", EngineErrorCode::restoreInProgress).as<response::Failure>().errorCode(),
              EngineErrorCode::restoreInProgress);
}

TEST(RecordJson, MinimalStatesCarryOnlyTheirRequiredKeys) {
    const EngineEvent idle = event::BackupStateChanged{{.kind = BackupRunStateDTO::Kind::idle}};
    EXPECT_EQ(idle.encodeJson(), QByteArray(R"({"backupStateChanged":{"_0":{"kind":"idle"}}})"));
    EXPECT_EQ(encodeRecordJson(AuthStateDTO{.kind = AuthStateDTO::Kind::signedOut}),
              QByteArray(R"({"kind":"signedOut"})"));
    EXPECT_EQ(decodeRecordJson<AuthStateDTO>(R"({"kind":"signedOut","sub":null,"unknown":1})"),
              AuthStateDTO{.kind = AuthStateDTO::Kind::signedOut});
    EXPECT_EQ(decodeRecordJson<RestoreRunStateDTO>(R"({"kind":"idle","translationsIncomplete":false})"),
              RestoreRunStateDTO{.kind = RestoreRunStateDTO::Kind::idle});
    EXPECT_EQ(
        json::parseObject(encodeRecordJson(SelectionDTO{.localPath = "/a", .clientId = "c", .serverRootName = "a"})),
        json::parseObject(R"({"localPath":"/a","clientId":"c","serverRootName":"a","state":"active"})"));
}

TEST(RecordJson, DatesKeepTheirMillisecondThroughTheWire) {
    for (const QDateTime& date : {kReferenceDate.addMSecs(1), kReferenceDate.addMSecs(-1), kNewYear2025.addMSecs(999),
                                  QDateTime::fromMSecsSinceEpoch(-62135596800000LL, Qt::UTC)}) {
        const PhotosStatusDTO status{.totalAssets = 0, .footprintBytes = 0, .lastRunAt = date};
        EXPECT_EQ(decodeRecordJson<PhotosStatusDTO>(encodeRecordJson(status)), status)
            << date.toString(Qt::ISODateWithMs).toStdString();
    }
}

}  // namespace
}  // namespace quillborn
