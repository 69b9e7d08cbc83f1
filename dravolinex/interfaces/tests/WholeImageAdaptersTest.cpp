// The whole-image adapters: a raw frame bound with its planes and area, and a colour calibration with its
// transformations; and the library's version query.

#include "dravolinex/colour/TolunFarbmanagementInterface.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/LibraryVersion.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/adapters/MacAnpassung.h"
#include "dravolinex/interfaces/tests/InterfaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace ids = dlx::ids;

namespace {

// Exercises the adapters through plain caller-owned buffers and compares the outcome with fixed
// numbers or with a second interface object given the same settings. The interpolation tests bind
// a frame, run one operation and then read the parameters back through the adapter's own
// interface, so the call has to come before the read. The colour tests calibrate on a synthetic
// chart whose patch values are known, or transform small planes and repeat the work on a
// separately created interface. Several checks pack two or three numbers into one decimal value,
// such as rows * 1000 + columns.
std::vector<int> Ints(TolunInterpolationsInterface& i, int id, int n) {
    std::vector<int> ints(40, 0);
    std::vector<double> doubles(11, 0.0);
    i.GetParameter(id, ints.data(), doubles.data());
    ints.resize(n);
    return ints;
}

TEST(MacAnpassung, PlanesTakeTheAreaAndInterpolateWithTheSieveSettings) {
    constexpr int w = 240, h = 230;
    const dlx::Plane16 raw = dlxtest::RandomPlane(h, w, 11, 16383);
    std::vector<uint16_t> r(100 * 200), g(100 * 200), b(100 * 200);
    // Both corners belong to the area: rows 10 to 109 give 100 and columns 20 to 219 give 200,
    // which is the size the three output buffers are allocated for.
    CBereich_Offset area = Area(10, 20, 109, 219);
    MacAnpassung m(raw->data, r.data(), g.data(), b.data(), &area, w, h);
    // 230 rows and 240 columns pack to 230 * 1000 + 240 = 230240, so swapped dimensions would fail
    // here.
    EXPECT_EQ(m.raw.rows * 1000 + m.raw.columns, 230240);
    for (const CI2Matrix* p : {&m.red, &m.green, &m.blue})
        EXPECT_EQ(p->rows * 1000 + p->columns, 100200);
    EXPECT_FALSE(m.area.flag);
    EXPECT_TRUE(area.flag); // the caller's area stays as it was
    ASSERT_NE(m.iface, nullptr);

    ASSERT_EQ(m.Interpolate(), 0);
    // Read after Interpolate, since the expected values are the settings in force once the
    // interpolation has run.
    EXPECT_EQ(Ints(*m.iface, ids::kParamSieve, 8), (std::vector<int>{0, 20, 4000, 5000, 0, 20, 4000, 5000}));
    const std::vector<int> block2000 = Ints(*m.iface, ids::kParamInterpolation, 8);
    // Entries 2 and 3 of the block are left out of both comparisons, so a change to them does not
    // fail this test.
    EXPECT_EQ(std::vector<int>(block2000.begin(), block2000.begin() + 2), (std::vector<int>{1, 1}));
    EXPECT_EQ(std::vector<int>(block2000.begin() + 4, block2000.end()), (std::vector<int>{10, 8, 100, 1}));

    // The same interpolation asked of an interface directly over views of the same buffers.
    std::unique_ptr<TolunInterpolationsInterface> direct(CreateTolunInterpolationsInterface(16383));
    std::vector<int> ints(40, 0);
    std::vector<double> doubles(11, 0.0);
    // Both parameter blocks are carried over from the adapter's interface after its run; without
    // this the direct interface would interpolate with its own defaults and the planes could not
    // be expected to agree.
    for (int id : {ids::kParamInterpolation, ids::kParamSieve}) {
        m.iface->GetParameter(id, ints.data(), doubles.data());
        direct->SetParameter(id, ints.data(), doubles.data());
    }
    dlx::Plane16 wr(100, 200), wg(100, 200), wb(100, 200);
    CI2Matrix rawView;
    rawView.Init(h, w, raw->data);
    // The adapter holds its area with the flag cleared, so the direct call needs a copy in the
    // same state.
    CBereich_Offset cleared = area;
    cleared.flag = false;
    ASSERT_EQ(direct->BayermaskenInterpolation(ids::kBayerD032, &cleared, &rawView, wr.get(), wg.get(), wb.get()), 0);
    // An empty string stands for no differing pixel; otherwise the text shows up in the failure
    // message.
    EXPECT_EQ(dlxtest::FirstMismatch(&m.red, dlxtest::Pixels(wr.get())), "");
    EXPECT_EQ(dlxtest::FirstMismatch(&m.green, dlxtest::Pixels(wg.get())), "");
    EXPECT_EQ(dlxtest::FirstMismatch(&m.blue, dlxtest::Pixels(wb.get())), "");
}

TEST(MacAnpassung, WithoutAnAreaThePlanesAreEmptyAndNothingIsWritten) {
    // One 16-pixel buffer serves as all three planes, so a write through any of them would disturb
    // the sevens counted at the end.
    std::vector<uint16_t> raw(64 * 64, 500), r(16, 7);
    MacAnpassung m(raw.data(), r.data(), r.data(), r.data(), nullptr, 64, 64);
    EXPECT_EQ(m.red.rows * 1000 + m.red.columns, 0);
    m.Interpolate();
    EXPECT_EQ(std::count(r.begin(), r.end(), uint16_t{7}), 16);
}

TEST(MacAnpassung, BadPixelsAndBlemishesAreCorrectedInTheRawFrame) {
    constexpr int w = 64, h = 48;
    dlx::Plane16 raw(h, w);
    // On a flat frame a defect replaced from its neighbours must come out as exactly 1000,
    // whatever weights the correction uses.
    raw.Fill(1000);
    std::vector<uint16_t> r(4);
    // An area of 2 x 2 pixels, matching the four elements of r. The planes share that buffer
    // because this test looks at nothing but the raw frame.
    CBereich_Offset area = Area(0, 0, 1, 1);
    MacAnpassung m(raw->data, r.data(), r.data(), r.data(), &area, w, h);
    EXPECT_EQ(m.RemoveBadPixels(), 0);
    EXPECT_EQ(Ints(*m.iface, ids::kParamBlinker, 11)[9], 100);
    EXPECT_EQ(Ints(*m.iface, ids::kParamBlinker, 11)[10], 500);
    EXPECT_EQ(m.RemoveBadPixelsNew(), 0);

    // The outlier is planted after the two bad-pixel calls, so that the blemish list alone has to
    // account for its removal. Row 20, column 30 is index 20 * 64 + 30 = 1310.
    raw->data[20 * w + 30] = 9000;
    CBlemishPixel2 list(10000);
    list.Zeilenanzahl = h;
    list.Spaltenanzahl = w;
    // The list carries its number of point defects separately from the defects themselves, so the
    // value returned by the insertion has to be stored here.
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(20, 30);
    EXPECT_EQ(m.RemoveBlemishes(&list), 0);
    EXPECT_EQ(raw->data[20 * w + 30], 1000);
}

TEST(MacAnpassung, ProgressFunctionReportsAtEveryUnit) {
    std::vector<uint16_t> raw(16), r(4);
    CBereich_Offset area = Area(0, 0, 1, 1);
    MacAnpassung m(raw.data(), r.data(), r.data(), r.data(), &area, 4, 4);
    EXPECT_EQ(m.SetProgressFunction(reinterpret_cast<void*>(&Progress)), 0);
    // The function pointer travels as void* in both directions, hence the casts on setting and on
    // comparing.
    void* p = nullptr;
    m.iface->GetParameter(ids::kParamProgressFn, &p);
    EXPECT_EQ(p, reinterpret_cast<void*>(&Progress));
    EXPECT_EQ(Ints(*m.iface, ids::kParamReportInterval, 1)[0], 1);
}

TEST(MacAnpassungFM, StartsUncalibratedWithTheChartSettings) {
    MacAnpassungFM fm;
    // Chart type 1 and white patch 113, the same index that MakeChartImage gives its brightest
    // neutral patch.
    EXPECT_EQ(fm.chartType * 1000 + fm.whiteIndex, 1113);
    EXPECT_EQ(fm.chartXYZ.count, 240);
    EXPECT_EQ(fm.exclusion.n, 240);
    EXPECT_EQ(std::count(fm.exclusion.data, fm.exclusion.data + 240, 0), 240);
    EXPECT_EQ(fm.model, 0);
    EXPECT_EQ(std::vector<double>(fm.matrix.data, fm.matrix.data + 9),
              (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // 100, 800 and 900 packed into one number: 100 * 1000000 + 800 * 1000 + 900.
    EXPECT_EQ(fm.search.patchTop * 1000000 + fm.search.patchBottom * 1000 + fm.search.nextPatchTop, 100800900);
    EXPECT_EQ(fm.search.patchesDown * 10 + fm.search.patchesAcross, 44);
    EXPECT_DOUBLE_EQ(fm.monitorGreen.Y, 0.70);
    ASSERT_NE(fm.iface, nullptr);
    // A length of zero empties the vector, a positive one resizes it, and a negative one is taken
    // as zero and still returns 0.
    EXPECT_EQ(fm.InitAusblendVektor(0), 0);
    EXPECT_EQ(fm.exclusion.n, 0);
    EXPECT_EQ(fm.InitAusblendVektor(5), 0);
    EXPECT_EQ(fm.exclusion.n, 5);
    EXPECT_EQ(fm.InitAusblendVektor(-3), 0);
    EXPECT_EQ(fm.exclusion.n, 0);
}

// 240 patches of 12 rows x 20 columns (pitch 10, patch 9 pixels), each a uniform Bayer cell: red at even rows and
// columns, blue at odd ones. Patch (i, j) holds patches[j * 12 + i].
struct ChartImage {
    Sensor_RGBVektor patches{240};
    CIE_XYZVektor xyz{240};
    // 126 rows x 206 columns: a margin of 2 before the first patch, and the last patch ends at row
    // 120 and column 200, so the search has dark pixels beyond it.
    dlx::Plane16 image{2 + 12 * 10 + 4, 2 + 20 * 10 + 4};
};

// Builds the patches, their XYZ values and the mosaic image from one set of numbers. The levels a
// distribution draws from a fixed seed may differ between standard libraries, so tests should
// compare results with each other and not with literals.
ChartImage MakeChartImage() {
    ChartImage c;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> level(300, 15000);
    const double map[3][3] = {{0.0040, 0.0020, 0.0008}, {0.0020, 0.0050, 0.0007}, {0.0004, 0.0010, 0.0058}};
    for (int p = 0; p < 240; ++p) {
        double v[3] = {double(level(rng)), double(level(rng)), double(level(rng))};
        // The white patch lies above the random range, which ends at 15000, and is therefore the
        // brightest, yet it stays below the 16383 maximum used for the interfaces in these tests.
        if (p == 113)
            v[0] = v[1] = v[2] = 15500.0;
        c.patches.AddRGB(v[0], v[1], v[2]);
        double out[3];
        // XYZ is an exact linear map of the sensor values, so a linear calibration has a solution
        // to find. For the white patch X = 15500 * (0.0040 + 0.0020 + 0.0008) = 105.4.
        for (int k = 0; k < 3; ++k)
            out[k] = map[k][0] * v[0] + map[k][1] * v[1] + map[k][2] * v[2];
        c.xyz.AddXYZ(out[0], out[1], out[2]);
    }
    c.image.Fill(0);
    CI2Matrix& im = *c.image.get();
    for (int j = 0; j < 20; ++j)
        for (int i = 0; i < 12; ++i) {
            const FarbTripel& t = *c.patches[j * 12 + i];
            const double* rgb = t.v;
            // Patches start at even coordinates (2, 12, 22 and so on), so the mosaic has the same
            // phase in each of them. Nine filled pixels in a pitch of ten leave a dark line of one
            // pixel between neighbours.
            for (int y = 2 + 10 * i; y < 2 + 10 * i + 9; ++y)
                for (int x = 2 + 10 * j; x < 2 + 10 * j + 9; ++x) {
                    const int colour = (y & 1) == 0 && (x & 1) == 0 ? 0 : ((y & 1) == 1 && (x & 1) == 1 ? 2 : 1);
                    im.data[y * im.columns + x] = static_cast<uint16_t>(rgb[colour]);
                }
        }
    return c;
}

// Describes the geometry drawn by MakeChartImage: a patch fills pixels 2 to 10, 11 is the first
// one past it and 12 starts the next. These numbers have to change together with the generator.
// The XYZ values overwrite the 240 entries that a new adapter already holds.
void SetChart(MacAnpassungFM& fm, const ChartImage& c) {
    for (int p = 0; p < 240; ++p)
        *fm.chartXYZ[p] = *c.xyz[p];
    fm.model = 1;
    fm.search.patchTop = 2;
    fm.search.patchBottom = 11;
    fm.search.nextPatchTop = 12;
    fm.search.patchesDown = 12;
    fm.search.patchLeft = 2;
    fm.search.patchRight = 11;
    fm.search.nextPatchLeft = 12;
    fm.search.patchesAcross = 20;
}

// The chart searched in the image gives the patch values, so the calibration equals the one from the patches.
TEST(MacAnpassungFM, CalibrationFromTheChartImageEqualsTheOneFromItsPatches) {
    ChartImage c = MakeChartImage();
    MacAnpassungFM fromImage, fromPatches;
    SetChart(fromImage, c);
    SetChart(fromPatches, c);
    fromImage.search.bayerPhase = 3; // set to 0 by the calibration
    // The same entry is marked in both adapters; marking it in one alone would give the two
    // calibrations different inputs.
    fromImage.exclusion.data[7] = fromPatches.exclusion.data[7] = 1;
    EXPECT_EQ(fromImage.FarbkalibrierungAusBild(c.image.get()), 0);
    EXPECT_EQ(fromImage.search.bayerPhase, 0);
    EXPECT_EQ(fromPatches.FarbkalibrierungAusVektor(&c.patches), 0);
    EXPECT_EQ(fromImage.model, 1);
    // Fatal on a mismatch, because the loops below index both matrices with the size of one of
    // them.
    ASSERT_EQ(fromImage.matrix.rows * 10 + fromImage.matrix.columns,
              fromPatches.matrix.rows * 10 + fromPatches.matrix.columns);
    // The tolerance scales with the largest coefficient, since a fixed one could be too loose for
    // a matrix of small values.
    double largest = 0.0;
    for (int k = 0; k < fromPatches.matrix.rows * fromPatches.matrix.columns; ++k)
        largest = std::max(largest, std::fabs(fromPatches.matrix.data[k]));
    for (int k = 0; k < fromPatches.matrix.rows * fromPatches.matrix.columns; ++k)
        EXPECT_NEAR(fromImage.matrix.data[k], fromPatches.matrix.data[k], 1e-9 * largest) << k;
    EXPECT_GT(std::fabs(fromPatches.matrix.data[1]), 1e-12); // a calibrated matrix, not the identity
    EXPECT_NEAR(fromImage.sensorWhite.R, fromPatches.sensorWhite.R, 1e-9);
    EXPECT_NEAR(fromImage.sensorWhite.B, fromPatches.sensorWhite.B, 1e-9);
    EXPECT_DOUBLE_EQ(fromImage.white.Y, fromPatches.white.Y);
    EXPECT_EQ(fromImage.lab.count, fromPatches.lab.count);
    EXPECT_GT(fromImage.lab.count, 0);
}

// Each value is the colour interface's transform truncated toward zero and held to 0 .. 65535; only r's pixels.
TEST(MacAnpassungFM, PlanesToXYZAreTruncatedAndHeldToSixteenBits) {
    MacAnpassungFM fm;
    // The first row forms 2R - G, which leaves neutral pixels neutral and can leave the range at
    // both ends: R = 0, G = 1000 gives a negative X, and R = 65535, G = 0 gives one far above
    // 65535.
    const double m[9] = {2, -1, 0, 0, 1, 0, 0, 0, 1};
    std::copy_n(m, 9, fm.matrix.data);
    fm.sensorWhite = Sensor_RGB(1000, 1000, 1000);
    std::unique_ptr<TolunFarbmanagementInterface> oracle(CreateTolunFarbmanagementInterface(16383));
    oracle->SetTransformationsMatrix(fm.model, &fm.matrix, &fm.white, &fm.sensorWhite);

    dlx::Plane16 r = dlxtest::MakePlane(2, 3, {843, 0, 65535, 1, 20000, 300});
    dlx::Plane16 g = dlxtest::MakePlane(2, 3, {843, 1000, 0, 65535, 100, 300});
    dlx::Plane16 b = dlxtest::MakePlane(2, 3, {843, 7, 9, 2, 65535, 300});
    // One row more than the inputs, prefilled with 4711, so that a write beyond r's two rows
    // shows.
    dlx::Plane16 x(3, 3), y(3, 3), z(3, 3);
    for (dlx::Plane16* p : {&x, &y, &z})
        p->Fill(4711);
    EXPECT_EQ(fm.FarbtransformationRGBnachXYZ(r.get(), g.get(), b.get(), x.get(), y.get(), z.get()), 0);
    // The limits are tested before the conversion, so the cast to int sees values inside the
    // range: 812.8 becomes 812, and anything negative becomes 0.
    auto want = [](double v) { return v <= 0.0 ? 0 : (v >= 65535.0 ? 65535 : static_cast<int>(std::trunc(v))); };
    bool sawFraction = false, sawLow = false, sawHigh = false;
    for (int i = 0; i < 6; ++i) {
        double X = 0, Y = 0, Z = 0;
        oracle->TransformationXYZ(r->data[i], g->data[i], b->data[i], X, Y, Z);
        EXPECT_EQ(x->data[i], want(X)) << i;
        EXPECT_EQ(y->data[i], want(Y)) << i;
        EXPECT_EQ(z->data[i], want(Z)) << i;
        for (double v : {X, Y, Z}) {
            // A fraction above one half is required because truncation and rounding agree below
            // it: 812.8 truncates to 812 but would round to 813.
            sawFraction |= v > 1.0 && v < 65535.0 && v - std::floor(v) > 0.5;
            sawLow |= v < 0.0;
            sawHigh |= v > 65535.0;
        }
    }
    EXPECT_TRUE(sawFraction && sawLow && sawHigh); // the cases the planes were chosen for
    EXPECT_EQ(x->data[0], 812);                    // 843 x 0.9642 = 812.8
    for (int i = 6; i < 9; ++i)
        EXPECT_EQ(x->data[i] + y->data[i] + z->data[i], 3 * 4711) << "pixel " << i << " is not r's";

    // Planes too small for r's pixels are refused whole.
    dlx::Plane16 small(1, 2);
    small.Fill(9);
    fm.FarbtransformationRGBnachXYZ(r.get(), g.get(), b.get(), x.get(), small.get(), z.get());
    EXPECT_EQ(small->data[0] + small->data[1], 18);
}

TEST(MacAnpassungFM, PlanesToMonitorAsTheColourInterfaceMakesThem) {
    MacAnpassungFM fm;
    fm.sensorWhite = Sensor_RGB(1000, 1000, 1000);
    dlx::Plane16 r = dlxtest::MakePlane(1, 3, {100, 2000, 9000});
    dlx::Plane16 g = dlxtest::MakePlane(1, 3, {300, 2000, 100});
    dlx::Plane16 b = dlxtest::MakePlane(1, 3, {500, 2000, 4000});
    // The transformation works in place, so the comparison run needs its own planes with the same
    // starting values.
    dlx::Plane16 wr = dlxtest::MakePlane(1, 3, {100, 2000, 9000});
    dlx::Plane16 wg = dlxtest::MakePlane(1, 3, {300, 2000, 100});
    dlx::Plane16 wb = dlxtest::MakePlane(1, 3, {500, 2000, 4000});
    std::unique_ptr<TolunFarbmanagementInterface> oracle(CreateTolunFarbmanagementInterface(16383));
    oracle->SetTransformationsMatrix(fm.model, &fm.matrix, &fm.white, &fm.sensorWhite);
    // The second interface gets the adapter's matrix, whites and monitor primaries before it
    // transforms; leaving one out would compare two different conversions.
    oracle->SetMonitorColor(&fm.monitorRed, &fm.monitorGreen, &fm.monitorBlue, &fm.monitorWhite);
    oracle->Transformation(wr.get(), wg.get(), wb.get());
    EXPECT_EQ(fm.FarbtransformationRGBnachMonitor(r.get(), g.get(), b.get()), 0);
    EXPECT_EQ(dlxtest::Pixels(r.get()), dlxtest::Pixels(wr.get()));
    EXPECT_EQ(dlxtest::Pixels(g.get()), dlxtest::Pixels(wg.get()));
    EXPECT_EQ(dlxtest::Pixels(b.get()), dlxtest::Pixels(wb.get()));
    // Guards against both runs leaving the planes untouched, which the comparisons above would
    // accept.
    EXPECT_NE(r->data[2], 9000);
}

// The library's own version, then the sums over its components.
TEST(LibraryVersion, BothFormsReportTheVersionAndTheComponentSums) {
    int v[8] = {};
    EXPECT_EQ(GetTolunInterpolationLibVersion(v[0], v[1], v[2], v[3], v[4], v[5], v[6]), 0);
    // The seven-value form leaves v[7] alone, so the comparison stops before it. The eight-value
    // form agrees in the first three numbers, but the later positions do not line up between the
    // two.
    EXPECT_EQ(std::vector<int>(v, v + 7), (std::vector<int>{2, 88, 86, 8, 12, 132, 110}));
    EXPECT_EQ(GetTolunInterpolationLibVersion(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]), 0);
    EXPECT_EQ(std::vector<int>(v, v + 8), (std::vector<int>{2, 88, 86, 1, 8, 10, 132, 106}));
    EXPECT_DOUBLE_EQ(DravolinexVersionNumber, 2.88);
    EXPECT_NE(std::strstr(DravolinexVersionString, "2.88.86"), nullptr);
    EXPECT_NE(std::strstr(DravolinexVersionString, "Dravolinex"), nullptr);
}

} // namespace
