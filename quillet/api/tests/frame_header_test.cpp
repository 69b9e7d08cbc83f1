// The camera frame header (versions 3..17) from hand-made byte vectors, and the worker's image copies.
#include "quillet/api/CKamera.h"
#include "quillet/api/ImageCopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

// A header of `words` 16-bit words: the raw-frame mark, the version (byte 3 set to show it is not read), the
// length and the given words.
std::vector<uint8_t> header(int version, const std::map<int, uint16_t>& set, int words = 54) {
    std::vector<uint8_t> b(size_t(2 * words), 0);
    const auto put = [&](int n, uint16_t v) {
        b[size_t(2 * n)] = uint8_t(v);
        b[size_t(2 * n + 1)] = uint8_t(v >> 8);
    };
    put(0, 0xFFFF);
    put(1, uint16_t(0xA500 | version));
    put(2, uint16_t(words));
    for (const auto& [n, v] : set)
        put(n, v);
    return b;
}

// The decoded header before a frame: the run's region and the camera's frame bits.
CHeader runHeader() {
    CHeader h;
    h.roiX = 10;
    h.roiY = 20;
    h.roiWidth = 300;
    h.roiHeight = 200;
    h.pixelBits = 12;
    h.exposureFine = 77;
    return h;
}

struct HeaderCase {
    const char* name;
    int version;
    std::map<int, uint16_t> words;
    long exposure;
    int phase; // -1: unchanged
    int bits;
};

// Exposure words used below: three low bytes 0x01, 0x02, 0x03 (high bytes set, which must not count) and a
// two-word value whose second word carries 10 bits.
const std::map<int, uint16_t> kT15 = {{15, 0xFF01}, {16, 0xEE02}, {17, 0xDD03}};
const std::map<int, uint16_t> kT16 = {{16, 0xFF01}, {17, 0xEE02}, {18, 0xDD03}};

std::map<int, uint16_t> with(std::map<int, uint16_t> m, std::initializer_list<std::pair<const int, uint16_t>> more) {
    for (const auto& p : more)
        m[p.first] = p.second;
    return m;
}

} // namespace

class FrameHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(FrameHeader, DecodesExposurePhaseAndBits) {
    const HeaderCase& c = GetParam();
    const std::vector<uint8_t> bytes = header(c.version, c.words);
    CKamera k;
    k.colourPhase = 9;
    CHeader h = runHeader();
    EXPECT_EQ(k.header_auswertung(reinterpret_cast<const HEADER3*>(bytes.data()), bytes.size(), &h), 54);
    EXPECT_EQ(h.exposure, c.exposure);
    EXPECT_EQ(k.colourPhase, c.phase < 0 ? 9 : c.phase);
    EXPECT_EQ(h.pixelBits, c.bits);
    if (c.version != 16) {
        EXPECT_EQ(h.exposureFine, 0); // cleared before every header
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, FrameHeader,
    ::testing::Values(
        // P(15): word 16's low ten bits above the low byte of word 15.
        HeaderCase{"v3", 3, {{15, 0xAB34}, {16, 0xFF02}}, 0x30234, -1, 12},
        HeaderCase{"v4_8bit_phase4", 4, {{4, 0x11}, {11, 0x12}, {12, 0x01}}, 0x112, 4, 8},
        HeaderCase{"v4_8bit_phase3", 4, {{4, 0x01}, {11, 0x12}, {12, 0x01}}, 0x112, 3, 8},
        HeaderCase{"v4_plain", 4, {{11, 0x12}}, 0x12, -1, 12},
        HeaderCase{"v5", 5, kT15, 0x030201, -1, 12},
        HeaderCase{"v6_phase1", 6, with(kT15, {{4, 0x40}}), 0x030201, 1, 12},
        HeaderCase{"v6_plain", 6, kT15, 0x030201, -1, 12},
        HeaderCase{"v7", 7, kT15, 0x030201, -1, 12},
        HeaderCase{"v8_8bit", 8, with(kT16, {{4, 0x60}}), 0x030201, 2, 8},
        HeaderCase{"v8_8bit_keeps_phase", 8, with(kT16, {{4, 0x40}}), 0x030201, -1, 8},
        HeaderCase{"v8_14bit", 8, kT16, 0x030201, -1, 14},
        HeaderCase{"v9", 9, {{15, 0x0034}, {16, 0x0001}}, 0x134, -1, 12},
        HeaderCase{"v10_phase1", 10, with(kT16, {{4, 0xA0}}), 0x030201, 1, 8},
        HeaderCase{"v10_phase2", 10, with(kT16, {{4, 0x60}}), 0x030201, 2, 8},
        HeaderCase{"v10_phase3", 10, with(kT16, {{4, 0x20}}), 0x030201, 3, 8},
        HeaderCase{"v10_14bit", 10, kT16, 0x030201, -1, 14},
        HeaderCase{"v11_phase1", 11, with(kT15, {{4, 0x2}}), 0x030201, 1, 8},
        HeaderCase{"v11_phase3", 11, with(kT15, {{4, 0x4}}), 0x030201, 3, 8},
        HeaderCase{"v11_phase2", 11, with(kT15, {{4, 0x6}}), 0x030201, 2, 8},
        HeaderCase{"v11_14bit", 11, kT15, 0x030201, -1, 14},
        HeaderCase{"v12_phase1", 12, with(kT16, {{4, 0xA}}), 0x030201, 1, 8},
        HeaderCase{"v12_phase2", 12, with(kT16, {{4, 0x6}}), 0x030201, 2, 8},
        HeaderCase{"v12_14bit", 12, kT16, 0x030201, -1, 14},
        HeaderCase{"v13_phase2", 13, {{5, 0x8}, {14, 0x01}, {15, 0x02}, {16, 0x03}}, 0x030201, 2, 8},
        HeaderCase{"v13_14bit", 13, {{14, 0x01}, {15, 0x02}, {16, 0x03}}, 0x030201, -1, 14},
        HeaderCase{"v14_phase3", 14, with(kT16, {{4, 0x2}}), 0x030201, 3, 8},
        // Seven bits per word: 3 << 14 | 2 << 7 | 1.
        HeaderCase{"v15_phase3", 15, {{4, 0x2}, {15, 0x81}, {16, 0x82}, {17, 0x83}}, 0xC101, 3, 7},
        HeaderCase{"v15_phase1", 15, {{4, 0x1}, {15, 0x01}}, 1, 1, 7},
        HeaderCase{"v15_phase2", 15, {{4, 0x3}, {15, 0x01}}, 1, 2, 7},
        HeaderCase{"v16_14bit", 16, kT15, 0x030201, -1, 14},
        HeaderCase{"v16_phase3", 16, with(kT15, {{4, 0x4}}), 0x030201, 3, 8},
        HeaderCase{"v17_phase0_12bit", 17, {{16, 0x04}, {17, 0x03}, {18, 0x02}, {19, 0x81}}, 0x81020304, 0, 12},
        HeaderCase{"v17_phase3", 17, {{5, 2 << 5}, {16, 0x04}}, 4, 3, 8},
        HeaderCase{"v17_phase2", 17, {{5, 3 << 5}, {16, 0x04}}, 4, 2, 8},
        HeaderCase{"v17_phase1", 17, {{5, 1 << 5}, {16, 0x04}}, 4, 1, 8}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

TEST(FrameHeaderFields, FrameValuesIndicesAndRegion) {
    CKamera k;
    // Version 12: the region from the header, and its 64 camera bytes kept.
    std::map<int, uint16_t> w = {{6, 0x0010}, {7, 0x0001}, {8, 50}, {10, 250}, {12, 100}, {14, 0x90}, {15, 0x01}};
    // P(14) = 0x190 = 400: the low byte of word 14 and ten bits of word 15.
    for (int n = 22; n <= 53; ++n)
        w[n] = uint16_t(n * 257);
    std::vector<uint8_t> b = header(12, w);
    CHeader h = runHeader();
    ASSERT_EQ(k.header_auswertung(reinterpret_cast<const HEADER3*>(b.data()), b.size(), &h), 54);
    EXPECT_EQ(h.frameValue, 0x110);
    EXPECT_EQ(h.roiX, 100);
    EXPECT_EQ(h.roiY, 50);
    EXPECT_EQ(h.roiWidth, 300);
    EXPECT_EQ(h.roiHeight, 200);
    EXPECT_EQ(std::memcmp(k.headerCameraData, b.data() + 44, 64), 0);
    // Version 14 reads the region the same way and keeps nothing.
    uint8_t before[64];
    std::memcpy(before, k.headerCameraData, 64);
    w[22] = 0;
    w[8] = 60;
    b = header(14, w);
    h = runHeader();
    k.header_auswertung(reinterpret_cast<const HEADER3*>(b.data()), b.size(), &h);
    EXPECT_EQ(h.roiY, 60);
    EXPECT_EQ(h.roiHeight, 190);
    EXPECT_EQ(std::memcmp(k.headerCameraData, before, 64), 0);

    // Version 5 and 9: the frame index in flags bit 1.
    for (int v : {5, 9}) {
        b = header(v, {{4, 0x2}, {5, 0x0022}, {6, 0x0003}});
        h = runHeader();
        k.header_auswertung(reinterpret_cast<const HEADER3*>(b.data()), b.size(), &h);
        EXPECT_EQ(h.frameIndex, 1) << v;
        EXPECT_EQ(h.frameValue, 0x322) << v;
    }
    // Version 15's seven-bit frame value.
    b = header(15, {{5, 0x85}, {6, 0x83}});
    k.header_auswertung(reinterpret_cast<const HEADER3*>(b.data()), b.size(), &h);
    EXPECT_EQ(h.frameValue, (3 << 7) + 5);
    // Version 17: sequence flag, frame index and kind.
    b = header(17, {{4, 1 | 3 << 1 | 5 << 4}});
    h = runHeader();
    k.header_auswertung(reinterpret_cast<const HEADER3*>(b.data()), b.size(), &h);
    EXPECT_EQ(h.sequenceFlag, 1);
    EXPECT_EQ(h.frameIndex, 3);
    EXPECT_EQ(h.sequenceKind, 5);
}

TEST(FrameHeaderFields, Version16SplitsTheFortyBitCountUnsigned) {
    CKamera k;
    // Bytes 15..19: 0x05, 0x00, 0x00, 0x80, 0x01 -> 0x01_80_00_00_05; B(18) = 0x80 must not sign-extend.
    const std::vector<uint8_t> b =
        header(16, {{4, 0x200}, {15, 0x05}, {16, 0x00}, {17, 0x00}, {18, 0xFF80}, {19, 0x01}});
    CHeader h = runHeader();
    ASSERT_EQ(k.header_auswertung(reinterpret_cast<const HEADER3*>(b.data()), b.size(), &h), 54);
    const uint64_t count = 0x0180000005ull;
    EXPECT_EQ(uint64_t(h.exposure), count / 1791);
    EXPECT_EQ(uint64_t(h.exposureFine), count % 1791);
    // Without flags bit 9 the fine value is P(18): (word 19 & 0x3FF) << 8 | B(18).
    const std::vector<uint8_t> plain = header(16, {{18, 0x0080}, {19, 0x0001}});
    h = runHeader();
    k.header_auswertung(reinterpret_cast<const HEADER3*>(plain.data()), plain.size(), &h);
    EXPECT_EQ(h.exposureFine, 0x180);
}

TEST(FrameHeaderFields, UnknownVersionsKeepTheRunsRegionAndBits) {
    for (int v : {2, 18, 0xFF}) {
        CKamera k;
        k.colourPhase = 2;
        const std::vector<uint8_t> b = header(v, {{4, 0xFFFF}, {5, 0x55}, {6, 0x55}}, 8);
        CHeader h = runHeader();
        h.exposure = 123;
        EXPECT_EQ(k.header_auswertung(reinterpret_cast<const HEADER3*>(b.data()), b.size(), &h), 8) << v;
        EXPECT_EQ(h.roiX, 10);
        EXPECT_EQ(h.roiY, 20);
        EXPECT_EQ(h.roiWidth, 300);
        EXPECT_EQ(h.roiHeight, 200);
        EXPECT_EQ(h.pixelBits, 12);
        EXPECT_EQ(h.exposure, 123);
        EXPECT_EQ(h.exposureFine, 0);
        EXPECT_EQ(k.colourPhase, 2);
    }
}

TEST(FrameHeaderFields, NothingIsReadBeyondTheBuffer) {
    CKamera k;
    k.colourPhase = 2;
    // The header claims more words than the buffer holds.
    std::vector<uint8_t> b = header(7, {{4, 0x40}, {15, 0x01}}, 20);
    b[4] = 200;
    CHeader h = runHeader();
    EXPECT_EQ(k.header_auswertung(reinterpret_cast<const HEADER3*>(b.data()), b.size(), &h), -1);
    EXPECT_EQ(h.exposure, 0);
    EXPECT_EQ(h.exposureFine, 77);
    // Version 12 reads 108 bytes; a 60-byte frame holds fewer.
    std::vector<uint8_t> shortFrame = header(12, {{4, 0x2}}, 54);
    shortFrame[4] = 20;
    EXPECT_EQ(k.header_auswertung(reinterpret_cast<const HEADER3*>(shortFrame.data()), 60, &h), -1);
    EXPECT_EQ(k.colourPhase, 2);
    EXPECT_EQ(k.header_auswertung(reinterpret_cast<const HEADER3*>(shortFrame.data()), 5, &h), -1);
    EXPECT_EQ(k.header_auswertung(nullptr, 100, &h), -1);
    // An unknown version in a frame of only its three words: its length, nothing read behind them.
    std::vector<uint8_t> tiny = {0xFF, 0xBF, 0x60, 0x00, 0x03, 0x00};
    EXPECT_EQ(k.header_auswertung(reinterpret_cast<const HEADER3*>(tiny.data()), tiny.size(), &h), 3);
    // A short header of a version that reads up to word 17 fits a 36-byte buffer.
    std::vector<uint8_t> fits = header(7, {{15, 0x01}}, 18);
    EXPECT_EQ(k.header_auswertung(reinterpret_cast<const HEADER3*>(fits.data()), fits.size(), &h), 18);
    EXPECT_EQ(h.exposure, 1);
}

// ---- the worker's copies

namespace {

QLET_IMAGE image(int type, int w, int h, int bits, void* grey, void* r = nullptr, void* g = nullptr,
                 void* b = nullptr) {
    QLET_IMAGE im{};
    im.Type = type;
    im.Width = w;
    im.Height = h;
    im.Bits = bits;
    im.pData = grey;
    im.pRed = r;
    im.pGreen = g;
    im.pBlue = b;
    return im;
}

} // namespace

TEST(WorkerCopies, SixteenToEightBitsTakesTheFrameFields) {
    std::vector<uint16_t> r = {0x0FFF, 0x0010, 0x0800, 0x0000}, g = {0x0100, 0x0200, 0x0300, 0x0400},
                          b = {1, 2, 3, 0x0FF0};
    std::vector<uint8_t> r8(4), g8(4), b8(4);
    QLET_IMAGE src = image(QLET_IMAGE_COLOR, 2, 2, 12, nullptr, r.data(), g.data(), b.data());
    src.BayerCode = 3;
    src.RawCorrection = 1;
    src.DefectsCorrected = 1;
    src.Interpolated = 1;
    src.ExposureTicks = 500;
    src.SecondExposure = 600;
    QLET_IMAGE dst = image(QLET_IMAGE_COLOR, 2, 2, 8, nullptr, r8.data(), g8.data(), b8.data());
    CKamera k;
    k.wandel_16_8(&src, &dst);
    // A 12-bit sample keeps its top eight bits.
    EXPECT_EQ(r8, (std::vector<uint8_t>{0xFF, 0x01, 0x80, 0x00}));
    EXPECT_EQ(g8, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(b8, (std::vector<uint8_t>{0, 0, 0, 0xFF}));
    EXPECT_EQ(dst.MaxValue, 255u);
    EXPECT_EQ(dst.BayerCode, 3);
    EXPECT_EQ(dst.Interpolated, 1);
    EXPECT_EQ(dst.ExposureTicks, 500);
    EXPECT_EQ(dst.SecondExposure, 600);
    // Images of another size or kind are left alone.
    QLET_IMAGE other = image(QLET_IMAGE_GRAY, 2, 2, 8, r8.data());
    k.wandel_16_8(&src, &other);
    EXPECT_EQ(other.MaxValue, 0u);
}

TEST(WorkerCopies, SoftwareRegionStepAndDescriptorFields) {
    PROCESS_PARA_INTERN p{};
    EXPECT_EQ(CKamera::HasSoftwareRoiInProcessList(nullptr), 0);
    EXPECT_EQ(CKamera::HasSoftwareRoiInProcessList(&p), 0);
    p.ProcessList[19] = 46;
    EXPECT_EQ(CKamera::HasSoftwareRoiInProcessList(&p), 1);

    // The cut with the sub-sampling as the factor: a region of 4 x 4 samples from (4, 2) over factor 2.
    std::vector<uint16_t> plane(8 * 4);
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = uint16_t(i);
    QLET_IMAGE im = image(QLET_IMAGE_GRAY, 8, 4, 16, plane.data());
    CKamera k;
    k.subSampX = 2;
    k.subSampY = 2;
    p.SoftwarePart = QLET_IMAGE_PART{4, 2, 4, 4, 1};
    EXPECT_EQ(k.doSoftRoi(&im, p), 0);
    EXPECT_EQ(im.Width, 2);
    EXPECT_EQ(im.Height, 2);
    EXPECT_EQ(plane[0], 2);
    EXPECT_EQ(plane[1], 3);
    EXPECT_EQ(plane[2], 10);
    EXPECT_EQ(plane[3], 11);

    QLET_IMAGE a{}, b{};
    a.BayerCode = 1;
    a.MaxValue = 4095;
    a.ExposureTicks = 9;
    a.Width = 5;
    CKamera::kopier_img(&a, &b);
    EXPECT_EQ(b.BayerCode, 1);
    EXPECT_EQ(b.MaxValue, 4095u);
    EXPECT_EQ(b.ExposureTicks, 9);
    EXPECT_EQ(b.Width, 0);
}

TEST(WorkerCopies, CompressedFramesStayWithinTheFrameAndTheImage) {
    std::vector<uint8_t> frame(100, 0xAB);
    frame[0] = 0xFF;
    frame[1] = 0xD8;
    EXPECT_TRUE(is_jpeg_frame(frame.data(), frame.size()));
    EXPECT_FALSE(is_jpeg_frame(frame.data(), 1));
    std::vector<uint8_t> grey(64, 0);
    QLET_IMAGE im = image(QLET_IMAGE_GRAY, 4, 4, 8, grey.data());
    // At most width x height bytes.
    EXPECT_EQ(copy_jpeg_frame(frame.data(), frame.size(), &im), 16u);
    EXPECT_EQ(grey[15], 0xAB);
    EXPECT_EQ(grey[16], 0);
    // At most the frame's bytes; a colour image takes it in its green plane.
    std::vector<uint8_t> green(64, 0);
    QLET_IMAGE colour = image(QLET_IMAGE_COLOR, 8, 8, 8, nullptr, nullptr, green.data(), nullptr);
    EXPECT_EQ(copy_jpeg_frame(frame.data(), 10, &colour), 10u);
    EXPECT_EQ(green[9], 0xAB);
    EXPECT_EQ(green[10], 0);
    QLET_IMAGE none = image(QLET_IMAGE_COLOR, 8, 8, 8, nullptr);
    EXPECT_EQ(copy_jpeg_frame(frame.data(), frame.size(), &none), 0u);
}
