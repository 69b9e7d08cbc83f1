// The buffer adapters: the base class, the noise filter adapter and the repeated blinking-pixel correction of
// the defect adapter, over a real interface or one that records the calls it gets.

#include "InterfaceTestSupport.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/adapters/CQAP_Blemishes.h"
#include "dravolinex/interfaces/adapters/CQAP_Interface.h"
#include "dravolinex/interfaces/adapters/CQAP_NoiseFilter.h"

#include <string>
#include <vector>

using dlx::testing::Region;
using dlxtest::FirstMismatch;
using dlxtest::Pixels;
using dlxtest::RandomPlane;
namespace ids = dlx::ids;

namespace {

// A real interface that records its noise and blinker calls. With fakeFound >= 0 every blinker search reports that
// many points and the correction only counts (the list would hold no real points).
class RecordingInterface : public TolunInterpolationsInterface1 {
public:
    using TolunInterpolationsInterface1::BlemishKorrektur;
    using TolunInterpolationsInterface1::BlinkerSuchen;
    using TolunInterpolationsInterface1::RauschFilter;

    RecordingInterface() { FinishConstruction(16383); }

    int fakeFound = -1;
    int searches = 0;
    int corrections = 0;
    std::vector<int> offsetsSeen; // block 251 int 9 at each search
    std::vector<int> noiseCalls;
    CI2Matrix lastInput, lastOutput;

    int BlinkerSuchen(int id, CI2Matrix* image, CBlemishPixel2* list) override {
        ++searches;
        Record();
        if (fakeFound < 0)
            return TolunInterpolationsInterface1::BlinkerSuchen(id, image, list);
        list->AnzPunktDefekte = fakeFound;
        return 0;
    }
    int BlinkerSuchen(int id, CBereich* area, CI2Matrix* image, CBlemishPixel2* list) override {
        if (fakeFound < 0)
            return TolunInterpolationsInterface1::BlinkerSuchen(id, area, image, list);
        ++searches;
        Record();
        list->AnzPunktDefekte = fakeFound;
        return 0;
    }
    int BlemishKorrektur(int id, CI2Matrix* image, CBlemishPixel2* list) override {
        ++corrections;
        if (fakeFound < 0)
            return TolunInterpolationsInterface1::BlemishKorrektur(id, image, list);
        return 100 + corrections;
    }
    int RauschFilter(int method, CBereich_Offset* region, CI2Matrix* input, CI2Matrix* output) override {
        noiseCalls.push_back(method);
        lastInput = *input;
        lastOutput = *output;
        return TolunInterpolationsInterface1::RauschFilter(method, region, input, output);
    }

private:
    void Record() {
        int ints[40] = {};
        double doubles[11] = {};
        GetParameter(ids::kParamBlinker, ints, doubles);
        offsetsSeen.push_back(ints[9]);
    }
};

std::vector<int> NoiseInts(TolunInterpolationsInterface& i) {
    std::vector<int> ints(40);
    std::vector<double> doubles(11);
    i.GetParameter(ids::kParamNoise, ints.data(), doubles.data());
    return ints;
}

} // namespace

TEST(Adapter, WithoutAnInterfaceItMakesAndDeletesItsOwn) {
    CQAP_Interface a(nullptr);
    EXPECT_TRUE(a.ownsIface);
    ASSERT_NE(a.iface, nullptr);
    EXPECT_EQ(a.maxValue, 16383);
    EXPECT_EQ(a.secondValue, 50);
    int x = 0, y = 0, z = 0;
    EXPECT_EQ(a.GetVersion(x, y, z), 1);
    EXPECT_EQ(x * 10000 + y * 100 + z, 22020);
    EXPECT_EQ(a.GetLastError(), 1);
    EXPECT_EQ(a.GetTimeTable(nullptr), 0);
} // LSan reports the interface if the adapter does not delete it

TEST(Adapter, OverTheCallersInterfaceItNeverDeletesIt) {
    std::unique_ptr<TolunInterpolationsInterface> mine(CreateTolunInterpolationsInterface(4095));
    {
        CQAP_NoiseFilter n(mine.get());
        EXPECT_FALSE(n.ownsIface);
        CQAP_Blemishes b(mine.get());
        EXPECT_FALSE(b.ownsIface);
    }
    int ints[40] = {};
    double doubles[11] = {};
    EXPECT_EQ(mine->GetParameter(ids::kParamMaxGrey, ints, doubles), 0); // still alive (ASan)
    EXPECT_EQ(ints[0], 4095);
}

// The interface reports only the maximum of block 1999: a pull takes it and keeps the second value; a push writes
// the adapter's maximum.
TEST(Adapter, BaseExchangesOfTheMaximumBlock) {
    std::unique_ptr<TolunInterpolationsInterface> i(CreateTolunInterpolationsInterface(4095));
    CQAP_Interface a(i.get());
    a.secondValue = 77;
    EXPECT_EQ(a.UpdateParameterFromInterface(), 1);
    EXPECT_EQ(a.maxValue, 4095);
    EXPECT_EQ(a.secondValue, 77);
    a.maxValue = 1023;
    EXPECT_EQ(a.UpdateParameterToInterface(), 1);
    EXPECT_EQ(static_cast<TolunInterpolationsInterface1*>(i.get())->MaxGrauwert(), 1023);
    int n = 0, d = 0;
    EXPECT_EQ(a.GetParameterLenFromInterface(n, d), 0);
    EXPECT_EQ(n * 100 + d, 200);
    int ints[2] = {1, 2};
    EXPECT_EQ(a.UpdateParameterFromVektoren(1, 0, ints, nullptr), -1);
    EXPECT_EQ(a.UpdateParameterFromVektoren(2, -1, ints, nullptr), -2);
    EXPECT_EQ(a.UpdateParameterToVektoren(2, 0, nullptr, nullptr), -1);
    EXPECT_EQ(a.maxValue, 1023);
}

int ProgressCtx(int, int, void*) {
    return 0;
}

TEST(Adapter, ProgressFunctionsReachTheInterface) {
    std::unique_ptr<TolunInterpolationsInterface> i(CreateTolunInterpolationsInterface(16383));
    CQAP_Interface a(i.get());
    EXPECT_EQ(a.SetProgressFunction(reinterpret_cast<void*>(&Progress), 0), 0);
    void* p = nullptr;
    i->GetParameter(ids::kParamProgressFn, &p);
    EXPECT_EQ(p, reinterpret_cast<void*>(&Progress));
    int ints[40] = {};
    double doubles[11] = {};
    i->GetParameter(ids::kParamReportInterval, ints, doubles);
    EXPECT_EQ(ints[0], 1); // clamped to at least 1
    int context = 0;
    const auto contextWord = reinterpret_cast<uintptr_t>(&context);
    EXPECT_EQ(a.SetProgressFunction_mC(reinterpret_cast<void*>(&ProgressCtx), 25, contextWord), 0);
    i->GetParameter(ids::kParamProgressContext, &p);
    EXPECT_EQ(p, &context); // the whole pointer, not 32 bits of it
    i->GetParameter(ids::kParamReportInterval, ints, doubles);
    EXPECT_EQ(ints[0], 25);
}

TEST(NoiseAdapter, VectorFormsRefuseShortArraysWithoutChangingAField) {
    CQAP_NoiseFilter n;
    std::vector<int> ints(64, 9);
    std::vector<double> doubles(16, 9.0);
    EXPECT_EQ(n.UpdateParameterFromVektoren(39, 6, ints.data(), doubles.data()), -1);
    EXPECT_EQ(n.UpdateParameterFromVektoren(40, 5, ints.data(), doubles.data()), -2);
    EXPECT_EQ(n.maskSize, 5);
    EXPECT_EQ(n.susanThreshold, 350.0);
    EXPECT_EQ(n.lowPass17, 128);
    EXPECT_EQ(n.curvature[3], 1);
    EXPECT_EQ(n.UpdateParameterToVektoren(39, 6, ints.data(), doubles.data()), -1);
    EXPECT_EQ(ints[0], 9);
    EXPECT_EQ(n.UpdateParameterFromVektoren(40, 6, ints.data(), doubles.data()), 0);
    EXPECT_EQ(n.maskSize, 9);
    EXPECT_EQ(n.spareValue, 9.0);
    EXPECT_EQ(n.blinkerPass, 1); // not a block entry
}

// The defaults pushed into block 6001 land where the block's table puts them; entries not mirrored keep the
// interface's values.
TEST(NoiseAdapter, PushWritesTheMirrorIntoItsEntries) {
    std::unique_ptr<TolunInterpolationsInterface> i(CreateTolunInterpolationsInterface(16383));
    std::vector<int> before = NoiseInts(*i);
    before[19] = 4711;
    std::vector<double> d0(11);
    {
        std::vector<int> tmp(40);
        i->GetParameter(ids::kParamNoise, tmp.data(), d0.data());
    }
    i->SetParameter(ids::kParamNoise, before.data(), d0.data());
    CQAP_NoiseFilter n(i.get());
    n.curvature[2] = 33;
    EXPECT_EQ(n.UpdateParameterToInterface(), 1);
    std::vector<int> ints(40);
    std::vector<double> doubles(11);
    i->GetParameter(ids::kParamNoise, ints.data(), doubles.data());
    const std::vector<int> want = {5,          0, 1, 3,  1, 1,          1,          1,          1,          1,
                                   1,          1, 1, 1,  1, 1,          128,        128,        128,        4711,
                                   before[20], 8, 1, 2,  1, 0,          0,          before[27], before[28], before[29],
                                   before[30], 1, 1, 33, 1, before[35], before[36], before[37], before[38], before[39]};
    EXPECT_EQ(ints, want);
    EXPECT_EQ(doubles[0], 0.02);
    EXPECT_EQ(doubles[1], 0.05);
    EXPECT_EQ(doubles[2], 350.0);
    EXPECT_EQ(doubles[3], 0.22);
    EXPECT_EQ(doubles[4], 12.0);
    EXPECT_EQ(doubles[5], 2.0);
    // A pull brings the interface's block back; the maximum block's refused vector call changes nothing.
    CQAP_NoiseFilter m(i.get());
    m.maxValue = 5;
    EXPECT_EQ(m.UpdateParameterFromInterface(), 1);
    EXPECT_EQ(m.curvature[2], 33);
    EXPECT_EQ(m.maxValue, 5);
}

// Low-pass ints 17, 16, 18 scaled by (largest factor) / (red, green, blue factor) when all three are above 0;
// otherwise the plain values. The fields keep theirs.
TEST(NoiseAdapter, FactorFormScalesTheLowPassValues) {
    const struct {
        double f[3];
        int want17, want16, want18;
    } cases[] = {
        {{1.0, 2.0, 4.0}, 512, 256, 128},           {{0.0, 0.0, 0.0}, 128, 128, 128}, {{1.0, -2.0, 4.0}, 128, 128, 128},
        {{0.0, 2.0, 4.0}, 128, 128, 128},           {{3.0, 3.0, 3.0}, 128, 128, 128}, {{1.0, 1.0, 3.0}, 384, 384, 128},
        {{1e-300, 1.0, 1.0}, 2147483647, 128, 128}, // saturated, not a float-to-int overflow
    };
    for (const auto& c : cases) {
        std::unique_ptr<TolunInterpolationsInterface> i(CreateTolunInterpolationsInterface(16383));
        CQAP_NoiseFilter n(i.get());
        double f[3] = {c.f[0], c.f[1], c.f[2]};
        EXPECT_EQ(n.UpdateParameterToInterface(f), 1);
        const std::vector<int> ints = NoiseInts(*i);
        EXPECT_EQ(ints[17], c.want17) << c.f[0] << " " << c.f[1] << " " << c.f[2];
        EXPECT_EQ(ints[16], c.want16) << c.f[0] << " " << c.f[1] << " " << c.f[2];
        EXPECT_EQ(ints[18], c.want18) << c.f[0] << " " << c.f[1] << " " << c.f[2];
        EXPECT_EQ(n.lowPass16 + n.lowPass17 + n.lowPass18, 384);
    }
}

// The buffers are wrapped as height rows of width columns, the outputs with the area's size; the result is the
// interface's and equals the interface run on the same images.
TEST(NoiseAdapter, WrapsTheBuffersAndRunsTheOnePlaneForm) {
    RecordingInterface i;
    CQAP_NoiseFilter n(&i);
    auto raw = RandomPlane(800, 1000, 8, 16383);
    std::vector<uint16_t> out(30 * 40), want(30 * 40);
    CBereich_Offset area = Region(100, 200, 129, 239);
    area.flag = true;
    EXPECT_EQ(n.NoiseFilter(1000, 800, raw->data, &area, out.data(), nullptr), 0);
    ASSERT_EQ(i.noiseCalls, std::vector<int>{6003});
    EXPECT_EQ(i.lastInput.rows, 800);
    EXPECT_EQ(i.lastInput.columns, 1000);
    EXPECT_EQ(i.lastOutput.rows, 30);
    EXPECT_EQ(i.lastOutput.columns, 40);
    EXPECT_EQ(n.area.flag, 0);
    EXPECT_TRUE(area.flag);
    CI2Matrix w;
    w.Init(30, 40, want.data());
    CBereich_Offset same = Region(100, 200, 129, 239);
    ASSERT_EQ(i.RauschFilter(6003, &same, raw.get(), &w), 0);
    EXPECT_EQ(out, want);
    EXPECT_EQ(n.NoiseFilter(1000, 800, raw->data, nullptr, out.data(), nullptr), 8);
}

// The three-plane form reaches the colour-difference path of 6004 with the adapter's planes.
TEST(NoiseAdapter, ThreePlaneFormRunsTheInterfacesThreePlaneForm) {
    std::unique_ptr<TolunInterpolationsInterface> i(CreateTolunInterpolationsInterface(16383));
    CQAP_NoiseFilter n(i.get());
    n.methodId = 6004;
    auto r = RandomPlane(24, 32, 1, 16383), g = RandomPlane(24, 32, 2, 16383), b = RandomPlane(24, 32, 3, 16383);
    std::vector<uint16_t> out[3] = {std::vector<uint16_t>(20 * 30), std::vector<uint16_t>(20 * 30),
                                    std::vector<uint16_t>(20 * 30)};
    CBereich_Offset area = Region(2, 1, 21, 30);
    ASSERT_EQ(
        n.NoiseFilter(32, 24, r->data, g->data, b->data, &area, out[0].data(), out[1].data(), out[2].data(), nullptr),
        0);
    EXPECT_STREQ(static_cast<TolunInterpolationsInterface1*>(i.get())->LastRan(),
                 "CNoisefilterSUSAN colour difference");
    dlx::Plane16 want[3] = {dlx::Plane16(20, 30), dlx::Plane16(20, 30), dlx::Plane16(20, 30)};
    CBereich_Offset same = Region(2, 1, 21, 30);
    ASSERT_EQ(i->RauschFilter(6004, &same, r.get(), g.get(), b.get(), want[0].get(), want[1].get(), want[2].get()), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(out[k], Pixels(want[k].get())) << k;
}

// The blinking-pixel pass runs after the mosaic form only for the diffusion filter with blinkerPass set.
TEST(NoiseAdapter, BayerMaskRunsTheBlinkerPassOnlyAfterDiffusion) {
    const struct { int method, blinkerPass, searches; } cases[] = {{6003, 1, 0}, {6006, 0, 0}, {6006, 1, 1}};
    for (const auto& c : cases) {
        RecordingInterface i;
        i.fakeFound = 2;
        CQAP_NoiseFilter n(&i);
        n.methodId = c.method;
        n.blinkerPass = c.blinkerPass;
        auto raw = RandomPlane(24, 32, 4, 16383);
        std::vector<uint16_t> out(20 * 30);
        CBereich_Offset area = Region(2, 1, 21, 30);
        EXPECT_EQ(n.NoiseFilterBayerMask(32, 24, raw->data, &area, out.data(), nullptr), 0) << c.method;
        EXPECT_EQ(i.searches, c.searches) << c.method << " " << c.blinkerPass;
        if (c.searches) {
            // The pass's own adapter pushed its block 251 defaults, which stay.
            int ints[40] = {};
            double doubles[11] = {};
            i.GetParameter(ids::kParamBlinker, ints, doubles);
            EXPECT_EQ(ints[9], 256);
            EXPECT_EQ(ints[13], 5);
        }
    }
}

// Every pass finding more than 10 points: five passes, then a final one with block 251 int 9 at 256 x 5, which
// stays in the interface while the adapter's field keeps 256. The result is the last correction's.
TEST(BlemishesAdapter, RepeatedCorrectionRunsFivePassesAndAFinalOne) {
    RecordingInterface i;
    i.fakeFound = 11;
    CQAP_Blemishes b(&i);
    std::vector<uint16_t> image(16 * 20, 1000);
    EXPECT_EQ(b.BlinkerSearchAndCorrect(20, 16, image.data()), 106);
    EXPECT_EQ(i.searches, 6);
    EXPECT_EQ(i.corrections, 6);
    EXPECT_EQ(i.offsetsSeen, (std::vector<int>{256, 256, 256, 256, 256, 1280}));
    EXPECT_EQ(b.foundPoints, 55); // the five passes; the final one is not counted
    EXPECT_EQ(b.blinkerInts[0], 256);
    EXPECT_EQ(b.image.rows, 16);
    EXPECT_EQ(b.image.columns, 20);
    int ints[40] = {};
    double doubles[11] = {};
    i.GetParameter(ids::kParamBlinker, ints, doubles);
    EXPECT_EQ(ints[9], 1280);

    // The area form runs the same passes and leaves found points alone.
    i.searches = 0;
    CBereich_Offset area = Region(0, 0, 15, 19);
    EXPECT_EQ(b.BlinkerSearchAndCorrect(20, 16, image.data(), &area), 112);
    EXPECT_EQ(i.searches, 6);
    EXPECT_EQ(b.foundPoints, 55);
}

TEST(BlemishesAdapter, RepeatedCorrectionStopsAtAPassFindingAtMostTen) {
    for (const int found : {0, 10}) {
        RecordingInterface i;
        i.fakeFound = found;
        CQAP_Blemishes b(&i);
        std::vector<uint16_t> image(16 * 20, 1000);
        EXPECT_EQ(b.BlinkerSearchAndCorrect(20, 16, image.data()), 101);
        EXPECT_EQ(i.searches, 1);
        EXPECT_EQ(b.foundPoints, found);
    }
}

// Through the real search and correction: three bright single pixels on a flat frame are found in one pass and
// corrected.
TEST(BlemishesAdapter, RepeatedCorrectionCorrectsRealBlinkers) {
    RecordingInterface i;
    CQAP_Blemishes b(&i);
    const int rows = 40, cols = 48;
    std::vector<uint16_t> image(size_t(rows) * cols, 1000);
    for (const auto& [r, c] : {std::pair{10, 10}, {20, 30}, {30, 16}})
        image[size_t(r) * cols + c] = 9000;
    EXPECT_EQ(b.BlinkerSearchAndCorrect(cols, rows, image.data()), 0);
    EXPECT_EQ(i.searches, 1);
    EXPECT_EQ(b.foundPoints, 3);
    EXPECT_EQ(image, std::vector<uint16_t>(size_t(rows) * cols, 1000));
}

TEST(BlemishesAdapter, ExchangesOfTheBlinkerAndCorrectionBlocks) {
    std::unique_ptr<TolunInterpolationsInterface> i(CreateTolunInterpolationsInterface(4095));
    CQAP_Blemishes b(i.get());
    b.blinkerInts[5] = 9;
    b.fourShotInts[0] = 30;
    b.correctionInts[1] = 3;
    EXPECT_EQ(b.UpdateParameterToInterface(), 1);
    EXPECT_EQ(b.maxValue, 4095); // taken from the interface, not written to it
    int ints[40] = {};
    double doubles[11] = {};
    i->GetParameter(ids::kParamBlinker, ints, doubles);
    EXPECT_EQ((std::vector<int>(ints + 9, ints + 15)), (std::vector<int>{256, 500, 1, 1, 5, 9}));
    EXPECT_EQ((std::vector<int>(ints + 18, ints + 21)), (std::vector<int>{30, 4, 2}));
    i->GetParameter(ids::kParamCorrection, ints, doubles);
    EXPECT_EQ(ints[0], 0);
    EXPECT_EQ(ints[1], 3);
    CQAP_Blemishes c(i.get());
    EXPECT_EQ(c.UpdateParameterFromInterface(), 1);
    EXPECT_EQ(c.blinkerInts[5], 9);
    EXPECT_EQ(c.fourShotInts[0], 30);
    EXPECT_EQ(c.correctionInts[1], 3);
}
