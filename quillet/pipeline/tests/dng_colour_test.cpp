// The colour tags of our DNG files: the colour road of a processing record, and its matrices in the DNG
// convention checked against an independent colour management module (lcms2), which adapts to D50 as DNG and
// ICC readers do.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dng_fixtures.h"
#include "quillet/pipeline/DngColour.h"

using namespace dngtest;

namespace {

TEST(DngColour, PatternOfTheFirstCell) {
    const struct {
        int code;
        uint8_t want[4];
    } cases[] = {{1, {1, 0, 2, 1}}, {2, {0, 1, 1, 2}}, {3, {1, 2, 0, 1}}, {4, {2, 1, 1, 0}}};
    for (const auto& c : cases) {
        uint8_t p[4] = {9, 9, 9, 9};
        ASSERT_TRUE(dng_cfa_pattern(c.code, p)) << c.code;
        EXPECT_EQ(Bytes(p, p + 4), Bytes(c.want, c.want + 4)) << c.code;
    }
    for (int code : {0, 5, -1, 18}) {
        uint8_t p[4] = {9, 9, 9, 9};
        EXPECT_FALSE(dng_cfa_pattern(code, p)) << code;
        EXPECT_EQ(Bytes(p, p + 4), (Bytes{9, 9, 9, 9})) << code;
    }
}

// Raw factors of sites 0..3 (row parity x 2 + column parity), colour gains and a matrix used by the cases.
constexpr double kRaw[4] = {1.5, 2.0, 3.0, 2.5};
constexpr double kGain[3] = {1.0, 0.5, 2.0};
constexpr double kMatrix[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, 0.1, -0.5, 1.4};

struct RoadCase {
    const char* name;
    std::vector<int32_t> list;
    int bayerCode;
    bool withMatrix;
    bool known;
    double want[9];
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

class DngColourRoad : public ::testing::TestWithParam<RoadCase> {};

TEST_P(DngColourRoad, ComposesTheListsLinearSteps) {
    const RoadCase& c = GetParam();
    QLET_PROCESS_PARA prm{};
    for (size_t k = 0; k < c.list.size(); ++k) {
        prm.ProcessList[k] = c.list[k];
    }
    std::memcpy(prm.RawFactor, kRaw, sizeof kRaw);
    std::memcpy(prm.ColorGain, kGain, sizeof kGain);
    double matrix[9];
    std::memcpy(matrix, kMatrix, sizeof matrix);
    prm.pColorMatrix = c.withMatrix ? matrix : nullptr;
    DngCalibration road{};
    road.monitor = 7;
    ASSERT_EQ(dng_colour_road(prm, c.bayerCode, 2, &road), c.known);
    if (!c.known) {
        EXPECT_FALSE(road.known);
        EXPECT_EQ(road.monitor, 7);
        return;
    }
    EXPECT_TRUE(road.known);
    EXPECT_EQ(road.monitor, 2);
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(road.cameraToMonitor[k], c.want[k], 1e-12) << k;
    }
}

// Green first (code 1): red on site 1, blue on site 2, greens on 0 and 3 (mean 2); red first (code 2): red 1.5,
// greens 2 and 3 (mean 2.5), blue 2.5.
INSTANTIATE_TEST_SUITE_P(
    Lists, DngColourRoad,
    ::testing::Values(
        RoadCase{"empty_is_raw_factors_of_one", {}, 1, false, true, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        RoadCase{"software_part_only", {46}, 1, false, true, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        RoadCase{"raw_factors_green_first", {1, 8}, 1, false, true, {2, 0, 0, 0, 2, 0, 0, 0, 3}},
        RoadCase{"raw_factors_red_first", {2, 30}, 2, false, true, {1.5, 0, 0, 0, 2.5, 0, 0, 0, 2.5}},
        RoadCase{"raw_factors_blue_first", {1, 8}, 4, false, true, {2.5, 0, 0, 0, 2.5, 0, 0, 0, 1.5}},
        RoadCase{"shortcut_with_raw_factors", {101}, 3, false, true, {3, 0, 0, 0, 2, 0, 0, 0, 2}},
        RoadCase{"neutral_steps", {1, 5, 35, 8, 41, 13}, 1, false, true, {2, 0, 0, 0, 2, 0, 0, 0, 3}},
        RoadCase{"software_part_ends_the_list", {1, 8, 46, 10}, 1, false, true, {2, 0, 0, 0, 2, 0, 0, 0, 3}},
        RoadCase{"gains_then_matrix",
                 {1, 8, 10, 15},
                 1,
                 true,
                 true,
                 {3.2, -0.4, -1.2, -0.6, 1.5, -1.2, 0.2, -0.5, 8.4}},
        RoadCase{"matrix_then_gains",
                 {1, 8, 15, 10},
                 1,
                 true,
                 true,
                 {3.2, -0.8, -0.6, -0.3, 1.5, -0.3, 0.4, -2.0, 8.4}},
        RoadCase{"matrix_on_raw_cells", {1, 33, 8}, 1, true, true, {3.2, -0.8, -0.6, -0.6, 3.0, -0.6, 0.2, -1.0, 4.2}},
        RoadCase{"monochrome", {1}, 0, false, false, {}},
        RoadCase{"matrix_missing", {1, 8, 15}, 1, false, false, {}},
        RoadCase{"shading", {3, 8}, 1, false, false, {}},
        RoadCase{"shortcut_with_shading", {103}, 1, false, false, {}},
        RoadCase{"look_up_table", {28, 8}, 1, false, false, {}},
        RoadCase{"cross_terms", {1, 8, 14}, 1, true, false, {}},
        RoadCase{"display_image", {1, 8, 513}, 1, false, false, {}},
        RoadCase{"display_matrix", {1, 8, 515}, 1, true, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A list using all twenty slots ends at its last slot: the record's next field (here a shading table address that
// would read as step 3, never followed by the road) is no step.
TEST(DngColour, ReadsAFullListUpToItsLastSlot) {
    QLET_PROCESS_PARA prm{};
    prm.ProcessList[0] = 1;
    for (int k = 1; k < 20; ++k) {
        prm.ProcessList[k] = 8;
    }
    std::memcpy(prm.RawFactor, kRaw, sizeof kRaw);
    prm.pShadingData = reinterpret_cast<QLET_SHADING_DATA*>(uintptr_t(3));
    DngCalibration road{};
    ASSERT_TRUE(dng_colour_road(prm, 1, 2, &road));
    const double want[9] = {2, 0, 0, 0, 2, 0, 0, 0, 3};
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(road.cameraToMonitor[k], want[k], 1e-12) << k;
    }
}

// ---- against lcms2 ----

// RGB to XYZ relative to D50 of a monitor with the given primaries and white, linear, by lcms2: its columns are
// the XYZ of the three primaries.
struct Reference {
    double rgbToXyz[9];
    double d50[3];
};

Reference lcmsReference(const double x[4], const double y[4]) {
    Reference r{};
    const cmsCIExyY white = {x[3], y[3], 1.0};
    const cmsCIExyYTRIPLE primaries = {{x[0], y[0], 1.0}, {x[1], y[1], 1.0}, {x[2], y[2], 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE rgb = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    cmsHTRANSFORM t = cmsCreateTransform(rgb, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    EXPECT_NE(t, nullptr);
    for (int c = 0; c < 3 && t; ++c) {
        double in[3] = {0, 0, 0};
        in[c] = 1.0;
        cmsCIEXYZ out;
        cmsDoTransform(t, in, &out, 1);
        r.rgbToXyz[c] = out.X;
        r.rgbToXyz[3 + c] = out.Y;
        r.rgbToXyz[6 + c] = out.Z;
    }
    const cmsCIEXYZ* d50 = cmsD50_XYZ();
    r.d50[0] = d50->X;
    r.d50[1] = d50->Y;
    r.d50[2] = d50->Z;
    if (t) {
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(xyz);
    cmsCloseProfile(rgb);
    cmsFreeToneCurve(linear);
    return r;
}

// The monitors of the colour matrix computation, as the library has them (white y 0.3297, Adobe red y 0.34).
const double kMonitorX[3][4] = {{0.64, 0.3, 0.15, 0.3127}, {0.64, 0.21, 0.15, 0.3127}, {0.64, 0.29, 0.15, 0.3127}};
const double kMonitorY[3][4] = {{0.33, 0.6, 0.06, 0.3297}, {0.34, 0.71, 0.06, 0.3297}, {0.33, 0.6, 0.06, 0.3297}};

void product(const double a[9], const double b[9], double out[9]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
}

// XYZ to camera (the tag) times camera to XYZ (the reference) is a multiple of the identity.
void expectInverse(const DngColourTags& tags, const double cameraToXyz[9], double tolerance) {
    double cm[9], p[9];
    for (int k = 0; k < 9; ++k) {
        cm[k] = tags.colorMatrix[k] / 10000.0;
    }
    product(cm, cameraToXyz, p);
    const double scale = (p[0] + p[4] + p[8]) / 3;
    ASSERT_GT(scale, 0);
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(p[k] / scale, k % 4 == 0 ? 1.0 : 0.0, tolerance) << "entry " << k;
    }
}

TEST(DngColour, MatricesOfMonitorCamerasAsLcms2AdaptsThem) {
    for (int monitor = 1; monitor <= 3; ++monitor) {
        SCOPED_TRACE("monitor " + std::to_string(monitor));
        DngCalibration road = srgbRoad();
        road.monitor = monitor;
        DngColourTags tags;
        ASSERT_TRUE(dng_colour_tags(road, &tags));
        const Reference ref = lcmsReference(kMonitorX[monitor - 1], kMonitorY[monitor - 1]);
        expectInverse(tags, ref.rgbToXyz, 1e-3);
        // The monitor's white is the neutral, and D50 goes to it through the matrix.
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(tags.asShotNeutral[c], 10000u) << c;
            const double n = (tags.colorMatrix[3 * c] * ref.d50[0] + tags.colorMatrix[3 * c + 1] * ref.d50[1] +
                              tags.colorMatrix[3 * c + 2] * ref.d50[2]) /
                             10000.0;
            EXPECT_NEAR(n, 1.0, 1e-3) << c;
        }
    }
}

TEST(DngColour, WhiteBalanceAndMatrixOfARoad) {
    // Raw factors of a camera that sees white as (0.5, 1, 0.8), then a matrix that keeps white.
    const double raw[3] = {2.0, 1.0, 1.25};
    const double m[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, 0.1, -0.5, 1.4};
    DngCalibration road{};
    road.known = true;
    road.monitor = 1;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            road.cameraToMonitor[3 * i + j] = m[3 * i + j] * raw[j];
        }
    }
    DngColourTags tags;
    ASSERT_TRUE(dng_colour_tags(road, &tags));
    const uint32_t neutral[3] = {5000, 10000, 8000};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(tags.asShotNeutral[c], neutral[c]) << c;
    }
    const Reference ref = lcmsReference(kMonitorX[0], kMonitorY[0]);
    double cameraToXyz[9];
    product(ref.rgbToXyz, road.cameraToMonitor, cameraToXyz);
    expectInverse(tags, cameraToXyz, 1e-3);

    // A matrix that does not keep white: the neutral is the camera colour the road makes white.
    road.cameraToMonitor[0] *= 1.2;
    ASSERT_TRUE(dng_colour_tags(road, &tags));
    double white[3];
    for (int i = 0; i < 3; ++i) {
        white[i] = 0;
        for (int j = 0; j < 3; ++j) {
            white[i] += road.cameraToMonitor[3 * i + j] * tags.asShotNeutral[j] / 10000.0;
        }
    }
    EXPECT_NEAR(white[0] / white[1], 1.0, 1e-3);
    EXPECT_NEAR(white[2] / white[1], 1.0, 1e-3);
    EXPECT_EQ(std::max({tags.asShotNeutral[0], tags.asShotNeutral[1], tags.asShotNeutral[2]}), 10000u);
}

TEST(DngColour, RoadsTheTagsCannotState) {
    const DngColourTags before = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3}};
    const auto refused = [&](const DngCalibration& road, const char* why) {
        DngColourTags tags = before;
        EXPECT_FALSE(dng_colour_tags(road, &tags)) << why;
        EXPECT_EQ(std::memcmp(&tags, &before, sizeof tags), 0) << why;
    };
    DngCalibration road = srgbRoad();
    road.known = false;
    refused(road, "not known");
    road = srgbRoad();
    std::memset(road.cameraToMonitor, 0, sizeof road.cameraToMonitor);
    refused(road, "singular");
    road = srgbRoad();
    road.cameraToMonitor[8] = -1;
    refused(road, "negative blue in the neutral");
    road = srgbRoad();
    road.cameraToMonitor[0] = NAN;
    refused(road, "not a number");
    // Nearly singular: the inverse's entries run into the thousands.
    road = srgbRoad();
    road.cameraToMonitor[5] = 0.999;
    road.cameraToMonitor[7] = 0.999;
    refused(road, "entries beyond 100");
}

TEST(DngColour, FileCarriesTheTagsOfAKnownRoadElseTheFixedOnes) {
    const Fixture d = makeFixture('d');
    DngColourTags tags;
    ASSERT_TRUE(dng_colour_tags(d.meta.calibration, &tags));
    for (unsigned i = 0; i < 9; ++i) {
        for (size_t base : {1260u, 1332u}) {
            EXPECT_EQ(int32_t(rd32(d.file, base + 8 * i)), tags.colorMatrix[i]);
            EXPECT_EQ(rd32(d.file, base + 8 * i + 4), 10000u);
        }
    }
    for (unsigned c = 0; c < 3; ++c) {
        EXPECT_EQ(rd32(d.file, 1548 + 8 * c), tags.asShotNeutral[c]);
        EXPECT_EQ(rd32(d.file, 1548 + 8 * c + 4), 10000u);
    }

    // A road the tags cannot state leaves the fixed matrix and neutral.
    MetaData meta = d.meta;
    std::memset(meta.calibration.cameraToMonitor, 0, sizeof meta.calibration.cameraToMonitor);
    const Bytes f = writeDng(meta, d.preview, d.samples);
    const int32_t fixed[9] = {11331, -1725, 966, -3335, 11294, 2312, -1940, 4900, 8450};
    for (unsigned i = 0; i < 9; ++i) {
        EXPECT_EQ(int32_t(rd32(f, 1260 + 8 * i)), fixed[i]);
    }
    EXPECT_EQ(rd32(f, 1548), 7000u);
    EXPECT_EQ(rd32(f, 1556), 10000u);
    EXPECT_EQ(rd32(f, 1564), 7000u);
}

}  // namespace
