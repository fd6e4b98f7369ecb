// The engine's values without a run: progress fractions, saturating time,
// server-failure classification and the texts it stores.

#include "api/api_error.h"
#include "api/upload_error.h"
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "engine/backup_engine.h"
#include "engine/engine_log.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillborn {
namespace engine_values_and_texts_test {

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

TEST(EngineValues, FractionDoneIsOneWhenThereIsNothingToDo) {
    EXPECT_EQ((BackupProgress{0, 0, 0, {}}.fractionDone()), 1.0);
    EXPECT_EQ((BackupProgress{-1, 0, 0, {}}.fractionDone()), 1.0);
    EXPECT_EQ((BackupProgress{4, 1, 2, {}}.fractionDone()), 0.25);
}

TEST(EngineValues, TimeArithmeticSaturatesInsteadOfWrapping) {
    const QDateTime now = utc("2026-03-05T14:07:09.123Z");
    const QDateTime earliest = utc("0001-01-01T00:00:00.000Z");
    const QDateTime latest = utc("9999-12-31T23:59:59.999Z");
    EXPECT_EQ(BackupEngine::saturatingAddSeconds(now, 60), utc("2026-03-05T14:08:09.123Z"));
    EXPECT_EQ(BackupEngine::saturatingAddSeconds(now, int64Max), latest);
    EXPECT_EQ(BackupEngine::saturatingAddSeconds(now, int64Min), earliest);
    EXPECT_EQ(BackupEngine::saturatingAddSeconds(now, -int64Max), earliest);

    const std::vector<std::pair<qint64, std::optional<QDateTime>>> retention{
        {-1, std::nullopt},
        {int64Min, std::nullopt},
        {0, utc("4001-01-01T00:00:00.000Z")},
        {30, utc("2026-02-03T14:07:09.123Z")},
        {int64Max / 86'400, earliest},
        {int64Max, earliest},
    };
    for (const auto& [days, cutoff] : retention) {
        SCOPED_TRACE(days);
        EXPECT_EQ(BackupEngine::retentionCutoff(now, days), cutoff);
    }
}

TEST(EngineValues, ServerFailuresAreTransportErrorsAnd5xxOnly) {
    const std::vector<std::pair<std::exception_ptr, bool>> cases{
        {std::make_exception_ptr(UploadError::transport("reset")), true},
        {std::make_exception_ptr(UploadError::server(500, "")), true},
        {std::make_exception_ptr(UploadError::server(599, "")), true},
        {std::make_exception_ptr(UploadError::server(404, "")), false},
        {std::make_exception_ptr(UploadError::outOfRemoteSpace()), false},
        {std::make_exception_ptr(UploadError::fileWasModified()), false},
        {std::make_exception_ptr(UploadError::unauthorized()), false},
        {std::make_exception_ptr(APIError::http(503, "", "/files")), true},
        {std::make_exception_ptr(APIError::http(499, "", "/files")), false},
        {std::make_exception_ptr(APIError::transport("timeout", "/files")), true},
        {std::make_exception_ptr(APIError::conflict("/files")), false},
        {std::make_exception_ptr(std::runtime_error("disk")), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(BackupEngine::isServerFailure(cases[i].first), cases[i].second);
    }
}

TEST(EngineTexts, StoredErrorTextsCarryNoSessionQueryOrUserInfo) {
    const std::vector<std::pair<QString, QString>> cases{
        {"Transport error: Error transferring https://anna:secret@api.example:8443/api/upload/resumable"
         "?uploadid=abc123&sig=x#frag - server replied: Bad Gateway",
         "Transport error: Error transferring https://api.example:8443/api/upload/resumable - server replied: Bad "
         "Gateway"},
        {"Untrusted upload URL (not the session's API origin): https://evil.example/u?uploadid=1",
         "Untrusted upload URL (not the session's API origin): https://evil.example/u"},
        {"two: http://a.example/x?q=1 and https://b.example/y?q=2", "two: http://a.example/x and https://b.example/y"},
        {"No address here", "No address here"},
    };
    for (const auto& [raw, cleaned] : cases) {
        EXPECT_EQ(withoutUrlSecrets(raw), cleaned);
    }
    const QString stored = engineErrorText(std::make_exception_ptr(
        UploadError::transport("Error transferring https://h.example/upload/resumable?uploadid=s3cr3t")));
    EXPECT_FALSE(stored.contains("s3cr3t"));
    EXPECT_TRUE(stored.startsWith("Transport error: "));
}

TEST(EngineTexts, EngineErrorsDescribeThemselves) {
    EXPECT_EQ(EngineError::unresolvedParent("/home/anna/Docs/new").description(),
              "Parent folder not yet created for /home/anna/Docs/new");
    EXPECT_EQ(EngineError::alreadyRunning().description(), "A backup run is already in progress");
    EXPECT_EQ(engineErrorText(std::make_exception_ptr(EngineError::alreadyRunning())),
              "A backup run is already in progress");
}

TEST(EngineObject, AFreshEngineStartsIdleAndCancellingItDoesNothing) {
    FakeClock clock;
    BackupEngine::Collaborators collaborators;
    collaborators.clock = &clock;
    const auto engine = BackupEngine::create(collaborators, "C1", "F1");  // nothing else needed until it runs
    EXPECT_EQ(engine->state().stateCase, BackupRunState::Case::idle);
    EXPECT_EQ(engine->keepDeletedFilesDays(), -1);
    EXPECT_EQ(engine->maxConcurrentUploads(), 5);
    EXPECT_EQ(engine->cumulativeBytesUploaded(), 0);
    engine->requestCancel();
    EXPECT_FALSE(engine->isRunning());
    runAsync(engine->cancel());
    EXPECT_EQ(engine->state().stateCase, BackupRunState::Case::idle);
    engine->setMaxConcurrentUploads(-7);
    EXPECT_EQ(engine->maxConcurrentUploads(), 1);
}

}  // namespace engine_values_and_texts_test
}  // namespace quillborn
