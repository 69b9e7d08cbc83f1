/*
 * Follows an interface object from the factory call to deletion through its base pointer. The
 * factory takes a maximum grey value, and the tests trace how that value, or a later one set
 * through parameter 1999 or 2001, arrives in the members that clamp to it. ForEachClampSink holds
 * the shared list of those members, so the factory tests and the parameter test check the same
 * set. Other tests cover what separate objects must not share (settings and members) and what they
 * do share (the reciprocal table). The last test pins how CatchInt turns exceptions into the
 * integer codes that interface calls return.
 */
#include "InterfaceTestSupport.h"
#include "dravolinex/interpolation/InverseLut.h"

#include <atomic>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

TEST_F(FreshInterface, ReportsVersionAndNoError) {
    int a = -1, b = -1, c = -1, d = -1;
    EXPECT_EQ(base_->GetVersion(a, b, c), 0);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 70);
    EXPECT_EQ(c, 32);
    // Reset to -1 so that the four-argument form has to write these values itself; otherwise the
    // results of the first call would satisfy the checks.
    a = b = c = -1;
    EXPECT_EQ(base_->GetVersion(a, b, c, d), 0);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 70);
    EXPECT_EQ(c, 32);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(base_->GetLastError(), 0);
}

// Every row names a distinct member, and no method id names two members for the same question.
TEST_F(FreshInterface, RowsNameEachMemberOnce) {
    // Both sets live across the whole loop, so a name or id repeated in a different row also makes
    // insert report false.
    std::set<std::string> names;
    std::set<int> ids;
    for (const auto& row : iface_->Rows()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        for (int i = 0; i < row.idCount; ++i)
            EXPECT_TRUE(ids.insert(row.ids[static_cast<size_t>(i)]).second) << row.ids[static_cast<size_t>(i)];
    }
    // A lower bound: further rows keep the test valid, while fewer than 37 distinct names fail it.
    EXPECT_GE(names.size(), 37u); // the members of the families built so far
}

// The objects that clamp to the maximum grey value, as the factory and parameters 1999/2001 reach them; each
// check reads the member's own field. Members of families not built yet are left out (they join with their rows).
template <class F> void ForEachClampSink(TolunInterpolationsInterface1& i, F&& check) {
    // The text only labels failure messages, so it has to be kept equal to the type by hand.
    // Adding or removing a line here changes the count of 37 that MaximumReachesEveryClampSink
    // expects.
    check("BMFarbinterpolation017", i.Member<BMFarbinterpolation017>()->MaxGrauwert);
    check("BMFarbinterpolation041", i.Member<BMFarbinterpolation041>()->MaxGrauwert);
    check("BMFarbinterpolation042", i.Member<BMFarbinterpolation042>()->MaxGrauwert);
    check("BMFarbinterpolation043", i.Member<BMFarbinterpolation043>()->MaxGrauwert);
    check("BMFarbinterpolationD004", i.Member<BMFarbinterpolationD004>()->MaxGrauwert);
    check("BMFarbinterpolationD008", i.Member<BMFarbinterpolationD008>()->MaxGrauwert);
    check("BMFarbinterpolationD012", i.Member<BMFarbinterpolationD012>()->MaxGrauwert);
    check("BMFarbinterpolationD013", i.Member<BMFarbinterpolationD013>()->MaxGrauwert);
    check("BMFarbinterpolationD016", i.Member<BMFarbinterpolationD016>()->MaxGrauwert);
    check("BMFarbinterpolationD018", i.Member<BMFarbinterpolationD018>()->MaxGrauwert);
    check("BMFarbinterpolationD015", i.Member<BMFarbinterpolationD015>()->MaxGrauwert);
    check("BMFarbinterpolationD017", i.Member<BMFarbinterpolationD017>()->MaxGrauwert);
    check("BMFarbinterpolationD019", i.Member<BMFarbinterpolationD019>()->MaxGrauwert);
    check("BMFarbinterpolationD030", i.Member<BMFarbinterpolationD030>()->MaxGrauwert);
    check("BMFarbinterpolationD031", i.Member<BMFarbinterpolationD031>()->MaxGrauwert);
    check("BMFarbinterpolationD032", i.Member<BMFarbinterpolationD032>()->MaxGrauwert);
    check("BMFarbinterpolation014", i.Member<BMFarbinterpolation014>()->MaxGrauwert);
    check("BMFarbinterpolation026", i.Member<BMFarbinterpolation026>()->MaxGrauwert);
    check("BMFarbinterpolation031", i.Member<BMFarbinterpolation031>()->MaxGrauwert);
    check("BMFarbinterpolation033", i.Member<BMFarbinterpolation033>()->MaxGrauwert);
    check("BMFarbinterpolation034", i.Member<BMFarbinterpolation034>()->MaxGrauwert);
    check("BMFarbinterpolation035", i.Member<BMFarbinterpolation035>()->MaxGrauwert);
    check("BMFarbinterpolation036", i.Member<BMFarbinterpolation036>()->MaxGrauwert);
    check("BMFarbinterpolation037", i.Member<BMFarbinterpolation037>()->MaxGrauwert);
    check("BMFarbinterpolation040", i.Member<BMFarbinterpolation040>()->MaxGrauwert);
    // BlemishKorrektur2 must stay out of this list: the parameter test expects its MaxGrauwert to
    // remain 16383 after the maximum becomes 4095.
    check("BlemishKorrektur003", i.Member<BlemishKorrektur003>()->MaxGrauwert);
    check("BlemishKorrektur007", i.Member<BlemishKorrektur007>()->MaxGrauwert);
    check("BlemishClusterKorrektur3", i.Member<BlemishClusterKorrektur3>()->MaxGrauwert);
    check("BlemishDSKorrektur000", i.Member<BlemishDSKorrektur000>()->MaxGrauwert);
    check("BlemishDSKorrektur004", i.Member<BlemishDSKorrektur004>()->MaxGrauwert);
    check("BlemishBlinkerSuche001", i.Member<BlemishBlinkerSuche001>()->MaxGrauwert);
    check("BlemishBlinkerSuche002", i.Member<BlemishBlinkerSuche002>()->MaxGrauwert);
    check("BlemishBlinkerSuche003", i.Member<BlemishBlinkerSuche003>()->MaxGrauwert);
    check("BlemishBlinkerSuche005", i.Member<BlemishBlinkerSuche005>()->MaxGrauwert);
    check("BlemishBlinkerSucheA001", i.Member<BlemishBlinkerSucheA001>()->MaxGrauwert);
    check("BlemishBlinkerSucheA002", i.Member<BlemishBlinkerSucheA002>()->MaxGrauwert);
    check("BlemishBlinkerSucheB001", i.Member<BlemishBlinkerSucheB001>()->MaxGrauwert);
}

TEST(InterfaceFactory, MaximumReachesEveryClampSink) {
    std::unique_ptr<TolunInterpolationsInterface> base(CreateTolunInterpolationsInterface(16383));
    // The reference form of dynamic_cast throws std::bad_cast if the factory made another type, so
    // the test stops here instead of using a null pointer.
    auto& i = dynamic_cast<TolunInterpolationsInterface1&>(*base);
    // The second slot is a guard: it must still be -1 after the call, which shows that 2001 does
    // not write a second int.
    int v[2] = {-1, -1};
    EXPECT_EQ(base->GetParameter(2001, v, nullptr), 0);
    EXPECT_EQ(v[0], 16383);
    EXPECT_EQ(v[1], -1);
    EXPECT_EQ(i.MaxGrauwertSecond(), 50);
    int sinks = 0;
    ForEachClampSink(i, [&](const char* name, int value) {
        EXPECT_EQ(value, 16383) << name;
        ++sinks;
    });
    // Guards against a shortened list, which would otherwise pass unnoticed. CNoisefilterSUSAN is
    // outside the count because its maximum is read through a method, not a field.
    EXPECT_EQ(sinks, 37);
    EXPECT_EQ(i.Member<CNoisefilterSUSAN>()->Maximum(), 16383);
}

TEST(InterfaceFactory, StoresZeroOrNegativeAsGiven) {
    for (const int m : {0, -7}) {
        std::unique_ptr<TolunInterpolationsInterface> base(CreateTolunInterpolationsInterface(m));
        auto& i = dynamic_cast<TolunInterpolationsInterface1&>(*base);
        // 99 differs from both tested maxima, so a call that wrote nothing would fail the check.
        int v = 99;
        base->GetParameter(1999, &v, nullptr);
        EXPECT_EQ(v, m);
        ForEachClampSink(i, [&](const char* name, int value) { EXPECT_EQ(value, m) << name; });
    }
}

TEST_F(FreshInterface, MaximumParameterReachesSinksOnlyWhenUsable) {
    // The filter's other settings are read before the change, to prove that passing on a new
    // maximum does not reset them.
    auto* susan = iface_->Member<CNoisefilterSUSAN>();
    const int mode = susan->Mode(), radius = susan->Radius();
    const double threshold = susan->Threshold();
    int v = 4095;
    EXPECT_EQ(base_->SetParameter(2001, &v, nullptr), 0);
    EXPECT_TRUE(iface_->MaxChanged());
    ForEachClampSink(*iface_, [](const char* name, int value) { EXPECT_EQ(value, 4095) << name; });
    EXPECT_EQ(susan->Maximum(), 4095);
    EXPECT_EQ(susan->Mode(), mode);
    EXPECT_EQ(susan->Radius(), radius);
    EXPECT_EQ(susan->Threshold(), threshold);
    // Not a clamp sink: keeps its own value.
    EXPECT_EQ(iface_->Member<BlemishKorrektur2>()->MaxGrauwert, 16383);

    // Zero is accepted and stored, yet not passed on: the call returns 0 and the value reads back
    // as 0, while the sinks keep 4095. Writing under 1999 and reading under 2001 also shows that
    // both ids reach one value.
    v = 0;
    EXPECT_EQ(base_->SetParameter(1999, &v, nullptr), 0);
    int back = -1;
    base_->GetParameter(2001, &back, nullptr);
    EXPECT_EQ(back, 0);
    ForEachClampSink(*iface_, [](const char* name, int value) { EXPECT_EQ(value, 4095) << name; });
    EXPECT_EQ(susan->Maximum(), 4095);
    EXPECT_EQ(iface_->MaxGrauwertSecond(), 50);
}

TEST(InterfaceFactory, TwoObjectsAreIndependent) {
    std::unique_ptr<TolunInterpolationsInterface> a(CreateTolunInterpolationsInterface(16383));
    std::unique_ptr<TolunInterpolationsInterface> b(CreateTolunInterpolationsInterface(16383));
    int v = 1000;
    a->SetParameter(1999, &v, nullptr);
    int blk[40] = {};
    double d[11] = {};
    a->GetParameter(251, blk, d);
    blk[0] = 3;
    a->SetParameter(251, blk, d);
    int back = 0;
    b->GetParameter(1999, &back, nullptr);
    EXPECT_EQ(back, 16383);
    // blk still holds the 3 written to the first object, so reading 1 proves that the second
    // object supplied its own value.
    b->GetParameter(251, blk, d);
    EXPECT_EQ(blk[0], 1);
    EXPECT_EQ(dynamic_cast<TolunInterpolationsInterface1&>(*b).Member<BMFarbinterpolationD032>()->MaxGrauwert, 16383);
}

// Objects made on two threads at once share the reciprocal table, filled once and complete for both.
TEST(InterfaceFactory, TwoThreadsShareOneReciprocalTable) {
    std::atomic<int> ready{0};
    TolunInterpolationsInterface* made[2] = {nullptr, nullptr};
    auto make = [&](int k) {
        ready.fetch_add(1);
        // Each thread spins until both have arrived, so the two factory calls start as close
        // together as possible and compete for the first fill of the table.
        while (ready.load() < 2) {
        }
        made[k] = CreateTolunInterpolationsInterface(16383);
    };
    std::thread t0(make, 0), t1(make, 1);
    // Both joins come before the assertions: a failed ASSERT returns at once, and destroying a
    // thread that is still joinable ends the program. They also make the threads' writes to made
    // visible here.
    t0.join();
    t1.join();
    ASSERT_NE(made[0], nullptr);
    ASSERT_NE(made[1], nullptr);
    EXPECT_TRUE(dlx::InverLutInit.load());
    const float* lut = GetInverseLut();
    // Index 0 has no reciprocal; the table holds 1 there.
    EXPECT_EQ(lut[0], 1.0f);
    // The equality is exact, so entries must match a division in double rounded once to float. The
    // last k is the table's final index.
    for (const int k : {1, 2, 3, 1000, 65535, dlx::kInverseLutSize - 1})
        EXPECT_EQ(lut[k], static_cast<float>(1.0 / k)) << k;
    delete made[0];
    delete made[1];
}

// Deleting through the base releases every member, also the work planes a run left behind (LSan in the
// sanitizer build).
TEST(InterfaceFactory, DeleteThroughBaseReleasesEverything) {
    TolunInterpolationsInterface* base = CreateTolunInterpolationsInterface(16383);
    auto& i = dynamic_cast<TolunInterpolationsInterface1&>(*base);
    constexpr int kRows = 40, kColumns = 48;
    std::vector<uint16_t> raw(kRows * kColumns, 1000), r(raw.size()), g(raw.size()), b(raw.size());
    CI2Matrix mr, mR, mG, mB;
    mr.Init(kRows, kColumns, raw.data());
    mR.Init(kRows, kColumns, r.data());
    mG.Init(kRows, kColumns, g.data());
    mB.Init(kRows, kColumns, b.data());
    CBereich_Offset area;
    // The last column comes before the last row here, unlike the rows-first matrices above, and
    // both ends are included: columns 0 to 47, rows 0 to 39.
    area.Init(0, 0, kColumns - 1, kRows - 1);
    EXPECT_EQ(i.Member<BMFarbinterpolationD032>()->Interpolate(&area, &mr, &mR, &mG, &mB), 0);
    // Without planes still held at this point, the delete below would not exercise their release.
    EXPECT_TRUE(i.Member<BMFarbinterpolationD032>()->WorkPlanesHeld());
    delete base;
}

} // namespace

namespace {

TEST(InterfaceCatch, ReturnsThrownIntAndNoMemoryAsTwo) {
    EXPECT_EQ(dlx::ifc::CatchInt([] { return 0; }), 0);
    // The explicit int return type is needed because a lambda that only throws would otherwise be
    // deduced as void.
    EXPECT_EQ(dlx::ifc::CatchInt([]() -> int { throw 5; }), 5);
    EXPECT_EQ(dlx::ifc::CatchInt([]() -> int { throw 3; }), 3);
    // 2 is also what the noise operations return after a failed allocation.
    EXPECT_EQ(dlx::ifc::CatchInt([]() -> int { throw std::bad_alloc(); }), 2);
    // Nothing but those two kinds is caught.
    EXPECT_THROW(dlx::ifc::CatchInt([]() -> int { throw std::length_error("x"); }), std::length_error);
}

} // namespace
