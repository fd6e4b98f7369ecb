// What the staging sends on Confirm, in order, through the selection
// commands, and what stays staged when the service keeps only part of it
// or the staging goes mid-commit; the service's list comes through the real
// selections state.

#include "ui/selection/selection_staging.h"

#include "app/testing/app_test_bed.h"
#include "app/testing/recording_commands.h"
#include "ui/selection/testing/local_tree_fixture.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QSignalSpy>
#include <functional>

namespace quillborn::ui {
namespace selection_staging_test {

using app::AppTestBed;
using testing::LocalTreeFixture;
using testing::selectionsOf;

// The recording commands, with the service's new list arriving while the
// list is asked for, as it does from the real service.
class AnsweringCommands : public app::testing::RecordingCommands {
public:
    std::function<void()> whileListing;

    QCoro::Task<void> refreshSelections() override {
        co_await RecordingCommands::refreshSelections();
        if (whileListing) {
            whileListing();
        }
    }
};

class SelectionStagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = files.make("A/");
        b = files.make("B/");
        c = files.make("C/");
        d = files.make("D/");
        bed.subscribe();
    }

    // The list the service holds once asked after the changes.
    void serviceKeeps(const QStringList& paths) {
        commands.whileListing = [this, paths] { bed.deliver(event::SelectionsChanged{.value = selectionsOf(paths)}); };
    }

    // No bookmark can be made for `path`.
    SelectionStaging::Options optionsWithoutBookmarkFor(const QString& path) {
        SelectionStaging::Options options = files.stagingOptions();
        options.makeBookmark = [path](const QString& ticked) -> std::optional<QByteArray> {
            return ticked == path ? std::nullopt : std::optional(LocalTreeFixture::bookmarkOf(ticked));
        };
        return options;
    }

    AppTestBed bed;
    LocalTreeFixture files;
    AnsweringCommands commands;
    QString a, b, c, d;
};

TEST_F(SelectionStagingTest, ConfirmSendsRemovalsThenAdditionsWithTheirBookmarksThenAsksForTheList) {
    SelectionStaging staging(bed.manager().selections(), commands, optionsWithoutBookmarkFor(c));
    staging.loadSelections(selectionsOf({d, b}));
    for (const QString& path : {c, a, b, d}) {
        staging.togglePath(path);
    }
    files.waitIdle(staging);
    EXPECT_EQ(staging.pendingChangeCount(), 4);
    QSignalSpy committing(&staging, &SelectionStaging::isCommittingChanged);
    bool committingWhileListing = false;
    commands.whileListing = [&] {
        committingWhileListing = staging.isCommitting();
        bed.deliver(event::SelectionsChanged{.value = selectionsOf({a, c})});
    };

    bed.finish(staging.commitStagedChanges());
    const QStringList expected{
        "removeSelection(" + b + ")",   "removeSelection(" + d + ")", "addSelection(" + a + ",bookmark)",
        "addSelection(" + c + ",none)", "refreshSelections()",
    };
    EXPECT_EQ(commands.calls, expected);
    EXPECT_TRUE(committingWhileListing);
    EXPECT_EQ(committing.count(), 2);
    EXPECT_FALSE(staging.isCommitting());
    EXPECT_EQ(staging.committedPaths(), (QSet<QString>{a, c}));
    EXPECT_EQ(staging.selectedPaths(), (QSet<QString>{a, c}));
    EXPECT_EQ(staging.pendingChangeCount(), 0);
    EXPECT_FALSE(staging.stagingDirty());
    EXPECT_TRUE(staging.pendingBookmarks().isEmpty());
}

TEST_F(SelectionStagingTest, WhatTheServiceDidNotTakeDropsOutAndItsListIsFollowedAgain) {
    SelectionStaging staging(bed.manager().selections(), commands, files.stagingOptions());
    staging.loadSelections(selectionsOf({b}));
    staging.togglePath(b);
    staging.togglePath(a);
    staging.togglePath(c);
    files.waitIdle(staging);
    // The removal finds no answer and the addition of c is refused: the
    // service still holds b and took only a.
    commands.removeSelectionAnswered = false;
    serviceKeeps({b, a});

    bed.finish(staging.commitStagedChanges());
    const QStringList expected{"removeSelection(" + b + ")", "addSelection(" + a + ",bookmark)",
                               "addSelection(" + c + ",bookmark)", "refreshSelections()"};
    EXPECT_EQ(commands.calls, expected);
    EXPECT_EQ(staging.selectedPaths(), (QSet<QString>{a, b}));
    EXPECT_EQ(staging.committedPaths(), (QSet<QString>{a, b}));
    EXPECT_EQ(staging.pendingChangeCount(), 0);
    EXPECT_FALSE(staging.stagingDirty());

    // In step again, so the service's next change shows at once.
    bed.deliver(event::SelectionsChanged{.value = selectionsOf({a})});
    EXPECT_EQ(staging.selectedPaths(), QSet<QString>{a});
}

TEST_F(SelectionStagingTest, AStagingThatGoesWhileABookmarkIsMadeSendsNothingMore) {
    auto release = std::make_shared<QSemaphore>();
    SelectionStaging::Options options = files.stagingOptions();
    options.makeBookmark = [release](const QString& path) -> std::optional<QByteArray> {
        release->acquire();  // the disk does not answer yet
        return LocalTreeFixture::bookmarkOf(path);
    };
    options.bookmarkWait = std::chrono::hours(1);
    auto staging = std::make_unique<SelectionStaging>(bed.manager().selections(), commands, options);
    staging->loadSelections({});
    staging->togglePath(a);
    auto commit = bed.startTask(staging->commitStagedChanges());
    EXPECT_FALSE(commit->done);  // waiting for a's bookmark

    staging.reset();
    bed.pumpUntil([&] { return commit->done; });
    EXPECT_TRUE(commands.calls.isEmpty());
    release->release();
    files.workers.waitForDone();
    bed.settle();
    EXPECT_TRUE(commands.calls.isEmpty());
}

}  // namespace selection_staging_test
}  // namespace quillborn::ui
