/*
 * Checks the text tables of the enumerations through the three functions built on them:
 * rawValue(), fromRawValue() and allCases(). The tests fix the number and order of cases, the
 * round trip from case to text and back, and the rule that only an exact, whole text names a case.
 * The last test also covers the one lenient reader, icloudModeFromText(), which answers download
 * for whatever it does not recognise.
 */
#include "contract/engine_error_code.h"
#include "contract/response_records.h"
#include "contract/run_state_records.h"
#include "contract/setting_modes.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

TEST(EngineErrorCodeRawValues, AllCasesInOrderAndEachRoundTrips) {
    // Being constexpr, this also proves that the table can be read at compile time.
    constexpr auto codes = allCases<EngineErrorCode>();
    // Counts table entries, so a new code needs both an entry in the table and a new number here.
    ASSERT_EQ(codes.size(), 11u);
    EXPECT_EQ(codes.front(), EngineErrorCode::outOfRemoteSpace);
    EXPECT_EQ(codes.back(), EngineErrorCode::restoreInProgress);
    for (const EngineErrorCode code : codes) {
        // Catches two codes sharing a text as well: the lookup returns the first match, so the
        // second code would come back as the wrong one.
        EXPECT_EQ(fromRawValue<EngineErrorCode>(rawValue(code)), code) << rawValue(code).toStdString();
    }
    EXPECT_EQ(rawValue(EngineErrorCode::restoreInProgress), QString("restoreInProgress"));
}

TEST(TextEnumRawValues, OnlyTheExactWholeTextNamesACase) {
    // Each false row breaks the match in one way, such as a capital, a trailing blank or a text
    // cut short.
    const struct {
        const char* text;
        bool isCode;
    } codeTexts[] = {{"unauthorized", true}, {"Unauthorized", false}, {"unauthorized ", false}, {"", false},
                     {"unauth", false},      {"UNKNOWN", false}};
    for (const auto& c : codeTexts) {
        EXPECT_EQ(fromRawValue<EngineErrorCode>(c.text).has_value(), c.isCode) << c.text;
    }
    EXPECT_EQ(fromRawValue<LogLevel>("warning"), LogLevel::warning);
    EXPECT_EQ(fromRawValue<LogLevel>("warn"), std::nullopt);
    EXPECT_EQ(fromRawValue<LogLevel>("Error"), std::nullopt);
    EXPECT_EQ(fromRawValue<SelectionState>("removedPendingRetention"), SelectionState::removedPendingRetention);
    EXPECT_EQ(fromRawValue<AuthStateDTO::Kind>("SignedOut"), std::nullopt);
}

TEST(TextEnumRawValues, KindsListTheirCasesInDeclarationOrder) {
    // The count and the indexes depend on table order, so inserting a case in the middle shifts
    // the later ones. Index 1 is the second case.
    EXPECT_EQ(allCases<RestoreRunStateDTO::Kind>().size(), 7u);
    EXPECT_EQ(rawValue(allCases<RestoreRunStateDTO::Kind>()[1]), QString("fetchingFileList"));
    EXPECT_EQ(rawValue(allCases<PhotosBackupStateDTO::Kind>()[3]), QString("writingManifest"));
    EXPECT_EQ(rawValue(allCases<PhotosRestoreStateDTO::Kind>()[1]), QString("fetchingManifest"));
    EXPECT_EQ(rawValue(allCases<BackupRunStateDTO::Kind>()[2]), QString("working"));
    EXPECT_EQ(rawValue(allCases<RegistrationStateDTO::Kind>()[2]), QString("ready"));
}

TEST(SettingModes, OnlyTheExactScheduleTextNamesAModeAndOnlySkipSkips) {
    EXPECT_EQ(rawValue(ScheduleMode::realtime), QString("realtime"));
    EXPECT_EQ(fromRawValue<ScheduleMode>("daily"), ScheduleMode::daily);
    EXPECT_EQ(fromRawValue<ScheduleMode>("weekly"), ScheduleMode::weekly);
    // An unknown schedule gives no mode at all; unlike the cloud setting below, no default is put
    // in its place.
    for (const char* text : {"Daily", "monthly", "", " weekly", "Dagligen"}) {
        EXPECT_EQ(fromRawValue<ScheduleMode>(text), std::nullopt) << text;
    }
    EXPECT_EQ(rawValue(ICloudMode::skip), QString("skip"));
    EXPECT_EQ(icloudModeFromText(QStringLiteral("skip")), ICloudMode::skip);
    // "SKIP" and "skip " match no entry and fall back to download, "download" matches its own
    // entry, and the empty optional never reaches the lookup.
    for (const std::optional<QString>& text :
         {std::optional<QString>(QStringLiteral("SKIP")), std::optional<QString>(QStringLiteral("skip ")),
          std::optional<QString>(QStringLiteral("download")), std::optional<QString>()}) {
        EXPECT_EQ(icloudModeFromText(text), ICloudMode::download)
            << text.value_or(QStringLiteral("<none>")).toStdString();
    }
}

}  // namespace
}  // namespace quillborn
