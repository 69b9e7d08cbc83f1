/*
 * Runs the anti-moire interface through its numbered parameters and filter calls, then through the
 * two adapter classes that sit on top of it. The tests set values by id, run a filter on six
 * planes (three inputs, three outputs) and judge the run by its return code, its time table and
 * the progress counts. The codes met here are 0 for success, 5 for a cancel, 7 for a window that
 * does not fit and 8 for planes that are refused. The progress callbacks write to the shared
 * gCounts and gContexts and read gCancelAt, so a test has to reset these before it relies on them.
 */
#include "dravolinex/filters/CQAMA_MaskMoire.h"
#include "dravolinex/filters/CQAMA_SigmaMoire.h"
#include "dravolinex/filters/TolunAntiMoireInterface1.h"
#include "dravolinex/filters/tests/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using flt_test::gCancelAt;
using flt_test::gCounts;
using flt_test::recordCount;

namespace {

// Six planes in the order the filters take them: 0 to 2 are the inputs and 3 to 5 the outputs. The
// matrices were initialised with the data pointers of the vectors, so px must not be resized after
// construction.
struct Planes16 {
    std::vector<uint16_t> px[6];
    CI2Matrix m[6];
    Planes16(int rows, int cols, uint32_t seed) {
        std::mt19937 gen(seed);
        for (int k = 0; k < 6; ++k) {
            px[k].resize(size_t(rows) * cols);
            // Inputs get reproducible values from 2000 to 2499 and outputs start at 0, so a
            // nonzero output pixel must have been written by the filter.
            for (auto& v : px[k])
                v = k < 3 ? uint16_t(2000 + gen() % 500) : 0;
            m[k].Init(rows, cols, px[k].data());
        }
    }
};

// Filled in step with gCounts by recordWithContext; a test that looks at the contexts of one run
// clears it first.
std::vector<void*> gContexts;

// Returning 1 asks the filter to stop. With gCancelAt at -1 no count from 0 upwards matches, so
// the run goes to its end.
int recordWithContext(int count, int, void* context) {
    gCounts.push_back(count);
    gContexts.push_back(context);
    return count == gCancelAt ? 1 : 0;
}

// The static_cast has no run-time check, so the factory has to return exactly this class or one
// derived from it. The unique_ptr then deletes the object at the end of the test.
std::unique_ptr<TolunAntiMoireInterface1> makeAntiMoire(int maximum) {
    return std::unique_ptr<TolunAntiMoireInterface1>(
        static_cast<TolunAntiMoireInterface1*>(CreateTolunAntiMoireInterface(maximum)));
}

} // namespace

TEST(TolunAntiMoireInterface, FactoryMaximumReachesAllThreeFilters) {
    auto iface = makeAntiMoire(4095);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->Sigma003().Maximum(), 4095);
    EXPECT_EQ(iface->Sigma004().Maximum(), 4095);
    EXPECT_EQ(iface->Mask().Maximum(), 4095);
    int v[2] = {};
    iface->GetParameter(1999, v, nullptr);
    EXPECT_EQ(v[0], 4095);
    // The three numbers start uninitialised, so GetVersion must fill them before the sum is built.
    // For example 1, 1 and 14 give 10000 + 100 + 14 = 10114.
    int major, minor, build;
    EXPECT_EQ(iface->GetVersion(major, minor, build), 0);
    EXPECT_EQ(major * 10000 + minor * 100 + build, 10114);
    EXPECT_EQ(iface->GetLastError(), 0);
    int ic = -1, dc = -1;
    // The lengths do not depend on the id here: even 4711, which no other call gives a meaning,
    // answers 2 and 0.
    for (int id : {1002, 1999, 8001, 4711}) {
        EXPECT_EQ(iface->GetParameterLen(id, ic, dc), 0);
        EXPECT_EQ(ic, 2);
        EXPECT_EQ(dc, 0);
    }
    iface->GetParameter(8001, v, nullptr);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 20);
    iface->GetParameter(10001, v, nullptr);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 20);
}

// Separates the value an id stores from the value a filter works with. A zero can be kept as set,
// raised to 1 while it is stored, or raised to 1 on its way to the filter, depending on the id.
TEST(TolunAntiMoireInterface, ParameterEdgeCases) {
    auto iface = makeAntiMoire(16383);
    int zero[2] = {0, 0};
    EXPECT_EQ(iface->SetParameter(1999, zero, nullptr), 0);
    int v[2] = {-1, -1};
    iface->GetParameter(1999, v, nullptr);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(iface->Mask().Maximum(), 16383) << "0 leaves the filters";
    EXPECT_EQ(iface->Sigma004().Maximum(), 16383);

    EXPECT_EQ(iface->SetParameter(10001, zero, nullptr), 0);
    iface->GetParameter(10001, v, nullptr);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    int used[2] = {};
    iface->Mask().GetParameter(used, nullptr);
    EXPECT_EQ(used[0], 1);
    EXPECT_EQ(used[1], 1);

    // Unlike 1999 and 10001, id 1003 does not keep the zero: it already reads back as 1.
    EXPECT_EQ(iface->SetParameter(1003, zero, nullptr), 0);
    iface->GetParameter(1003, v, nullptr);
    EXPECT_EQ(v[0], 1);

    int sigma[2] = {3, 0};
    iface->SetParameter(8001, sigma, nullptr);
    iface->GetParameter(8001, v, nullptr);
    EXPECT_EQ(v[1], 0) << "stored as set";
    iface->Sigma003().GetParameter(used, nullptr);
    EXPECT_EQ(used[0], 3);
    EXPECT_EQ(used[1], 1);
    EXPECT_EQ(iface->SetParameter(4711, sigma, nullptr), 0);
    EXPECT_EQ(iface->SetParameter(8001, static_cast<int*>(nullptr), nullptr), 0);
}

TEST(TolunAntiMoireInterface, SigmaIdsAndTimeTables) {
    auto iface = makeAntiMoire(16383);
    // The default length of 10 is refused with 7 on 20 rows in a later test, so these 16 rows need
    // a shorter one; 2 fits.
    int p[2] = {2, 20};
    iface->SetParameter(8001, p, nullptr);
    Planes16 a(16, 18, 1);
    ASSERT_EQ(iface->SigmaMoireFilter(8004, &a.m[0], &a.m[1], &a.m[2], &a.m[3], &a.m[4], &a.m[5]), 0);
    // Two tables are kept apart by id: 24 entries under 8004 and none under 8005 prove which of
    // the two filters ran.
    EXPECT_EQ(iface->GetZeittabelle(8004)->count, 24);
    EXPECT_EQ(iface->GetZeittabelle(8005)->count, 0);
    EXPECT_STREQ(iface->GetZeittabelle(8004)->texts[4], "Klassifizierung ParallelerGradientenBetragRelativ Len = 4  : 16 18 0 0 ");
    // Ids other than 8004 end up in the 8005 filter. The evidence is the label with the extra 1
    // after Relativ, which the 8004 run does not write.
    for (int id : {8005, 0, 9999}) {
        ASSERT_EQ(iface->SigmaMoireFilter(id, &a.m[0], &a.m[1], &a.m[2], &a.m[3], &a.m[4], &a.m[5]), 0);
        EXPECT_STREQ(iface->GetZeittabelle(8005)->texts[4],
                     "Klassifizierung ParallelerGradientenBetragRelativ1 Len = 4  : 16 18 0 0 ")
            << id;
    }
    // Ids without a filter share one table without entries, so the caller still gets a pointer it
    // can read.
    EXPECT_EQ(iface->GetZeittabelle(1)->count, 0);
    EXPECT_EQ(iface->GetZeittabelle(1), iface->GetZeittabelle(2));
    EXPECT_EQ(iface->Monitor().max, 23);

    std::vector<uint8_t> mk(16 * 18, 200);
    CI1Matrix mask;
    mask.Init(16, 18, mk.data());
    ASSERT_EQ(iface->MaskMoireFilter(10002, &mask, &a.m[0], &a.m[1], &a.m[2], &a.m[3], &a.m[4], &a.m[5]), 0);
    EXPECT_STREQ(iface->GetZeittabelle(10002)->texts[0], "Start Sigma : 0 0 0 0 ");
    EXPECT_EQ(iface->Monitor().max, 160);
    // A mask object whose data pointer is null is accepted and not refused with 8. The first table
    // entry then changes from the Sigma text to the Mask text, which shows that another path was
    // taken.
    mask.data = nullptr;
    ASSERT_EQ(iface->MaskMoireFilter(10002, &mask, &a.m[0], &a.m[1], &a.m[2], &a.m[3], &a.m[4], &a.m[5]), 0);
    EXPECT_STREQ(iface->GetZeittabelle(10002)->texts[0], "Start Mask : 16 18 0 0 ");
}

TEST(TolunAntiMoireInterface, RefusesMissingAndMismatchedPlanes) {
    auto iface = makeAntiMoire(16383);
    Planes16 a(16, 18, 1);
    CI2Matrix other;
    std::vector<uint16_t> buf(16 * 17);
    // One column less than the 18 of the other planes is enough for a refusal.
    other.Init(16, 17, buf.data());
    EXPECT_EQ(iface->SigmaMoireFilter(8005, &a.m[0], nullptr, &a.m[2], &a.m[3], &a.m[4], &a.m[5]), 8);
    EXPECT_EQ(iface->SigmaMoireFilter(8005, &a.m[0], &a.m[1], &a.m[2], &a.m[3], &other, &a.m[5]), 8);
    // The first null stands for the mask, which the cancel test below may leave out; the second
    // one stands for an input plane and causes the 8.
    EXPECT_EQ(iface->MaskMoireFilter(10002, nullptr, nullptr, &a.m[1], &a.m[2], &a.m[3], &a.m[4], &a.m[5]), 8);
    CI1Matrix* none = nullptr;
    EXPECT_EQ(iface->MaskMoireFilter(10002, 4, none, none, none), 8);
}

TEST(TolunAntiMoireInterface, ProgressContextAndCancel) {
    auto iface = makeAntiMoire(16383);
    int p[2] = {2, 20};
    iface->SetParameter(8001, p, nullptr);
    // The cast drops the signature, so the id must match the function: 1004 goes with the
    // three-argument form that receives a context. The parameter is passed as the address of the
    // pointer, not as the pointer itself.
    void* fn = reinterpret_cast<void*>(&recordWithContext);
    iface->SetParameter(1004, &fn);
    int marker = 0;
    void* ctx = &marker;
    iface->SetParameter(1005, &ctx);
    int one[1] = {1};
    iface->SetParameter(1003, one, nullptr);
    void* back = nullptr;
    iface->GetParameter(1004, &back);
    EXPECT_EQ(back, fn);
    iface->GetParameter(1005, &back);
    EXPECT_EQ(back, ctx);

    Planes16 a(16, 18, 2);
    gCounts.clear();
    gContexts.clear();
    gCancelAt = -1;
    ASSERT_EQ(iface->SigmaMoireFilter(8005, &a.m[0], &a.m[1], &a.m[2], &a.m[3], &a.m[4], &a.m[5]), 0);
    ASSERT_FALSE(gContexts.empty());
    for (void* c : gContexts)
        EXPECT_EQ(c, ctx);
    // The last count equals the maximum that Monitor() gives after a sigma run, so a progress bar
    // reaches its end.
    EXPECT_EQ(gCounts.back(), 23);

    gCancelAt = 4;
    EXPECT_EQ(iface->SigmaMoireFilter(8005, &a.m[0], &a.m[1], &a.m[2], &a.m[3], &a.m[4], &a.m[5]), 5);
    // gCancelAt stays at 4 for the mask run. Clearing the counts here makes index 3 the fourth
    // report of that run and not one of the sigma run.
    gCounts.clear();
    EXPECT_EQ(iface->MaskMoireFilter(10002, nullptr, &a.m[0], &a.m[1], &a.m[2], &a.m[3], &a.m[4], &a.m[5]), 5);
    ASSERT_GE(gCounts.size(), 4u);
    EXPECT_EQ(gCounts[3], 4) << "cancelled at the fourth row";

    // The function installed last decides; null switches reports off.
    void* plain = reinterpret_cast<void*>(&recordCount);
    iface->SetParameter(1002, &plain);
    gContexts.clear();
    gCancelAt = -1;
    ASSERT_EQ(iface->SigmaMoireFilter(8005, &a.m[0], &a.m[1], &a.m[2], &a.m[3], &a.m[4], &a.m[5]), 0);
    EXPECT_TRUE(gContexts.empty());
    void* null = nullptr;
    iface->SetParameter(1002, &null);
    gCounts.clear();
    ASSERT_EQ(iface->SigmaMoireFilter(8005, &a.m[0], &a.m[1], &a.m[2], &a.m[3], &a.m[4], &a.m[5]), 0);
    EXPECT_TRUE(gCounts.empty());
}

TEST(CQAMA, OwnershipOfTheInterface) {
    auto iface = makeAntiMoire(16383);
    {
        // An adapter built on an existing interface only borrows it: iface is used again after
        // this scope ends.
        CQAMA_Interface borrowed(iface.get());
        EXPECT_EQ(borrowed.Interface(), iface.get());
        int major, minor, build;
        // The adapter reports success as 1 where the interface itself reports 0, and it has a
        // version number of its own.
        EXPECT_EQ(borrowed.GetVersion(major, minor, build), 1);
        EXPECT_EQ(major * 10000 + minor * 100 + build, 10105);
        EXPECT_EQ(borrowed.GetLastError(), 1);
    }
    // Still alive (LSan and ASan check the other half: the owned one is deleted with its adapter).
    int v[1] = {};
    EXPECT_EQ(iface->GetParameter(1999, v, nullptr), 0);
    // Given null, the adapter makes an interface of its own, and that one it has to delete.
    CQAMA_SigmaMoire owning(nullptr);
    EXPECT_NE(owning.Interface(), nullptr);
    EXPECT_NE(owning.Interface(), iface.get());
}

TEST(CQAMA, FixedParametersArePushedOnEveryCall) {
    auto iface = makeAntiMoire(16383);
    Planes16 a(24, 24, 3);
    CQAMA_SigmaMoire sigma(iface.get());
    // A length of 2 would fit the 20 rows below. The 7 can therefore come only from the adapter
    // replacing it with its own 10.
    int p[2] = {2, 2};
    iface->SetParameter(8001, p, nullptr);
    // L = 10 is too large for 20 rows: 7, but the parameters were pushed first.
    Planes16 s(20, 20, 5);
    EXPECT_EQ(sigma.Filter(20, 20, s.px[0].data(), s.px[1].data(), s.px[2].data(), s.px[3].data(), s.px[4].data(),
                           s.px[5].data()),
              7);
    int v[2] = {};
    iface->GetParameter(8001, v, nullptr);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 50);
    EXPECT_EQ(iface->GetZeittabelle(8005)->count, 1) << "8005 ran";
    EXPECT_EQ(iface->GetZeittabelle(8004)->count, 0);

    CQAMA_MaskMoire mask(iface.get());
    iface->SetParameter(10001, p, nullptr);
    std::vector<uint8_t> mk(24 * 24, 255);
    EXPECT_EQ(mask.Filter(24, 24, mk.data(), a.px[0].data(), a.px[1].data(), a.px[2].data(), a.px[3].data(),
                          a.px[4].data(), a.px[5].data()),
              0);
    iface->GetParameter(10001, v, nullptr);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 128);
    // Plane 1 is the green input and plane 4 the green output; the filter corrects red and blue
    // and passes green on unchanged.
    EXPECT_EQ(a.px[4], a.px[1]) << "green copied";

    // 8-bit planes and interleaved rows.
    std::vector<uint8_t> b8[6];
    for (auto& b : b8)
        b.assign(24 * 24, 100);
    // Setting 2 and 2 again makes the next check meaningful: the 128 read back must have been
    // pushed by the 8-bit call, although that call has no mask.
    iface->SetParameter(10001, p, nullptr);
    EXPECT_EQ(mask.Filter(24, 24, nullptr, b8[0].data(), b8[1].data(), b8[2].data(), b8[3].data(), b8[4].data(),
                          b8[5].data()),
              0);
    iface->GetParameter(10001, v, nullptr);
    EXPECT_EQ(v[1], 128);
    EXPECT_NEAR(b8[3][0], 100, 1);
    // A row of 24 pixels takes 72 bytes. The input rows are 80 bytes apart, so 8 bytes at the end
    // of each must be skipped, while the output rows are packed at 72.
    std::vector<uint8_t> rgbIn(24 * 80, 60), rgbOut(24 * 72, 0), mk2(24 * 24, 0);
    EXPECT_EQ(mask.Filter(24, 24, 24, mk2.data(), 80, rgbIn.data(), 72, rgbOut.data()), 0);
    EXPECT_EQ(rgbOut[5], 60) << "unmarked: copied";
}

TEST(CQAMA, MaximumFromTheInterfaceAndProgressContext) {
    auto iface = makeAntiMoire(16383);
    CQAMA_MaskMoire adapter(iface.get());
    int v[1] = {255};
    iface->SetParameter(1999, v, nullptr);
    // Here the value travels from the interface to the adapter. The interface then gets 1000, but
    // the adapter keeps its 255 and writes it back when it filters.
    EXPECT_EQ(adapter.UpdateParameterFromInterface(), 1);
    EXPECT_EQ(adapter.Maximum(), 255);
    int other[1] = {1000};
    iface->SetParameter(1999, other, nullptr);
    Planes16 a(12, 12, 4);
    std::vector<uint8_t> mk(144, 255);
    // A large context value comes back unchanged (kept pointer-sized).
    const unsigned long context = 0x7654321012345678UL;
    // The context has bits set above the lower 32, so passing it through a 32-bit integer on the
    // way would change it.
    ASSERT_EQ(adapter.SetProgressFunction_mC(reinterpret_cast<void*>(&recordWithContext), 1, context), 0);
    gContexts.clear();
    gCancelAt = -1;
    EXPECT_EQ(adapter.Filter(12, 12, mk.data(), a.px[0].data(), a.px[1].data(), a.px[2].data(), a.px[3].data(),
                             a.px[4].data(), a.px[5].data()),
              0);
    iface->GetParameter(1999, v, nullptr);
    EXPECT_EQ(v[0], 255) << "the adapter pushed its maximum";
    EXPECT_EQ(iface->Mask().Maximum(), 255);
    ASSERT_FALSE(gContexts.empty());
    for (void* c : gContexts)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c), context);
    // The inputs lie between 2000 and 2499, far above the pushed maximum, so the red output must
    // have been limited to 255.
    for (size_t i = 0; i < a.px[3].size(); ++i)
        ASSERT_LE(a.px[3][i], 255);

    ASSERT_EQ(adapter.SetProgressFunction(reinterpret_cast<void*>(&recordCount), 2), 0);
    int interval[1] = {};
    iface->GetParameter(1003, interval, nullptr);
    EXPECT_EQ(interval[0], 2);
}
