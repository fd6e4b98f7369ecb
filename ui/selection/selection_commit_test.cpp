// Confirming the staged ticks: what reaches the service, in which order, and
// what is staged afterwards, against a scripted service end.

#include "app/testing/app_test_bed.h"
#include "ui/selection/testing/local_tree_fixture.h"

#include <gtest/gtest.h>

#include <QSemaphore>

namespace quillborn::ui {
namespace selection_commit_test {

using app::AppTestBed;
using testing::LocalTreeFixture;
using testing::selectionsOf;
using Kind = EngineCommand::Kind;

// Runs the staging on the test bed's manager, which serves as both the selections state and the
// command sink, so a commit passes through the manager to the scripted service.
class CommitTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = files.make("A/");
        b = files.make("B/");
        c = files.make("C/");
    }

    // The service holds `paths` and answers every change with `after`.
    void serviceHolds(const QStringList& paths, const QStringList& after) {
        // Sets the committed paths directly, without a command, so the recorded commands start
        // with the commit. `after` matters only once a command is answered.
        staging.loadSelections(selectionsOf(paths));
        files.waitIdle(staging);
        const QList<SelectionDTO> answer = selectionsOf(after);
        bed.service.answerFor(Kind::removeSelection, response::Selections{.value = answer});
        bed.service.answerFor(Kind::addSelection, response::Selections{.value = answer});
        bed.service.answerFor(Kind::listSelections, response::Selections{.value = answer});
        bed.service.answerFor(Kind::listInactiveSelections, response::Selections{});
    }

    // The selection commands the service saw, in order.
    QList<EngineCommand> selectionCommands() const {
        QList<EngineCommand> seen;
        for (const EngineCommand& command : bed.service.commands) {
            const Kind kind = command.kind();
            // Other commands, such as listInactiveSelections, are left out so that the expected
            // sequences hold only what a commit decides.
            if (kind == Kind::removeSelection || kind == Kind::addSelection || kind == Kind::listSelections) {
                seen.append(command);
            }
        }
        return seen;
    }

    // The staging is built from the bed and the files, so it has to be declared after them; it is
    // then also destroyed before them.
    AppTestBed bed;
    LocalTreeFixture files;
    SelectionStaging staging{bed.manager().selections(), bed.manager(), files.stagingOptions()};
    QString a, b, c;
};

TEST_F(CommitTest, RemovalsGoFirstThenAdditionsWithTheirBookmarksThenTheList) {
    serviceHolds({b}, {a});
    staging.togglePath(a);
    staging.togglePath(b);
    files.waitIdle(staging);
    // Selected is {a} and committed is {b}: one addition plus one removal.
    EXPECT_EQ(staging.pendingChangeCount(), 2);

    bed.finish(staging.commitStagedChanges());
    // a was toggled before b, yet b's removal comes first: the order is the commit's, not that of
    // the clicks.
    const QList<EngineCommand> expected{
        command::RemoveSelection{.localPath = b},
        command::AddSelection{.localPath = a, .bookmarkData = LocalTreeFixture::bookmarkOf(a)},
        command::ListSelections{},
    };
    EXPECT_EQ(selectionCommands(), expected);
    EXPECT_EQ(staging.selectedPaths(), QSet<QString>{a});
    EXPECT_EQ(staging.committedPaths(), QSet<QString>{a});
    EXPECT_EQ(staging.pendingChangeCount(), 0);
    EXPECT_FALSE(staging.stagingDirty());
    EXPECT_FALSE(staging.isCommitting());
    EXPECT_TRUE(staging.pendingBookmarks().isEmpty());
}

TEST_F(CommitTest, ConfirmingTwiceQuicklySendsOneSequence) {
    serviceHolds({}, {a});
    staging.togglePath(a);
    auto first = bed.startTask(staging.commitStagedChanges());
    // The first call marks the staging as committing before it can suspend, so this one returns at
    // its opening check and is done without any pumping.
    auto second = bed.startTask(staging.commitStagedChanges());
    EXPECT_TRUE(second->done);
    bed.pumpUntil([&] { return first->done; });
    EXPECT_EQ(selectionCommands().size(), 2);  // one addition, one list
    EXPECT_EQ(bed.service.count(Kind::addSelection), 1);
}

// Both difference lists are empty, so neither loop runs, but the refresh does not depend on them
// and still goes out.
TEST_F(CommitTest, WithNothingStagedOnlyTheListIsAsked) {
    serviceHolds({a}, {a});
    bed.finish(staging.commitStagedChanges());
    EXPECT_EQ(selectionCommands(), QList<EngineCommand>{command::ListSelections{}});
    EXPECT_FALSE(staging.stagingDirty());
}

TEST_F(CommitTest, ARefusedAdditionIsUntickedAndItsReasonKept) {
    serviceHolds({}, {});
    // Replaces the answer serviceHolds gave for additions; the list still comes back empty.
    bed.service.answerFor(Kind::addSelection,
                          EngineResponse::failure(QStringLiteral("busy"), EngineErrorCode::restoreInProgress));
    staging.togglePath(a);
    bed.finish(staging.commitStagedChanges());
    // a was already ticked when the commit began, so it does not count as ticked meanwhile. With
    // the service's list empty, nothing keeps it selected.
    EXPECT_TRUE(staging.selectedPaths().isEmpty());
    EXPECT_EQ(staging.pendingChangeCount(), 0);
    // The refusal's text has to outlive the successful list request that follows it.
    EXPECT_EQ(bed.manager().selections().selectionError(),
              QStringLiteral("En återställning pågår. Vänta tills den är klar och försök igen."));
}

TEST_F(CommitTest, TicksMadeWhileItRunsStayStagedWithTheirBookmarks) {
    serviceHolds({b}, {});
    bed.service.answerFor(Kind::removeSelection, std::nullopt);  // held until the test answers
    staging.togglePath(b);
    staging.togglePath(a);
    auto commit = bed.startTask(staging.commitStagedChanges());
    // Once the removal is held, the commit has fixed its lists: remove b, add a. The toggles below
    // can no longer change what is sent.
    bed.pumpUntil([&] { return !bed.service.heldCalls.isEmpty(); });
    EXPECT_TRUE(staging.isCommitting());

    staging.togglePath(c);  // ticked meanwhile
    staging.togglePath(a);  // unticked meanwhile: still sent, then staged for removal
    files.waitIdle(staging);
    // These answers must be in place before the held removal is released, since the commit then
    // goes straight on to the addition and the list.
    bed.service.answerFor(Kind::addSelection, response::Selections{.value = selectionsOf({a})});
    bed.service.answerFor(Kind::listSelections, response::Selections{.value = selectionsOf({a})});
    bed.service.reply(bed.service.heldCalls.takeFirst(), response::Selections{});
    bed.pumpUntil([&] { return commit->done; });

    const QList<EngineCommand> sent = selectionCommands();
    // Stops the test here if a command is missing, because the next line reads by index.
    ASSERT_EQ(sent.size(), 3);
    // Unticking a dropped its bookmark, and the commit asks for a bookmark only when the
    // addition's turn comes, so a goes without one.
    EXPECT_EQ(sent[1], EngineCommand(command::AddSelection{.localPath = a, .bookmarkData = std::nullopt}));
    EXPECT_EQ(staging.committedPaths(), QSet<QString>{a});
    // The snapshot was {a}, the ticks are now {c} and the service holds {a}: ({a} + {c}) without
    // {a} leaves {c}.
    EXPECT_EQ(staging.selectedPaths(), QSet<QString>{c});
    EXPECT_TRUE(staging.stagingDirty());
    EXPECT_EQ(staging.pendingChangeCount(), 2);  // c to add, a to remove
    EXPECT_EQ(staging.pendingBookmarks().keys(), QStringList{c});
}

TEST_F(CommitTest, ABookmarkStuckOnADeadDiskIsNotWaitedForLong) {
    // Shared with the maker, which may still be blocked on a worker, so the semaphore lives as
    // long as either needs it.
    auto release = std::make_shared<QSemaphore>();
    SelectionStaging::Options options = files.stagingOptions();
    options.makeBookmark = [release](const QString&) -> std::optional<QByteArray> {
        release->acquire();  // the disk does not answer
        return QByteArray("late");
    };
    // With no time to wait, the commit gives up on the bookmark and sends the path without it.
    options.bookmarkWait = std::chrono::milliseconds(0);
    SelectionStaging stuck(bed.manager().selections(), bed.manager(), options);
    stuck.loadSelections({});
    // This loads the fixture's own staging; for `stuck` only the scripted answers count.
    serviceHolds({}, {a});
    stuck.togglePath(a);
    bed.finish(stuck.commitStagedChanges());
    EXPECT_EQ(bed.service.commands.last(), EngineCommand(command::ListSelections{}));
    EXPECT_EQ(selectionCommands()[0], EngineCommand(command::AddSelection{.localPath = a, .bookmarkData = {}}));
    // The worker sits in acquire() until this call, so waiting for the pool first would never end.
    release->release();
    files.workers.waitForDone();
    files.waitIdle(stuck);
    EXPECT_TRUE(stuck.pendingBookmarks().isEmpty());  // the late answer is for a path no longer staged
}

TEST_F(CommitTest, TheServicesChangesAreFollowedOnlyWhileNothingIsStaged) {
    serviceHolds({a}, {});
    // Nothing is staged yet, so the ticks follow the service's list.
    staging.syncCommittedSelections(selectionsOf({a, b}));
    EXPECT_EQ(staging.selectedPaths(), (QSet<QString>{a, b}));

    staging.togglePath(c);
    staging.syncCommittedSelections(selectionsOf({b}));
    // The committed set is now {b}, but the ticks stay. a, which the service no longer holds,
    // therefore counts as an addition beside c.
    EXPECT_EQ(staging.selectedPaths(), (QSet<QString>{a, b, c}));
    EXPECT_EQ(staging.pendingChangeCount(), 2);  // a and c

    staging.revertStagedChanges();
    // Reverting goes to the service's latest list, {b}, not to the {a, b} that was ticked before
    // c.
    EXPECT_EQ(staging.selectedPaths(), QSet<QString>{b});
    EXPECT_FALSE(staging.stagingDirty());
    files.waitIdle(staging);
    // Checked after the workers are done: c's bookmark must not turn up once its tick is reverted.
    EXPECT_TRUE(staging.pendingBookmarks().isEmpty());
}

}  // namespace selection_commit_test
}  // namespace quillborn::ui
