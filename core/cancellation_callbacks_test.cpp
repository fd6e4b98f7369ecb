/*
 * Pins down the rules of cancellation callbacks: when they run, how often, in what order, and what
 * removes them. Sources, tokens and registrations meet in one shared state; sources and tokens own
 * it, while a registration refers to it weakly and takes its callback out when dropped. cancel()
 * runs callbacks synchronously, so the tests can check counters and flags right after it without
 * an event loop. The later tests link sources into chains, where cancellation travels from parent
 * to child only.
 */
#include "core/cancellation.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <ostream>

namespace quillborn {
namespace {

TEST(CancellationCallbacks, DefaultTokenIsNeverCancelled) {
    const CancellationToken token;
    EXPECT_FALSE(token.isCancelled());
    EXPECT_FALSE(token.canBeCancelled());
    EXPECT_NO_THROW(token.throwIfCancelled());
    bool ran = false;
    // With no state behind the token there is nowhere to store the callback: it is discarded and
    // an empty registration comes back.
    auto registration = token.onCancel([&] { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(CancellationCallbacks, CallbacksRunOnceInRegistrationOrder) {
    CancellationSource source;
    QStringList calls;
    auto first = source.token().onCancel([&] { calls << "first"; });
    auto second = source.token().onCancel([&] { calls << "second"; });
    source.cancel();
    source.cancel();
    EXPECT_EQ(calls, (QStringList{"first", "second"}));
    EXPECT_TRUE(source.token().isCancelled());
    EXPECT_THROW(source.token().throwIfCancelled(), CancelledError);
}

TEST(CancellationCallbacks, RegistrationAfterCancelRunsAtOnce) {
    CancellationSource source;
    source.cancel();
    int runs = 0;
    // onCancel runs the callback inline and stores nothing, so the second cancel() has nothing
    // left to run, and it returns early on the cancelled flag anyway.
    auto registration = source.token().onCancel([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    source.cancel();
    EXPECT_EQ(runs, 1);
}

TEST(CancellationCallbacks, DroppedRegistrationNeverRuns) {
    CancellationSource source;
    int runs = 0;
    {
        auto registration = source.token().onCancel([&] { ++runs; });
    }
    auto reset = source.token().onCancel([&] { ++runs; });
    reset.reset();
    source.cancel();
    EXPECT_EQ(runs, 0);
}

TEST(CancellationCallbacks, MovedRegistrationStaysRegistered) {
    CancellationSource source;
    int runs = 0;
    CancellationRegistration kept;
    {
        auto registration = source.token().onCancel([&] { ++runs; });
        // The move empties `registration`, so its destructor at the end of the block finds no
        // state and leaves the callback in place for `kept`.
        kept = std::move(registration);
    }
    source.cancel();
    EXPECT_EQ(runs, 1);
}

// A callback that tears down a later registration (an operation finishing
// because it was aborted) must not have that later callback run.
TEST(CancellationCallbacks, CallbackDroppingALaterRegistrationStopsIt) {
    CancellationSource source;
    bool laterRan = false;
    std::optional<CancellationRegistration> later;
    // This works because cancel() takes callbacks from the map one at a time. Were they copied out
    // up front, `later` would still run after being dropped here.
    auto first = source.token().onCancel([&] { later.reset(); });
    later.emplace(source.token().onCancel([&] { laterRan = true; }));
    source.cancel();
    EXPECT_FALSE(laterRan);
}

TEST(CancellationCallbacks, CallbackRegisteringAnotherRunsItToo) {
    CancellationSource source;
    bool innerRan = false;
    CancellationRegistration inner;
    // The cancelled flag is set before the first callback runs, so the inner onCancel calls its
    // callback at once. That happens outside the state's mutex; holding it would deadlock here.
    auto outer = source.token().onCancel([&] { inner = source.token().onCancel([&] { innerRan = true; }); });
    source.cancel();
    EXPECT_TRUE(innerRan);
}

TEST(CancellationCallbacks, RegistrationOutlivingItsSourceIsHarmless) {
    CancellationRegistration registration;
    {
        CancellationSource source;
        registration = source.token().onCancel([] {});
    }
    // The source and its temporary token were the only owners of the state, so the weak pointer
    // has expired and reset() merely clears the registration.
    registration.reset();
    SUCCEED();
}

TEST(CancellationCallbacks, CancellingFromACallbackThatDropsTheSourceIsSafe) {
    auto source = std::make_unique<CancellationSource>();
    int runs = 0;
    // This destroys the only source in the middle of its own cancel(). The registrations hold the
    // state weakly, so the local copy of the pointer inside cancel() is what keeps it alive until
    // `second` has run.
    auto first = source->token().onCancel([&] { source.reset(); });
    auto second = source->token().onCancel([&] { ++runs; });
    source->cancel();
    EXPECT_EQ(runs, 1);
}

// One scenario for a linked pair: the three actions in the order the test applies them, then the
// cancelled state expected of each source afterwards.
struct LinkCase {
    const char* name;
    bool parentCancelledBeforeLink;
    bool cancelParent;
    bool cancelChild;
    bool parentExpected;
    bool childExpected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkedCancellation : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkedCancellation, ChildFollowsParentNeverTheOtherWay) {
    const LinkCase& c = GetParam();
    CancellationSource parent;
    if (c.parentCancelledBeforeLink) {
        parent.cancel();
    }
    CancellationSource child = CancellationSource::linkedTo(parent.token());
    int childCallbacks = 0;
    auto registration = child.token().onCancel([&] { ++childCallbacks; });
    if (c.cancelParent) {
        parent.cancel();
    }
    if (c.cancelChild) {
        child.cancel();
    }
    EXPECT_EQ(parent.isCancelled(), c.parentExpected);
    EXPECT_EQ(child.isCancelled(), c.childExpected);
    // At most one run, whatever the route. In "both", the parent's cancel reaches the child and
    // counts 1, and the child's own cancel then returns early. In "parentBeforeLink", linking
    // already cancels the child, so the callback runs during onCancel.
    EXPECT_EQ(childCallbacks, c.childExpected ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkedCancellation,
                         ::testing::Values(LinkCase{"nothing", false, false, false, false, false},
                                           LinkCase{"parent", false, true, false, true, true},
                                           LinkCase{"child", false, false, true, false, true},
                                           LinkCase{"both", false, true, true, true, true},
                                           LinkCase{"parentBeforeLink", true, false, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CancellationCallbacks, GrandchildFollowsGrandparent) {
    CancellationSource run;
    CancellationSource transfer = CancellationSource::linkedTo(run.token());
    // Each link is a callback on the source directly above, so run.cancel() cancels `transfer`,
    // whose own callbacks then cancel `attempt`, all before the call returns.
    CancellationSource attempt = CancellationSource::linkedTo(transfer.token());
    run.cancel();
    EXPECT_TRUE(attempt.isCancelled());
}

TEST(CancellationCallbacks, DroppedChildNoLongerHooksItsParent) {
    CancellationSource parent;
    bool ran = false;
    CancellationRegistration outliving;
    {
        CancellationSource child = CancellationSource::linkedTo(parent.token());
        // `outliving` does not keep the child's state alive. When the child goes, its state is
        // destroyed together with this callback and the hook on the parent, so the parent's cancel
        // finds nothing to run.
        outliving = child.token().onCancel([&] { ran = true; });
    }
    parent.cancel();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quillborn
