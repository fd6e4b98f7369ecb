// The run lock: who may start beside whom, token numbers, and the one
// catch-up owed after a restore that refused backup triggers.

#include "engine/run_arbiter.h"
#include "engine/run_lease.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quillborn {
namespace run_arbiter_table_test {

using A = RunArbiter::Acquisition;

// Leaves out the token number, which depends on how many holders were granted before, so that the
// table can compare plain text.
std::string describe(const A& a) {
    if (a.isGranted()) {
        return "granted";
    }
    return "blocked by " + rawValue(a.blockedBy).toStdString();
}

// Each row pairs the current holders with four answers, one for each requested kind in the order
// of allRunKinds(): fileBackup, photosBackup, fileRestore, photosRestore. With fileBackup held,
// for example, only the second column, photosBackup, is granted.
TEST(RunArbiterTable, EveryHolderSetAndRequestGivesTheExpectedAnswer) {
    const std::vector<std::pair<std::vector<RunKind>, std::vector<std::string>>> table{
        {{}, {"granted", "granted", "granted", "granted"}},
        {{RunKind::fileBackup}, {"blocked by backup", "granted", "blocked by backup", "blocked by backup"}},
        {{RunKind::photosBackup}, {"granted", "blocked by backup", "blocked by backup", "blocked by backup"}},
        {{RunKind::fileBackup, RunKind::photosBackup},
         {"blocked by backup", "blocked by backup", "blocked by backup", "blocked by backup"}},
        {{RunKind::fileRestore},
         {"blocked by restore", "blocked by restore", "blocked by restore", "blocked by restore"}},
        {{RunKind::photosRestore},
         {"blocked by restore", "blocked by restore", "blocked by restore", "blocked by restore"}},
    };
    for (const auto& [holders, answers] : table) {
        for (std::size_t k = 0; k < allRunKinds().size(); ++k) {
            // Each cell needs its own arbiter, because a granted request becomes a holder and
            // would change the answer in the next column.
            RunArbiter arbiter;
            for (RunKind held : holders) {
                // The holders are taken through acquire() itself, so a row whose holders could not
                // run together would stop the test here.
                ASSERT_TRUE(arbiter.acquire(held).isGranted());
            }
            const RunKind requested = allRunKinds()[k];
            SCOPED_TRACE(rawValue(requested).toStdString() + " with " + std::to_string(holders.size()) + " holder(s)");
            EXPECT_EQ(describe(arbiter.acquire(requested)), answers[k]);
        }
    }
}

TEST(RunArbiterTable, TokensCountFromOneAndARefusalConsumesNoNumber) {
    RunArbiter arbiter;
    const A first = arbiter.acquire(RunKind::fileBackup);
    EXPECT_EQ(first, A::grant(RunToken{1, RunKind::fileBackup}));
    EXPECT_FALSE(arbiter.acquire(RunKind::fileBackup).isGranted());
    EXPECT_EQ(arbiter.acquire(RunKind::photosBackup), A::grant(RunToken{2, RunKind::photosBackup}));
    EXPECT_EQ(arbiter.acquire(RunKind::fileRestore), A::blocked(RunSide::backup));
    arbiter.release(*first.granted);
    // A token built by hand works as well as the granted one, since tokens are compared by value.
    arbiter.release(RunToken{2, RunKind::photosBackup});
    // Four requests came before this one, but two were refused, so the next number is 3. The
    // released numbers 1 and 2 are not used again.
    EXPECT_EQ(arbiter.acquire(RunKind::fileRestore), A::grant(RunToken{3, RunKind::fileRestore}));
}

TEST(RunArbiterTable, ARestoreThatRefusedTriggersOwesExactlyOneCatchup) {
    RunArbiter arbiter;
    arbiter.noteSuppressedBackupTrigger();  // no holders: no trace
    EXPECT_FALSE(arbiter.backupTriggerSuppressed());
    const RunToken restore = *arbiter.acquire(RunKind::photosRestore).granted;
    // A refusal by acquire() does not set the flag by itself; the caller has to report the refused
    // trigger with noteSuppressedBackupTrigger().
    EXPECT_EQ(arbiter.acquire(RunKind::fileRestore), A::blocked(RunSide::restore));
    EXPECT_EQ(arbiter.acquire(RunKind::fileBackup), A::blocked(RunSide::restore));
    arbiter.noteSuppressedBackupTrigger();
    // The flag is a bool, not a counter, so two refused triggers still lead to a single catch-up.
    arbiter.noteSuppressedBackupTrigger();
    EXPECT_TRUE(arbiter.backupTriggerSuppressed());
    EXPECT_EQ(arbiter.activeSide(), RunSide::restore);

    // Paying out the catch-up also clears the flag, which the next check confirms.
    EXPECT_EQ(arbiter.release(restore), RunArbiter::ReleaseEffect{true});
    EXPECT_FALSE(arbiter.backupTriggerSuppressed());
    EXPECT_EQ(arbiter.release(restore), RunArbiter::ReleaseEffect{false});  // twice: harmless
    EXPECT_EQ(arbiter.activeSide(), std::nullopt);
}

TEST(RunArbiterTable, BackupReleasesNeverAskForACatchupAndTokensMustMatchWhole) {
    RunArbiter arbiter;
    const RunToken backup = *arbiter.acquire(RunKind::fileBackup).granted;
    arbiter.noteSuppressedBackupTrigger();  // refused by a backup: no trace
    EXPECT_FALSE(arbiter.backupTriggerSuppressed());
    EXPECT_EQ(arbiter.activeSide(), RunSide::backup);
    // The return value is false for a real backup release as well, so the check of activeSide()
    // after it is what shows that the lock is still held.
    EXPECT_EQ(arbiter.release(RunToken{backup.id, RunKind::photosBackup}), RunArbiter::ReleaseEffect{false});
    EXPECT_EQ(arbiter.activeSide(), RunSide::backup);  // same id, other kind: not released
    EXPECT_EQ(arbiter.release(backup), RunArbiter::ReleaseEffect{false});
    EXPECT_EQ(arbiter.activeSide(), std::nullopt);
}

TEST(RunArbiterTable, OnlyTheGrantThatTakesTheFreeLockAndTheReleaseThatFreesItCallTheHandlers) {
    RunArbiter arbiter;
    int idle = 0;
    int busy = 0;
    arbiter.setOnIdle([&idle] { ++idle; });
    arbiter.setOnBusy([&busy] { ++busy; });
    const RunToken files = *arbiter.acquire(RunKind::fileBackup).granted;
    EXPECT_EQ(busy, 1);
    const RunToken photos = *arbiter.acquire(RunKind::photosBackup).granted;
    EXPECT_FALSE(arbiter.acquire(RunKind::fileRestore).isGranted());
    EXPECT_EQ(busy, 1);  // the second holder and a refusal: still one
    // The Photos pass still holds the lock, so the idle handler has to wait for the second
    // release.
    arbiter.release(files);
    EXPECT_EQ(idle, 0);
    arbiter.release(photos);
    EXPECT_EQ(idle, 1);
    arbiter.release(photos);  // twice: changes nothing
    EXPECT_EQ(idle, 1);
    // The acquire runs first and takes the free lock, then the release frees it at once, so this
    // one line raises both counters from 1 to 2.
    arbiter.release(*arbiter.acquire(RunKind::fileRestore).granted);
    EXPECT_EQ(idle, 2);
    EXPECT_EQ(busy, 2);
}

TEST(RunLease, LetsTheLockGoOnceWhicheverWayItsHolderEnds) {
    RunArbiter arbiter;
    // Declared outside the inner block, because the callback writes to it while the lease is being
    // destroyed at the end of that block.
    std::vector<RunArbiter::ReleaseEffect> heard;
    {
        const RunArbiter::Lease first = arbiter.lease(RunKind::fileBackup);
        ASSERT_TRUE(first.lease);
        EXPECT_EQ(first.lease->token(), (RunToken{1, RunKind::fileBackup}));
        // The refused request returns a null lease, so the end of `second` has nothing to release
        // and the callback is heard once, from `first` alone.
        const RunArbiter::Lease second = arbiter.lease(RunKind::fileBackup);
        EXPECT_FALSE(second.lease);
        EXPECT_EQ(second.blockedBy, RunSide::backup);
        first.lease->onRelease([&](const RunArbiter::ReleaseEffect& effect) { heard.push_back(effect); });
    }  // the holder went away without a word
    EXPECT_EQ(arbiter.activeSide(), std::nullopt);
    EXPECT_EQ(heard.size(), 1u);

    try {
        // Stack unwinding destroys this local pointer before the catch block is entered, so the
        // lock is free again without an explicit release().
        const std::shared_ptr<RunLease> lease = arbiter.lease(RunKind::photosBackup).lease;
        throw std::runtime_error("start failed after the grant");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(arbiter.activeSide(), std::nullopt);

    // The grants so far used tokens 1 and 2, so this lease holds 3 and `other` below holds 4. Both
    // are of one kind, and the number is what tells them apart.
    std::shared_ptr<RunLease> early = arbiter.lease(RunKind::photosBackup).lease;
    early->release();
    EXPECT_EQ(arbiter.activeSide(), std::nullopt);
    const std::shared_ptr<RunLease> other = arbiter.lease(RunKind::photosBackup).lease;
    // Without this grant the final check on activeSide() would say nothing about `early`.
    ASSERT_TRUE(other);
    early.reset();  // a lease released early never lets another holder's grant go
    EXPECT_EQ(arbiter.activeSide(), RunSide::backup);
}

TEST(RunLease, TheReleaseThatFreesARestoreReportsTheOwedCatchup) {
    RunArbiter arbiter;
    std::shared_ptr<RunLease> restore = arbiter.lease(RunKind::fileRestore).lease;
    int catchups = 0;
    // The bool is added as 0 or 1, so the sum counts the releases that reported a catch-up.
    restore->onRelease([&](const RunArbiter::ReleaseEffect& effect) { catchups += effect.shouldRunDeferredCatchup; });
    EXPECT_EQ(arbiter.lease(RunKind::fileBackup).blockedBy, RunSide::restore);
    arbiter.noteSuppressedBackupTrigger();

    // The grant and the callback both go over to `moved`: its release raises `catchups` although
    // onRelease() was called on the original object.
    RunLease moved = std::move(*restore);
    EXPECT_FALSE(restore->isHeld());
    restore.reset();  // the moved-from shell releases nothing
    // Still held after the old object is gone, so the grant now depends on `moved` alone.
    EXPECT_EQ(arbiter.activeSide(), RunSide::restore);
    EXPECT_EQ(moved.release(), RunArbiter::ReleaseEffect{true});
    // The grant has been given back already, so a second call reports no catch-up.
    EXPECT_EQ(moved.release(), RunArbiter::ReleaseEffect{false});
    EXPECT_EQ(catchups, 1);
}

TEST(RunArbiterTable, RawValuesAreTheCaseNamesAndNothingElseParses) {
    // Takes every kind through both conversions, so a name changed in only one direction would
    // show up here.
    for (RunKind kind : allRunKinds()) {
        EXPECT_EQ(runKindFromRaw(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(RunKind::photosRestore), "photosRestore");
    EXPECT_EQ(sideOf(RunKind::photosBackup), RunSide::backup);
    EXPECT_EQ(runSideFromRaw("restore"), RunSide::restore);
    // Differs from "fileBackup" only in its first letter, which pins the comparison as
    // case-sensitive.
    EXPECT_EQ(runKindFromRaw("FileBackup"), std::nullopt);
    EXPECT_EQ(runSideFromRaw(""), std::nullopt);
}

}  // namespace run_arbiter_table_test
}  // namespace quillborn
