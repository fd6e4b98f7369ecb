// The first-run guide's folder tree: it starts from the service's folders,
// counts ticks as they are made, follows the service's list while the user
// has nothing unsent, commits as the Backup tab does, and its screen ticks a
// row with a click or with the keyboard alone.

#include "ui/selection/guide_folder_picker.h"

#include "app/testing/app_test_bed.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/selection/testing/local_tree_fixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace quillborn::ui {
namespace guide_folder_picker_test {

using app::AppTestBed;
using testing::LocalTreeFixture;
using testing::OffscreenView;
using testing::selectionsOf;
using Kind = EngineCommand::Kind;

// Runs the picker against a scripted service and a real folder on disk, so commands, answers and
// listings can be compared exactly.
class GuideFolderPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents = files.make("Documents/");
        // This one file is what makes the tree grow by a single row when Documents is opened.
        files.make("Documents/letter.pdf", 1200);
        pictures = files.make("Pictures/");
        bed.subscribe();
    }

    // The service holds `held` now and answers every change with `after`.
    void serviceHolds(const QStringList& held, const QStringList& after) {
        // The list arrives as an event first, as if the service had announced it. Then the add,
        // remove and list commands all get the same answer, because a commit sends its changes and
        // then asks for the list: differing answers would leave the outcome depending on which
        // came last.
        bed.deliver(event::SelectionsChanged{.value = selectionsOf(held)});
        const QList<SelectionDTO> answer = selectionsOf(after);
        bed.service.answerFor(Kind::addSelection, response::Selections{.value = answer});
        bed.service.answerFor(Kind::removeSelection, response::Selections{.value = answer});
        bed.service.answerFor(Kind::listSelections, response::Selections{.value = answer});
    }

    // The guide's tree of `picker` on screen, listed.
    QObject* showTree(OffscreenView& view, GuideFolderPicker& picker) {
        QObject* root = view.loadInline(
            "import QtQuick\nimport se.quillborn.backup.selection\n"
            "GuideFolderTreeView { width: 600; height: 280 }",
            {{QStringLiteral("guidePicker"), QVariant::fromValue<QObject*>(&picker)}});
        // Listings finish first and the view settles afterwards, so the rows exist by the time a
        // test looks for them. The returned root is null when the QML did not load, which callers
        // check.
        files.waitIdle(picker.treeModel(), picker.staging());
        view.settle();
        return root;
    }

    AppTestBed bed;
    LocalTreeFixture files;
    QString documents;
    QString pictures;
};

TEST_F(GuideFolderPickerTest, StartsFromTheServiceCountsTicksAndCommits) {
    serviceHolds({documents}, {documents, pictures});
    // Made after the service holds its list, since the constructor loads the selection it finds at
    // that moment.
    GuideFolderPicker picker(bed.manager().selections(), bed.manager(), files.options());
    files.waitIdle(picker.treeModel(), picker.staging());
    EXPECT_EQ(picker.selectedCount(), 1);

    QSignalSpy counted(&picker, &FolderPicker::selectedCountChanged);
    picker.staging().togglePath(pictures);
    files.waitIdle(picker.treeModel(), picker.staging());
    EXPECT_EQ(picker.selectedCount(), 2);
    // One tick gives one signal, however often the staging reports a change on the way, because
    // the picker compares counts before it emits.
    EXPECT_EQ(counted.count(), 1);

    // Commands sent before the commit are counted so that they can be left out of the comparison.
    const qsizetype before = bed.service.commands.size();
    bed.finish(picker.commit());
    const QList<EngineCommand> sent = bed.service.commands.mid(before);
    // Documents was committed already and is not sent again. The new tick goes with its bookmark,
    // and the request for the list comes after it.
    const QList<EngineCommand> expected{
        command::AddSelection{.localPath = pictures, .bookmarkData = LocalTreeFixture::bookmarkOf(pictures)},
        command::ListSelections{},
    };
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(picker.staging().committedPaths(), (QSet<QString>{documents, pictures}));
}

TEST_F(GuideFolderPickerTest, FollowsTheServiceButKeepsUnsentTicks) {
    serviceHolds({}, {});
    GuideFolderPicker picker(bed.manager().selections(), bed.manager(), files.options());
    files.waitIdle(picker.treeModel(), picker.staging());
    EXPECT_EQ(picker.selectedCount(), 0);

    // Nothing staged: the tree takes the service's new list.
    serviceHolds({documents}, {documents});
    EXPECT_EQ(picker.staging().committedPaths(), QSet<QString>{documents});
    EXPECT_EQ(picker.selectedCount(), 1);

    // A tick not yet sent stays when the service's list changes again.
    picker.staging().togglePath(pictures);
    files.waitIdle(picker.treeModel(), picker.staging());
    // The service drops Documents while Pictures is still unsent: the committed set becomes empty
    // but the tick remains.
    serviceHolds({}, {});
    EXPECT_TRUE(picker.staging().committedPaths().isEmpty());
    EXPECT_TRUE(picker.staging().selectedPaths().contains(pictures));
}

TEST_F(GuideFolderPickerTest, TheScreenTicksARowWithAClick) {
    serviceHolds({}, {});
    GuideFolderPicker picker(bed.manager().selections(), bed.manager(), files.options());
    // Declared after the picker, so the view is destroyed first and its QML never outlives the
    // object it shows.
    OffscreenView view;
    QObject* root = showTree(view, picker);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("picker").value<QObject*>(), &picker);

    // The check mark is found by the name of its row, so the test does not depend on where the row
    // is drawn.
    QQuickItem* check = testing::findTreeRowCheck(view.window()->contentItem(), QStringLiteral("Pictures"));
    ASSERT_NE(check, nullptr);
    testing::clickItem(view.window(), check);
    files.waitIdle(picker.treeModel(), picker.staging());
    view.settle();
    EXPECT_EQ(picker.selectedCount(), 1);
    EXPECT_FALSE(view.screenshot(QStringLiteral("selection_guide_tree_ticked")).isEmpty());
}

// The shown row of the tree at `row`.
QQuickItem* rowItem(QQuickItem* tree, int row) {
    // Having an isFolder property is what marks an item as a tree row. The visibility test passes
    // over row items that are not on screen and may still carry an old row number.
    return testing::findItemWhere(tree, [&](QQuickItem* item) {
        return item->isVisible() && item->property("isFolder").isValid() && item->property("row").toInt() == row;
    });
}

TEST_F(GuideFolderPickerTest, TheTreeIsOneTabStopDrivenByArrowsAndSpace) {
    serviceHolds({}, {});
    GuideFolderPicker picker(bed.manager().selections(), bed.manager(), files.options());
    OffscreenView view;
    QObject* root = showTree(view, picker);
    ASSERT_NE(root, nullptr);
    QQuickItem* tree = view.item(QStringLiteral("guideTree"));
    ASSERT_NE(tree, nullptr);
    QQuickWindow* window = view.window();
    tree->forceActiveFocus(Qt::TabFocusReason);
    // A key can start a listing or a bookmark on a worker, so each press waits for both the
    // workers and the view before anything is read.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(window, key);
        files.waitIdle(picker.treeModel(), picker.staging());
        view.settle();
    };
    // Looked up afresh on every call, because the item that shows a row may change after a key
    // press.
    const auto current = [&] { return rowItem(tree, tree->property("keyRow").toInt()); };

    // Down until the row of Pictures; the keyboard stays on the tree.
    for (int i = 0; i < 20 && current() && current()->property("name").toString() != QLatin1String("Pictures"); ++i) {
        press(Qt::Key_Down);
    }
    ASSERT_NE(current(), nullptr);
    ASSERT_EQ(current()->property("name").toString(), QStringLiteral("Pictures"));
    // The focus stays on the tree as a whole while the current row changes, which is what makes it
    // one tab stop.
    EXPECT_EQ(window->activeFocusItem(), tree);
    EXPECT_TRUE(testing::findItemNamed(current(), QStringLiteral("treeRowFocus"))->isVisible());

    press(Qt::Key_Space);
    EXPECT_EQ(picker.selectedCount(), 1);
    // The same key unticks, so the count goes from 1 back to 0.
    press(Qt::Key_Space);
    EXPECT_EQ(picker.selectedCount(), 0);

    // Up to Documents: Right opens it and lists its file, Left closes it.
    press(Qt::Key_Up);
    // Documents sorts directly before Pictures, so one step up is enough.
    ASSERT_EQ(current()->property("name").toString(), QStringLiteral("Documents"));
    // Compared with the count from before: opening Documents adds its one file, so n rows become n
    // + 1, and closing it gives n again.
    const int rows = tree->property("rows").toInt();
    press(Qt::Key_Right);
    EXPECT_TRUE(current()->property("expanded").toBool());
    EXPECT_EQ(tree->property("rows").toInt(), rows + 1);
    press(Qt::Key_Left);
    EXPECT_FALSE(current()->property("expanded").toBool());
    EXPECT_EQ(tree->property("rows").toInt(), rows);
    EXPECT_FALSE(view.screenshot(QStringLiteral("selection_guide_tree_keyboard")).isEmpty());
}

}  // namespace guide_folder_picker_test
}  // namespace quillborn::ui
