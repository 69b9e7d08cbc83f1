// The piezo scan object: its blocks, the common frame around every operation (parked progress functions, monitor,
// caught integers) and the method-id tables of the measurements and the assembly routines.

#include "PiezoScenes.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/piezo/TolunPiezoScanKalibrierungsInterface1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ids = dlx::ids;
using namespace dlx::piezo;

namespace {

class PiezoScan : public ::testing::Test {
protected:
    void SetUp() override {
        ip_.reset(CreateTolunInterpolationsInterface(16383));
        obj_.reset(CreateTolunPiezoScanKalibrierungsInterface(ip_.get()));
        // Rows and columns 6 to 89, 84 x 84 pixels, leave a margin of six inside the 96 x 96
        // shots.
        region_.Init(6, 6, 89, 89);
    }
    // Fewer edge pixels required than an 84 x 84 region offers by default.
    void Lenient(TolunPiezoScanKalibrierungsInterface& o) {
        int ints[7] = {100, 2000, 0, 80, 0, 1, 0};
        double doubles[4] = {0, 255, 0, 255};
        o.SetParameter(kParamMeasure, ints, doubles);
    }
    void Interval(int n) {
        int ints[1] = {n};
        obj_->SetParameter(ids::kParamReportInterval, ints, nullptr);
    }
    // Starts from a value that is neither null nor a real function, so a GetParameter that wrote
    // nothing would not be mistaken for an empty function slot.
    void* IpFn(int id) {
        void* p = reinterpret_cast<void*>(1);
        ip_->GetParameter(id, &p);
        return p;
    }
    // A 3 x 2 grid: shot (i, j) shows the scene moved by (i, j) pixels.
    struct Grid {
        std::vector<Shot> shots;
        std::vector<CI2Matrix> planes;
        std::vector<PiezoPxlPos> target, measured;
        double means[6] = {};
        Grid() : measured(6) {
            // The shots are laid down row by row, so shot k has column k % 3 and row k / 3; the
            // grid tests use this to work out the expected shift.
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 3; ++i) {
                    shots.emplace_back(96, 96, Scene(i, j));
                    target.emplace_back(40 + 20 * i, 40 + 20 * j, i, j);
                }
            // Collected after the last emplace_back, because a growing vector moves its shots, and
            // headers taken earlier could point at pixels that are gone.
            for (auto& s : shots)
                planes.push_back(s.m);
        }
    };
    // A run writes into the grid's targets, measured positions and means, so the tests build a new
    // Grid for each measured run.
    int Run(TolunPiezoScanKalibrierungsInterface& o, int id, Grid& g) {
        return o.PositionsKorrektur(id, &region_, 3, 2, g.planes.data(), g.target.data(), g.measured.data(), g.means);
    }

    // Declared before obj_ and therefore destroyed after it: members go in reverse order, and obj_
    // works over this interface.
    std::unique_ptr<TolunInterpolationsInterface> ip_;
    std::unique_ptr<TolunPiezoScanKalibrierungsInterface> obj_;
    CBereich_Offset region_;
};

TEST_F(PiezoScan, FreshObjectBlocksAndLengths) {
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(obj_->GetVersion(a, b, c), 0);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 16, 9}));
    EXPECT_EQ(obj_->GetLastError(), 0);
    int ints[7] = {}, mx[2] = {-1, -1};
    double doubles[4] = {};
    obj_->GetParameter(kParamMeasure, ints, doubles);
    EXPECT_EQ(std::vector<int>(ints, ints + 7), (std::vector<int>{100, 10000, 0, 80, 0, 1, 0}));
    EXPECT_EQ(std::vector<double>(doubles, doubles + 4), (std::vector<double>{0, 255, 0, 255}));
    obj_->GetParameter(ids::kParamMaxGrey, mx, nullptr);
    EXPECT_EQ(mx[0], 0); // no starting value of its own
    // The lengths 7 and 4 are also the answer for ids without such a block, 4711 for example, so a
    // length does not prove that GetParameter fills anything.
    for (int id : {kParamMeasure, kParamScanFilter, 4711}) {
        int ni = 0, nd = 0;
        EXPECT_EQ(obj_->GetParameterLen(id, ni, nd), 0);
        EXPECT_EQ(ni, 7) << id;
        EXPECT_EQ(nd, 4) << id;
    }
    int ni = 0, nd = 9;
    obj_->GetParameterLen(ids::kParamMaxGrey, ni, nd);
    EXPECT_EQ(ni, 2);
    EXPECT_EQ(nd, 0);
    // Unknown ids and the set-only block 15001 leave the caller's arrays alone.
    int untouched[7] = {7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(obj_->GetParameter(kParamScanFilter, untouched, nullptr), 0);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(obj_->GetZeittabelle(0)->count, 0);
}

TEST_F(PiezoScan, ParameterEffects) {
    auto* o = dynamic_cast<TolunPiezoScanKalibrierungsInterface1*>(obj_.get());
    ASSERT_NE(o, nullptr);
    int zero[1] = {0}, out[1] = {};
    // A zero interval reads back as 1, while a zero maximum below is kept as it is and merely not
    // passed on to the measurements.
    obj_->SetParameter(ids::kParamReportInterval, zero, nullptr);
    obj_->GetParameter(ids::kParamReportInterval, out, nullptr);
    EXPECT_EQ(out[0], 1);
    // The measurements take block 2's int 0 of the processing interface; 1999 overrides only when positive.
    const int fromBlock2 = o->Gradient().maxGrauwert;
    obj_->SetParameter(ids::kParamMaxGrey, zero, nullptr);
    obj_->GetParameter(ids::kParamMaxGrey, out, nullptr);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(o->Gradient().maxGrauwert, fromBlock2);
    int mx[1] = {4095};
    obj_->SetParameter(ids::kParamMaxGrey, mx, nullptr);
    EXPECT_EQ(o->Gradient().maxGrauwert, 4095);
    EXPECT_EQ(o->Axis().maxGrauwert, 4095);
    EXPECT_EQ(o->AxisPerAxis().maxGrauwert, 4095);
    // Block 11001 reaches all three measurements.
    int ints[7] = {120, 500, 3, 81, 2, 4, 1};
    double doubles[4] = {1, 200, 2, 201};
    obj_->SetParameter(kParamMeasure, ints, doubles);
    for (DistanceScanImage002* d :
         {static_cast<DistanceScanImage002*>(&o->Gradient()), static_cast<DistanceScanImage002*>(&o->Axis()),
          static_cast<DistanceScanImage002*>(&o->AxisPerAxis())}) {
        int got[7] = {};
        double gd[4] = {};
        d->GetParameter(got, gd);
        EXPECT_EQ(std::memcmp(got, ints, sizeof ints), 0);
        EXPECT_EQ(gd[3], 201.0);
    }
    // Pointer ids.
    void* fn = reinterpret_cast<void*>(&ProgressBarCallBack);
    int ctxValue = 0;
    void* ctx = &ctxValue;
    obj_->SetParameter(ids::kParamProgressFn, &fn);
    obj_->SetParameter(ids::kParamProgressFnCtx, &fn);
    obj_->SetParameter(ids::kParamProgressContext, &ctx);
    for (int id : {ids::kParamProgressFn, ids::kParamProgressFnCtx}) {
        void* got = nullptr;
        obj_->GetParameter(id, &got);
        EXPECT_EQ(got, fn) << id;
    }
    void* got = nullptr;
    obj_->GetParameter(ids::kParamProgressContext, &got);
    EXPECT_EQ(got, ctx);
}

// Progress seen by the piezo scan object's function, with the processing interface's function at that moment.
struct Seen {
    std::vector<int> counts;
    std::vector<int> maxima;
    // Counts begin at 1, so -1 is never met and the run goes through to its end.
    int cancelAt = -1;
    TolunInterpolationsInterface* ip = nullptr;
    bool ipSilent = true;
};
// The plain progress function gets no context argument, so it reaches its record through this
// pointer, which a test must set before it starts a run.
Seen* gSeen = nullptr;
int Watch(int count, int max) {
    gSeen->counts.push_back(count);
    gSeen->maxima.push_back(max);
    void *p = nullptr, *q = nullptr;
    gSeen->ip->GetParameter(ids::kParamProgressFn, &p);
    gSeen->ip->GetParameter(ids::kParamProgressFnCtx, &q);
    // Once false it stays false, so a single count during which the processing interface still had
    // a function is remembered to the end of the run.
    gSeen->ipSilent = gSeen->ipSilent && !p && !q;
    // A nonzero return asks for a cancel; the operation then ends with 5.
    return count == gSeen->cancelAt ? 1 : 0;
}
int IpOwn(int, int) {
    return 0;
}
int IpOwnCtx(int, int, void*) {
    return 0;
}

// The frame takes the processing interface's progress functions away for the time of a run and
// puts them back afterwards, so the caller's function sees the counts of the grid and nothing
// else.
TEST_F(PiezoScan, GridIsMeasuredWithTwentyCountsWhileTheProcessingInterfaceIsSilent) {
    Lenient(*obj_);
    void* own = reinterpret_cast<void*>(&IpOwn);
    ip_->SetParameter(ids::kParamProgressFn, &own);
    void* watch = reinterpret_cast<void*>(&Watch);
    obj_->SetParameter(ids::kParamProgressFn, &watch);
    Seen seen;
    seen.ip = ip_.get();
    gSeen = &seen;

    // The default interval 100 is never reached by the 20 counts of six shots.
    Grid quiet;
    ASSERT_EQ(Run(*obj_, kGradient, quiet), 0);
    EXPECT_TRUE(seen.counts.empty());

    Interval(1);
    Grid g;
    ASSERT_EQ(Run(*obj_, kGradient, g), 0);
    std::vector<int> expected;
    for (int k = 1; k <= 20; ++k)
        expected.push_back(k);
    expected.push_back(20); // the frame's final report
    EXPECT_EQ(seen.counts, expected);
    // 21 calls in all, the 20 counts and the closing report, each with the same maximum of 20.
    EXPECT_EQ(seen.maxima, std::vector<int>(21, 20));
    EXPECT_TRUE(seen.ipSilent);
    EXPECT_EQ(IpFn(ids::kParamProgressFn), own);
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(g.measured[k].pixelX, k % 3, 0.15) << k;
        EXPECT_NEAR(g.measured[k].pixelY, k / 3, 0.15) << k;
    }
    // Two grids were measured on this object, yet the table holds 20 lines and not 40: a grid run
    // starts the table anew.
    EXPECT_EQ(obj_->GetZeittabelle(kGradient)->count, 20);
}

// Runs once with a plain function and once with a context function on the processing interface,
// since the frame has to park and restore both kinds; each run is cancelled at count 4.
TEST_F(PiezoScan, CancelReturnsFiveAndGivesTheProcessingInterfaceItsFunctionsBack) {
    Lenient(*obj_);
    void* watch = reinterpret_cast<void*>(&Watch);
    obj_->SetParameter(ids::kParamProgressFn, &watch);
    Interval(1);
    Seen seen;
    seen.ip = ip_.get();
    seen.cancelAt = 4;
    gSeen = &seen;
    for (bool withContext : {false, true}) {
        void* own = withContext ? reinterpret_cast<void*>(&IpOwnCtx) : reinterpret_cast<void*>(&IpOwn);
        void* none = nullptr;
        // In the second pass null takes out the plain function left by the first pass, so that the
        // context function is the one in use.
        ip_->SetParameter(ids::kParamProgressFn, withContext ? &none : &own);
        if (withContext)
            ip_->SetParameter(ids::kParamProgressFnCtx, &own);
        seen.counts.clear();
        Grid g;
        EXPECT_EQ(Run(*obj_, kGradient, g), 5) << withContext;
        // The cancelled run ends with count 4: no closing report follows, unlike after a full run.
        EXPECT_EQ(seen.counts.back(), 4);
        EXPECT_TRUE(seen.ipSilent);
        EXPECT_EQ(IpFn(withContext ? ids::kParamProgressFnCtx : ids::kParamProgressFn), own) << withContext;
        // The function is the active one again, not merely stored.
        auto* i1 = dynamic_cast<TolunInterpolationsInterface1*>(ip_.get());
        ASSERT_NE(i1, nullptr);
        // The mode tells which kind of function the monitor works with, 2 with a context and 1
        // without; reading the pointer back would not show this.
        EXPECT_EQ(i1->Monitor().mode, withContext ? 2 : 1);
    }
    // A measurement that finds too little structure returns its 9, also through the frame.
    const Shot flat(96, 96, [](double, double) { return 3000.0; });
    Shot x = flat, y = flat;
    double dx = 0, dy = 0;
    for (int id : {kGradient, kAxis, kAxisPerAxis})
        EXPECT_EQ(obj_->DistanceMeasure(id, &region_, &x.m, &y.m, dx, dy), 9) << id;
}

TEST_F(PiezoScan, MeasurementIdTables) {
    // DistanceMeasure falls back to the axis method, PositionsKorrektur to the gradient method.
    Lenient(*obj_);
    const Shot a(96, 96, Scene(0, 0)), b(96, 96, Scene(0.6, 0.3));
    // Runs a separate measurement object with the block the piezo scan object holds, which gives
    // the reference values without going through a method id.
    auto direct = [&](DistanceScanImage002& d, double& dx, double& dy) {
        Lenient(*obj_); // the object's block into d
        int ints[7];
        double doubles[4];
        obj_->GetParameter(kParamMeasure, ints, doubles);
        d.SetParameter(ints, doubles);
        Shot x = a, y = b;
        if (auto* g = dynamic_cast<DistanceScanImage003*>(&d))
            return g->DistanceMeasure(&region_, &x.m, &y.m, dx, dy);
        return dynamic_cast<DistanceScanImage005&>(d).DistanceMeasure(&region_, &x.m, &y.m, dx, dy);
    };
    DistanceScanImage004 grad(ip_.get());
    DistanceScanImage005 axis(ip_.get());
    double gx, gy, ax, ay;
    ASSERT_EQ(direct(grad, gx, gy), 0);
    ASSERT_EQ(direct(axis, ax, ay), 0);
    // The two methods must disagree here; with equal results the table below could not tell which
    // one an id had run.
    ASSERT_NE(gx, ax);
    struct Case {
        int id;
        double wx, wy;
    };
    for (const Case& c : {Case{11001, ax, ay}, Case{kAxis, ax, ay}, Case{kGradient, gx, gy}, Case{0, ax, ay}}) {
        Shot x = a, y = b;
        double dx = 0, dy = 0;
        ASSERT_EQ(obj_->DistanceMeasure(c.id, &region_, &x.m, &y.m, dx, dy), 0) << c.id;
        // Compared for exact equality: the same routine on the same pixels and parameters must
        // give the same result, and a tolerance could hide the wrong method.
        EXPECT_EQ(dx, c.wx) << c.id;
        EXPECT_EQ(dy, c.wy) << c.id;
    }

    // The gradient measurement's table gains one line per pair.
    CTimeTable* t = obj_->GetZeittabelle(kGradient);
    const int before = t->count;
    Shot x = a, y = b;
    double dx, dy;
    ASSERT_EQ(obj_->DistanceMeasure(kGradient, &region_, &x.m, &y.m, dx, dy), 0);
    ASSERT_EQ(t->count, before + 1);
    // rfind with start 0 can match only at the beginning, so this tests a prefix; 84 84 is the
    // size of the region, and what follows in the line is left open.
    EXPECT_EQ(std::string(t->texts[t->count - 1]).rfind("BerechneBildAbstand : 84 84", 0), 0u)
        << t->texts[t->count - 1];
    EXPECT_EQ(obj_->GetZeittabelle(0)->count, 0);

    // PositionsKorrektur(11001) runs the gradient method: its table holds the grid walk, the axis tables none.
    std::unique_ptr<TolunPiezoScanKalibrierungsInterface> fresh(CreateTolunPiezoScanKalibrierungsInterface(ip_.get()));
    Lenient(*fresh);
    Grid g;
    ASSERT_EQ(
        fresh->PositionsKorrektur(11001, &region_, 3, 2, g.planes.data(), g.target.data(), g.measured.data(), g.means),
        0);
    EXPECT_EQ(fresh->GetZeittabelle(kGradient)->count, 20);
    EXPECT_EQ(fresh->GetZeittabelle(kAxis)->count, 0);
    EXPECT_EQ(fresh->GetZeittabelle(kAxisPerAxis)->count, 0);
    Grid h;
    ASSERT_EQ(
        fresh->PositionsKorrektur(kAxis, &region_, 3, 2, h.planes.data(), h.target.data(), h.measured.data(), h.means),
        0);
    EXPECT_GT(fresh->GetZeittabelle(kAxis)->count, 0);
    // A refused grid comes back as -1 through the frame.
    EXPECT_EQ(fresh->PositionsKorrektur(kGradient, &region_, 1, 1, h.planes.data(), h.target.data(), h.measured.data(),
                                        h.means),
              -1);
}

// Planes with their own pixels.
struct ScanImg {
    std::vector<uint16_t> px;
    CI2Matrix m;
    // With hi at 0 the plane is blank; otherwise it is filled with values from 0 to hi. The seed
    // fixes the sequence, so two planes built alike hold the same pixels.
    ScanImg(int rows, int columns, unsigned seed = 0, int hi = 0) : px(size_t(rows) * columns) {
        std::mt19937 g(seed);
        std::uniform_int_distribution<int> d(0, hi);
        for (auto& v : px)
            v = hi ? uint16_t(d(g)) : 0;
        m.Init(rows, columns, px.data());
    }
    // The matrix header holds a pointer to the pixels, so a copy must aim it at its own vector; a
    // default copy would go on writing into the source. The size is taken from the source's
    // header, so an 8 x 8 view stays one.
    ScanImg(const ScanImg& o) : px(o.px) { m.Init(o.m.rows, o.m.columns, px.data()); }
    CI2Matrix* operator&() { return &m; }
};
struct Planes {
    std::vector<ScanImg> p;
    // Plane k gets seed + k and values up to 900 + 50 * k, so the planes differ: with seven planes
    // the upper limits run from 900 to 1200.
    explicit Planes(unsigned seed, int n = 7, int size = 10) {
        for (int k = 0; k < n; ++k)
            p.emplace_back(size, size, seed + k, 900 + 50 * k);
    }
    CI2Matrix* operator[](int k) { return &p[k].m; }
    // Compares the full pixel storage, not just the current view, so a write outside an 8 x 8 view
    // is found as well. Both sides must have the same number of planes.
    bool operator==(const Planes& o) const {
        for (size_t k = 0; k < p.size(); ++k)
            if (p[k].px != o.p[k].px)
                return false;
        return true;
    }
};

TEST_F(PiezoScan, AssemblyIdTablesRunTheirRoutines) {
    // ScanFilter and ScanOut have no argument for the filter block; its 2 and 1 appear as the
    // constants in the direct calls below.
    int filterBlock[2] = {2, 1};
    obj_->SetParameter(kParamScanFilter, filterBlock, nullptr);
    CBereich region;
    region.Init(1, 1, 8, 8);
    Planes base(11);
    const int maximum = 1200;
    using Direct = std::function<int(Planes&)>;
    // Each row names an id, the overload to call through the object, and the plain routines that
    // must give the same pixels.
    struct Case {
        int id;
        bool filter, inPlace;
        Direct direct;
    };
    auto R = &region;
    // An id has a meaning only together with its operation: 15003 runs ScanFilter001 with seven
    // planes but ScanFilter004 in place, and as a plain output it averages green and then the
    // colours.
    std::vector<Case> cases = {
        {0, true, false, [&](Planes& q) { return ScanFilter000(R, q[0], q[1], q[2], q[3], q[4], q[5], q[6]); }},
        {15003, true, false,
         [&](Planes& q) { return ScanFilter001(R, maximum, q[0], q[1], q[2], q[3], q[4], q[5], q[6]); }},
        {15004, true, false,
         [&](Planes& q) { return ScanFilter002(R, maximum, q[0], q[1], q[2], q[3], q[4], q[5], q[6]); }},
        {15005, true, false,
         [&](Planes& q) { return ScanFilter003(R, maximum, 2, q[0], q[1], q[2], q[3], q[4], q[5], q[6]); }},
        {15006, true, false,
         [&](Planes& q) { return ScanFilter004(R, maximum, 2, 1, q[0], q[1], q[2], q[3], q[4], q[5], q[6]); }},
        {15002, false, false, [&](Planes& q) { return ScanOut000(R, q[0], q[1], q[2], q[3], q[4], q[5], q[6]); }},
        {15003, false, false,
         [&](Planes& q) {
             // Green goes first, because both colour steps read its result in q[5]. q[6] is lent
             // to the green step and receives its final content from the last colour step.
             ScanMittelungGruen000(R, q[1], q[2], q[5], q[6]);
             ScanMittelungFarbe000(R, maximum, q[0], q[5], q[4]);
             return ScanMittelungFarbe000(R, maximum, q[3], q[5], q[6]);
         }},
        {15004, false, false,
         [&](Planes& q) {
             ScanMittelungGruen000(R, q[1], q[2], q[5], q[6]);
             ScanMittelungFarbe001(R, maximum, q[0], q[5], q[4]);
             return ScanMittelungFarbe001(R, maximum, q[3], q[5], q[6]);
         }},
        {15005, false, false,
         [&](Planes& q) {
             ScanMittelungGruen000(R, q[1], q[2], q[5], q[6]);
             ScanMittelungFarbe002(R, maximum, 2, q[0], q[5], q[4]);
             return ScanMittelungFarbe002(R, maximum, 2, q[3], q[5], q[6]);
         }},
        {15003, true, true, [&](Planes& q) { return ScanFilter004(R, maximum, 2, 1, q[0], q[1], q[2], q[3]); }},
        {15005, false, true,
         [&](Planes& q) {
             // In place, the green mean is left in q[1], which the two colour steps then read;
             // here too the order matters.
             ScanMittelungGruen001(R, q[1], q[2]);
             ScanMittelungFarbe003(R, maximum, 2, q[0], q[1]);
             return ScanMittelungFarbe003(R, maximum, 2, q[3], q[1]);
         }},
        {15002, false, true, [&](Planes& q) { return BildSummeShift(1, q[2], q[1]); }},
    };
    for (const Case& c : cases) {
        // Both sides start from the same pixels. They are copies, since the in-place routines
        // overwrite their inputs and base is needed again for the next case.
        Planes viaObject = base, viaRoutine = base;
        // Outputs of the region's size: 8 x 8 views over the first 64 pixels of planes 4 to 6.
        for (int k = 4; k < 7; ++k) {
            viaObject.p[k].m.Init(8, 8, viaObject.p[k].px.data());
            viaRoutine.p[k].m.Init(8, 8, viaRoutine.p[k].px.data());
        }
        Planes& q = viaObject;
        int rc;
        if (c.inPlace)
            rc = c.filter ? obj_->ScanFilter(c.id, R, maximum, q[0], q[1], q[2], q[3])
                          : obj_->ScanOut(c.id, R, maximum, q[0], q[1], q[2], q[3]);
        else
            rc = c.filter ? obj_->ScanFilter(c.id, R, maximum, q[0], q[1], q[2], q[3], q[4], q[5], q[6])
                          : obj_->ScanOut(c.id, R, maximum, q[0], q[1], q[2], q[3], q[4], q[5], q[6]);
        const std::string what = std::to_string(c.id) + (c.filter ? " filter" : " out") + (c.inPlace ? " 4" : " 7");
        EXPECT_EQ(rc, 0) << what;
        EXPECT_EQ(c.direct(viaRoutine), 0) << what;
        EXPECT_TRUE(viaObject == viaRoutine) << what;
        // Rules out that both sides agree merely because neither wrote anything.
        EXPECT_FALSE(viaObject == base) << what;
    }
}

TEST_F(PiezoScan, PlacementBorderStatisticsAndBalance) {
    // Placement: 15003/15004 pick the row- and column-green rotation forms, other ids 000.
    const ScanImg raw(8, 8, 5, 4000);
    for (int id : {15002, 15003, 15004, 0}) {
        Planes viaObject(1, 3, 12), viaRoutine = viaObject;
        ScanImg shot = raw;
        RGBRotPosition pos(0, 0, 2, 2);
        ASSERT_EQ(obj_->AssembleStep(id, 1, &pos, &shot.m, viaObject[0], viaObject[1], viaObject[2]), 0) << id;
        const int want =
            id == 15003   ? AssembleScanImage001(1, &pos, &shot.m, viaRoutine[0], viaRoutine[1], viaRoutine[2])
            : id == 15004 ? AssembleScanImage002(1, &pos, &shot.m, viaRoutine[0], viaRoutine[1], viaRoutine[2])
                          : AssembleScanImage000(1, &pos, &shot.m, viaRoutine[0], viaRoutine[1], viaRoutine[2]);
        EXPECT_EQ(want, 0);
        EXPECT_TRUE(viaObject == viaRoutine) << id;
    }
    // Border mirror only with 15002.
    Planes assembled(3, 4, 12);
    RGBScanPosition pos(0, 0, 2, 2);
    // These ids return 0 as well, so the return code does not tell whether the border was
    // mirrored; the planes do.
    for (int id : {0, 15001, 15003}) {
        Planes q = assembled;
        EXPECT_EQ(obj_->CompleteAssemble(id, 1, &pos, q[0], q[1], q[2], q[3]), 0);
        EXPECT_TRUE(q == assembled) << id;
    }
    Planes q = assembled, r = assembled;
    ASSERT_EQ(obj_->CompleteAssemble(15002, 1, &pos, q[0], q[1], q[2], q[3]), 0);
    ASSERT_EQ(EvaluateScanBorderMirrow000(1, &pos, r[0], r[1], r[2], r[3]), 0);
    EXPECT_TRUE(q == r);
    EXPECT_FALSE(q == assembled);

    // Statistics with the upper bound lowered by one: a pixel at exactly high stays out.
    Planes s(7, 4, 12);
    CBereich_Offset whole;
    whole.Init(0, 0, 11, 11);
    double a[4][4] = {}, b[4][4] = {};
    // The object is given 950 and the routine 949, and the results must agree to the last bit.
    // Plane 1 can hold values up to 950, so a wrong bound could change its statistics.
    ASSERT_EQ(obj_->EvaluateScanStatistik(0, &pos, &whole, s[0], s[1], s[2], s[3], 100, 950, 4, a[0], a[1], a[2], a[3]),
              0);
    ASSERT_EQ(EvaluateScanStatistik000(&pos, &whole, s[0], s[1], s[2], s[3], 100, 949, 4, b[0], b[1], b[2], b[3]), 0);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);

    // Balance: statistics over [2 black, maximum - 1], gains and the in-place balance.
    const int black = 40, maximum = 1100;
    // With black 40 and maximum 1100 the statistics cover 80 to 1099; the brightest plane ends at
    // 1050, so no pixel is left out at the upper end.
    Planes viaObject(21, 4, 12), viaRoutine = viaObject;
    ASSERT_EQ(obj_->ScanBalance(0, &pos, black, maximum, viaObject[0], viaObject[1], viaObject[2], viaObject[3]), 0);
    // The object's single call equals three steps in this order: statistics into S, gains from S
    // into F, then the planes balanced in place with F.
    double S[4][4] = {}, F[4][4] = {};
    CBereich_Offset all;
    all.Init(0, 0, 11, 11);
    EvaluateScanStatistik000(&pos, &all, viaRoutine[0], viaRoutine[1], viaRoutine[2], viaRoutine[3], 2 * black,
                             maximum - 1, 4, S[0], S[1], S[2], S[3]);
    EvaluateScanBalance000(4, black, S[0], S[1], S[2], S[3], F[0], F[1], F[2], F[3]);
    ScanBalance002(&pos, black, maximum, 4, F[0], F[1], F[2], F[3], viaRoutine[0], viaRoutine[1], viaRoutine[2],
                   viaRoutine[3]);
    EXPECT_TRUE(viaObject == viaRoutine);
    // More shot positions than the gain tables hold: refused, nothing written.
    RGBScanPosition many(0, 0, 7, 6);
    Planes untouched = viaObject;
    // 7 x 6 makes 42 shot positions; the refusal comes before the planes are touched.
    EXPECT_EQ(obj_->ScanBalance(0, &many, black, maximum, viaObject[0], viaObject[1], viaObject[2], viaObject[3]), -1);
    EXPECT_TRUE(viaObject == untouched);
}

TEST(PiezoScanFactory, OwnsItsProcessingInterfaceWithoutOne) {
    std::unique_ptr<TolunPiezoScanKalibrierungsInterface> o(CreateTolunPiezoScanKalibrierungsInterface(nullptr));
    int ints[7] = {};
    o->GetParameter(kParamMeasure, ints, nullptr);
    EXPECT_EQ(ints[1], 10000);
    // Its own processing interface answers the green interpolation of a measurement.
    CBereich_Offset region;
    region.Init(6, 6, 89, 89);
    int lenient[7] = {100, 2000, 0, 80, 0, 1, 0};
    o->SetParameter(kParamMeasure, lenient, nullptr);
    Shot a(96, 96, Scene(0, 0)), b(96, 96, Scene(1, 0));
    double dx = 0, dy = 0;
    ASSERT_EQ(o->DistanceMeasure(kGradient, &region, &a.m, &b.m, dx, dy), 0);
    EXPECT_NEAR(dx, -1.0, 0.1);
}

} // namespace
