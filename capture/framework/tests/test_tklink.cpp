/*
 * Builds small graphs of links and checks how changes, print signals and lifetimes travel through
 * them. SetInput joins a link to its source, which gains an output and a lock, and SetAltered then
 * sends the change down from output to output. The print callback and the counters are globals, so
 * the fixture resets them around each test.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "capture/framework/toolkit/TKLink.h"

namespace {

std::vector<std::pair<const TKLink*, unsigned long>> gPrinted;
int gLinksDestroyed = 0;

void recordPrint(const TKLink* link, unsigned long level) { gPrinted.emplace_back(link, level); }

// A link that notes every change that reaches it.
class Probe : public TKLink {
public:
    explicit Probe(unsigned long inputs, bool destroyWhenReleased = false) : TKLink(inputs, destroyWhenReleased) {
        SetClassName("Probe");
    }
    ~Probe() override { ++gLinksDestroyed; }
    void InputChanged(TKLink* from) override {
        changes.push_back(from);
        // The base class passes the change on to the outputs; without this call it would stop
        // here.
        TKLink::InputChanged(from);
    }
    std::vector<TKLink*> changes;
};

class TKLinkGraph : public ::testing::Test {
protected:
    void SetUp() override {
        gPrinted.clear();
        gLinksDestroyed = 0;
    }
    void TearDown() override { TKLinkSetDiagnosticCallback(nullptr); }
};

TEST_F(TKLinkGraph, ChangeRunsDownThreeLevels) {
    Probe a(0), b(1), c(1);
    ASSERT_TRUE(b.SetInput(0, &a));
    ASSERT_TRUE(c.SetInput(0, &b));
    EXPECT_EQ(a.GetLockCount(), 1);  // held by b
    EXPECT_EQ(a.GetOutput(0), &b);
    a.SetAltered();
    EXPECT_EQ(b.changes, std::vector<TKLink*>{&a});
    EXPECT_EQ(c.changes, std::vector<TKLink*>{&b});
    EXPECT_EQ(b.GetClassName(), "Probe");
}

TEST_F(TKLinkGraph, DeferredChangeStopsAndIsMarked) {
    Probe a(0), b(1), c(1);
    b.SetInput(0, &a);
    c.SetInput(0, &b);
    b.SetFlags(TKLink::kChangesDeferred);
    a.SetAltered();
    // b is told of the change but holds it back from c, and the pending flag on b records that.
    EXPECT_EQ(b.changes.size(), 1u);
    EXPECT_TRUE(c.changes.empty());
    EXPECT_TRUE(b.GetFlags() & TKLink::kChangePending);
    EXPECT_FALSE(a.GetFlags() & TKLink::kChangePending);
}

TEST_F(TKLinkGraph, PrintWalkPassesItsDepth) {
    Probe a(0), b(1), c(1);
    b.SetInput(0, &a);
    c.SetInput(0, &b);
    TKLinkSetDiagnosticCallback(recordPrint);
    unsigned long depth = 0;
    a.SignalToOutput(TKLink::kSignalPrint, &depth);
    using P = std::vector<std::pair<const TKLink*, unsigned long>>;
    // The level is the distance from the link where the walk began, whichever way it runs. The
    // caller's depth is back at 0 afterwards, so the same variable serves for the next walk.
    EXPECT_EQ(gPrinted, (P{{&a, 0}, {&b, 1}, {&c, 2}}));
    EXPECT_EQ(depth, 0u);
    gPrinted.clear();
    c.SignalToInput(TKLink::kSignalPrint, &depth);
    EXPECT_EQ(gPrinted, (P{{&c, 0}, {&b, 1}, {&a, 2}}));
    gPrinted.clear();
    TKLinkSetDiagnosticCallback(nullptr);
    a.SignalToOutput(TKLink::kSignalPrint, &depth);  // no callback: nothing
    EXPECT_TRUE(gPrinted.empty());
}

TEST_F(TKLinkGraph, DetachShrinksHalfEmptyOutputs) {
    Probe hub(0);
    std::vector<Probe*> outs;
    for (int i = 0; i < 5; ++i) {
        outs.push_back(new Probe(1));
        outs.back()->SetInput(0, &hub);
    }
    ASSERT_EQ(hub.GetOutputCapacity(), 8u);
    hub.Detach(outs[0]);
    EXPECT_EQ(hub.GetOutputCapacity(), 8u);  // four of eight empty: not more than half
    hub.Detach(outs[2]);                     // five empty
    // Three outputs are left in eight places, so five are empty, more than half, and the capacity
    // halves. The rest move up in their old order, with null behind them.
    EXPECT_EQ(hub.GetOutputCapacity(), 4u);
    EXPECT_EQ(hub.GetOutput(0), outs[1]);
    EXPECT_EQ(hub.GetOutput(1), outs[3]);
    EXPECT_EQ(hub.GetOutput(2), outs[4]);
    EXPECT_EQ(hub.GetOutput(3), nullptr);
    // Two of these are already detached, so deleting them must not release the hub a second time.
    for (Probe* p : outs) {
        delete p;
    }
    EXPECT_EQ(hub.GetLockCount(), 0);
}

TEST_F(TKLinkGraph, ReleaseWithoutBit31OnlyLowersTheCount) {
    TKObject o;
    o.Release();
    // Releasing at 0 must not take the count below it.
    EXPECT_EQ(o.GetLockCount(), 0);  // 0 stays
    o.LockSelf();
    o.LockSelf();
    o.Release();
    EXPECT_EQ(o.GetLockCount(), 1);
    o.UnlockSelf();
    o.UnlockSelf();
    EXPECT_EQ(o.GetLockCount(), 0);
}

TEST_F(TKLinkGraph, DestructionReleasesInputsMarkedForIt) {
    Probe a(0);
    {
        // Marked to be destroyed when released, so it needs the heap. c and a are unmarked locals,
        // and a therefore survives losing its last holder.
        auto* b = new Probe(1, true);
        Probe c(1);
        b->SetInput(0, &a);
        c.SetInput(0, b);
        EXPECT_EQ(b->GetLockCount(), 1);
    }  // c goes: b's last holder, so b goes too, and lets a go
    EXPECT_EQ(gLinksDestroyed, 2);
    EXPECT_EQ(a.GetLockCount(), 0);
    EXPECT_EQ(a.GetOutput(0), nullptr);
    a.SetAltered();  // nobody left to reach
}

}  // namespace
