// The guide's rule tables: progress and cancel by step, the register step's
// block by the reported kind and a failed start, the folder step's row.

#include "ui/onboarding/guide_presenters.h"

#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace guide_presenters_test {

using Kind = app::AccountState::RegistrationKind;

// All five steps are listed. The last step and None both refuse the cancel link but differ in
// progress, 3 against -1, so neither value can be worked out from the other.
TEST(GuidePresentersTest, ProgressAndCancelByStep) {
    const struct {
        GuideStep step;
        int progress;
        bool cancel;
    } cases[] = {
        {GuideStep::RegisterComputer, 0, true}, {GuideStep::SelectFolders, 1, true}, {GuideStep::Configure, 2, true},
        {GuideStep::Complete, 3, false},        {GuideStep::None, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.step));
        EXPECT_EQ(guideProgress(c.step), c.progress);
        EXPECT_EQ(guideOffersCancel(c.step), c.cancel);
    }
}

// The start error is given with four different kinds. It shows for Unknown and Loading, and gives
// way for Error and Ready; the Ready row expects empty texts, so nothing of the old failure may
// remain beside the Finishing block.
TEST(GuidePresentersTest, RegisterStepShowsTheServiceOutcomeBeforeAFailedStart) {
    const QString startError = QStringLiteral("Registreringen kunde inte startas. Kontrollera anslutningen.");
    // Rows with no start error cover the plain outcomes, and the Error row with an empty message
    // covers the fallback text "Okänt fel."
    const struct {
        Kind kind;
        QString errorMessage;
        QString startError;
        RegisterStepContent expected;
    } cases[] = {
        {Kind::Unknown, {}, {}, {RegisterBlock::Waiting, {}, {}}},
        {Kind::Idle, {}, {}, {RegisterBlock::Waiting, {}, {}}},
        {Kind::Loading, {}, {}, {RegisterBlock::Waiting, {}, {}}},
        {Kind::Unknown, {}, startError, {RegisterBlock::StartFailed, "Registreringen kunde inte startas", startError}},
        {Kind::Loading, {}, startError, {RegisterBlock::StartFailed, "Registreringen kunde inte startas", startError}},
        {Kind::Error, {}, {}, {RegisterBlock::Failed, "Registrering misslyckades", "Okänt fel."}},
        // The service's words verbatim, markup and all; its outcome wins
        // over an older failed start.
        {Kind::Error,
         "Kvoten <b>slut</b>",
         startError,
         {RegisterBlock::Failed, "Registrering misslyckades", "Kvoten <b>slut</b>"}},
        {Kind::Ready, {}, startError, {RegisterBlock::Finishing, {}, {}}},
    };
    for (const auto& c : cases) {
        // Kind and start error together tell the rows apart: the two Error rows differ in the
        // start error, so a failure names its row without the service's message.
        SCOPED_TRACE(::testing::Message() << int(c.kind) << " " << c.startError.toStdString());
        const RegisterStepContent content = registerStepContent(c.kind, c.errorMessage, c.startError);
        // Compared field by field, so a failure names the part that differs; the casts let the
        // enum print as a number.
        EXPECT_EQ(int(content.block), int(c.expected.block));
        EXPECT_EQ(content.title, c.expected.title);
        EXPECT_EQ(content.message, c.expected.message);
    }
    EXPECT_TRUE(startsRegistration(Kind::Idle));
    // With Idle above, these are all the kinds registerStepContent switches on. Unknown matters
    // most: before the service has said anything, the step must wait and not start a registration.
    for (Kind other : {Kind::Unknown, Kind::Loading, Kind::Ready, Kind::Error}) {
        EXPECT_FALSE(startsRegistration(other));
    }
}

// The rows take ticks and Photos in all four combinations. Only none of either disables the
// button, and showsPhotos follows Photos alone: 3 ticks without it give a choice but no Photos
// text.
TEST(GuidePresentersTest, FolderStepRowWantsATickOrPhotos) {
    const struct {
        int count;
        bool photos;
        FolderStepFooter expected;
    } cases[] = {
        {0, false, {"0 objekt valda", false, false, false}},
        {0, true, {"0 objekt valda", true, true, true}},
        {3, false, {"3 objekt valda", true, false, true}},
        {1, true, {"1 objekt valda", true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " " << c.photos);
        const FolderStepFooter footer = folderStepFooter(c.count, c.photos);
        // The count is the number of ticks only; Photos does not add to it, so 1 tick with Photos
        // on still reads "1 objekt valda".
        EXPECT_EQ(footer.countText, c.expected.countText);
        EXPECT_EQ(footer.hasChoice, c.expected.hasChoice);
        EXPECT_EQ(footer.showsPhotos, c.expected.showsPhotos);
        EXPECT_EQ(footer.continueEnabled, c.expected.continueEnabled);
    }
}

}  // namespace guide_presenters_test
}  // namespace quillborn::ui
