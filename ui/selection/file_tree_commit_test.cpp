// Confirming the staged ticks: what reaches the service, in which order, and
// what the tree shows afterwards, against a scripted service end.

#include "app/testing/app_test_bed.h"
#include "ui/selection/testing/local_tree_fixture.h"

#include <gtest/gtest.h>

#include <QSemaphore>

namespace quillborn::ui {
namespace file_tree_commit_test {

using app::AppTestBed;
using testing::LocalTreeFixture;
using testing::selectionsOf;
using Kind = EngineCommand::Kind;

// Runs the model against a scripted service: a test sets the answers, ticks paths, runs the
// commit, then compares both the commands sent and the ticks left. `a`, `b` and `c` are folders
// made afresh for each test.
class CommitTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = files.make("A/");
        b = files.make("B/");
        c = files.make("C/");
    }

    // The service holds `paths` and answers every change with `after`.
    void serviceHolds(const QStringList& paths, const QStringList& after) {
        // The loaded paths are the committed starting point: toggling one of them later stages a
        // removal, toggling another path stages an addition. A test that wants a different answer
        // for one kind of command calls answerFor again after this helper.
        tree.loadSelections(selectionsOf(paths));
        files.waitIdle(tree);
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
            // The inactive list is left out, so the expected sequences and counts below hold
            // whether or not a commit asks for it.
            if (kind == Kind::removeSelection || kind == Kind::addSelection || kind == Kind::listSelections) {
                seen.append(command);
            }
        }
        return seen;
    }

    AppTestBed bed;
    LocalTreeFixture files;
    // Declared after `files`, whose options() it is built from, and so destroyed before it.
    FileTreeModel tree{files.options()};
    QString a, b, c;
};

TEST_F(CommitTest, RemovalsGoFirstThenAdditionsWithTheirBookmarksThenTheList) {
    serviceHolds({b}, {a});
    // The addition is ticked before the removal, so the expected order cannot come from the order
    // of the clicks.
    tree.togglePath(a);
    tree.togglePath(b);
    files.waitIdle(tree);
    EXPECT_EQ(tree.pendingChangeCount(), 2);

    bed.finish(tree.commitStagedChanges(bed.manager()));
    const QList<EngineCommand> expected{
        command::RemoveSelection{.localPath = b},
        command::AddSelection{.localPath = a, .bookmarkData = LocalTreeFixture::bookmarkOf(a)},
        command::ListSelections{},
    };
    EXPECT_EQ(selectionCommands(), expected);
    EXPECT_EQ(tree.selectedPaths(), QSet<QString>{a});
    EXPECT_EQ(tree.committedPaths(), QSet<QString>{a});
    EXPECT_EQ(tree.pendingChangeCount(), 0);
    EXPECT_FALSE(tree.stagingDirty());
    EXPECT_FALSE(tree.isCommitting());
    EXPECT_TRUE(tree.pendingBookmarks().isEmpty());
}

TEST_F(CommitTest, ConfirmingTwiceQuicklySendsOneSequence) {
    serviceHolds({}, {a});
    tree.togglePath(a);
    auto first = bed.startTask(tree.commitStagedChanges(bed.manager()));
    // The first commit has not been pumped to its end here, so the second has to return at once
    // and add no commands of its own.
    auto second = bed.startTask(tree.commitStagedChanges(bed.manager()));
    EXPECT_TRUE(second->done);
    bed.pumpUntil([&] { return first->done; });
    EXPECT_EQ(selectionCommands().size(), 2);  // one addition, one list
    EXPECT_EQ(bed.service.count(Kind::addSelection), 1);
}

TEST_F(CommitTest, WithNothingStagedOnlyTheListIsAsked) {
    serviceHolds({a}, {a});
    bed.finish(tree.commitStagedChanges(bed.manager()));
    EXPECT_EQ(selectionCommands(), QList<EngineCommand>{command::ListSelections{}});
    EXPECT_FALSE(tree.stagingDirty());
}

TEST_F(CommitTest, ARefusedAdditionIsUntickedAndItsReasonKept) {
    serviceHolds({}, {});
    // Replaces the addition's answer from serviceHolds with a failure, while the list still
    // answers that nothing is selected.
    bed.service.answerFor(Kind::addSelection,
                          EngineResponse::failure(QStringLiteral("busy"), EngineErrorCode::restoreInProgress));
    tree.togglePath(a);
    bed.finish(tree.commitStagedChanges(bed.manager()));
    EXPECT_TRUE(tree.selectedPaths().isEmpty());
    EXPECT_EQ(tree.pendingChangeCount(), 0);
    // The text follows from the error code: the reply's own message, "busy", does not appear in
    // it.
    EXPECT_EQ(bed.manager().selections().selectionError(),
              QStringLiteral("En återställning pågår. Vänta tills den är klar och försök igen."));
}

TEST_F(CommitTest, TicksMadeWhileItRunsStayStagedWithTheirBookmarks) {
    serviceHolds({b}, {});
    bed.service.answerFor(Kind::removeSelection, std::nullopt);  // held until the test answers
    tree.togglePath(b);
    tree.togglePath(a);
    auto commit = bed.startTask(tree.commitStagedChanges(bed.manager()));
    // Once the removal is held, the commit has begun but the addition is still to come, which is
    // the window the next two ticks must fall into.
    bed.pumpUntil([&] { return !bed.service.heldCalls.isEmpty(); });
    EXPECT_TRUE(tree.isCommitting());

    tree.togglePath(c);  // ticked meanwhile
    tree.togglePath(a);  // unticked meanwhile: still sent, then staged for removal
    files.waitIdle(tree);
    // Set before the held removal is answered, because that reply lets the commit go on to the
    // addition and the list.
    bed.service.answerFor(Kind::addSelection, response::Selections{.value = selectionsOf({a})});
    bed.service.answerFor(Kind::listSelections, response::Selections{.value = selectionsOf({a})});
    bed.service.reply(bed.service.heldCalls.takeFirst(), response::Selections{});
    bed.pumpUntil([&] { return commit->done; });

    const QList<EngineCommand> sent = selectionCommands();
    ASSERT_EQ(sent.size(), 3);
    // The path was taken into the commit before the untick, but its bookmark went with the untick,
    // so the addition goes out without one.
    EXPECT_EQ(sent[1], EngineCommand(command::AddSelection{.localPath = a, .bookmarkData = std::nullopt}));
    EXPECT_EQ(tree.committedPaths(), QSet<QString>{a});
    // The service's answer of {a} must not bring back the tick taken away meanwhile, nor drop the
    // one on `c`.
    EXPECT_EQ(tree.selectedPaths(), QSet<QString>{c});
    EXPECT_TRUE(tree.stagingDirty());
    EXPECT_EQ(tree.pendingChangeCount(), 2);  // c to add, a to remove
    EXPECT_EQ(tree.pendingBookmarks().keys(), QStringList{c});
}

TEST_F(CommitTest, ABookmarkStuckOnADeadDiskIsNotWaitedForLong) {
    // Shared with the lambda, so the semaphore lives as long as a worker may still be blocked on
    // it.
    auto release = std::make_shared<QSemaphore>();
    FileTreeModel::Options options = files.options();
    options.makeBookmark = [release](const QString&) -> std::optional<QByteArray> {
        release->acquire();  // the disk does not answer
        return QByteArray("late");
    };
    // With no time allowed for the wait, the commit must go on without the bookmark; the addition
    // is therefore expected with an empty one.
    options.bookmarkWait = std::chrono::milliseconds(0);
    FileTreeModel stuck(options);
    stuck.loadSelections({});
    // This loads `tree`, not `stuck`, which is why `stuck` was given its own empty selection
    // above. The scripted answers serve either model.
    serviceHolds({}, {a});
    stuck.togglePath(a);
    bed.finish(stuck.commitStagedChanges(bed.manager()));
    EXPECT_EQ(bed.service.commands.last(), EngineCommand(command::ListSelections{}));
    EXPECT_EQ(selectionCommands()[0], EngineCommand(command::AddSelection{.localPath = a, .bookmarkData = {}}));
    // This has to come before waitForDone, which would otherwise wait for ever on the blocked
    // worker. waitIdle then lets the late bookmark reach the model before it is checked.
    release->release();
    files.workers.waitForDone();
    files.waitIdle(stuck);
    EXPECT_TRUE(stuck.pendingBookmarks().isEmpty());  // the late answer is for a path no longer staged
}

TEST_F(CommitTest, TheServicesChangesAreFollowedOnlyWhileNothingIsStaged) {
    serviceHolds({a}, {});
    tree.syncCommittedSelections(selectionsOf({a, b}));
    EXPECT_EQ(tree.selectedPaths(), (QSet<QString>{a, b}));

    tree.togglePath(c);
    // The committed paths become {b} while the ticks stay {a, b, c}. The two sets differ in `a`
    // and `c`, so two changes are pending.
    tree.syncCommittedSelections(selectionsOf({b}));
    EXPECT_EQ(tree.selectedPaths(), (QSet<QString>{a, b, c}));
    EXPECT_EQ(tree.pendingChangeCount(), 2);  // a and c

    // Reverting goes to the service's latest state, {b}, not to the {a, b} that stood when `c` was
    // ticked.
    tree.revertStagedChanges();
    EXPECT_EQ(tree.selectedPaths(), QSet<QString>{b});
    EXPECT_FALSE(tree.stagingDirty());
    files.waitIdle(tree);
    EXPECT_TRUE(tree.pendingBookmarks().isEmpty());
}

}  // namespace file_tree_commit_test
}  // namespace quillborn::ui
