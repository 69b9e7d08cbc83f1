// The colour matrix from chart measurements and the built-in chart tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dravolinex/colour/TolunFarbmanagementInterface.h"
#include "quillet/api/ColourCharts.h"
#include "quillet/api/Quillet.h"

namespace {

// Camera colours of a chart: a fixed 3 x 3 map of the reference XYZ, bent by `bend` per patch so that the fit
// leaves errors.
std::vector<double> measure(const double (*xyz)[3], int n, double bend = 0.0) {
    // Row r gives camera channel r from X, Y and Z. The rows differ in weight, so the map can be
    // inverted and a 3 x 3 fit can undo it.
    static const double A[3][3] = {{2.1, -0.6, -0.3}, {-0.9, 1.8, 0.1}, {0.05, -0.25, 1.3}};
    std::vector<double> m(size_t(n) * 3);
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < 3; ++r) {
            double v = 0;
            for (int c = 0; c < 3; ++c)
                v += A[r][c] * xyz[i][c];
            // The bend scales one channel of one patch by at most 1 ± bend. With 0.03 the values
            // move by up to 3 percent, which no single matrix can take back; with 0 the camera
            // stays linear.
            m[size_t(i) * 3 + size_t(r)] = v * 40.0 * (1.0 + bend * std::sin(1.7 * i + r));
        }
    return m;
}

// Views a flat vector as rows of three for the calls that take double[3] rows. The pointer owns
// nothing and is valid until the vector is resized or destroyed.
double (*rows(std::vector<double>& v))[3] {
    return reinterpret_cast<double(*)[3]>(v.data());
}

TEST(ColourMatrix, StandardTables) {
    // Neither -1 is a possible count or index, so a value that was not written shows up.
    int n = -1, w = -1;
    // Without a table the call still reports the patch count and the white patch, so a caller can
    // size its buffer first.
    EXPECT_EQ(QLET_Get_StandardXYZMatrix(2, nullptr, &n, &w), 0);
    EXPECT_EQ(n, 140);
    EXPECT_EQ(w, 44);
    std::vector<double> table(240 * 3, -3.0);
    n = w = -1;
    // Chart 4 is not a built-in one: the call returns 2 and leaves the table and both outputs as
    // they were.
    EXPECT_EQ(QLET_Get_StandardXYZMatrix(4, rows(table), &n, &w), 2);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(table[0], -3.0);
    EXPECT_EQ(QLET_Get_StandardXYZMatrix(1, rows(table), &n, &w), 0);
    EXPECT_EQ(n, 24);
    EXPECT_EQ(w, 3);
    // Row 3 is the white patch reported in w, and column 1 is its Y.
    EXPECT_EQ(table[3 * 3 + 1], 90.0);
    EXPECT_EQ(table[23 * 3 + 2], 3.668987);
    // Element 72 is the first one behind the 24 rows, and it must keep its fill value.
    EXPECT_EQ(table[24 * 3], -3.0);
}

// D50 white, the L*a*b* to XYZ conversion of the reference sets' grid.
void labToXyz(double L, double a, double b, double out[3]) {
    // The cube and the straight line meet at t = 6/29, where both give 216/24389. L = 0 makes fy =
    // 4/29, so the line returns exactly 0 for Y.
    const double d = 6.0 / 29.0;
    auto inv = [d](double t) { return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29.0); };
    const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    out[0] = 96.422 * inv(fx);
    out[1] = 100.0 * inv(fy);
    out[2] = 82.521 * inv(fz);
}

// A chart as a regular L*a*b* grid, with start, step and count per axis, plus the patches whose
// XYZ values are given outright because they do not follow the grid.
struct ChartRule {
    int chart, patches, white;
    double L0, Ls;
    int Ln;
    double a0, as;
    int an;
    double b0, bs;
    int bn;
    std::vector<std::pair<int, std::array<double, 3>>> anchors;
};

TEST(ColourMatrix, LargerChartsKeepTheirAnchorsAndFollowTheGridElsewhere) {
    // The steps are centred on neutral: chart 2 runs a from -40 to 40 and b from -30 to 30, chart
    // 3 runs a from -42 to 42 and b from -40 to 40.
    const ChartRule rules[] = {
        {2, 140, 44, 20, 10, 7, -40, 20, 5, -30, 20, 4,
         {{0, {87.49, 91.21, 74.17}}, {1, {1.04, 1.08, 0.92}}, {2, {18.0, 18.69, 15.35}},
          {44, {87.62, 91.38, 74.24}}, {139, {87.85, 91.63, 74.51}}}},
        {3, 240, 113, 15, 14, 6, -42, 12, 8, -40, 20, 5,
         {{0, {74.79, 77.56, 64.46}}, {1, {3.08, 3.19, 2.77}}, {2, {18.98, 19.71, 16.53}},
          {113, {87.06, 90.39, 72.76}}, {239, {74.57, 77.32, 64.19}}}},
    };
    for (const ChartRule& r : rules) {
        std::vector<double> t(size_t(r.patches) * 3);
        int n = 0, w = 0;
        ASSERT_EQ(QLET_Get_StandardXYZMatrix(r.chart, rows(t), &n, &w), 0);
        ASSERT_EQ(n, r.patches);
        EXPECT_EQ(w, r.white);
        // The grid has to cover the chart exactly, 7 * 5 * 4 = 140 and 6 * 8 * 5 = 240, or the
        // index split below would name wrong steps.
        ASSERT_EQ(r.Ln * r.an * r.bn, r.patches);
        for (int i = 0; i < r.patches; ++i) {
            double expect[3];
            // b runs fastest, then a, then L. Patch 47 of chart 2 gives li = 47 / 20 = 2, ai = 11
            // % 5 = 1 and bi = 3, which is L = 40, a = -20, b = 30.
            const int li = i / (r.an * r.bn), ai = (i / r.bn) % r.an, bi = i % r.bn;
            labToXyz(r.L0 + r.Ls * li, r.a0 + r.as * ai, r.b0 + r.bs * bi, expect);
            // An anchor replaces the grid value of its patch, so this must come after the
            // conversion.
            for (const auto& [index, xyz] : r.anchors)
                if (index == i)
                    for (int c = 0; c < 3; ++c)
                        expect[c] = xyz[size_t(c)];
            // The tolerance is half a unit in the sixth decimal.
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(t[size_t(i) * 3 + size_t(c)], expect[c], 5e-7) << "chart " << r.chart << " patch " << i;
        }
    }
}

TEST(ColourMatrix, WrongPatchCountsAndMissingValuesWriteNothing) {
    std::vector<double> ref(24 * 3, 1.0), meas(24 * 3, 1.0);
    QLET_XYZ_TO_RGBOUT m;
    QLET_COLOR_QUALITY q;
    // A byte pattern instead of zeros, so that even a result cleared on the error path would be
    // noticed by the comparison at the end.
    std::memset(&m, 0x5A, sizeof m);
    std::memset(&q, 0x5A, sizeof q);
    const QLET_XYZ_TO_RGBOUT m0 = m;
    const QLET_COLOR_QUALITY q0 = q;
    // Built-in charts fix the count: chart 1 needs 24 patches, so 23 is refused, and chart 3 needs
    // 240, so 24 is refused.
    EXPECT_EQ(QLET_ComputeColorMatrix9(1, nullptr, rows(meas), 23, 0, 1, &m, &q), 2);
    EXPECT_EQ(QLET_ComputeColorMatrix9(3, nullptr, rows(meas), 24, 0, 1, &m, &q), 2);
    // Chart 7 has no built-in table, so the caller's reference values are required; with them, a
    // count of zero or below is still refused.
    EXPECT_EQ(QLET_ComputeColorMatrix9(7, nullptr, rows(meas), 24, 0, 1, &m, &q), 2);
    EXPECT_EQ(QLET_ComputeColorMatrix9(7, rows(ref), rows(meas), 0, 0, 1, &m, &q), 2);
    EXPECT_EQ(QLET_ComputeColorMatrix9(7, rows(ref), rows(meas), -3, 0, 1, &m, &q), 2);
    EXPECT_EQ(QLET_ComputeColorMatrix9(1, nullptr, nullptr, 24, 0, 1, &m, &q), 2);
    EXPECT_EQ(std::memcmp(&m, &m0, sizeof m), 0);
    EXPECT_EQ(std::memcmp(&q, &q0, sizeof q), 0);
}

TEST(ColourMatrix, ALinearCameraFitsChartOne) {
    auto meas = measure(kChart24, 24);
    QLET_XYZ_TO_RGBOUT m{};
    QLET_COLOR_QUALITY q{};
    ASSERT_EQ(QLET_ComputeColorMatrix9(1, nullptr, rows(meas), 24, 0, 1, &m, &q), 0);
    EXPECT_LT(q.Mean, 0.5);
    EXPECT_LE(q.Min, q.Mean);
    EXPECT_LE(q.Mean, q.Max);
    // The matrix started as zeros, so a sum above 0 shows that the call filled it in.
    double sum = 0;
    for (double v : m.M)
        sum += std::fabs(v);
    EXPECT_GT(sum, 0.0);
    // The same camera described as a caller chart gives the same matrix.
    std::vector<double> ref(&kChart24[0][0], &kChart24[0][0] + 72);
    QLET_XYZ_TO_RGBOUT m2{};
    QLET_COLOR_QUALITY q2{};
    // The caller chart names its white patch itself, 3 as in the table of chart 1. The calls on
    // built-in charts pass 0 there.
    ASSERT_EQ(QLET_ComputeColorMatrix9(9, rows(ref), rows(meas), 24, 3, 1, &m2, &q2), 0);
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(m2.M[k], m.M[k], 1e-9);
}

// The quality figures of chart 3 written out from the description, over the same interface calls; `all` is
// the largest colour difference of all 240 patches.
QLET_COLOR_QUALITY referenceQuality(const std::vector<double>& meas, double* all) {
    TolunFarbmanagementInterface* f = CreateTolunFarbmanagementInterface(16383);
    const MonitorPrimaries* p = getmonitor_xy(1);
    CIE_XYZ c[4];
    // The table holds x and y; z follows from x + y + z = 1.
    for (int k = 0; k < 4; ++k)
        c[k] = CIE_XYZ(p->x[k], p->y[k], 1 - p->x[k] - p->y[k]);
    f->SetMonitorColor(&c[0], &c[1], &c[2], &c[3]);
    CIE_XYZ w(0.3457, 0.3586, 0.2957);
    f->SetCalibrationColor(&w);
    Sensor_RGBVektor rgb(240);
    CIE_XYZVektor xyz(240);
    for (int i = 0; i < 240; ++i) {
        rgb.AddFarbTripel(meas[size_t(i) * 3], meas[size_t(i) * 3 + 1], meas[size_t(i) * 3 + 2]);
        xyz.AddFarbTripel(kChart240[i][0], kChart240[i][1], kChart240[i][2]);
    }
    f->SetColorCheckerXYZVektor(&xyz, 1, 113);
    IVektor ex(240);
    // Patches 216 to 227 are marked as left out, twelve in number.
    for (int i = 0; i < 240; ++i)
        ex.data[i] = i >= 216 && i < 228;
    f->SetCalibrationExcludeRange(&ex);
    CIE_LabVektor lab(240);
    EXPECT_EQ(f->Kalibrierung(1, &rgb, &lab, nullptr), 0);
    // The extremes start far outside any real difference, so the first counted patch replaces
    // both.
    QLET_COLOR_QUALITY q{1e20, -1e20, 0};
    *all = 0;
    for (int i = 0; i < 240; ++i) {
        // After the calibration the vector is read as one L*a*b* difference per patch, and its
        // length is the colour difference.
        const double d = std::sqrt(lab[i]->v[0] * lab[i]->v[0] + lab[i]->v[1] * lab[i]->v[1] +
                                   lab[i]->v[2] * lab[i]->v[2]);
        *all = std::max(*all, d);
        if (ex.data[i])
            continue;
        q.Min = std::min(q.Min, d);
        q.Max = std::max(q.Max, d);
        q.Mean += d;
    }
    // The sum holds 228 patches but is divided by 240. If each counted patch differed by 2, the
    // mean would be 456 / 240 = 1.9.
    q.Mean /= 240;
    delete f;
    return q;
}

TEST(ColourMatrix, ChartThreeLeavesTwelvePatchesOutButDividesByAll) {
    auto meas = measure(kChart240, 240, 0.03);
    // Wild values in the left-out patches: their colour differences are the largest of the chart.
    for (int i = 216; i < 228; ++i)
        for (int c = 0; c < 3; ++c)
            meas[size_t(i) * 3 + size_t(c)] = 3000.0 * (c + 1) * (i % 3 + 1);
    QLET_XYZ_TO_RGBOUT m{};
    QLET_COLOR_QUALITY q{};
    ASSERT_EQ(QLET_ComputeColorMatrix9(3, nullptr, rows(meas), 240, 0, 1, &m, &q), 0);
    double all = 0;
    const QLET_COLOR_QUALITY expect = referenceQuality(meas, &all);
    EXPECT_DOUBLE_EQ(q.Min, expect.Min);
    EXPECT_DOUBLE_EQ(q.Max, expect.Max);
    EXPECT_DOUBLE_EQ(q.Mean, expect.Mean);
    EXPECT_GT(q.Max, 0.0);
    // Shows that the exclusion matters here: had the left-out patches been counted, Max would have
    // been larger.
    EXPECT_GT(all, q.Max);
}

// The four monitor colours of the interface released last, and the counts of both hooks. Nothing
// resets the counts between calls.
CIE_XYZ seen[4];
int created = 0, released = 0;

TolunFarbmanagementInterface* countingCreate(int max) {
    ++created;
    return CreateTolunFarbmanagementInterface(max);
}
// The colours have to be read before the delete, as they live in the interface.
void capturingRelease(TolunFarbmanagementInterface* f) {
    ++released;
    f->GetMonitorColor(&seen[0], &seen[1], &seen[2], &seen[3]);
    delete f;
}
TolunFarbmanagementInterface* noMemory(int) {
    return nullptr;
}

TEST(ColourMatrix, PrimariesAreTheTablesAndTheInterfaceIsReleasedOnEveryPath) {
    auto meas = measure(kChart24, 24);
    QLET_XYZ_TO_RGBOUT m{};
    QLET_COLOR_QUALITY q{};
    // The argument after the white index selects the set of primaries; the test walks through sets
    // 2, 1 and 5.
    ASSERT_EQ(computeColorMatrix9(1, nullptr, rows(meas), 24, 0, 2, &m, &q, countingCreate, capturingRelease), 0);
    EXPECT_EQ(seen[0].Y, 0.34);  // Adobe red y
    EXPECT_DOUBLE_EQ(seen[0].Z, 1 - 0.64 - 0.34);
    EXPECT_EQ(seen[1].X, 0.21);
    EXPECT_EQ(seen[3].Y, 0.3297);
    ASSERT_EQ(computeColorMatrix9(1, nullptr, rows(meas), 24, 0, 1, &m, &q, countingCreate, capturingRelease), 0);
    EXPECT_EQ(seen[0].Y, 0.33);
    EXPECT_EQ(seen[3].Y, 0.3297);
    ASSERT_EQ(computeColorMatrix9(1, nullptr, rows(meas), 24, 0, 5, &m, &q, countingCreate, capturingRelease), 0);
    EXPECT_EQ(seen[1].X, 0.29);
    // The wrong patch count is noticed after the interface was created, so this path has to
    // release it too.
    EXPECT_EQ(computeColorMatrix9(1, nullptr, rows(meas), 23, 0, 5, &m, &q, countingCreate, capturingRelease), 2);
    // Three successful calls and the refused one make four.
    EXPECT_EQ(created, 4);
    EXPECT_EQ(released, 4);
}

TEST(ColourMatrix, AnInterfaceOutOfMemoryGivesOne) {
    auto meas = measure(kChart24, 24);
    QLET_XYZ_TO_RGBOUT m{};
    QLET_COLOR_QUALITY q{};
    m.M[0] = 42;
    // With no interface the release hook must not run, since it would call through the null
    // pointer. The matrix keeps its 42.
    EXPECT_EQ(computeColorMatrix9(1, nullptr, rows(meas), 24, 0, 1, &m, &q, noMemory, capturingRelease), 1);
    EXPECT_EQ(m.M[0], 42);
}

} // namespace
