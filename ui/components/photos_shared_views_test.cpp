// The Photos views several screens share: the notices' list, the
// failed-photos list with its copy, and the access request over the status
// file.

#include "ui/components/clipboard.h"
#include "ui/components/failed_photos.h"
#include "ui/components/photo_access.h"
#include "ui/components/photos_notice_list.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace quillborn::ui {
namespace photos_shared_views_test {

using Kind = PhotosNoticeKind;
using testing::OffscreenView;

// Builds a failure entry for the tests. Every entry gets the same localIdentifier, so a line that
// falls back on it, as happens when `filename` is empty, is easy to tell in the copied text.
app::PhotosFailureEntry failure(std::optional<QString> filename, QString kind, QString error) {
    app::PhotosFailureEntry entry;
    entry.filename = std::move(filename);
    entry.kind = std::move(kind);
    entry.error = std::move(error);
    entry.localIdentifier = QStringLiteral("Resor/IMG_0001.HEIC");
    return entry;
}

// The three entries each take a different path. The first has a file name and a known kind; the
// second has no name and is copied under its identifier; the third has a kind without a Swedish
// text, which is copied as the raw word. Its tab and line break are not escaped either, so three
// photos give four lines of text.
TEST(FailedPhotosTest, CopiesOneTabSeparatedLinePerPhotoAsItCame) {
    const QList<app::PhotosFailureEntry> failures = {
        failure(QStringLiteral("a.jpg"), QStringLiteral("readFailed"), QStringLiteral("I/O error")),
        failure(std::nullopt, QStringLiteral("uploadFailed"), QStringLiteral("HTTP 500")),
        failure(QStringLiteral("c\tb.png"), QStringLiteral("quotaExceeded"), QStringLiteral("full\nfor now")),
    };
    EXPECT_EQ(failedPhotosCopyText(failures),
              QStringLiteral("a.jpg\tKunde inte läsas från bildbiblioteket\tI/O error\n"
                             "Resor/IMG_0001.HEIC\tUppladdningen misslyckades\tHTTP 500\n"
                             "c\tb.png\tquotaExceeded\tfull\nfor now"));
    EXPECT_EQ(failedPhotosCopyText({}), QString());

    FailedPhotosModel model;
    model.open(QDateTime::currentDateTimeUtc(), failures);
    // Puts other text on the clipboard first, so the check after copyAll() can pass only if the
    // copy replaced it.
    copyPlainText(QStringLiteral("something older"));
    model.copyAll();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), failedPhotosCopyText(failures));
    // Copying an empty list must clear the earlier text from the clipboard, not leave the three
    // photos there.
    model.open(QDateTime::currentDateTimeUtc(), {});
    model.copyAll();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_EQ(model.countText(), QStringLiteral("0 bilder"));
}

// Takes one request object through its states over a real file: undecided, denied by the user,
// then limited by a write from outside.
TEST(PhotoAccessTest, AsksOnlyWhenNobodyWasAskedAndStoresTheAnswer) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photos-authorization"));
    PhotoAccessRequest request(path);
    // The file does not exist yet, and that reads as undecided.
    EXPECT_EQ(request.status(), PhotoAccessStatus::notDetermined);

    std::optional<PhotoAccessStatus> first;
    std::optional<PhotoAccessStatus> second;
    request.request([&](PhotoAccessStatus s) { first = s; });
    // Comes while the question is already open, so it joins the first in the waiting list; the
    // single answer below must reach both.
    request.request([&](PhotoAccessStatus s) { second = s; });
    EXPECT_TRUE(request.asking());
    EXPECT_FALSE(first);
    request.answer(false);
    EXPECT_FALSE(request.asking());
    EXPECT_EQ(first, PhotoAccessStatus::denied);
    EXPECT_EQ(second, PhotoAccessStatus::denied);
    // The service's photo library reads the same file.
    EXPECT_EQ(platform::PhotoAuthorizationFile(path).read(), PhotoAccessStatus::denied);

    // Once answered, nobody is asked again; a stray answer changes nothing.
    std::optional<PhotoAccessStatus> later;
    request.request([&](PhotoAccessStatus s) { later = s; });
    EXPECT_FALSE(request.asking());
    EXPECT_EQ(later, PhotoAccessStatus::denied);
    // With no question open, answer() returns before it writes anything.
    request.answer(true);
    EXPECT_EQ(request.status(), PhotoAccessStatus::denied);

    // Written through a separate file object, as a change made elsewhere would be. The request
    // must find it by reading the file again, and limited counts as decided, so the callback runs
    // at once.
    ASSERT_TRUE(platform::PhotoAuthorizationFile(path).write(PhotoAccessStatus::limited));
    request.request([&](PhotoAccessStatus s) { later = s; });
    EXPECT_EQ(later, PhotoAccessStatus::limited);
}

// Draws the notice list, the failed-photos sheet and the access dialog in turn, each in its own
// offscreen view, and uses the buttons of the last two.
TEST(PhotosPiecesScreen, NoticesTheSheetAndTheAccessDialogShowOffscreen) {
    // Declared before the view that shows it, so it is destroyed after that view; the sheet's
    // model and the dialog's request below follow the same order.
    PhotosNoticeModel notices;
    // Fields left out take the defaults of PhotosNoticeSpec: Failed and Skip have both flags
    // false, and Denied also has a count of 0.
    notices.replace({{Kind::PersistentFailed, 2, true, true}, {Kind::Failed, 3}, {Kind::Skip, 5}, {Kind::Denied}});
    OffscreenView view;
    ASSERT_NE(view.loadInline("import QtQuick\nimport se.quillborn.backup.components\n"
                              "Rectangle { required property PhotosNoticeModel model\n"
                              "  width: 520; height: list.implicitHeight + 20; color: Theme.windowBackground\n"
                              "  PhotosNoticeList { id: list; x: 10; y: 10; width: 500; notices: model } }",
                              {{QStringLiteral("model"), QVariant::fromValue(&notices)}}),
              nullptr);
    QQuickItem* first = view.item(QStringLiteral("photosNotice0"));
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(view.screenshot(QStringLiteral("components_photos_notices")).isEmpty());

    QList<app::PhotosFailureEntry> failures = {
        failure(QStringLiteral("<b>IMG_0042.JPG</b>"), QStringLiteral("readFailed"), QStringLiteral("Läsfel")),
        failure(std::nullopt, QStringLiteral("uploadFailed"), QStringLiteral("Servern svarade 503")),
    };
    // Only the first entry gets a pass count and a first failure date, so the sheet draws one
    // photo with these details and one without.
    failures[0].consecutivePasses = 3;
    failures[0].firstFailedAt = QDateTime(QDate(2026, 2, 3), QTime(10, 0), Qt::UTC);
    FailedPhotosModel model;
    model.open(QDateTime::currentDateTimeUtc(), failures);
    OffscreenView sheetView;
    QObject* sheet =
        sheetView.load(QStringLiteral("se.quillborn.backup.components"), QStringLiteral("PhotosFailedSheet"),
                       {{QStringLiteral("failures"), QVariant::fromValue(&model)}});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheetView.item(QStringLiteral("failedPhotosCount"))->property("text").toString(),
              QStringLiteral("2 bilder"));
    EXPECT_FALSE(sheetView.screenshot(QStringLiteral("components_photos_failed_sheet")).isEmpty());
    sheetView.click(QStringLiteral("copyAllButton"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), failedPhotosCopyText(failures));
    // The string form is needed because the sheet is known here only as a QObject, which has no
    // closeRequested member to point to.
    QSignalSpy closes(sheet, SIGNAL(closeRequested()));
    sheetView.click(QStringLiteral("closeButton"));
    EXPECT_EQ(closes.count(), 1);

    QTemporaryDir dir;
    PhotoAccessRequest request(dir.filePath(QStringLiteral("auth")));
    std::optional<PhotoAccessStatus> answer;
    OffscreenView dialogView;
    ASSERT_NE(dialogView.loadInline("import QtQuick\nimport se.quillborn.backup.components\n"
                                    "Item { required property PhotoAccessRequest access; width: 480; height: 260\n"
                                    "  PhotoAccessDialog { request: access } }",
                                    {{QStringLiteral("access"), QVariant::fromValue(&request)}}),
              nullptr);
    // Nothing is stored in the new folder, so this opens the question, and the dialog bound to the
    // request has something to show.
    request.request([&](PhotoAccessStatus s) { answer = s; });
    dialogView.settle();
    EXPECT_FALSE(dialogView.screenshot(QStringLiteral("components_photo_access_dialog")).isEmpty());
    dialogView.click(QStringLiteral("photoAccessAllow"));
    // The callback runs inside answer(), so the Allow button has to lead all the way there for the
    // value to be set.
    EXPECT_EQ(answer, PhotoAccessStatus::authorized);
}

// Escape is no answer: nothing is stored, the waiting request goes on
// undecided, and the next request asks again. A refusal stays changeable:
// the notices' "Öppna Systeminställningar" asks again and stores the new
// answer.
TEST(PhotoAccessTest, EscapeLeavesTheQuestionUndecidedAndADenialCanBeChanged) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("auth"));
    PhotoAccessRequest request(path);
    OffscreenView view;
    ASSERT_NE(view.loadInline("import QtQuick\nimport se.quillborn.backup.components\n"
                              "Item { required property PhotoAccessRequest access; width: 480; height: 260\n"
                              "  PhotoAccessDialog { request: access } }",
                              {{QStringLiteral("access"), QVariant::fromValue(&request)}}),
              nullptr);
    std::optional<PhotoAccessStatus> answer;
    request.request([&](PhotoAccessStatus s) { answer = s; });
    view.settle();
    // Escape is aimed at the Allow button, and must still close the question without allowing
    // anything.
    view.pressKey(QStringLiteral("photoAccessAllow"), Qt::Key_Escape);
    view.settle();
    EXPECT_FALSE(request.asking());
    // dismiss() hands on the stored status, here undecided. The optional tells this apart from a
    // callback that never ran, which would have left it empty.
    EXPECT_EQ(answer, PhotoAccessStatus::notDetermined);
    EXPECT_EQ(platform::PhotoAuthorizationFile(path).read(), PhotoAccessStatus::notDetermined);

    // Emptied so that the value from the first round cannot pass for a new one.
    answer.reset();
    request.request([&](PhotoAccessStatus s) { answer = s; });
    view.settle();
    EXPECT_TRUE(request.asking());
    view.click(QStringLiteral("photoAccessRefuse"));
    EXPECT_EQ(answer, PhotoAccessStatus::denied);

    PhotosNoticeModel notices;
    notices.setAccess(&request);
    // Created after the refusal, whose own statusChanged would otherwise raise the count below to
    // 2.
    QSignalSpy stored(&request, &PhotoAccessRequest::statusChanged);
    // Takes the route through the model, ending in askAgain(). A plain request() would not do: it
    // would return the stored denial at once and open no question.
    notices.openPrivacySettings();
    view.settle();
    EXPECT_TRUE(request.asking());
    view.click(QStringLiteral("photoAccessAllow"));
    EXPECT_EQ(stored.count(), 1);
    // Read through a new file object, so it shows what was stored and not merely what the request
    // reports.
    EXPECT_EQ(platform::PhotoAuthorizationFile(path).read(), PhotoAccessStatus::authorized);
}

}  // namespace photos_shared_views_test
}  // namespace quillborn::ui
