// The piezo scan adapters over a real piezo scan object, or over one that records what it is asked.

#include "PiezoScenes.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/piezo/CQSC_Assemble.h"
#include "dravolinex/interfaces/piezo/CQSC_Piezo.h"
#include "dravolinex/interfaces/piezo/TolunPiezoScanKalibrierungsInterface1.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace ids = dlx::ids;
using namespace dlx::piezo;

namespace {

// A real piezo scan object that records the method ids it runs and the blocks it is given. With fake set, the
// calibration writes fixed positions instead of measuring.
class Recorder : public TolunPiezoScanKalibrierungsInterface1 {
public:
    using Base = TolunPiezoScanKalibrierungsInterface1;
    using Base::AssembleStep;
    using Base::ScanFilter;
    using Base::ScanOut;
    explicit Recorder(TolunInterpolationsInterface* ip) : Base(ip) {}

    std::vector<std::string> calls;
    bool fake = false;
    int shotsSeen = 0;
    CI2Matrix firstShot;
    // Copied before the fake calibration writes its results into the same target array; otherwise
    // the tests would see the results instead of the inputs.
    std::vector<PiezoPxlPos> targetsSeen;
    int scanFilterBlock[2] = {-1, -1};
    int statisticsLow = 0, statisticsHigh = 0, statisticsClasses = 0, balanceBlack = 0, balanceMax = 0;
    RGBScanPosition positionSeen;
    int limitSeen = 0;

    void Note(const char* what, int id) { calls.push_back(std::string(what) + " " + std::to_string(id)); }

    // Keeps a copy of the first two ints of the scan filter block and forwards the block
    // unchanged. The using-declaration after it brings back the other overload, the one for
    // pointer ids, which this override would otherwise hide.
    int SetParameter(int id, int* ints, double* doubles) override {
        if (id == kParamScanFilter && ints)
            std::copy_n(ints, 2, scanFilterBlock);
        return Base::SetParameter(id, ints, doubles);
    }
    using Base::SetParameter;
    // Without fake this forwards to the real measurement. With fake it stores the inputs and then
    // writes results from a fixed table, so the adapter's conversions can be checked without
    // images that can be measured.
    int PositionsKorrektur(int id, CBereich_Offset* region, int w, int h, CI2Matrix* shots, PiezoPxlPos* target,
                           PiezoPxlPos* measured, double* means) override {
        Note("PositionsKorrektur", id);
        if (!fake)
            return Base::PositionsKorrektur(id, region, w, h, shots, target, measured, means);
        shotsSeen = w * h;
        firstShot = shots[0];
        targetsSeen.assign(target, target + w * h);
        // The values sit around the rounding limits: 10.5 and 254.5 are exact halves, 10.49 lies
        // just below one, and -0.4 is negative but nearer to 0 than to -1.
        const double piezo[4][2] = {{10.5, 10.49}, {0.0, 254.5}, {-0.4, 12.0}, {3.0, 4.0}};
        for (int k = 0; k < w * h && k < 4; ++k) {
            target[k].piezoX = piezo[k][0];
            target[k].piezoY = piezo[k][1];
            measured[k].pixelX = k + 0.25;
            measured[k].pixelY = -k - 0.5;
        }
        return 0;
    }
    int DistanceMeasure(int id, CBereich_Offset* region, CI2Matrix* a, CI2Matrix* b, double& dx, double& dy) override {
        Note("DistanceMeasure", id);
        return Base::DistanceMeasure(id, region, a, b, dx, dy);
    }
    // The AssembleStep overloads differ in position type and plane count. Each notes its own label
    // (Rot, 1, 2 or 3), because the id, 15002 for them all in these tests, could not tell them
    // apart.
    int AssembleStep(int id, int phase, RGBRotPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                     CI2Matrix* B) override {
        Note("AssembleStepRot", id);
        return Base::AssembleStep(id, phase, pos, raw, R, G, B);
    }
    int AssembleStep(int id, int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                     CI2Matrix* B) override {
        Note("AssembleStep1", id);
        return Base::AssembleStep(id, phase, pos, raw, R, G, B);
    }
    int AssembleStep(int id, int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1,
                     CI2Matrix* G2, CI2Matrix* B) override {
        Note("AssembleStep2", id);
        positionSeen = *pos;
        return Base::AssembleStep(id, phase, pos, raw, R, G1, G2, B);
    }
    int AssembleStep(int id, int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1,
                     CI2Matrix* G2, CI2Matrix* B, int limit, CI2Matrix* counts) override {
        Note("AssembleStep3", id);
        limitSeen = limit;
        return Base::AssembleStep(id, phase, pos, raw, R, G1, G2, B, limit, counts);
    }
    int CompleteAssemble(int id, int phase, RGBScanPosition* pos, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                         CI2Matrix* P4) override {
        Note("CompleteAssemble", id);
        return Base::CompleteAssemble(id, phase, pos, P1, P2, P3, P4);
    }
    int EvaluateScanStatistik(int id, RGBScanPosition* pos, CBereich_Offset* region, CI2Matrix* P1, CI2Matrix* P2,
                              CI2Matrix* P3, CI2Matrix* P4, int low, int high, int classes, double* S1, double* S2,
                              double* S3, double* S4) override {
        Note("EvaluateScanStatistik", id);
        // Taken before the base lowers the upper bound by one for its own use, so the test sees
        // the values the adapter passed.
        statisticsLow = low, statisticsHigh = high, statisticsClasses = classes;
        return Base::EvaluateScanStatistik(id, pos, region, P1, P2, P3, P4, low, high, classes, S1, S2, S3, S4);
    }
    int ScanBalance(int id, RGBScanPosition* pos, int black, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                    CI2Matrix* P4) override {
        Note("ScanBalance", id);
        balanceBlack = black, balanceMax = maximum;
        return Base::ScanBalance(id, pos, black, maximum, P1, P2, P3, P4);
    }
    int ScanFilter(int id, CBereich* r, int m, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4,
                   CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) override {
        // The 7 in the label counts the planes that are passed, four inputs and three outputs. The
        // four-plane overloads below work in place and carry a 4.
        Note("ScanFilter7", id);
        return Base::ScanFilter(id, r, m, P1, P2, P3, P4, O1, O2, O3);
    }
    int ScanOut(int id, CBereich* r, int m, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4, CI2Matrix* O1,
                CI2Matrix* O2, CI2Matrix* O3) override {
        Note("ScanOut7", id);
        return Base::ScanOut(id, r, m, P1, P2, P3, P4, O1, O2, O3);
    }
    int ScanFilter(int id, CBereich* r, int m, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4) override {
        Note("ScanFilter4", id);
        return Base::ScanFilter(id, r, m, P1, P2, P3, P4);
    }
    int ScanOut(int id, CBereich* r, int m, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4) override {
        Note("ScanOut4", id);
        return Base::ScanOut(id, r, m, P1, P2, P3, P4);
    }
};

// An adapter whose piezo scan object is a recorder over the adapter's processing interface.
template <class A> Recorder& Record(A& a) {
    // Built over the processing interface the adapter already uses, which has to outlive it. The
    // tests do not delete the recorder themselves, and the returned reference is good only as long
    // as the adapter holds it.
    auto* r = new Recorder(a.ip);
    delete a.piezo;
    a.piezo = r;
    return *r;
}

// The adapter keeps its own copy of the measuring block, and entries 4 and 5 change places on the
// way to the object and back. Both directions are checked, because a swap in just one would
// corrupt a round trip.
TEST(CQSC_Piezo, BlockMirrorWithItsSwappedEntries) {
    CQSC_Piezo p;
    int a = 0, b = 0, c = 0;
    // The version, error and update calls answer 1 on success here, while the measuring and
    // assembly calls answer 0.
    EXPECT_EQ(p.GetVersion(a, b, c), 1);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 14, 3}));
    EXPECT_EQ(p.GetLastError(), 1);
    EXPECT_TRUE(p.ownsIp);
    ASSERT_EQ(p.UpdateParameterToInterface(), 1);
    int ints[7] = {}, mx[2] = {};
    double doubles[4] = {};
    p.piezo->GetParameter(kParamMeasure, ints, doubles);
    EXPECT_EQ(std::vector<int>(ints, ints + 7), (std::vector<int>{30, 1000, 10, 100, 1, 2, 1}));
    EXPECT_EQ(std::vector<double>(doubles, doubles + 4), (std::vector<double>{0, 255, 0, 255}));
    p.piezo->GetParameter(ids::kParamMaxGrey, mx, nullptr);
    EXPECT_EQ(mx[0], 16383);

    p.ints[4] = 7;
    p.UpdateParameterToInterface();
    p.piezo->GetParameter(kParamMeasure, ints, doubles);
    EXPECT_EQ(ints[5], 7);
    // And back: the block's int 4 lands in the mirror's int 5.
    int changed[7] = {31, 1001, 11, 101, 3, 9, 0};
    double bounds[4] = {1, 2, 3, 4};
    p.piezo->SetParameter(kParamMeasure, changed, bounds);
    int newMax[2] = {4095, 0};
    p.piezo->SetParameter(ids::kParamMaxGrey, newMax, nullptr);
    ASSERT_EQ(p.UpdateParameterFromInterface(), 1);
    // 3 and 9 went into entries 4 and 5 of the object's block and come back as 9 and 3; the other
    // entries keep their places.
    EXPECT_EQ(std::vector<int>(p.ints, p.ints + 7), (std::vector<int>{31, 1001, 11, 101, 9, 3, 0}));
    EXPECT_EQ(p.doubles[3], 4.0);
    EXPECT_EQ(p.maxValue, 4095);
}

int gProgress(int, int) {
    return 0;
}

TEST(CQSC_Piezo, ProgressFunctionsAndAMissingObject) {
    // Created by the test and deleted at its end. The inner braces end the adapter's life first,
    // so it never holds a deleted interface.
    TolunInterpolationsInterface* ip = CreateTolunInterpolationsInterface(16383);
    {
        CQSC_Piezo p(ip);
        EXPECT_FALSE(p.ownsIp);
        EXPECT_EQ(p.SetProgressFunction(reinterpret_cast<void*>(&gProgress), 0), 0);
        void* fn = nullptr;
        int interval[1] = {};
        p.piezo->GetParameter(ids::kParamProgressFn, &fn);
        p.piezo->GetParameter(ids::kParamReportInterval, interval, nullptr);
        EXPECT_EQ(fn, reinterpret_cast<void*>(&gProgress));
        EXPECT_EQ(interval[0], 1);
        // The context keeps all its bits.
        const uintptr_t context = (uintptr_t(0x7654321) << 32) | 0x89abcdefu;
        // This form stores the function under the id for functions with a context. The context has
        // bits set in both 32-bit halves, so a cut to 32 bits on the way would change it.
        EXPECT_EQ(p.SetProgressFunction_mC(reinterpret_cast<void*>(&gProgress), 25, context), 0);
        void* got = nullptr;
        p.piezo->GetParameter(ids::kParamProgressContext, &got);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(got), context);
        p.piezo->GetParameter(ids::kParamProgressFnCtx, &fn);
        EXPECT_EQ(fn, reinterpret_cast<void*>(&gProgress));
        p.piezo->GetParameter(ids::kParamReportInterval, interval, nullptr);
        EXPECT_EQ(interval[0], 25);

        // Puts the adapter in the state without an object: each of the calls below must answer -1
        // instead of following the pointer.
        delete p.piezo;
        p.piezo = nullptr;
        double dx = 0, dy = 0;
        uint16_t px[4] = {};
        EXPECT_EQ(p.UpdateParameterToInterface(), -1);
        EXPECT_EQ(p.UpdateParameterFromInterface(), -1);
        EXPECT_EQ(p.SetProgressFunction(nullptr, 1), -1);
        EXPECT_EQ(p.MeasureImageDistance(nullptr, 2, 2, px, px, dx, dy), -1);
    }
    delete ip; // not the adapter's
}

// One step turns the caller's arrays into a position table, measures the whole grid in a single
// call and converts the results back: piezo positions are rounded to ints, pixel positions stay
// doubles.
TEST(CQSC_Piezo, CalibrationStepRoundsHalfUpAndRefusesLargeGrids) {
    CQSC_Piezo p;
    Recorder& r = Record(p);
    r.fake = true;
    std::vector<uint16_t> planes[4];
    uint16_t* images[4];
    for (int k = 0; k < 4; ++k) {
        planes[k].assign(12 * 10, uint16_t(k));
        images[k] = planes[k].data();
    }
    int piezoX[4] = {1, 2, 3, 4}, piezoY[4] = {5, 6, 7, 8};
    double pixelX[4] = {0.5, 1.5, 2.5, 3.5}, pixelY[4] = {9, 8, 7, 6};
    int newX[4] = {}, newY[4] = {};
    double newPx[4] = {}, newPy[4] = {};
    CBereich_Offset region;
    region.Init(1, 1, 8, 10);
    ASSERT_EQ(
        p.CalibrationStep(&region, 2, 2, 10, 12, images, piezoX, piezoY, pixelX, pixelY, newX, newY, newPx, newPy), 0);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"PositionsKorrektur 11004"}));
    EXPECT_EQ(r.shotsSeen, 4);
    // The call gives the width 10 before the height 12, while a matrix is described by its rows
    // first; a mix-up would show here as 10 rows.
    EXPECT_EQ(r.firstShot.rows, 12);
    EXPECT_EQ(r.firstShot.columns, 10);
    // The step does not copy the pixels: the matrix points into the caller's plane, which must
    // stay alive during the call.
    EXPECT_EQ(r.firstShot.data, images[0]);
    EXPECT_EQ(r.targetsSeen[3].piezoY, 8.0);
    EXPECT_EQ(r.targetsSeen[3].pixelX, 3.5);
    // Halves go up: 10.5 gives 11 and 254.5 gives 255, where rounding halves to even would give 10
    // and 254. 10.49 gives 10, and -0.4 gives 0, as floor(-0.4 + 0.5) is 0.
    EXPECT_EQ((std::vector<int>{newX[0], newY[0], newX[1], newY[1], newX[2], newY[2]}),
              (std::vector<int>{11, 10, 0, 255, 0, 12}));
    EXPECT_EQ(newPx[2], 2.25);
    EXPECT_EQ(newPy[3], -3.5);
    // The mirror went to the object first.
    int ints[7] = {};
    r.GetParameter(kParamMeasure, ints, nullptr);
    // The object's own default for entry 4 is 0, so this 1 must have come from entry 5 of the
    // adapter's mirror.
    EXPECT_EQ(ints[4], 1);

    // 101 shots do not fit the step's tables: refused before any work.
    r.calls.clear();
    // A marker in the output: the earlier good call left 11 there, and both refused calls must
    // leave the -5 alone.
    newX[0] = -5;
    EXPECT_EQ(
        p.CalibrationStep(&region, 101, 1, 10, 12, images, piezoX, piezoY, pixelX, pixelY, newX, newY, newPx, newPy),
        -1);
    EXPECT_EQ(
        p.CalibrationStep(&region, 0, 3, 10, 12, images, piezoX, piezoY, pixelX, pixelY, newX, newY, newPx, newPy), -1);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(newX[0], -5);
}

TEST(CQSC_Piezo, MeasureImageDistanceUsesTheGradientMethod) {
    CQSC_Piezo p;
    Recorder& r = Record(p);
    // The adapter's defaults ask for more contrast than this scene has; the mirror holds the half width at 4.
    const int lenient[7] = {100, 2000, 0, 80, 1, 0, 0};
    // The object then receives 0 in entry 4 and 1 in entry 5, since the two entries cross on the
    // way.
    std::copy_n(lenient, 7, p.ints);
    Shot a(96, 96, Scene(0, 0)), b(96, 96, Scene(1, 0));
    CBereich_Offset region;
    region.Init(6, 6, 89, 89);
    double dx = 0, dy = 0;
    ASSERT_EQ(p.MeasureImageDistance(&region, 96, 96, a.px.data(), b.px.data(), dx, dy), 0);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"DistanceMeasure 11004"}));
    EXPECT_NEAR(dx, -1.0, 0.1);
    EXPECT_NEAR(dy, 0.0, 0.1);
}

// The five assembly planes start nonzero, so that clearing them can be seen. They belong to the
// test; the adapter is handed pointers, so the buffers have to outlive its use of them.
struct Buffers {
    static constexpr int W = 8, H = 6;
    std::vector<uint16_t> R, G1, G2, B, N, raw;
    Buffers() : R(W * H, 1), G1(W * H, 2), G2(W * H, 3), B(W * H, 4), N(W * H, 5), raw(W * H) {
        // The 48 samples run from 100 to 147, so a limit of 120 splits them: 28 samples lie at or
        // above it.
        std::iota(raw.begin(), raw.end(), uint16_t(100));
    }
};

TEST(CQSC_Assemble, PlacementStatisticsAndBalanceMethods) {
    CQSC_Assemble a;
    Recorder& r = Record(a);
    Buffers b;
    EXPECT_EQ(a.SetAssembleMatrizen(b.W, b.H, b.R.data(), b.G1.data(), b.G2.data(), b.B.data(), b.N.data()), 0);
    int w = 0, h = 0;
    uint16_t *R = nullptr, *G1 = nullptr, *G2 = nullptr, *B = nullptr, *N = nullptr;
    a.GetAssembleMatrizen(w, h, R, G1, G2, B, N);
    EXPECT_EQ((std::vector<void*>{R, G1, G2, B, N}),
              (std::vector<void*>{b.R.data(), b.G1.data(), b.G2.data(), b.B.data(), b.N.data()}));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(a.InitAssemble(0), 0);
    for (auto* v : {&b.R, &b.G1, &b.G2, &b.B, &b.N})
        EXPECT_EQ(std::accumulate(v->begin(), v->end(), 0), 0);

    RGBRotPosition rot(0, 0, 2, 2);
    RGBScanPosition pos(0, 1, 2, 2);
    EXPECT_EQ(a.AssembleStep(&rot, b.W, b.H, b.raw.data()), 0);
    EXPECT_EQ(a.AssembleStep(&pos, b.W, b.H, b.raw.data()), 0);
    EXPECT_EQ(a.AssembleStep2(&pos, b.W, b.H, b.raw.data()), 0);
    // This variant turns the position round in both axes before it calls the same four-plane
    // routine, so it shows in the list as a second AssembleStep2.
    EXPECT_EQ(a.AssembleStep2i(&pos, b.W, b.H, b.raw.data()), 0);
    EXPECT_EQ(r.positionSeen.xOffset, 1); // 2 - 0 - 1
    EXPECT_EQ(r.positionSeen.yOffset, 0); // 2 - 1 - 1
    a.maxValue = 120;
    // The counts are zeroed again, so that the sum checked below comes from AssembleStep3 alone.
    std::fill(b.N.begin(), b.N.end(), 0);
    EXPECT_EQ(a.AssembleStep3(&pos, b.W, b.H, b.raw.data()), 0);
    EXPECT_EQ(r.limitSeen, 120);
    EXPECT_EQ(a.current.yOffset, 1);
    EXPECT_GT(std::accumulate(b.N.begin(), b.N.end(), 0), 0); // the raw samples from 120 on were counted
    double S[4][4] = {};
    // Added to the method id 15002, which makes the next two calls use 15003; the steps before ran
    // with 15002.
    a.placementOffset = 1;
    EXPECT_EQ(a.EvaluateScanStatistik(4, S[0], S[1], S[2], S[3]), 0);
    EXPECT_EQ(r.statisticsLow, 100);
    EXPECT_EQ(r.statisticsHigh, 120);
    EXPECT_EQ(r.statisticsClasses, 4);
    EXPECT_EQ(a.ScanBalance(), 0);
    EXPECT_EQ(r.balanceBlack, 50);
    EXPECT_EQ(r.balanceMax, 120);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"AssembleStepRot 15002", "AssembleStep1 15002", "AssembleStep2 15002",
                                                 "AssembleStep2 15002", "AssembleStep3 15002",
                                                 "EvaluateScanStatistik 15003", "ScanBalance 15003"}));
    EXPECT_EQ(r.scanFilterBlock[0], 1);
    EXPECT_EQ(r.scanFilterBlock[1], 1);
}

// Each output call first completes the assembly with 15002 and then runs the output routine, 15005
// plain or 15006 with the filter, so the mirrored border is in place before the planes are read.
TEST(CQSC_Assemble, OutputsUseTheirMethodOffsets) {
    CQSC_Assemble a;
    Recorder& r = Record(a);
    Buffers b;
    a.SetAssembleMatrizen(b.W, b.H, b.R.data(), b.G1.data(), b.G2.data(), b.B.data(), b.N.data());
    a.InitAssemble(1);
    RGBScanPosition pos(0, 0, 2, 2);
    a.AssembleStep3(&pos, b.W, b.H, b.raw.data());
    a.scanFilter[0] = 2;
    CBereich region;
    // The bounds are inclusive: 0 to 5 and 0 to 3 give 6 x 4 pixels, the size of the three output
    // planes.
    region.Init(0, 0, b.W - 3, b.H - 3);
    std::vector<uint16_t> o1(6 * 4), o2(6 * 4), o3(6 * 4);
    r.calls.clear();
    EXPECT_EQ(a.ScanOutput(&region, 6, 4, o1.data(), o2.data(), o3.data()), 0);
    EXPECT_EQ(a.ScanOutputWithFilter(&region, 6, 4, o1.data(), o2.data(), o3.data()), 0);
    // Without output planes the same id goes through the four-plane overload, which works on the
    // assembly planes in place.
    EXPECT_EQ(a.ScanOutput(&region), 0);
    EXPECT_EQ(a.ScanOutputWithFilter(&region), 0);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"CompleteAssemble 15002", "ScanOut7 15005", "CompleteAssemble 15002",
                                                 "ScanFilter7 15006", "CompleteAssemble 15002", "ScanOut4 15005",
                                                 "CompleteAssemble 15002", "ScanFilter4 15006"}));
    EXPECT_EQ(r.scanFilterBlock[0], 2);
    // Output planes too small for the region: the object's refusal comes back.
    EXPECT_LT(a.ScanOutput(&region, 2, 2, o1.data(), o2.data(), o3.data()), 0);
}

} // namespace
