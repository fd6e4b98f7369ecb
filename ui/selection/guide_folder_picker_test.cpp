// The first-run guide's folder tree: it starts from the service's folders,
// counts ticks as they are made, follows the service's list while the user
// has nothing unsent, commits as the Backup tab does, and its screen ticks a
// row with a click.

#include "ui/selection/guide_folder_picker.h"

#include "app/testing/app_test_bed.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/selection/testing/local_tree_fixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace quillborn::ui {
namespace guide_folder_picker_test {

using app::AppTestBed;
using testing::LocalTreeFixture;
using testing::OffscreenView;
using testing::selectionsOf;
using Kind = EngineCommand::Kind;

class GuideFolderPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents = files.make("Documents/");
        files.make("Documents/letter.pdf", 1200);
        pictures = files.make("Pictures/");
        bed.subscribe();
    }

    // The service holds `held` now and answers every change with `after`.
    void serviceHolds(const QStringList& held, const QStringList& after) {
        bed.deliver(event::SelectionsChanged{.value = selectionsOf(held)});
        const QList<SelectionDTO> answer = selectionsOf(after);
        bed.service.answerFor(Kind::addSelection, response::Selections{.value = answer});
        bed.service.answerFor(Kind::removeSelection, response::Selections{.value = answer});
        bed.service.answerFor(Kind::listSelections, response::Selections{.value = answer});
    }

    AppTestBed bed;
    LocalTreeFixture files;
    QString documents;
    QString pictures;
};

TEST_F(GuideFolderPickerTest, StartsFromTheServiceCountsTicksAndCommits) {
    serviceHolds({documents}, {documents, pictures});
    GuideFolderPicker picker(bed.manager(), files.options());
    files.waitIdle(picker.treeModel());
    EXPECT_EQ(picker.selectedCount(), 1);

    QSignalSpy counted(&picker, &FolderPicker::selectedCountChanged);
    picker.treeModel().togglePath(pictures);
    files.waitIdle(picker.treeModel());
    EXPECT_EQ(picker.selectedCount(), 2);
    EXPECT_EQ(counted.count(), 1);

    const qsizetype before = bed.service.commands.size();
    bed.finish(picker.commit());
    const QList<EngineCommand> sent = bed.service.commands.mid(before);
    const QList<EngineCommand> expected{
        command::AddSelection{.localPath = pictures, .bookmarkData = LocalTreeFixture::bookmarkOf(pictures)},
        command::ListSelections{},
    };
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(picker.treeModel().committedPaths(), (QSet<QString>{documents, pictures}));
}

TEST_F(GuideFolderPickerTest, FollowsTheServiceButKeepsUnsentTicks) {
    serviceHolds({}, {});
    GuideFolderPicker picker(bed.manager(), files.options());
    files.waitIdle(picker.treeModel());
    EXPECT_EQ(picker.selectedCount(), 0);

    // Nothing staged: the tree takes the service's new list.
    serviceHolds({documents}, {documents});
    EXPECT_EQ(picker.treeModel().committedPaths(), QSet<QString>{documents});
    EXPECT_EQ(picker.selectedCount(), 1);

    // A tick not yet sent stays when the service's list changes again.
    picker.treeModel().togglePath(pictures);
    files.waitIdle(picker.treeModel());
    serviceHolds({}, {});
    EXPECT_TRUE(picker.treeModel().committedPaths().isEmpty());
    EXPECT_TRUE(picker.treeModel().selectedPaths().contains(pictures));
}

TEST_F(GuideFolderPickerTest, TheScreenTicksARowWithAClick) {
    serviceHolds({}, {});
    GuideFolderPicker picker(bed.manager(), files.options());
    OffscreenView view;
    QObject* root = view.loadInline(R"(
import QtQuick
import se.quillborn.backup.selection

GuideFolderTreeView { width: 600; height: 280 }
)",
                                    {{QStringLiteral("guidePicker"), QVariant::fromValue<QObject*>(&picker)}});
    ASSERT_NE(root, nullptr);
    files.waitIdle(picker.treeModel());
    view.settle();
    EXPECT_EQ(root->property("picker").value<QObject*>(), &picker);

    QQuickItem* check = testing::findTreeRowCheck(view.window()->contentItem(), QStringLiteral("Pictures"));
    ASSERT_NE(check, nullptr);
    testing::clickItem(view.window(), check);
    files.waitIdle(picker.treeModel());
    view.settle();
    EXPECT_EQ(picker.selectedCount(), 1);
    EXPECT_FALSE(view.screenshot(QStringLiteral("selection_guide_tree_ticked")).isEmpty());
}

}  // namespace guide_folder_picker_test
}  // namespace quillborn::ui
