// The Photos parking state machine, driven through scripted sequences.

#include "engine/photos_offline_parking.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillborn {
namespace {

using P = PhotosOfflineParking;
using Action = P::Action;

const QUuid pass1 = QUuid::fromString(QStringLiteral("{11111111-1111-1111-1111-111111111111}"));
const QUuid pass2 = QUuid::fromString(QStringLiteral("{22222222-2222-2222-2222-222222222222}"));

struct Step {
    std::function<Action(P&)> call;
    Action expected;
};

// check sees the state after the last step; the Actions in between are compared as the steps run.
struct Script {
    const char* name;
    std::vector<Step> steps;
    std::function<void(const P&)> check;
};

// Each helper pairs a deferred call with its expected Action, so a script reads as a list of
// events; nothing runs until the test invokes call on its own machine.
Step down(Action expected) {
    return {[](P& p) { return p.networkDown(); }, expected};
}
Step up(Action expected) {
    return {[](P& p) { return p.networkUp(); }, expected};
}
// The generation is the script's choice, which lets it fire a timer that was already cancelled.
Step fired(std::uint64_t generation, Action expected) {
    return {[generation](P& p) { return p.debounceFired(generation); }, expected};
}
Step started(QUuid id, Action expected) {
    return {[id](P& p) { return p.passStarted(id); }, expected};
}
Step ended(QUuid id, P::PassOutcome outcome, Action expected) {
    return {[id, outcome](P& p) { return p.passEnded(id, outcome); }, expected};
}
// offlineStartRejected returns no Action, so the step supplies none to fit the common shape; its
// effect shows only in the state.
Step rejected() {
    return {[](P& p) {
                p.offlineStartRejected();
                return Action::none();
            },
            Action::none()};
}
Step teardown(Action expected) {
    return {[](P& p) { return p.teardown(); }, expected};
}

const Action none = Action::none();
const Action cancelDebounce = Action::cancelParkDebounce();

TEST(PhotosOfflineParkingTable, ScriptsEndInTheExpectedActionsAndState) {
    using O = P::PassOutcome;
    // Every script starts online, with no pass and the generation at 0, so its first debounce is
    // number 1. In the late-timer script, down gives 1, up cancels it and the next down gives 2;
    // firing 1 then yields none and firing 2 parks pass1. In the second-report script the repeated
    // down returns none, because generation 1 is still pending.
    const std::vector<Script> scripts{
        {"offline without a pass only clears the flag",
         {down(none)},
         [](const P& p) {
             EXPECT_FALSE(p.isOnline());
             EXPECT_FALSE(p.shouldRunCatchup());
         }},
        {"a typical outage parks the pass and owes a catch-up",
         {started(pass1, none), down(Action::scheduleParkDebounce(1)), fired(1, Action::parkPass(pass1)),
          ended(pass1, O::parkedForOffline, none), up(none)},
         [](const P& p) {
             // The debounce was used up by firing, so the pass's end and the network's return have
             // nothing to cancel; with the pass gone and the network back, the owed catch-up may
             // run.
             EXPECT_TRUE(p.catchupNeeded());
             EXPECT_TRUE(p.shouldRunCatchup());
         }},
        {"a second outage report does not restart the wait",
         {started(pass1, none), down(Action::scheduleParkDebounce(1)), down(none)},
         [](const P& p) { EXPECT_TRUE(p.offlineAffectedActivePass()); }},
        {"a late timer of a cancelled debounce is harmless",
         {started(pass1, none), down(Action::scheduleParkDebounce(1)), up(cancelDebounce),
          down(Action::scheduleParkDebounce(2)), fired(1, none), fired(2, Action::parkPass(pass1))},
         [](const P& p) { EXPECT_EQ(p.activePassId(), pass1); }},
        {"the pass end already cleared the debounce",
         {started(pass1, none), down(Action::scheduleParkDebounce(1)), ended(pass1, O::failed, cancelDebounce),
          fired(1, none)},
         [](const P& p) { EXPECT_FALSE(p.catchupNeeded()); }},
        {"the end of another pass changes nothing",
         {started(pass1, none), down(Action::scheduleParkDebounce(1)), fired(1, Action::parkPass(pass1)),
          ended(pass2, O::completed, none)},
         [](const P& p) {
             // Completing pass2 would clear the flag if ids were not compared; pass1 stays active
             // and the catch-up stays owed.
             EXPECT_TRUE(p.catchupNeeded());
             EXPECT_EQ(p.activePassId(), pass1);
         }},
        {"a failed pass after a park keeps the catch-up",
         {started(pass1, none), down(Action::scheduleParkDebounce(1)), fired(1, Action::parkPass(pass1)),
          ended(pass1, O::failed, none)},
         [](const P& p) { EXPECT_TRUE(p.catchupNeeded()); }},
        {"a completed pass settles the catch-up",
         {rejected(), started(pass1, none), ended(pass1, O::completed, none)},
         [](const P& p) { EXPECT_FALSE(p.catchupNeeded()); }},
        {"a rejected start owes a catch-up once online and idle",
         {down(none), rejected(), up(none)},
         [](const P& p) { EXPECT_TRUE(p.shouldRunCatchup()); }},
        {"no catch-up while a pass runs",
         {rejected(), started(pass1, none)},
         [](const P& p) { EXPECT_FALSE(p.shouldRunCatchup()); }},
        {"a pass started offline is marked but schedules nothing",
         {down(none), started(pass1, none)},
         [](const P& p) { EXPECT_TRUE(p.offlineAffectedActivePass()); }},
        {"teardown forgets the catch-up but not the network",
         {started(pass1, none), down(Action::scheduleParkDebounce(1)), rejected(), teardown(cancelDebounce)},
         [](const P& p) {
             // The rejected start set the flag and teardown clears it, while the outage reported
             // earlier stays in force.
             EXPECT_FALSE(p.catchupNeeded());
             EXPECT_FALSE(p.isOnline());
             EXPECT_FALSE(p.activePassId());
         }},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        // A fresh machine for each script keeps generations and flags from carrying over.
        P parking;
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            // Equality covers the case, generation and pass id, so a park of the wrong pass or a
            // wrong debounce number fails too.
            EXPECT_EQ(script.steps[i].call(parking), script.steps[i].expected);
        }
        script.check(parking);
    }
}

}  // namespace
}  // namespace quillborn
