// The guide's views offscreen: every step (and the register step's waiting
// and failure blocks) loads with no QML warning, the buttons drive the view
// models, and each state leaves a screenshot.

#include "app/testing/app_test_bed.h"
#include "ui/components/screen_context.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/components/testing/qt_printers.h"
#include "ui/onboarding/testing/scripted_folder_picker.h"

#include <gtest/gtest.h>

#include <QTest>

namespace quillborn::ui {
namespace guide_screens_test {

using app::AppTestBed;
using testing::OffscreenView;
using Kind = EngineCommand::Kind;

// The flow as the program hosts it, with stand-ins for what other modules
// make: a tree that shows the picker's count, and two settings rows.
constexpr char kFlow[] = R"(
import QtQuick
import se.quillborn.backup.components
import se.quillborn.backup.onboarding

OnboardingFlowView {
    id: root

    property FolderPicker testPicker

    stepFadeDuration: 0
    width: 760
    height: 760
    folderTree: Component {
        FolderPickerView {
            picker: root.testPicker

            ThemedLabel {
                anchors.centerIn: parent
                text: "Hemmapp"
            }
        }
    }
    scheduleSettings: Component {
        ThemedLabel {
            objectName: "scheduleStandIn"
            text: "Schema"
        }
    }
    transferSettings: Component {
        ThemedLabel {
            text: "Överföring"
        }
    }
}
)";

// Without a message errorMessage stays unset, so one helper builds both the plain states and an
// error with its text.
RegistrationStateDTO registration(RegistrationStateDTO::Kind kind, std::optional<QString> message = std::nullopt) {
    RegistrationStateDTO state;
    state.kind = kind;
    state.errorMessage = std::move(message);
    return state;
}

class GuideScreensTest : public ::testing::Test {
protected:
    // The answers are scripted before subscribe(), so they already hold for whatever the
    // subscription sets off. No registration state is delivered here: a test that loads the view
    // at once sees the guide before the service has spoken.
    void SetUp() override {
        // Loading is the reply that brings the register step from its failure block back to the
        // waiting block after a retry.
        bed.service.answerFor(Kind::startRegistration,
                              response::RegistrationState{.value = registration(RegistrationStateDTO::Kind::loading)});
        // The list comes only when a test gives it.
        bed.service.answerFor(Kind::listSelections, std::nullopt);
        bed.subscribe();
    }

    // The flow gets the fixture's own context and picker by pointer, so what a test later does to
    // bed or picker shows in the loaded view. States delivered before this call are the ones the
    // first step is built from.
    QObject* load() {
        return view.loadInline(kFlow, {{QStringLiteral("context"), QVariant::fromValue<QObject*>(&context)},
                                       {QStringLiteral("testPicker"), QVariant::fromValue<QObject*>(&picker)}});
    }

    // For changes after load(): settling lets the view catch up with the new state before a test
    // looks at its items.
    void report(const RegistrationStateDTO& state) {
        bed.deliver(event::RegistrationStateChanged{.value = state});
        view.settle();
    }

    // A missing item counts as not shown, so EXPECT_FALSE(shows(...)) holds both for a hidden
    // block and for one that was never loaded. isVisible() also turns false when a parent is
    // hidden.
    bool shows(const QString& objectName) {
        QQuickItem* item = view.item(objectName);
        return item && item->isVisible();
    }

    // Unlike shows(), this needs the item to exist: ask only for names that belong to the step on
    // screen.
    QString textOf(const QString& objectName) { return view.item(objectName)->property("text").toString(); }

    // Counts the filled ones among progressSegment0 to progressSegment3. The view model's progress
    // counts from 0, so the register step with progress 0 fills one segment and the last step with
    // progress 3 fills four.
    int filledSegments() {
        int filled = 0;
        for (int i = 0; i < 4; ++i) {
            filled += view.item(QStringLiteral("progressSegment%1").arg(i))->property("filled").toBool() ? 1 : 0;
        }
        return filled;
    }

    // The order of these members matters. picker and context are built from bed's manager, so bed
    // comes first; view comes last and is destroyed first, while the objects its QML points to
    // still exist.
    AppTestBed bed;
    testing::ScriptedFolderPicker picker{bed.manager()};
    ScreenContext context{bed.manager().parts()};
    OffscreenView view;
};

// One pass through the register step: waiting, a failure reported by the service, then waiting
// again after the retry.
TEST_F(GuideScreensTest, RegisterStepWaitsThenShowsAFailureWithRetry) {
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("stepTitle")), QStringLiteral("Registrerar din dator"));
    EXPECT_TRUE(shows(QStringLiteral("registerWaiting")));
    EXPECT_FALSE(shows(QStringLiteral("registerFailure")));
    EXPECT_TRUE(shows(QStringLiteral("cancelGuideButton")));
    EXPECT_EQ(filledSegments(), 1);
    // Nothing is sent while the service has not said where it stands.
    EXPECT_EQ(bed.service.count(Kind::startRegistration), 0);
    view.screenshot(QStringLiteral("onboarding_register_waiting"));

    report(registration(RegistrationStateDTO::Kind::error, QStringLiteral("Kontot har <b>inga</b> platser kvar")));
    EXPECT_TRUE(shows(QStringLiteral("registerFailure")));
    EXPECT_TRUE(shows(QStringLiteral("registerRetry")));
    EXPECT_EQ(textOf(QStringLiteral("noticeTitle")), QStringLiteral("Registrering misslyckades"));
    EXPECT_EQ(textOf(QStringLiteral("noticeMessage")), QStringLiteral("Kontot har <b>inga</b> platser kvar"));
    // The message contains tags. As plain text they are drawn as the characters the service sent;
    // an automatic or rich format could turn them into bold type.
    EXPECT_EQ(view.item(QStringLiteral("noticeMessage"))->property("textFormat").toInt(), int(Qt::PlainText));
    view.screenshot(QStringLiteral("onboarding_register_failed"));

    view.click(QStringLiteral("registerRetry"));
    // The click only sets the request going. Waiting for Loading means the scripted reply has
    // arrived, and the count of 1 then shows that the retry sent the one request: the reported
    // error alone sent none.
    ASSERT_TRUE(bed.pumpUntil(
        [&] { return bed.manager().account().registrationKind() == app::AccountState::RegistrationKind::Loading; }));
    EXPECT_EQ(bed.service.count(Kind::startRegistration), 1);
    view.settle();
    EXPECT_TRUE(shows(QStringLiteral("registerWaiting")));
}

// The other way to a failure: the request to start is itself refused, so no registration gets
// under way.
TEST_F(GuideScreensTest, RegisterStepShowsAFailedStart) {
    // Replaces the fixture's loading reply. It must be in place before load(), because with an
    // idle registration the step sends its request as it appears, with no click.
    bed.service.answerFor(Kind::startRegistration, EngineResponse::failure(QStringLiteral("nej")));
    bed.deliver(event::RegistrationStateChanged{.value = registration(RegistrationStateDTO::Kind::idle)});
    ASSERT_NE(load(), nullptr);
    ASSERT_TRUE(bed.pumpUntil([&] { return !bed.manager().account().registrationError().isEmpty(); }));
    view.settle();
    // The manager's own log line of the failure is no QML warning.
    for (const QString& line : view.takeWarnings()) {
        // Any other line, such as a QML warning from the failure block, fails here. An empty list
        // passes, so the log line is allowed but not required.
        EXPECT_TRUE(line.contains(QStringLiteral("startRegistrationViaDaemon failed"))) << line.toStdString();
    }
    EXPECT_TRUE(shows(QStringLiteral("registerFailure")));
    // Same block as a failure reported by the service, but with its own title: there it reads
    // "Registrering misslyckades".
    EXPECT_EQ(textOf(QStringLiteral("noticeTitle")), QStringLiteral("Registreringen kunde inte startas"));
    view.screenshot(QStringLiteral("onboarding_register_start_failed"));
}

// The folder step from no choice, through one tick, to the commit that "Fortsätt" sets off.
TEST_F(GuideScreensTest, FolderStepCountsTicksAndContinues) {
    bed.deliver(event::RegistrationStateChanged{.value = registration(RegistrationStateDTO::Kind::ready)});
    // An empty list is still an answer. With a ready registration and no list at all, the guide
    // has no step to show.
    bed.deliver(event::SelectionsChanged{.value = {}});
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("stepTitle")), QStringLiteral("Välj vad du vill säkerhetskopiera"));
    EXPECT_EQ(filledSegments(), 2);
    EXPECT_EQ(textOf(QStringLiteral("choiceCount")), QStringLiteral("0 objekt valda"));
    // No folder is ticked and Photos is off, so there is nothing to continue with; either one
    // would enable the button.
    EXPECT_FALSE(view.item(QStringLiteral("continueButton"))->isEnabled());
    EXPECT_FALSE(shows(QStringLiteral("choicePhotos")));
    view.screenshot(QStringLiteral("onboarding_folders_empty"));

    picker.tick(QStringLiteral("/home/u/Sample"));
    view.settle();
    EXPECT_EQ(textOf(QStringLiteral("choiceCount")), QStringLiteral("1 objekt valda"));
    EXPECT_TRUE(view.item(QStringLiteral("continueButton"))->isEnabled());
    view.screenshot(QStringLiteral("onboarding_folders_ticked"));

    // Set before the click, so that a list request following the commit finds the ticked folder
    // instead of the silence set up in SetUp().
    bed.service.answerFor(Kind::listSelections,
                          response::Selections{.value = {SelectionDTO{.localPath = QStringLiteral("/home/u/Sample")}}});
    view.click(QStringLiteral("continueButton"));
    // The click returns before the commit is through. The counts below are read once the flag is
    // set, when the folder has been sent.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.manager().settings().preferences().onboardingFoldersConfirmed; }));
    EXPECT_EQ(bed.service.count(Kind::addSelection), 1);
    EXPECT_EQ(picker.commitsFinished, 1);
}

// Photos counts as a choice of its own: zero folders with the switch on is enough to leave the
// folder step.
TEST_F(GuideScreensTest, PhotosOnAloneLetsTheFolderStepContinue) {
    bed.deliver(event::RegistrationStateChanged{.value = registration(RegistrationStateDTO::Kind::ready)});
    bed.deliver(event::SelectionsChanged{.value = {}});
    ASSERT_NE(load(), nullptr);
    ASSERT_TRUE(shows(QStringLiteral("photosCard")));
    EXPECT_FALSE(view.item(QStringLiteral("photosSwitch"))->property("checked").toBool());

    // Nobody was asked: the question shows; allowed, the settings go.
    view.click(QStringLiteral("photosSwitch"));
    view.settle();
    ASSERT_TRUE(shows(QStringLiteral("photoAccessAllow")));
    view.screenshot(QStringLiteral("onboarding_photos_access"));
    view.click(QStringLiteral("photoAccessAllow"));
    // The command goes out only after the access question is answered; the view is settled
    // afterwards so that the switch and the summary show the new setting.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setPhotosSettings) == 1; }));
    view.settle();
    EXPECT_TRUE(view.item(QStringLiteral("photosSwitch"))->property("checked").toBool());
    EXPECT_TRUE(shows(QStringLiteral("choicePhotos")));
    EXPECT_FALSE(shows(QStringLiteral("photosAccessNotice")));
    EXPECT_TRUE(view.item(QStringLiteral("continueButton"))->isEnabled());
    view.screenshot(QStringLiteral("onboarding_folders_photos_on"));

    // No folder ticked: "Fortsätt" sends no selection change and still
    // moves the guide on.
    bed.service.answerFor(Kind::listSelections, response::Selections{.value = {}});
    view.click(QStringLiteral("continueButton"));
    // The flag is set even though there was no folder to send, which is what lets the guide leave
    // this step.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.manager().settings().preferences().onboardingFoldersConfirmed; }));
    view.settle();
    EXPECT_EQ(bed.service.count(Kind::addSelection), 0);
    // The list is still empty here. With Photos off the same flag and list would bring the folder
    // step back.
    EXPECT_EQ(textOf(QStringLiteral("stepTitle")), QStringLiteral("Schema och bandbredd"));
}

// The last two steps, entered directly from prepared state instead of by walking through the
// folder step.
TEST_F(GuideScreensTest, ConfigureAndCompleteStepsCloseTheGuide) {
    bed.deliver(event::RegistrationStateChanged{.value = registration(RegistrationStateDTO::Kind::ready)});
    bed.deliver(event::SelectionsChanged{.value = {SelectionDTO{.localPath = QStringLiteral("/home/u/A")}}});
    // Confirmed folders together with a list that is not empty put the guide at the configure
    // step, so load() shows that step first.
    bed.manager().setOnboardingFoldersConfirmed(true);
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("stepTitle")), QStringLiteral("Schema och bandbredd"));
    EXPECT_NE(view.item(QStringLiteral("scheduleStandIn")), nullptr);
    EXPECT_EQ(filledSegments(), 3);
    view.screenshot(QStringLiteral("onboarding_configure"));

    view.click(QStringLiteral("skipButton"));
    view.settle();
    EXPECT_EQ(textOf(QStringLiteral("stepTitle")), QStringLiteral("Allt är klart"));
    EXPECT_EQ(filledSegments(), 4);
    // The last step offers no cancel; the guide ends there through its own two buttons.
    EXPECT_FALSE(shows(QStringLiteral("cancelGuideButton")));
    view.screenshot(QStringLiteral("onboarding_complete"));

    view.click(QStringLiteral("backUpNowButton"));
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::startBackup) == 1; }));
    // "Back up now" also closes the guide: it marks the last step as seen and arms the automation,
    // besides sending startBackup.
    EXPECT_TRUE(bed.manager().settings().preferences().onboardingCompleteSeen);
    EXPECT_TRUE(bed.manager().settings().preferences().backupAutomationArmed);
}

// The same walk with key presses alone. It depends on each step giving focus to its first control
// when it appears, since nothing here clicks or sets focus.
TEST_F(GuideScreensTest, TheKeyboardAloneWalksTheStepsFromTheirFirstControls) {
    bed.deliver(event::RegistrationStateChanged{.value = registration(RegistrationStateDTO::Kind::ready)});
    bed.deliver(event::SelectionsChanged{.value = {}});
    ASSERT_NE(load(), nullptr);
    QQuickWindow* window = view.window();
    // Settles after each key, so that a step change and the focus that comes with it are done
    // before the next check or key.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(window, key);
        view.settle();
    };
    // The folder step starts on its first control; Return there (a check
    // box) presses the step's own button, "Fortsätt".
    EXPECT_EQ(window->activeFocusItem(), view.item(QStringLiteral("showHiddenToggle")));
    // The tick comes before Return, because "Fortsätt" is disabled without a choice. It goes
    // straight to the picker, not through the view, so the focus can stay on the check box.
    picker.tick(QStringLiteral("/home/u/Sample"));
    view.settle();
    bed.service.answerFor(Kind::listSelections,
                          response::Selections{.value = {SelectionDTO{.localPath = QStringLiteral("/home/u/Sample")}}});
    press(Qt::Key_Return);
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.manager().settings().preferences().onboardingFoldersConfirmed; }));
    view.settle();
    ASSERT_EQ(textOf(QStringLiteral("stepTitle")), QStringLiteral("Schema och bandbredd"));

    // Return presses the focused button: here "Hoppa över", the first.
    EXPECT_EQ(window->activeFocusItem(), view.item(QStringLiteral("skipButton")));
    press(Qt::Key_Return);
    ASSERT_EQ(textOf(QStringLiteral("stepTitle")), QStringLiteral("Allt är klart"));

    EXPECT_EQ(window->activeFocusItem(), view.item(QStringLiteral("closeGuideButton")));
    // Return at this point would press closeGuideButton, so one Tab moves on to the button that
    // starts the backup.
    press(Qt::Key_Tab);
    EXPECT_EQ(window->activeFocusItem(), view.item(QStringLiteral("backUpNowButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::startBackup) == 1; }));
}

// No state was delivered, so the guide stands at the register step. Dismissing it leaves no step,
// and the button goes with it.
TEST_F(GuideScreensTest, AvbrytDismissesTheGuide) {
    ASSERT_NE(load(), nullptr);
    view.click(QStringLiteral("cancelGuideButton"));
    view.settle();
    EXPECT_TRUE(bed.manager().settings().onboardingDismissedThisSession());
    EXPECT_FALSE(shows(QStringLiteral("cancelGuideButton")));
}

}  // namespace guide_screens_test
}  // namespace quillborn::ui
