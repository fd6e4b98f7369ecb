/*
 * Checks that messages and records encode to the expected JSON and decode back equal. One template
 * walks a list of samples, and the response and event tests differ only in the list and count they
 * hand it. The remaining tests pin down edge cases: null values, unknown keys and codes, absent
 * fields and dates with milliseconds.
 */
#include "contract/engine_event.h"
#include "contract/engine_response.h"
#include "contract/testing/sample_messages.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <set>

namespace quillborn {
namespace {

const QDateTime kNewYear2025 = QDateTime::fromSecsSinceEpoch(1735689600, Qt::UTC);
// 978307200 seconds after the Unix epoch is 2001-01-01T00:00:00Z, so one millisecond less falls in
// the year before.
const QDateTime kReferenceDate = QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC);

template <class Message>
void expectRoundTrips(const std::vector<SampleMessage<Message>>& cases, std::size_t expectedCount) {
    ASSERT_EQ(cases.size(), expectedCount);
    std::set<std::size_t> covered;
    for (const SampleMessage<Message>& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        covered.insert(c.message.caseIndex());
        const QByteArray encoded = c.message.encodeJson();
        // Parsing both sides first keeps a mere change of key order from failing the test.
        EXPECT_EQ(json::parseObject(encoded), json::parseObject(c.json)) << encoded.constData();
        // An absent field must lose its key, not be written as null. The search runs over the raw
        // bytes, so a sample must not hold these four letters even inside a text value.
        EXPECT_FALSE(encoded.contains("null"));
        EXPECT_EQ(Message::decodeJson(encoded), c.message);
        EXPECT_EQ(Message::decodeJson(c.json), c.message);
    }
    // The length check alone would accept a repeat: 17 samples with one case twice and another
    // left out give only 16 indexes here.
    EXPECT_EQ(covered.size(), expectedCount) << "each case once";
}

TEST(ResponseJson, EveryCaseEncodesToItsWireFormAndDecodesBackEqual) {
    expectRoundTrips(sampleResponses(), 17);
}

TEST(EventJson, EveryCaseEncodesToItsWireFormAndDecodesBackEqual) {
    expectRoundTrips(sampleEvents(), 10);
}

TEST(ResponseJson, FailureKeepsUnknownCodeTextAndNullCodeReadsAsAbsent) {
    const EngineResponse plain = EngineResponse::failure("Not initialized");
    EXPECT_EQ(plain.encodeJson(), QByteArray(R"({"failure":{"message":"Not initialized"}})"));
    EXPECT_EQ(EngineResponse::decodeJson(R"({"failure":{"message":"Not initialized","code":null}})"), plain);

    // An unknown code must survive as text while its typed form is empty, so the two accessors are
    // checked apart.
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
    // The state key is expected although the record leaves it at its default, because only absent
    // optionals are dropped.
    EXPECT_EQ(
        json::parseObject(encodeRecordJson(SelectionDTO{.localPath = "/a", .clientId = "c", .serverRootName = "a"})),
        json::parseObject(R"({"localPath":"/a","clientId":"c","serverRootName":"a","state":"active"})"));
}

TEST(RecordJson, DatesKeepTheirMillisecondThroughTheWire) {
    // The dates sit one millisecond either side of a whole second, at .999, and at the start of
    // year 1, where the count from the epoch is negative. Rounding to seconds would break the
    // first three.
    for (const QDateTime& date : {kReferenceDate.addMSecs(1), kReferenceDate.addMSecs(-1), kNewYear2025.addMSecs(999),
                                  QDateTime::fromMSecsSinceEpoch(-62135596800000LL, Qt::UTC)}) {
        const PhotosStatusDTO status{.totalAssets = 0, .footprintBytes = 0, .lastRunAt = date};
        EXPECT_EQ(decodeRecordJson<PhotosStatusDTO>(encodeRecordJson(status)), status)
            << date.toString(Qt::ISODateWithMs).toStdString();
    }
}

}  // namespace
}  // namespace quillborn
