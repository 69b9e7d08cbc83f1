// The read-out geometry of a request, the Trivane region rules, the image information and the Tarvi
// exposure grid.
#include "qlet_sim_fixture.h"
#include "quillet/api/CKamera.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>

using namespace qtest;

namespace {

QLET_ACQUIS_PARA request(int mode, int binning = QLET_BINNING_NOT, int binX = 1, int binY = 1) {
    QLET_ACQUIS_PARA a{};
    a.AcquisMode = mode;
    a.BinningMode = binning;
    a.BinningX = binX;
    a.BinningY = binY;
    a.SubSampX = 1;
    a.SubSampY = 1;
    a.ExposureTicks = 1000;
    return a;
}

PROCESS_PARA_INTERN processing(QLET_IMAGE_PART region, std::initializer_list<uint32_t> steps = {}) {
    PROCESS_PARA_INTERN p{};
    p.ImagePart = region;
    int k = 0;
    for (uint32_t s : steps)
        p.ProcessList[k++] = s;
    return p;
}

constexpr uint32_t kInterpolation = 7;

// A colour camera (format 2) of the given engine type and sensor.
void colourCamera(CKamera& k, int type, long w = 2076, long h = 1548, int frames = 1) {
    k.setz_eigenschaften(w, h, w + 40, h + 20, 14, 14, 2, 2, frames, type);
}

} // namespace

// ---- ausschnitt: the mode table, region limits and the raw frame's region

struct GeometryCase {
    const char* name;
    int type;
    int mode;
    QLET_IMAGE_PART region;
    bool interpolated;
    int result;
    long stepY, binX, readWidth, readHeight;
    int sensorMode, extraFrames;
};

class Geometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, ModeTableAndLimits) {
    const GeometryCase& c = GetParam();
    CKamera k;
    colourCamera(k, c.type);
    QLET_ACQUIS_PARA acq = request(c.mode);
    PROCESS_PARA_INTERN proc = c.interpolated ? processing(c.region, {kInterpolation}) : processing(c.region);
    EXPECT_EQ(k.ausschnitt(&acq, &proc), c.result);
    EXPECT_EQ(k.stepY, c.stepY);
    EXPECT_EQ(k.stepX, 1);
    EXPECT_EQ(k.binX, c.binX);
    EXPECT_EQ(k.binY, 1);
    EXPECT_EQ(k.readWidth, c.readWidth);
    EXPECT_EQ(k.readHeight, c.readHeight);
    EXPECT_EQ(k.sensorMode, c.sensorMode);
    EXPECT_EQ(k.extraFrames, c.extraFrames);
    // The raw frame's region: the read region at the origin.
    EXPECT_EQ(proc.ImagePart.X, 0);
    EXPECT_EQ(proc.ImagePart.Y, 0);
    EXPECT_EQ(proc.ImagePart.Width, c.readWidth);
    // The modes read 234 lines for a region of 232.
    EXPECT_EQ(proc.ImagePart.Height, c.readHeight == 234 ? 232 : c.readHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Geometry,
    ::testing::Values(
        // Every sixth line; the interpolating list reads the full width.
        GeometryCase{"hs_type1_interpolated", 1, 0x101, {0, 0, 2076, 1548, 1}, true, 0, 6, 1, 2076, 258, 1, 0},
        GeometryCase{"hs_type1_raw", 1, 0x101, {0, 0, 2076, 1548, 1}, false, 0, 6, 6, 2076, 258, 0, 0},
        // These modes round up to even: 1001 columns -> 1002, 1010 / 6 = 168 lines -> 168.
        GeometryCase{"hs_rounds_up", 3, 0x102, {0, 0, 1001, 1010, 1}, true, 0, 6, 1, 1002, 168, 2, 0},
        // Not a camera of the mode: 2, the values still set.
        GeometryCase{"hs_type2", 2, 0x101, {0, 0, 2076, 1548, 1}, true, 2, 6, 1, 2076, 258, 1, 0},
        // Beyond the width limit: 2; in this mode the height is not checked.
        GeometryCase{"hs_over_wide", 1, 0x101, {100, 0, 2076, 1548, 1}, false, 2, 6, 6, 2076, 258, 0, 0},
        GeometryCase{"hs_height_unchecked", 1, 0x103, {0, 0, 2076, 3000, 1}, false, 0, 6, 1, 2076, 500, 0, 0},
        GeometryCase{"single_over_wide", 3, 0, {100, 0, 2076, 1548, 1}, false, 2, 1, 1, 2076, 1548, 0, 0},
        GeometryCase{"single_over_high", 3, 0, {0, 2, 2076, 1548, 1}, false, 2, 1, 1, 2076, 1548, 0, 0},
        GeometryCase{"single_odd_region", 3, 0, {3, 5, 1001, 777, 1}, false, 0, 1, 1, 1000, 776, 0, 0},
        GeometryCase{"tarvi_five_frames", 3, 0x137, {0, 0, 2076, 1548, 1}, false, 0, 1, 1, 2076, 1548, 0, 4},
        GeometryCase{"tarvi_binned_not_here", 3, 0x124, {0, 0, 2076, 1548, 1}, true, 2, 1, 1, 1536, 234, 11, 0},
        GeometryCase{"tarvi_binned", 20, 0x136, {0, 0, 10, 10, 1}, false, 0, 1, 1, 1536, 234, 0, 0},
        GeometryCase{"tarvi_tile", 20, 0x126, {0, 0, 2000, 1000, 1}, true, 0, 5, 1, 2000, 200, 13, 0}),
    [](const ::testing::TestParamInfo<GeometryCase>& i) { return std::string(i.param.name); });

TEST(GeometryModes, PresetRegionRestoresTheModeAndColourWithoutInterpolationIsRefused) {
    CKamera k;
    colourCamera(k, 17);
    QLET_ACQUIS_PARA acq = request(0x130);
    PROCESS_PARA_INTERN proc = processing({5, 5, 100, 100, 1});
    EXPECT_EQ(k.ausschnitt(&acq, &proc), 0);
    EXPECT_EQ(acq.AcquisMode, 0x130);
    EXPECT_EQ(k.readWidth, 1536);
    EXPECT_EQ(k.readHeight, 232);

    // A colour step (10) without an interpolation before it.
    PROCESS_PARA_INTERN colourOnly = processing({0, 0, 100, 100, 1}, {10});
    acq = request(0);
    EXPECT_EQ(k.ausschnitt(&acq, &colourOnly), 2);
}

TEST(GeometryModes, MonochromeRawDivisorBecomesTheBinningAndSmearReadsTheFullSensor) {
    CKamera k;
    k.setz_eigenschaften(640, 480, 680, 500, 12, 12, 0, 0, 2, 5);
    QLET_ACQUIS_PARA acq = request(0);
    PROCESS_PARA_INTERN proc = processing({0, 0, 641, 481, 2});
    EXPECT_EQ(k.ausschnitt(&acq, &proc), 0);
    EXPECT_EQ(k.binX, 2);
    EXPECT_EQ(k.binY, 2);
    EXPECT_EQ(k.extraFrames, 1);
    // The divisor made the region even before the read region was taken.
    EXPECT_EQ(k.readWidth, 640);
    EXPECT_EQ(k.readHeight, 480);

    k.smearCorr.type = 1;
    acq = request(0);
    proc = processing({0, 0, 640, 480, 1});
    EXPECT_EQ(k.ausschnitt(&acq, &proc), 0);
    EXPECT_EQ(k.readWidth, 680);
    EXPECT_EQ(k.readHeight, 500);
    EXPECT_EQ(k.extraFrames, 0);
}

TEST(GeometryModes, RawImageAndRunSnapshot) {
    CKamera k;
    colourCamera(k, 3);
    QLET_ACQUIS_PARA acq = request(0x101);
    PROCESS_PARA_INTERN proc = processing({0, 0, 2076, 1548, 1});
    ASSERT_EQ(k.ausschnitt(&acq, &proc), 0);
    k.setzimage0();
    // Width 2076 over the binning 6: (2076 - 2) / 6 + 1 = 346.
    EXPECT_EQ(k.rawImage.Width, 346);
    EXPECT_EQ(k.rawImage.Height, 258);
    EXPECT_EQ(k.rawImage.Type, QLET_IMAGE_GRAY);
    EXPECT_EQ(k.rawImage.Bits, 14);
    EXPECT_EQ(k.rawImage.BayerCode, 2);
    EXPECT_EQ(k.rawImage.pData, nullptr);
    k.setzdimension();
    EXPECT_EQ(k.runGeometry.width, 2076);
    EXPECT_EQ(k.runGeometry.height, 258);
    EXPECT_EQ(k.runGeometry.binX, 6);
}

// ---- the Trivane back

TEST(Trivane, BinnedWidthsAcrossTheSplitColumn) {
    const QLET_IMAGE_PART r{2400, 0, 300, 100, 1};
    int w = 0;
    int h = 0;
    binninggroesse_trivane(2, 2, 1, &r, &w, &h);
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 50);
    // Odd binning counts each half: (2520 - 2425) / 3 + (2723 - 2520) / 3 + 2.
    binninggroesse_trivane(3, 1, 1, &r, &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    // Entirely in the left half: width / binning.
    const QLET_IMAGE_PART left{100, 0, 300, 100, 1};
    binninggroesse_trivane(3, 1, 1, &left, &w, &h);
    EXPECT_EQ(w, 100);
}

TEST(Trivane, RegionsFitTheHalvesAndTheLineCount) {
    struct Case {
        int a, b, c;
        QLET_IMAGE_PART in, out;
    };
    const Case cases[] = {
        // Even binning, no sub-sampling: aligned to the binning from the dark columns.
        {2, 2, 1, {2401, 3, 301, 10, 1}, {2400, 4, 300, 8, 1}},
        // Odd binning doubled (6): the end in the right half counted from the right edge.
        {3, 1, 1, {2401, 0, 301, 100, 1}, {2400, 0, 306, 100, 1}},
        // Right half, aligned from the sensor's last column.
        {2, 1, 2, {3001, 0, 100, 100, 1}, {3002, 0, 100, 100, 1}},
        // Odd vertical binning doubled: 6 lines per step.
        {2, 3, 1, {0, 3, 200, 10, 1}, {0, 4, 200, 6, 1}},
        // Heights cut at the sensor's 6668 lines.
        {2, 1, 1, {0, 0, 200, 7000, 3}, {0, 0, 200, 6668, 3}},
    };
    for (const Case& c : cases) {
        QLET_IMAGE_PART r = c.in;
        binningregion_trivane(c.a, c.b, c.c, &r, &r);
        EXPECT_EQ(r.X, c.out.X) << c.in.X;
        EXPECT_EQ(r.Y, c.out.Y) << c.in.X;
        EXPECT_EQ(r.Width, c.out.Width) << c.in.X;
        EXPECT_EQ(r.Height, c.out.Height) << c.in.X;
        EXPECT_EQ(r.Divisor, c.out.Divisor) << c.in.X;
    }
    // The start fits the region the same way on the Trivane back with binning.
    CKamera k;
    k.setz_eigenschaften(4992, 6668, 4992, 6668, 14, 14, 18, 18, 1, 16);
    PROCESS_PARA_INTERN proc = processing({0, 0, 4992, 7000, 1});
    k.groessenkorrektur(QLET_BINNING_YES, &proc, 2, 1, 1, 1);
    EXPECT_EQ(proc.ImagePart.Height, 6668);
    EXPECT_EQ(k.subSampX, 1);
}

// ---- binning on a camera whose features allow it (simulated bus)

class GeometryBinning : public SimBusTest {
protected:
    CKamera* open() {
        auto& cam = addCamera("Orvanta T106", 1);
        // Binning nibbles up to 15 in both directions.
        cam.withCore([](simbus::CameraCore& c) {
            c.setFpgaStatus(2); // loaded
            for (auto& d : c.features()) {
                if (d.id == 0x01)
                    d = simbus::FeatureDef{0x01, 0x0000, 0xFFFF, 0xFFFF, 0x0000};
            }
        });
        initAndFind();
        EXPECT_EQ(QLET_OpenCamera(cam.guid(), nullptr, 0, nullptr, nullptr), 0);
        return lib().find(cam.guid());
    }
};

TEST_F(GeometryBinning, OddVerticalBinningMovesToTheSecondStepForSingleFrames) {
    CKamera* k = open();
    ASSERT_NE(k, nullptr);
    colourCamera(*k, 3, 2000, 1500);
    QLET_ACQUIS_PARA acq = request(0, QLET_BINNING_YES, 1, 5);
    PROCESS_PARA_INTERN proc = processing({0, 0, 2000, 1500, 1}, {kInterpolation});
    EXPECT_EQ(k->ausschnitt(&acq, &proc), 0);
    EXPECT_EQ(k->softBinY, 5);
    EXPECT_EQ(k->hwBinY, 5);
    EXPECT_EQ(k->binX, 1);
    EXPECT_EQ(k->sensorMode, -1);
    EXPECT_EQ(k->stepY, 5);
    EXPECT_EQ(proc.ImagePart.Height, 300);

    // Two frames per image: the camera bins.
    colourCamera(*k, 3, 2000, 1500, 2);
    proc = processing({0, 0, 2000, 1500, 1}, {kInterpolation});
    EXPECT_EQ(k->ausschnitt(&acq, &proc), 0);
    EXPECT_EQ(k->softBinY, 0);
    EXPECT_EQ(k->extraFrames, 1);

    // Both directions: the second step's factor only without sub-sampling.
    colourCamera(*k, 3, 2000, 1500);
    acq = request(0, QLET_BINNING_BOTH, 3, 3);
    proc = processing({0, 0, 2000, 1500, 1}, {kInterpolation});
    EXPECT_EQ(k->ausschnitt(&acq, &proc), 0);
    EXPECT_EQ(k->softBinY2, 3);
    EXPECT_EQ(k->hwBinX, 3);
    EXPECT_EQ(proc.ImagePart.Width, 666);
    EXPECT_EQ(proc.ImagePart.Height, 500);

    // A factor the camera's binning feature cannot carry.
    acq = request(0, QLET_BINNING_YES, 1, 17);
    proc = processing({0, 0, 2000, 1500, 1}, {kInterpolation});
    EXPECT_EQ(k->ausschnitt(&acq, &proc), 2);
}

// ---- image information

struct InfoCase {
    const char* name;
    int type;
    long sensorW, sensorH;
    int format;
    int mode;
    QLET_IMAGE_PART region;
    std::array<uint32_t, 3> steps; // up to the first 0
    int reduc8;
    int result, width, height, bits, bytes, kind;
};

class ImageInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(ImageInfo, Table) {
    const InfoCase& c = GetParam();
    CKamera k;
    k.setz_eigenschaften(c.sensorW, c.sensorH, c.sensorW, c.sensorH, 14, 12, c.format, c.format, 1, c.type);
    QLET_ACQUIS_PARA acq = request(c.mode);
    acq.Reduc8Bit = c.reduc8;
    PROCESS_PARA_INTERN proc = processing(c.region, {c.steps[0], c.steps[1], c.steps[2]});
    QLET_IMAGE_INFO info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(k.GetImageInfo(&acq, &proc, &info), c.result);
    if (c.width < 0) {
        EXPECT_EQ(info.Width, 0x5A5A5A5A); // not filled
        return;
    }
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    EXPECT_EQ(info.Bits, c.bits);
    EXPECT_EQ(info.BytesPerSample, c.bytes);
    EXPECT_EQ(info.Type, c.kind);
    EXPECT_EQ(info.Value1, 0);
    EXPECT_EQ(info.Value2, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageInfo,
    ::testing::Values(
        InfoCase{"hs_whole", 3, 2076, 1548, 2, 0x101, {0, 0, 2076, 1548, 1}, {}, 0, 0, 346, 258, 12, 2, 1},
        InfoCase{"hs_six_more", 3, 2082, 1548, 2, 0x101, {0, 0, 2082, 1548, 1}, {}, 0, 2, 348, 258, 12, 2, 1},
        InfoCase{"hs_other_type", 2, 2076, 1548, 2, 0x101, {0, 0, 2076, 1548, 1}, {}, 0, 2, 346, 258, 12, 2, 1},
        InfoCase{"draft", 17, 2080, 1542, 2, 0x130, {7, 7, 9, 9, 1}, {}, 0, 0, 1536, 232, 12, 2, 1},
        // Divisor 3 rounds up to 4: (1000 - 2) / 4 + 1 by (800 - 2) / 4 + 1.
        InfoCase{"divisor", 3, 2076, 1548, 2, 0, {0, 0, 1000, 800, 3}, {kInterpolation}, 0, 0, 250, 200, 12, 2, 3},
        InfoCase{"dib", 3, 2076, 1548, 2, 0, {0, 0, 1000, 800, 1}, {kInterpolation, 34}, 0, 0, 1000, 800, 8, 1,
                 QLET_IMAGE_DIB},
        InfoCase{"dib_with_8bit", 3, 2076, 1548, 2, 0, {0, 0, 1000, 800, 1}, {34}, 4, 2, -1, 0, 0, 0, 0},
        InfoCase{"eight_bit", 3, 2076, 1548, 2, 0, {0, 0, 1000, 800, 1}, {}, 4, 0, 1000, 800, 8, 1, 1},
        InfoCase{"bad_list", 3, 2076, 1548, 2, 0, {0, 0, 1000, 800, 1}, {34, 7}, 0, 2, -1, 0, 0, 0, 0},
        // Monochrome raw frames take the divisor as binning.
        InfoCase{"mono_divisor", 5, 640, 480, 0, 0, {0, 0, 640, 480, 2}, {}, 0, 0, 320, 240, 12, 2, 1},
        InfoCase{"outside", 3, 2076, 1548, 2, 0, {-2, 0, 1000, 800, 1}, {}, 0, 2, 1000, 800, 12, 2, 1},
        InfoCase{"tarvi_bin2", 20, 3072, 2300, 3, 0x136, {0, 0, 3072, 2300, 1}, {}, 0, 0, 1536, 232, 12, 2, 1}),
    [](const ::testing::TestParamInfo<InfoCase>& i) { return std::string(i.param.name); });

// ---- the Tarvi timing grid

TEST(TarviGrid, ExposureOnTheGridAndRefusals) {
    unsigned e = 99;
    // Below the first regime's threshold: the grid's start.
    EXPECT_EQ(TarviEXP_CalcExposureTime(&e, 1000, 0, 0, 0), 0);
    EXPECT_EQ(e, 5675u);
    // r = 143 is the last point of its group of 144 and gives way to r = 142.
    EXPECT_EQ(TarviEXP_CalcExposureTime(&e, 6440 + 4690 * 143, 0, 0, 7), 0);
    EXPECT_EQ(e, 6440u + 4690u * 142u);
    // One tick above a point rounds up to the next one; the next group starts at r = 144.
    EXPECT_EQ(TarviEXP_CalcExposureTime(&e, 6440 + 4690 * 10 + 1, 0, 0, 7), 0);
    EXPECT_EQ(e, 6440u + 4690u * 11u);
    EXPECT_EQ(TarviEXP_CalcExposureTime(&e, 6440 + 4690 * 144, 0, 0, 7), 0);
    EXPECT_EQ(e, 6440u + 4690u * 144u);
    // Index 1: below T0 the second regime (S1 3835, T1 5675) counts.
    EXPECT_EQ(TarviEXP_CalcExposureTime(&e, 5675 + 3835 * 3, 0, 0, 1), 0);
    EXPECT_EQ(e, 5675u + 3835u * 3u);

    unsigned d = 7;
    EXPECT_EQ(TarviEXP_CalcPostDelay(&d, 1000, 500, 0), 0);
    EXPECT_EQ(d, 0u);
    // Index 8: b + delay is the grid point from 436050 at or below a + b, or 436050 itself.
    EXPECT_EQ(TarviEXP_CalcPostDelay(&d, 1000, 500, 8), 0);
    EXPECT_EQ(d, 436050u - 500u);
    EXPECT_EQ(TarviEXP_CalcPostDelay(&d, 445000, 500, 8), 0);
    EXPECT_EQ(d, 436050u + 2u * 4690u - 500u);
    // The delay is counted into the exposure and taken off again: 431360 + 4690 - 435550.
    EXPECT_EQ(TarviEXP_CalcExposureTime(&e, 100, 436050 - 500, 500, 8), 0);
    EXPECT_EQ(e, 500u);
    // A delay off the grid.
    EXPECT_EQ(TarviEXP_CalcExposureTime(&e, 100, 436050 - 499, 500, 8), -2);
    EXPECT_EQ(e, 0u);
    EXPECT_EQ(TarviEXP_CalcExposureTime(&e, 100, 0, 500, 0) , 0);
    EXPECT_EQ(TarviEXP_CalcExposureTime(&e, 100, 1, 500, 0), -2);
    EXPECT_EQ(TarviEXP_CalcPostDelay(&d, 1000, 500, 9), -1);
    EXPECT_EQ(TarviEXP_CalcExposureTime(&e, 1000, 0, 0, 9), -1);
}

namespace {

// Frame features with the blocks a Tarvi frame switches: fixed blocks and two delay blocks.
CFrameFeatures tarviFrame(uint32_t exposure) {
    CFrameFeatures ff;
    for (int n : {2, 6, 11, 18}) {
        QLET_BLOCK& b = ff.blocks[ff.blockCount++];
        b = QLET_BLOCK{};
        b.Number = n;
        b.Type = QLET_BLOCK_TYPE_FIX_START;
    }
    for (int n : {12, 19}) {
        QLET_BLOCK& b = ff.blocks[ff.blockCount++];
        b = QLET_BLOCK{};
        b.Number = n;
        b.Type = QLET_BLOCK_TYPE_DELAY;
    }
    ff.blockActive = 1u << 2;
    ff.exposure = exposure;
    return ff;
}

uint32_t secondWord(const CFrameFeatures& ff, int number) {
    const QLET_BLOCK* b = ff.findBlock(number);
    uint32_t v = 0;
    std::memcpy(&v, b->Value.raw + 4, sizeof v);
    return v;
}

bool active(const CFrameFeatures& ff, int number) {
    return (ff.blockActive >> number & 1) != 0;
}

} // namespace

TEST(TarviFeatures, SingleFrameShutterSwitchesItsBlocksAndUsesTheDelayGrid) {
    CKamera k;
    k.postDelay = 1000;
    k.shutterDelay = 500;
    QLET_ACQUIS_PARA acq = request(0x139);
    acq.ExposureTicks = 100;
    CFrameFeatures ff = tarviFrame(100);
    EXPECT_EQ(k.ConfigureFeaturesForTarvi(&ff, 0, &acq), 0);
    for (int n : {2, 6, 11, 12, 18, 19})
        EXPECT_TRUE(active(ff, n)) << n;
    EXPECT_EQ(secondWord(ff, 12), 1u);
    EXPECT_EQ(secondWord(ff, 19), 2u);
    EXPECT_EQ(ff.sequencePosition, 1u);
    EXPECT_EQ(ff.timingMode, 4u);
    EXPECT_EQ(ff.exposure, 500u);

    // A shutter delay beyond the grid's start leaves no delay on the grid: the exposure stays as filled.
    k.shutterDelay = 436050 + 100;
    ff = tarviFrame(100);
    k.ConfigureFeaturesForTarvi(&ff, 0, &acq);
    EXPECT_EQ(ff.exposure, 100u);
}

TEST(TarviFeatures, FiveFrameShutterSwitchesPerFrame) {
    CKamera k;
    QLET_ACQUIS_PARA acq = request(0x137);
    acq.ExposureTicks = 1000;
    for (int frame = 0; frame < 5; ++frame) {
        CFrameFeatures ff = tarviFrame(1000);
        k.ConfigureFeaturesForTarvi(&ff, frame, &acq);
        EXPECT_EQ(active(ff, 2), frame == 0) << frame;
        EXPECT_EQ(active(ff, 6), frame == 0) << frame;
        EXPECT_EQ(active(ff, 11), frame == 0) << frame;
        EXPECT_TRUE(active(ff, 18)) << frame;
        EXPECT_EQ(active(ff, 12), frame == 0) << frame;
        EXPECT_EQ(secondWord(ff, 12), frame == 0 ? 1u : 0u) << frame;
        EXPECT_EQ(active(ff, 19), frame == 4) << frame;
        EXPECT_EQ(secondWord(ff, 19), frame == 4 ? 2u : 0u) << frame;
        EXPECT_EQ(ff.sequencePosition, unsigned(frame + 1));
        EXPECT_EQ(ff.timingMode, 5u);
        // Timing index frame + 1: below T0 the 3835 grid from 5675.
        EXPECT_EQ(ff.exposure, 5675u) << frame;
    }
    // A mode without a table entry keeps its timing mode.
    CFrameFeatures ff = tarviFrame(1000);
    ff.timingMode = 3;
    acq = request(0x200);
    k.ConfigureFeaturesForTarvi(&ff, 0, &acq);
    EXPECT_EQ(ff.timingMode, 3u);
    EXPECT_EQ(ff.exposure, 5675u);
}

TEST(TarviFeatures, SingleShotBecomesTheFiveFrameMode) {
    CKamera k;
    int mode = 0;
    k.test_tarvi_singleshot(&mode);
    EXPECT_EQ(mode, 0);
    k.setz_eigenschaften(3072, 2300, 3120, 2330, 12, 12, 34, 2, 5, 20);
    k.test_tarvi_singleshot(&mode);
    EXPECT_EQ(mode, 0x138);
    mode = 0x139;
    k.test_tarvi_singleshot(&mode);
    EXPECT_EQ(mode, 0x139);
    k.test_tarvi_singleshot(nullptr);
}

TEST_F(GeometryBinning, ExportedImageInformation) {
    CKamera* k = open();
    ASSERT_NE(k, nullptr);
    const uint64_t guid = k->getguid();
    QLET_ACQUIS_PARA acq = request(0);
    QLET_PROCESS_PARA proc{};
    proc.ImagePart = QLET_IMAGE_PART{0, 0, 320, 240, 1};
    QLET_IMAGE_INFO info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(QLET_GetCameraImageInfo(guid, &acq, &proc, &info), 0);
    EXPECT_EQ(info.Width, 320);
    EXPECT_EQ(info.Height, 240);
    EXPECT_EQ(info.Bits, 16);
    EXPECT_EQ(info.BytesPerSample, 2);
    EXPECT_EQ(info.Type, QLET_IMAGE_GRAY);
    EXPECT_EQ(info.Value1, 0);
    EXPECT_EQ(info.Value2, 0);
    // The caller's records are copies: its region stays as it was.
    proc.ImagePart = QLET_IMAGE_PART{0, 0, 322, 240, 1};
    EXPECT_EQ(QLET_GetCameraImageInfo(guid, &acq, &proc, &info), 2);
    EXPECT_EQ(proc.ImagePart.Width, 322);
    EXPECT_EQ(QLET_GetCameraImageInfo(guid + 1, &acq, &proc, &info), 9);
    EXPECT_EQ(QLET_GetCameraImageInfo(guid, nullptr, &proc, &info), 2);
    EXPECT_EQ(QLET_GetCameraImageInfo(guid, &acq, nullptr, &info), 2);
    EXPECT_EQ(QLET_GetCameraImageInfo(guid, &acq, &proc, nullptr), 2);
}
