// The Settings tab on screen: loaded offscreen at the window's width and at a
// narrow one with no QML warning, driven by clicks and keys, photographed.

#include "app/testing/app_test_bed.h"
#include "ui/components/screen_context.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/components/testing/qt_printers.h"
#include "ui/settings/settings_screen.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace quillborn::ui {
namespace settings_view_test {

using Kind = EngineCommand::Kind;
using app::AppTestBed;
using testing::OffscreenView;

// The commands as their JSON, so a failure shows what was sent.
QStringList json(const QList<EngineCommand>& commands) {
    QStringList texts;
    for (const EngineCommand& command : commands) {
        texts.append(QString::fromUtf8(command.encodeJson()));
    }
    return texts;
}

// The page as the main window hosts it: on the window's background, inside
// its margins, at the given width.
QByteArray page(int width, int height) {
    // `%1` and `%2` are filled by the two arg() calls, width first. The root stands in for the
    // main window: it counts the page's requests in properties a test can read, and passes the
    // update check's state down. `screen` is required, so whoever loads the page must give it from
    // the start.
    return QStringLiteral(R"(
import QtQuick
import se.quillborn.backup.components
import se.quillborn.backup.settings

Rectangle {
    id: root
    required property SettingsScreen screen
    property int manageRequests: 0
    property bool updates: false
    property int updateRequests: 0
    property string updateResult
    width: %1
    height: %2
    color: Theme.windowBackground

    SettingsView {
        x: 24
        y: 24
        width: root.width - 48
        screen: root.screen
        updateCheckAvailable: root.updates
        updateCheckResult: root.updateResult
        updateCheckFailed: root.updateResult.length > 0
        onManageSelectionsRequested: root.manageRequests += 1
        onCheckForUpdatesRequested: root.updateRequests += 1
    }
}
)")
        .arg(width)
        .arg(height)
        .toUtf8();
}

// Sets up one signed-in user with a registered computer, an account link and a retention of 30
// days, then shows the page on top of it. Tests act on the page and check the commands the service
// received, or read the view models through `screen`.
class SettingsViewTest : public ::testing::Test {
protected:
    // Runs after the members are made, so the view models in `screen` already exist and learn all
    // of this from change signals.
    void SetUp() override {
        bed.subscribe();
        AuthStateDTO auth;
        auth.kind = AuthStateDTO::Kind::signedIn;
        auth.username = QStringLiteral("anna@example.se");
        bed.deliver(event::AuthStateChanged{.value = auth});
        RegistrationStateDTO registration;
        registration.kind = RegistrationStateDTO::Kind::ready;
        registration.activeClient = BackupClientDTO{.id = QStringLiteral("c1"), .name = QStringLiteral("Annas dator")};
        bed.deliver(event::RegistrationStateChanged{.value = registration});
        WebUrlsDTO links;
        links.accountUrl = QStringLiteral("https://konto.example.test/");
        bed.service.answerFor(Kind::getWebUrls, response::WebUrls{.value = links});
        // Waits until the link has arrived, so the page is loaded with its account button already
        // usable.
        bed.finish(bed.manager().refreshWebUrls());
        BackupPolicyInfoDTO policy;
        policy.availableDeleteDays = {1, 14, 30, 60};
        policy.autoDeleteUserCanChange = true;
        // One of the options offered, so the retention switch starts on and the row of days is
        // showing.
        policy.persistedKeepDeletedDays = 30;
        bed.service.answerFor(Kind::getBackupPolicyInfo, response::BackupPolicyInfo{.value = policy});
        bed.finish(bed.manager().refreshBackupPolicyInfo());
        // Only scripted here: the page asks for it when it is loaded, and load() waits for that
        // request.
        bed.service.answerFor(Kind::getOtherAccountsLocalState,
                              response::OtherAccountsState{.value = {.accountCount = 1, .folderCount = 3}});
        // Removes the two refreshes above, so that load() cannot mistake them for the page's own
        // traffic.
        bed.service.commands.clear();
    }

    // Called while `screen` is being initialized, so it may use only the members declared before
    // it, `folder` and `bed`.
    SupportOptions support() {
        SupportOptions options;
        options.helpCentreSwedish = QStringLiteral("https://help.example.test/hc/quillborn-support/sv/");
        options.helpCentreEnglish = QStringLiteral("https://help.example.test/hc/quillborn-support/en/");
        options.passphrase = [] { return QStringLiteral("k3yFromConf"); };
        options.places.workRoot = folder.path();
        options.places.serviceDataFolder = folder.filePath(QStringLiteral("data"));
        QDir(folder.path()).mkpath(QStringLiteral("data"));
        QFile database(folder.filePath(QStringLiteral("data/state.sqlite")));
        // Opening for writing is enough to create the empty file; it closes when `database` goes
        // out of scope.
        database.open(QIODevice::WriteOnly);
        options.places.desktopFolder = folder.filePath(QStringLiteral("Skrivbord"));
        options.tools.journalctl = folder.filePath(QStringLiteral("no-journal"));
        options.languageCode = [] { return QStringLiteral("sv"); };
        options.workers = &bed.workers;
        // Fixed, so the archive's name ends in 202501311745 on each run.
        options.now = [] { return QDateTime(QDate(2025, 1, 31), QTime(17, 45)); };
        return options;
    }

    // Loads the page and lets its first refresh go out, so a test sees only
    // the commands it caused.
    QObject* load(OffscreenView& view, int width, int height) {
        // The fixture's `screen` is given as an initial property, because the page declares it
        // required. The root may be null when loading fails, so callers check it.
        QObject* root =
            view.loadInline(page(width, height), {{QStringLiteral("screen"), QVariant::fromValue(&screen)}});
        // The count starts at 0 both after SetUp and after an earlier load, as each ends by
        // clearing the commands. What is seen here is therefore this page's own request.
        bed.pumpUntil([&] { return bed.service.count(Kind::getOtherAccountsLocalState) > 0; });
        bed.settle();
        view.settle();
        bed.service.commands.clear();
        return root;
    }

    // `xFraction` runs from 0 at the item's left edge to 1 at its right. The point is taken in the
    // item's own coordinates and mapped to the scene, since the mouse event is sent to the window
    // and not to the item.
    void click(OffscreenView& view, QQuickItem* item, double xFraction = 0.5) {
        const QPointF point = item->mapToScene(QPointF(item->width() * xFraction, item->height() / 2));
        QTest::mouseClick(view.window(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
        view.settle();
    }

    // Types `text` into the item that has the keyboard focus.
    static void type(OffscreenView& view, const QString& text) {
        // One key click per character. The text carries the exact case, while the key code is
        // taken from the capital: both "ä" and "Ä" give U+00C4, which is also the value of Qt's
        // key for that letter. No Shift is sent, even for capitals.
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Click, view.window(), Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
        }
        view.settle();
    }

    void waitForCommands(qsizetype count) {
        // "At least", then a settle, so that surplus commands are in the list too when the caller
        // compares it.
        ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.commands.size() >= count; }));
        bed.settle();
    }

    // The order of these three members matters: `screen` is built from `folder` and `bed`, and
    // goes away before them.
    QTemporaryDir folder;
    AppTestBed bed;
    // The manager appears twice in a row because it takes both the account commands and the
    // settings commands.
    SettingsScreen screen{bed.manager().account(),
                          bed.manager().settings(),
                          bed.manager().storage(),
                          bed.manager(),
                          bed.manager(),
                          bed.manager().loginItem(),
                          support()};
};

TEST_F(SettingsViewTest, TheWholePageAtTheWindowsWidthAndNarrow) {
    {
        OffscreenView view;
        ASSERT_NE(load(view, 1080, 820), nullptr);
        // The scripted answer has 3 folders left by another account, which is what brings out the
        // clearing button.
        EXPECT_TRUE(screen.support()->showsClearOtherAccounts());
        EXPECT_TRUE(view.item(QStringLiteral("computerColumn"))->isVisible());
        EXPECT_TRUE(view.item(QStringLiteral("clearOtherAccountsButton"))->isVisible());
        // The root's `updates` is false unless a test sets it, as in a program without an updater.
        EXPECT_FALSE(view.item(QStringLiteral("checkForUpdatesButton"))->isVisible());
        EXPECT_EQ(view.item(QStringLiteral("accountNameLine"))->property("text").toString(),
                  QStringLiteral("anna@example.se"));
        // No cap has been set, and that reads as 100 Mb/s, the top of the scale.
        EXPECT_EQ(view.item(QStringLiteral("uploadLimitLabel"))->property("text").toString(),
                  QStringLiteral("100 Mb/s"));
        EXPECT_FALSE(view.screenshot(QStringLiteral("settings_1080")).isEmpty());
    }
    // The first view is closed by the end of its block, so the same `screen` is never shown in two
    // windows at once.
    OffscreenView narrow;
    ASSERT_NE(load(narrow, 600, 1500), nullptr);
    EXPECT_FALSE(narrow.screenshot(QStringLiteral("settings_600")).isEmpty());
}

TEST_F(SettingsViewTest, ScheduleRetentionAndSpeedControlsSendTheirCommands) {
    OffscreenView view;
    ASSERT_NE(load(view, 1080, 820), nullptr);

    // One step down from the first entry. The hour picker is looked for only afterwards, as it
    // belongs to the daily schedule.
    view.pressKey(QStringLiteral("scheduleModePicker"), Qt::Key_Down);  // Dagligen
    ASSERT_TRUE(view.item(QStringLiteral("scheduleHourPicker"))->isVisible());
    // The hour in force was 2, so one step down gives 3; the first command still carries the 2.
    view.pressKey(QStringLiteral("scheduleHourPicker"), Qt::Key_Down);  // 03:00
    waitForCommands(2);
    EXPECT_EQ(json(bed.service.commands),
              json({command::SetSchedule{.mode = QStringLiteral("daily"), .hour = 2, .weekday = 1},
                    command::SetSchedule{.mode = QStringLiteral("daily"), .hour = 3, .weekday = 1}}));

    // The upload slider's two ends: the smallest cap, then none.
    QQuickItem* slider = view.item(QStringLiteral("uploadSlider"));
    // Just inside the left edge, since a click exactly on the edge could miss the item. The slider
    // takes it as its lowest position.
    click(view, slider, 0.002);
    EXPECT_EQ(view.item(QStringLiteral("uploadLimitLabel"))->property("text").toString(), QStringLiteral("800 Kb/s"));
    click(view, slider, 0.998);
    EXPECT_EQ(view.item(QStringLiteral("uploadLimitLabel"))->property("text").toString(), QStringLiteral("100 Mb/s"));
    waitForCommands(4);
    // mid(2) steps over the two schedule commands above.
    EXPECT_EQ(json(bed.service.commands.mid(2)), json({command::SetUploadSpeedLimit{.bytesPerSecond = 100000},
                                                       command::SetUploadSpeedLimit{.bytesPerSecond = 0}}));

    // Retention off, and the day row goes with it.
    ASSERT_TRUE(view.item(QStringLiteral("retentionDaysRow"))->isVisible());
    // The switch was on because of the stored 30 days, so one click turns it off, which is sent as
    // -1.
    click(view, view.item(QStringLiteral("retentionSwitch")));
    waitForCommands(5);
    EXPECT_EQ(bed.service.commands.last(), EngineCommand(command::SetKeepDeletedDays{.days = -1}));
    EXPECT_FALSE(view.item(QStringLiteral("retentionDaysRow"))->isVisible());
    EXPECT_FALSE(view.item(QStringLiteral("retentionSwitch"))->property("checked").toBool());
}

TEST_F(SettingsViewTest, AScreenReadersStepAndToggleSendWhatTheMouseSends) {
    OffscreenView view;
    ASSERT_NE(load(view, 1080, 820), nullptr);
    // As when a screen reader attaches: the controls make their accessible faces.
    QAccessible::setActive(true);
    view.settle();
    // Goes through the control's accessible actions, with no mouse or key event. An ASSERT in here
    // ends the lambda alone, and the object name in its message tells which control was at fault.
    const auto act = [&](const char* objectName, const QString& action) {
        QAccessibleInterface* control =
            QAccessible::queryAccessibleInterface(view.item(QString::fromLatin1(objectName)));
        ASSERT_NE(control, nullptr) << objectName;
        ASSERT_NE(control->actionInterface(), nullptr) << objectName;
        control->actionInterface()->doAction(action);
        view.settle();
    };

    // Steps down from no cap until the first step that caps: that cap is
    // sent, once, and the label follows it.
    const QString before = view.item(QStringLiteral("downloadLimitLabel"))->property("text").toString();
    // Only a bound, so that the loop ends if the slider never sends anything; the check after it
    // then fails.
    constexpr int kStepsToTry = 100;
    // More than one step may be needed, because the highest positions below the end still mean no
    // cap. The loop stops at the first command, which is why exactly one is expected.
    for (int step = 0; step < kStepsToTry && bed.service.commands.isEmpty(); ++step) {
        act("downloadSlider", QAccessibleActionInterface::decreaseAction());
        // Lets a command reach the service before the loop's condition looks for it; otherwise
        // another step could be taken and a second cap sent.
        bed.settle();
    }
    EXPECT_EQ(bed.service.count(Kind::setDownloadSpeedLimit), 1);
    EXPECT_NE(view.item(QStringLiteral("downloadLimitLabel"))->property("text").toString(), before);

    // The retention switch's toggle turns retention off as a click does.
    act("retentionSwitch", QAccessibleActionInterface::toggleAction());
    // The cap from the slider is the first command and the toggle's is the second.
    waitForCommands(2);
    EXPECT_EQ(bed.service.commands.last(), EngineCommand(command::SetKeepDeletedDays{.days = -1}));
    EXPECT_FALSE(view.item(QStringLiteral("retentionDaysRow"))->isVisible());
    // This switch holds for the whole process, so it is put back for the tests that follow.
    QAccessible::setActive(false);
}

TEST_F(SettingsViewTest, TheUnregisterSheetWaitsForTheExactWord) {
    OffscreenView view;
    ASSERT_NE(load(view, 1080, 820), nullptr);
    view.click(QStringLiteral("unregisterButton"));
    QQuickItem* confirm = view.item(QStringLiteral("unregisterConfirmButton"));
    QQuickItem* field = view.item(QStringLiteral("unregisterConfirmField"));
    ASSERT_TRUE(confirm && field);
    // The sheet opens with an empty field, so confirming is not possible yet.
    EXPECT_FALSE(confirm->isEnabled());

    // The right letters in the wrong case: the button must stay disabled.
    type(view, QStringLiteral("bekräfta"));
    EXPECT_FALSE(confirm->isEnabled());
    // Typing adds to what is there, so the field is emptied before the second try.
    field->setProperty("text", QString());
    type(view, QStringLiteral("BEKRÄFTA"));
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_FALSE(view.screenshot(QStringLiteral("settings_unregister_sheet")).isEmpty());

    // Scripted before the key is pressed, so the refusal is ready when the command arrives.
    bed.service.answerFor(Kind::unregisterClient, EngineResponse::failure(QStringLiteral("server down")));
    // Return confirms from the keyboard, with the focus still in the field.
    QTest::keyClick(view.window(), Qt::Key_Return);
    ASSERT_TRUE(bed.pumpUntil([&] { return screen.account()->unregisterFailed(); }));
    view.settle();
    // The manager logs the refusal; the page shows its own note.
    EXPECT_TRUE(view.item(QStringLiteral("unregisterFailedNote"))->isVisible());
    // One command in all: typing the word in lower case did not send one.
    EXPECT_EQ(bed.service.count(Kind::unregisterClient), 1);

    // Opened again, the field is empty and Escape sends nothing.
    view.click(QStringLiteral("unregisterButton"));
    // The word typed earlier must not be left behind, or the sheet would open with the confirm
    // button already enabled.
    EXPECT_TRUE(field->property("text").toString().isEmpty());
    // Closes the sheet without confirming, so the count stays at the one command from before.
    QTest::keyClick(view.window(), Qt::Key_Escape);
    view.settle();
    EXPECT_EQ(bed.service.count(Kind::unregisterClient), 1);
    // Backing out is not a new try, so the note about the refused one remains.
    EXPECT_TRUE(view.item(QStringLiteral("unregisterFailedNote"))->isVisible());
}

TEST_F(SettingsViewTest, SupportArchiveShowsItsOutcomeAndTheComputerColumnAsksForTheSelectionsSheet) {
    OffscreenView view;
    QObject* root = load(view, 1080, 820);
    ASSERT_NE(root, nullptr);
    // The page does not open the sheet itself: it emits a request, which the root counts in place
    // of the main window.
    view.click(QStringLiteral("manageSelectionsButton"));
    EXPECT_EQ(root->property("manageRequests").toInt(), 1);

    // The update check shows only where the program has an updater, and asks it.
    EXPECT_FALSE(view.item(QStringLiteral("checkForUpdatesButton"))->isVisible());
    // Set on the root, as the main window would do, and bound from there into the page.
    root->setProperty("updates", true);
    view.settle();
    view.click(QStringLiteral("checkForUpdatesButton"));
    EXPECT_EQ(root->property("updateRequests").toInt(), 1);
    // What the check found shows under the buttons.
    EXPECT_FALSE(view.item(QStringLiteral("updateCheckResult"))->isVisible());
    // The root derives `updateCheckFailed` from this text being non-empty, so the one property
    // sets both the message and its failed look.
    root->setProperty("updateResult", QStringLiteral("Kunde inte söka efter uppdateringar. Försök igen senare."));
    view.settle();
    EXPECT_TRUE(view.item(QStringLiteral("updateCheckResult"))->isVisible());

    // Made before the click, so that an archive finishing quickly is not missed.
    QSignalSpy finished(screen.support(), &SupportViewModel::archiveFinished);
    view.click(QStringLiteral("createArchiveButton"));
    // The button is off while the worker runs, which keeps a second archive from being started
    // from the page.
    EXPECT_FALSE(view.item(QStringLiteral("createArchiveButton"))->isEnabled());
    ASSERT_TRUE(bed.pumpUntil([&] { return finished.count() == 1; }));
    view.settle();
    QQuickItem* result = view.item(QStringLiteral("archiveResult"));
    EXPECT_TRUE(result->isVisible());
    // The user name goes into the file name as it is, "@" included. Only the beginning is
    // compared, so the text may go on after the name.
    EXPECT_TRUE(result->property("text").toString().startsWith(
        QStringLiteral("Sparat: Quillborn Backup.anna@example.se.202501311745.zip.enc")));
    // A finished archive gives the button back, so another one can be made.
    EXPECT_TRUE(view.item(QStringLiteral("createArchiveButton"))->isEnabled());
    EXPECT_FALSE(view.screenshot(QStringLiteral("settings_archive_saved")).isEmpty());
}

TEST_F(SettingsViewTest, TheTabMakesItsPageFromTheServiceClient) {
    // Declared before the view, so it is destroyed after it: the QML below holds only a pointer to
    // it.
    ScreenContext context(bed.manager().parts());
    OffscreenView view;
    // Here the tab makes its own screen out of the context, and the fixture's `screen` is not
    // given to it. This covers the step that the other tests pass over by handing the screen in.
    QObject* root = view.loadInline(R"(
import QtQuick
import se.quillborn.backup.components
import se.quillborn.backup.settings

Item {
    id: root
    required property ScreenContext context
    width: 1080
    height: 820

    SettingsTab {
        width: root.width
        context: root.context
    }
}
)",
                                    {{QStringLiteral("context"), QVariant::fromValue<QObject*>(&context)}});
    ASSERT_NE(root, nullptr);
    // The request shows that the page made by the tab refreshes when it appears, just as one that
    // is handed its screen.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::getOtherAccountsLocalState) > 0; }));
    view.settle();
    // The name was delivered in SetUp, before the tab existed, so the new screen has picked up the
    // present state.
    EXPECT_EQ(view.item(QStringLiteral("accountNameLine"))->property("text").toString(),
              QStringLiteral("anna@example.se"));
    EXPECT_TRUE(view.item(QStringLiteral("computerColumn"))->isVisible());
}

TEST_F(SettingsViewTest, TheOpenAtLoginBoxFollowsTheEntryAndShowsWhyAChangeFailed) {
    app::LoginItemManager& loginItem = bed.manager().loginItem();
    OffscreenView view;
    ASSERT_NE(load(view, 1080, 820), nullptr);
    QQuickItem* box = view.item(QStringLiteral("loginItemCheckBox"));
    ASSERT_NE(box, nullptr);
    // No entry has been made yet, so the box starts unchecked.
    EXPECT_FALSE(box->property("checked").toBool());

    // The autostart folder cannot be made: the box snaps back, the reason in red.
    const QString folder = QFileInfo(loginItem.entryPath()).path();
    // Makes the parent only. For an entry at a/b/c, `folder` is a/b: a is created as a folder, and
    // b becomes an ordinary file below, so the manager can neither create that folder nor write
    // into it.
    QDir().mkpath(QFileInfo(folder).path());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Closed but not removed: the file has to stay in the way until the second attempt.
    blocker.close();
    view.click(QStringLiteral("loginItemCheckBox"));
    ASSERT_TRUE(bed.pumpUntil([&] { return !loginItem.lastError().isEmpty(); }));
    view.settle();
    // The click alone would leave the box checked; it must follow the entry, which was not made.
    EXPECT_FALSE(box->property("checked").toBool());
    EXPECT_TRUE(view.item(QStringLiteral("loginItemError"))->isVisible());
    // The page shows the manager's own reason, word for word.
    EXPECT_EQ(view.item(QStringLiteral("loginItemError"))->property("text").toString(), loginItem.lastError());
    EXPECT_FALSE(view.screenshot(QStringLiteral("settings_login_item_error")).isEmpty());

    // Again with the way clear: the error goes, the box is checked.
    ASSERT_TRUE(QFile::remove(folder));
    // The same click as before, now with nothing in the way, so the manager can make the folder
    // and the entry.
    view.click(QStringLiteral("loginItemCheckBox"));
    // Waits for the manager's status and not for the box, so the checks below tell whether the
    // page followed it.
    ASSERT_TRUE(bed.pumpUntil([&] { return loginItem.status() == app::LoginItemManager::Status::Enabled; }));
    view.settle();
    EXPECT_TRUE(box->property("checked").toBool());
    EXPECT_FALSE(view.item(QStringLiteral("loginItemError"))->isVisible());
    // The file on disk is the real proof; the box and the status could agree without it.
    EXPECT_TRUE(QFile::exists(loginItem.entryPath()));

    // Off again; the entry goes.
    view.click(QStringLiteral("loginItemCheckBox"));
    // The third click turns it off, and the file must be gone as well, not merely ignored.
    ASSERT_TRUE(bed.pumpUntil([&] { return loginItem.status() == app::LoginItemManager::Status::NotRegistered; }));
    view.settle();
    EXPECT_FALSE(box->property("checked").toBool());
    EXPECT_FALSE(QFile::exists(loginItem.entryPath()));
}

// Needs no test bed, as the view shows the version it is given and has no view model.
TEST(SidebarBrandingTest, LogosAndVersion) {
    OffscreenView view;
    QObject* root = view.loadInline(R"(
import QtQuick
import se.quillborn.backup.components
import se.quillborn.backup.settings

Rectangle {
    width: 200
    height: 160
    color: Theme.windowBackground

    SidebarBrandingView {
        anchors.centerIn: parent
        version: "0.1.0"
    }
}
)");
    ASSERT_NE(root, nullptr);
    // The view adds the "v" itself, so the version is passed in without one.
    EXPECT_EQ(view.item(QStringLiteral("brandingVersion"))->property("text").toString(), QStringLiteral("v0.1.0"));
    // A logo whose file could not be loaded would still be an item of the page, but not with this
    // status.
    EXPECT_EQ(view.item(QStringLiteral("brandingTextLogo"))->property("status").toInt(), 1);  // Image.Ready
    EXPECT_FALSE(view.screenshot(QStringLiteral("settings_sidebar_branding")).isEmpty());
}

}  // namespace settings_view_test
}  // namespace quillborn::ui
