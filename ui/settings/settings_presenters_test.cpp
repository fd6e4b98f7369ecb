// The Settings tab's rule tables: retention, speed caps, schedule pickers,
// the unregister word, the account row and the support texts.

#include "ui/components/testing/qt_printers.h"
#include "ui/settings/account_columns.h"
#include "ui/settings/login_item_toggle.h"
#include "ui/settings/retention_choices.h"
#include "ui/settings/schedule_choices.h"
#include "ui/settings/support_texts.h"
#include "ui/settings/transfer_limits.h"
#include "ui/settings/unregister_confirmation.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace settings_presenters_test {

// Checks the functions that turn stored values into what the tab shows, called directly with no
// state slices, commands or event loop. Most tests keep a local table of inputs and expected
// results and run one loop over it, several of them streaming a name or an input so that a failing
// row can be found. Expected texts are the Swedish ones. The list below is the offered day counts
// shared by the two retention tests, with the longest last because turning the switch on takes the
// last entry.
const QList<qint64> kOptions{1, 14, 30, 60};

TEST(RetentionChoicesTest, TheSwitchAndTheDaysFollowTheServicesRule) {
    // Fields a row leaves out keep their defaults, so the "never" row also expects no days, no
    // labels and a selection of -1. With no options a stored 14 becomes the only entry, at index
    // 0, and the switch is locked although the user may change the days.
    const struct {
        const char* name;
        qint64 days;
        QList<qint64> options;
        bool userCanChange;
        RetentionChoices expected;
    } cases[] = {
        {"never", -1, kOptions, true, {.switchEnabled = true, .daysEnabled = true}},
        {"offered",
         30,
         kOptions,
         true,
         {true, true, true, true, kOptions, {"1 dag", "2 veckor", "30 dagar", "60 dagar"}, 2}},
        // A stored value the policy lacks is shown as it is, as one more entry.
        {"not offered",
         7,
         kOptions,
         true,
         {true, true, true, true, {1, 14, 30, 60, 7}, {"1 dag", "2 veckor", "30 dagar", "60 dagar", "7 dagar"}, 4}},
        // 0 removes deleted files at the next run: that is on.
        {"next run",
         0,
         kOptions,
         true,
         {true, true, true, true, {1, 14, 30, 60, 0}, {"1 dag", "2 veckor", "30 dagar", "60 dagar", "0 dagar"}, 4}},
        {"locked",
         30,
         kOptions,
         false,
         {true, false, true, false, kOptions, {"1 dag", "2 veckor", "30 dagar", "60 dagar"}, 2}},
        {"no options", 14, {}, true, {true, false, true, true, {14}, {"2 veckor"}, 0}},
        {"no options, never", -1, {}, true, {.daysEnabled = true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(retentionChoices(c.days, c.options, c.userCanChange), c.expected) << c.name;
    }
}

TEST(RetentionChoicesTest, TheSwitchAssignsOnlyWhenItTurns) {
    const struct {
        bool on;
        qint64 days;
        QList<qint64> options;
        // Empty means nothing is written, which differs from -1, a value that is written to keep
        // files forever.
        std::optional<qint64> assigned;
    } cases[] = {
        {true, -1, kOptions, 60},  {true, 7, kOptions, std::nullopt}, {true, 0, kOptions, std::nullopt},
        {false, 30, kOptions, -1}, {false, 0, kOptions, -1},          {false, -1, kOptions, std::nullopt},
        {true, -1, {90, 7}, 7},  // the last, in the policy's order
    };
    // Turning off from 0 expects -1, since 0 reads as on; turning on from {90, 7} expects 7, the
    // last entry and not the largest.
    for (const auto& c : cases) {
        EXPECT_EQ(retentionForSwitch(c.on, c.days, c.options), c.assigned) << c.on << " " << c.days;
    }
}

TEST(TransferLimitsTest, PositionsCapsAndLabels) {
    const qint64 max = 100'000'000;
    // From 0.99 up the slider means no cap, stored as 0 and labelled with the maximum; 0.98999999
    // already counts as 0.99. At 0.98 the first real cap appears, 0.98 * 100'000'000 = 98'000'000.
    // At the left end and below it the cap stops at 800'000. The 0.29 row guards the rounding:
    // 0.29 has no exact double, and a truncated product can land just below 29'000'000.
    const struct {
        double position;
        qint64 limit;
        const char* label;
    } positions[] = {
        {1.0, 0, "100 Mb/s"},          {0.99, 0, "100 Mb/s"},        {0.98999999, 0, "100 Mb/s"},
        {0.98, 98'000'000, "98 Mb/s"}, {0.5, 50'000'000, "50 Mb/s"}, {0.29, 29'000'000, "29 Mb/s"},
        {0.25, 25'000'000, "25 Mb/s"}, {0.0, 800'000, "800 Kb/s"},   {-0.5, 800'000, "800 Kb/s"},
    };
    for (const auto& p : positions) {
        EXPECT_EQ(speedLimitForSliderPosition(p.position, max), p.limit) << p.position;
        EXPECT_EQ(speedLimitLabel(p.limit, max), QString::fromUtf8(p.label)) << p.position;
    }
    // No cap puts the slider at the right end.
    EXPECT_EQ(speedSliderPosition(0, max), 1.0);
    // The position is the cap divided by the maximum: 25'000'000 / 100'000'000 = 0.25.
    EXPECT_EQ(speedSliderPosition(25'000'000, max), 0.25);
    // A maximum of 0 leaves nothing to divide by, and the right end is expected instead.
    EXPECT_EQ(speedSliderPosition(25'000'000, 0), 1.0);
    // A cap above a lowered maximum sits past the right end, its text kept.
    EXPECT_EQ(speedSliderPosition(10'000'000, 5'000'000), 2.0);
    EXPECT_EQ(speedLimitLabel(10'000'000, 5'000'000), QStringLiteral("10 Mb/s"));
    // A small maximum: 0.1 of 5 Mb/s is raised to the smallest cap.
    EXPECT_EQ(speedLimitForSliderPosition(0.1, 5'000'000), 800'000);
    // The raised cap reads back as 800'000 / 5'000'000 = 0.16, not the 0.1 that went in, so
    // position and cap do not round-trip below the smallest cap.
    EXPECT_DOUBLE_EQ(speedSliderPosition(800'000, 5'000'000), 0.16);
    // The unit is chosen before the number is rounded: 999'999 is still below a million, so
    // 999.999 becomes 1000 Kb/s and not 1 Mb/s.
    EXPECT_EQ(speedLimitLabel(999'999, max), QStringLiteral("1000 Kb/s"));
    EXPECT_EQ(speedLimitLabel(999, max), QStringLiteral("999 b/s"));
}

TEST(ScheduleChoicesTest, PickersFollowTheMode) {
    // The inputs give the hour before the weekday, but the expected struct has the weekday index
    // first: daily with hour 23 and weekday 3 expects 2, then 23. The realtime row hides both
    // pickers and still expects their indexes. Hour 24 and weekday 9 are out of range and expect
    // -1 each, with the rows shown.
    const struct {
        ScheduleMode mode;
        qint64 hour;
        qint64 weekday;
        ScheduleChoices expected;
    } cases[] = {
        {ScheduleMode::realtime, 2, 1, {0, false, false, 0, 2}},
        {ScheduleMode::daily, 23, 3, {1, false, true, 2, 23}},
        {ScheduleMode::weekly, 0, 7, {2, true, true, 6, 0}},
        {ScheduleMode::weekly, 24, 9, {2, true, true, -1, -1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scheduleChoices(c.mode, c.hour, c.weekday), c.expected) << c.hour;
    }
    EXPECT_EQ(scheduleModeNames(), (QStringList{"Direkt", "Dagligen", "Veckovis"}));
    EXPECT_EQ(weekdayNames().first(), QStringLiteral("Måndag"));
    EXPECT_EQ(weekdayNames().size(), 7);
    EXPECT_EQ(hourNames().first(), QStringLiteral("00:00"));
    EXPECT_EQ(hourNames().last(), QStringLiteral("23:00"));
    EXPECT_EQ(scheduleModeAt(2), ScheduleMode::weekly);
    // Index 7 lies past the three modes, so the fallback is expected.
    EXPECT_EQ(scheduleModeAt(7), ScheduleMode::realtime);
}

TEST(UnregisterConfirmationTest, OnlyTheExactWordIsAccepted) {
    // An A followed by the combining diaeresis U+0308 looks like the single character Ä but has
    // different code units. It must be accepted, so a plain comparison of the typed text is not
    // enough.
    const QString decomposed = QStringLiteral("BEKRA") + QChar(0x0308) + QStringLiteral("FTA");
    // Case, a space at either end and the missing dots of the Ä each make the word wrong, so the
    // typed text may be neither trimmed nor case-folded before it is compared.
    const struct {
        QString typed;
        bool accepted;
    } cases[] = {
        {QStringLiteral("BEKRÄFTA"), true},   {decomposed, true},
        {QStringLiteral("CONFIRM"), true},    {QStringLiteral("bekräfta"), false},
        {QStringLiteral("Bekräfta"), false},  {QStringLiteral("BEKRÄFTA "), false},
        {QStringLiteral(" BEKRÄFTA"), false}, {QStringLiteral("BEKRAFTA"), false},
        {QStringLiteral("confirm"), false},   {QString(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUnregisterConfirmation(c.typed), c.accepted) << c.typed.toStdString();
    }
    EXPECT_EQ(unregisterPromptMarkup(), QStringLiteral("Skriv <b>BEKRÄFTA</b> för att fortsätta:"));
    EXPECT_TRUE(unregisterWarningMarkup().contains(QStringLiteral("<b>raderas permanent</b> från Quillborn Backup.")));
}

TEST(AccountColumnsTest, NameLineComputerColumnAndWebButtons) {
    AuthStateDTO named;
    named.username = QStringLiteral("anna@example.se");
    // Both names are set, so the first check shows that the username wins over the subject.
    named.sub = QStringLiteral("sub-1");
    AuthStateDTO subjectOnly;
    subjectOnly.sub = QStringLiteral("sub-1");
    RegistrationStateDTO ready;
    ready.kind = RegistrationStateDTO::Kind::ready;
    // The angle brackets must come through unchanged: the column hands out the plain name, without
    // escaping it.
    ready.activeClient = BackupClientDTO{.id = QStringLiteral("c1"), .name = QStringLiteral("Annas <dator>")};
    // Ready but with no active client, which leaves no computer name to show; the kind alone must
    // not bring up the computer column.
    RegistrationStateDTO readyWithoutClient;
    readyWithoutClient.kind = RegistrationStateDTO::Kind::ready;
    // Only one of the two addresses is set, to show that each button follows its own address.
    WebUrlsDTO accountOnly;
    accountOnly.accountUrl = QStringLiteral("https://konto.example.test/");

    AccountColumns columns = accountColumns(named, ready, accountOnly);
    EXPECT_EQ(columns.nameLine, QStringLiteral("anna@example.se"));
    EXPECT_TRUE(columns.showsComputer);
    EXPECT_EQ(columns.computerName, QStringLiteral("Annas <dator>"));
    EXPECT_TRUE(columns.accountPageAvailable);
    EXPECT_EQ(columns.accountPageTip, QStringLiteral("Öppna kontoinställningar i webbläsaren"));
    EXPECT_FALSE(columns.managementPageAvailable);
    EXPECT_EQ(columns.managementPageTip, QStringLiteral("Inte tillgänglig"));

    // Without a username the subject takes its place on the name line.
    columns = accountColumns(subjectOnly, readyWithoutClient, std::nullopt);
    EXPECT_EQ(columns.nameLine, QStringLiteral("sub-1"));
    EXPECT_FALSE(columns.showsComputer);
    EXPECT_FALSE(columns.accountPageAvailable);
    // With nothing known yet, both the name line and the computer column are hidden.
    columns = accountColumns(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(columns.showsNameLine);
    EXPECT_FALSE(columns.showsComputer);
}

TEST(SupportTextsTest, HelpPageByLanguageAndArchiveOutcomes) {
    // Only "sv" leads to the Swedish page; other languages, and the "C" locale that names no
    // language, get the English one.
    for (const auto& [language, page] :
         {std::pair{"sv", "sv-page"}, {"en", "en-page"}, {"de", "en-page"}, {"C", "en-page"}}) {
        EXPECT_EQ(
            helpCentreAddress(QString::fromLatin1(language), QStringLiteral("sv-page"), QStringLiteral("en-page")),
            QString::fromLatin1(page));
    }
    using Kind = app::SupportArchiveOutcome::Kind;
    // Each kind draws on its own fields: the exit status for a failed tool, the tool's name for
    // one that did not start or was stopped, and the detail for a file that could not be written.
    // A row sets the fields its kind carries and leaves the rest at their defaults.
    const struct {
        app::SupportArchiveOutcome outcome;
        const char* text;
    } outcomes[] = {
        {{Kind::saved, QStringLiteral("Quillborn Backup.u123.202501311745.zip.enc")},
         "Sparat: Quillborn Backup.u123.202501311745.zip.enc"},
        {{.kind = Kind::toolFailed, .tool = QStringLiteral("zip"), .exitStatus = 12},
         "Kunde inte skapa arkiv (felkod 12)"},
        {{.kind = Kind::toolNotStarted, .tool = QStringLiteral("openssl")},
         "Fel: Programmet openssl kunde inte startas."},
        {{.kind = Kind::toolStopped, .tool = QStringLiteral("zip")}, "Fel: Programmet zip avbröts."},
        {{.kind = Kind::fileFailed, .detail = QStringLiteral("/home/u/Skrivbord")},
         "Fel: Kunde inte skriva /home/u/Skrivbord."},
    };
    for (const auto& o : outcomes) {
        // The texts hold letters outside ASCII, so they are read as UTF-8; Latin-1 would garble
        // them.
        EXPECT_EQ(archiveOutcomeText(o.outcome), QString::fromUtf8(o.text));
    }
}

TEST(LoginItemToggleTest, CheckedOnlyWhenOnAndTheErrorUnlessApprovalIsAwaited) {
    using Status = app::LoginItemManager::Status;
    // The same reason goes into three rows: it is shown beside a switch that is off and one that
    // is on, but dropped while approval is awaited.
    const QString reason = QStringLiteral("Permission denied");
    // Only Enabled checks the box. NotFound and Unknown read as off, like NotRegistered, and bring
    // no error line of their own.
    const struct {
        Status status;
        QString lastError;
        LoginItemToggleState shown;
    } cases[] = {
        {Status::Enabled, {}, {.checked = true}},
        {Status::NotRegistered, {}, {.checked = false}},
        {Status::NotRegistered, reason, {.checked = false, .errorLine = reason}},
        {Status::Enabled, reason, {.checked = true, .errorLine = reason}},
        {Status::RequiresApproval, reason, {.checked = false}},
        {Status::NotFound, {}, {.checked = false}},
        {Status::Unknown, {}, {.checked = false}},
    };
    for (const auto& c : cases) {
        // Enabled and NotRegistered each appear in two rows, so the number in a failure message
        // narrows the row down but does not always name it.
        EXPECT_EQ(loginItemToggleState(c.status, c.lastError), c.shown) << int(c.status);
    }
}

}  // namespace settings_presenters_test
}  // namespace quillborn::ui
