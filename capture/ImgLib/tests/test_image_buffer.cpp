// The image buffer's storage, imports, per-plane operations, exports and colour queries.

#include "BufferTestSupport.h"
#include "capture/ImgLib/PlaneMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using imglib_test::Planes;

// Allocations through the planes' hook: counted, and the n-th (from 1) refused when set.
std::atomic<long> allocations{0};
std::atomic<long> refuseAt{0};
void* countingAllocate(size_t bytes) {
    const long n = ++allocations;
    return n == refuseAt.load() ? nullptr : std::malloc(bytes);
}

class ImageBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        allocations = 0;
        refuseAt = 0;
        previous_ = ImgLibSetAllocator(countingAllocate);
    }
    void TearDown() override { ImgLibSetAllocator(previous_); }
    ImgLibAllocateProc previous_ = nullptr;
};

TEST_F(ImageBuffer, AllocationSizesAndRefusals) {
    CImageBuffer b;
    ASSERT_EQ(b.Allocate(3, 5), noErr);
    EXPECT_EQ(allocations.load(), 6);
    Planes p(b);
    EXPECT_EQ(p.f[2].rowBytes, 20u);
    EXPECT_EQ(p.f[1].height, 3u);
    b.Free();
    Planes freed(b);
    EXPECT_EQ(freed.f[0].data, nullptr);
    EXPECT_EQ(freed.f[0].width, 0u);
    // The second float plane refused: -108 and no float plane held.
    allocations = 0;
    refuseAt = 2;
    EXPECT_EQ(b.Allocate_PlanarF(3, 5), memFullErr);
    Planes none(b);
    for (const vImage_Buffer& f : none.f)
        EXPECT_EQ(f.data, nullptr);
    allocations = 0;
    refuseAt = 3;
    EXPECT_EQ(b.Allocate(3, 5), memFullErr) << "the 8-bit planes' first";
    EXPECT_EQ(b.RotateImage_8(1), noErr) << "empty 8-bit planes: nothing done";
    EXPECT_EQ(b.Allocate_Planar8(SIZE_MAX / 2, 4), memFullErr) << "a size that overflows";
}

TEST_F(ImageBuffer, ImportsScaleToOne) {
    CImageBuffer b;
    ASSERT_EQ(b.Allocate(1, 3), noErr);
    // A 12-bit camera frame of one plane: the other two are filled from it.
    uint16_t frame[3] = {4095, 0, 2048};
    void* planes[3] = {frame, nullptr, nullptr};
    b.Import_Planar16_To_PlanarF(planes, 12);
    Planes p(b);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(p.at(c, 0, 0), 1.0f);
        EXPECT_EQ(p.at(c, 1, 0), 0.0f);
        EXPECT_EQ(p.at(c, 2, 0), 2048.0f * (1.0f / 4095.0f));
    }
    // 16-bit planes of a file, 1 / 65535; 8-bit planes, s / 255.
    uint16_t w16[3][3] = {{65535, 1, 0}, {0, 65535, 0}, {0, 0, 65535}};
    vImage_Buffer s16[3];
    for (int c = 0; c < 3; ++c)
        s16[c] = vImage_Buffer{w16[c], 1, 3, 6};
    b.Import_Planar16_To_PlanarF(s16, 16);
    EXPECT_EQ(p.at(0, 0, 0), 1.0f);
    EXPECT_EQ(p.at(0, 1, 0), 1.0f / 65535.0f);
    EXPECT_EQ(p.at(2, 2, 0), 1.0f);
    uint8_t w8[3][3] = {{255, 51, 0}, {0, 255, 0}, {1, 2, 3}};
    vImage_Buffer s8[3];
    for (int c = 0; c < 3; ++c)
        s8[c] = vImage_Buffer{w8[c], 1, 3, 3};
    b.Import_Planar8_To_PlanarF(s8);
    EXPECT_EQ(p.at(0, 0, 0), 1.0f);
    EXPECT_EQ(p.at(0, 1, 0), 0.2f);
    EXPECT_EQ(p.at(2, 2, 0), float(3.0 / 255.0));
    // A depth the frame path does not take: the error line, nothing imported.
    ::testing::internal::CaptureStderr();
    b.Import_Planar16_To_PlanarF(planes, 8);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Import_Planar16_To_PlanarF -50\n");
    EXPECT_EQ(p.at(2, 2, 0), float(3.0 / 255.0));
}

TEST_F(ImageBuffer, RotationsTurnAndKeepThePlaneOnFailure) {
    CImageBuffer b;
    ASSERT_EQ(b.Allocate(480, 640), noErr);
    {
        Planes p(b);
        for (int c = 0; c < 3; ++c)
            p.at(c, 639, 0) = 7.0f + float(c); // top right
    }
    ASSERT_EQ(b.RotateImage_F(1), noErr);
    Planes q(b);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(q.f[c].width, 480u);
        EXPECT_EQ(q.f[c].height, 640u);
        EXPECT_EQ(q.f[c].rowBytes, 1920u);
        EXPECT_EQ(q.at(c, 0, 0), 7.0f + float(c)) << "a quarter turn counter-clockwise brings it to the top left";
    }
    ASSERT_EQ(b.RotateImage_F(2), noErr);
    Planes r(b);
    EXPECT_EQ(r.f[0].width, 480u);
    EXPECT_EQ(r.at(1, 479, 639), 8.0f);
    // The block for the turned green plane is refused: -108, green and blue as they were.
    allocations = 0;
    refuseAt = 2;
    EXPECT_EQ(b.RotateImage_F(3), memFullErr);
    Planes s(b);
    EXPECT_EQ(s.f[1].data, r.f[1].data);
    EXPECT_EQ(s.f[1].width, 480u);
    EXPECT_EQ(s.f[2].data, r.f[2].data);
    EXPECT_EQ(s.f[0].width, 640u) << "red was turned before";
    // A platform failure (a plane whose rows are shorter than its width): the line, the plane kept.
    CImageBuffer bad;
    std::vector<float> red(8, 1.0f), green(8, 2.0f), blue(8, 3.0f);
    auto* block = static_cast<float*>(std::malloc(8 * sizeof(float)));
    std::copy(red.begin(), red.end(), block);
    vImage_Buffer planes[3] = {{block, 2, 4, 4}, {green.data(), 2, 4, 16}, {blue.data(), 2, 4, 16}};
    vImage_Buffer* in[3] = {&planes[0], &planes[1], &planes[2]};
    bad.Set_PlanarF(in);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(bad.RotateImage_F(1), kvImageRoiLargerThanInputBuffer);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Rotate_F -21766\n");
    Planes kept(bad);
    EXPECT_EQ(kept.f[0].data, block);
    EXPECT_EQ(kept.f[0].rowBytes, 4u);
    bad.Clear_PlanarF();
    std::free(block);
}

TEST_F(ImageBuffer, ColourQueriesAreZeroBased) {
    CImageBuffer b;
    ASSERT_EQ(b.Allocate(3, 4), noErr);
    Planes p(b);
    for (size_t y = 0; y < 3; ++y)
        for (size_t x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                p.at(c, x, y) = float(10 * y + x + 100 * c);
    b.PlanarF_To_Planar8(); // clipped: every sample above 1.0 becomes 255
    double r = -1, g = -1, bl = -1;
    b.GetImageColor_F(Point{1, 2}, 1, &r, &g, &bl);
    EXPECT_EQ(r, 12.0);
    EXPECT_EQ(bl, 212.0);
    // A 3 × 3 window at (0, 0) holds the four pixels of columns and rows 0..1; at the far corner the
    // four of columns 2..3, rows 1..2; a 5 × 5 one at (1, 1) all twelve.
    b.GetImageColor_F(Point{0, 0}, 3, &r, &g, &bl);
    EXPECT_EQ(r, (0 + 1 + 10 + 11) / 4.0);
    b.GetImageColor_F(Point{2, 3}, 3, &r, &g, &bl);
    EXPECT_EQ(g, 100 + (12 + 13 + 22 + 23) / 4.0);
    b.GetImageColor_F(Point{1, 1}, 5, &r, &g, &bl);
    EXPECT_EQ(r, (0 + 1 + 2 + 3 + 10 + 11 + 12 + 13 + 20 + 21 + 22 + 23) / 12.0);
    // Outside the image: single points leave the outputs; a window that holds nothing gives 0.
    for (const Point outside : {Point{-1, 0}, Point{0, -1}, Point{3, 0}, Point{0, 4}}) {
        r = g = bl = -1;
        b.GetImageColor_F(outside, 2, &r, &g, &bl);
        EXPECT_EQ(r, -1.0);
        unsigned char r8 = 9, g8 = 9, b8 = 9;
        b.GetColorValue_8(outside, &r8, &g8, &b8);
        EXPECT_EQ(r8, 9);
    }
    b.GetImageColor_F(Point{100, 100}, 3, &r, &g, &bl);
    EXPECT_EQ(r, 0.0);
    unsigned char r8 = 0, g8 = 0, b8 = 0;
    p.at(0, 3, 2) = 0.5f;
    b.PlanarF_To_Planar8();
    b.GetColorValue_8(Point{2, 3}, &r8, &g8, &b8);
    EXPECT_EQ(r8, 128);
    EXPECT_EQ(g8, 255);
}

TEST_F(ImageBuffer, GreyMatrixFlipsAndExports) {
    CImageBuffer b;
    ASSERT_EQ(b.Allocate(2, 3), noErr);
    Planes p(b);
    const float rgb[3][6] = {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f},
                             {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f},
                             {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.125f}};
    auto fill = [&] {
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < 6; ++i)
                p.at(c, i % 3, i / 3) = rgb[c][i];
    };
    fill();
    b.MakeBWImage(); // grey mode off: nothing changes
    EXPECT_EQ(p.at(0, 1, 0), 0.2f);
    b.SetGrayMode(1);
    b.MakeBWImage();
    for (size_t i = 0; i < 6; ++i) {
        const float y = float((0.299 * rgb[0][i] + 0.587 * rgb[1][i]) + 0.114 * rgb[2][i]);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(p.at(c, i % 3, i / 3), y) << i;
    }
    b.SetGrayMode(0);
    // Saturation 1: out_j = 2 s_j - 0.5 (sum of the others); the caller's matrix: a channel swap.
    fill();
    b.SetSaturation(1.0f);
    b.ApplyMatrix();
    EXPECT_FLOAT_EQ(p.at(0, 0, 0), 2 * 0.1f - 0.5f * (0.9f + 0.0f));
    fill();
    const float swap[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    b.ApplyMatrix(swap);
    EXPECT_EQ(p.at(0, 0, 0), 0.9f);
    EXPECT_EQ(p.at(1, 0, 0), 0.1f);
    // Flips of both kinds.
    fill();
    b.FlipHor_PlanarF();
    EXPECT_EQ(p.at(0, 0, 0), 0.3f);
    b.FlipVer_PlanarF();
    EXPECT_EQ(p.at(0, 0, 0), 0.6f);
    b.PlanarF_To_Planar8();
    b.FlipHor_Planar8();
    b.FlipVer_Planar8();
    EXPECT_EQ(imglib_test::bytes8(b, 0, 3, 2)[0], uint8_t(std::lround(0.1 * 255)));
    // The interleave: pad, red, green, blue.
    std::vector<uint8_t> argb(2 * 3 * 4, 0);
    vImage_Buffer dest{argb.data(), 2, 3, 12};
    b.Export_Planar8_To_RGB8(dest);
    EXPECT_EQ(argb[1], 26);  // 0.1
    EXPECT_EQ(argb[2], 230); // 0.9
    EXPECT_EQ(argb[3], 0);
    EXPECT_EQ(argb[4 * 4 + 3], 255); // pixel (1, 1): blue 1.0
    // 16-bit export: nothing unless all three planes have storage; 1.0 is 65535.
    std::vector<uint16_t> o16[3];
    vImage_Buffer d16[3];
    for (int c = 0; c < 3; ++c) {
        o16[c].assign(6, 7);
        d16[c] = vImage_Buffer{o16[c].data(), 2, 3, 6};
    }
    vImage_Buffer* dp[3] = {&d16[0], &d16[1], &d16[2]};
    d16[1].data = nullptr;
    b.Export_PlanarF_To_Planar16(dp);
    EXPECT_EQ(o16[0][0], 7);
    d16[1].data = o16[1].data();
    b.Export_PlanarF_To_Planar16(dp);
    // The float planes were flipped both ways once: pixel (0, 0) is the old (2, 1).
    EXPECT_EQ(o16[0][0], 39321); // 0.6 · 65535
    EXPECT_EQ(o16[1][0], 26214); // 0.4
    EXPECT_EQ(o16[2][1], 65535); // the old (1, 1): blue 1.0
}

TEST_F(ImageBuffer, APlatformErrorIsReportedAndTheOtherPlanesGoOn) {
    CImageBuffer b;
    b.SetGamma(1.0f);
    b.SetLevel_Hi(128);
    // The buffer takes the planes (and frees them). Green's rows claim fewer bytes than its width: the platform refuses
    // that plane.
    auto *r = static_cast<float*>(std::malloc(16)), *g = static_cast<float*>(std::malloc(16)),
         *bl = static_cast<float*>(std::malloc(16));
    std::fill(r, r + 4, 0.25f);
    std::fill(g, g + 4, 0.25f);
    std::fill(bl, bl + 4, 0.25f);
    vImage_Buffer planes[3] = {{r, 1, 4, 16}, {g, 1, 4, 4}, {bl, 1, 4, 16}};
    vImage_Buffer* in[3] = {&planes[0], &planes[1], &planes[2]};
    b.Set_PlanarF(in);
    ::testing::internal::CaptureStderr();
    b.ApplyLut();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ApplyLut -21766\n");
    const float want = 0.25f / float(128.0 / 255.0); // the level 128 stretches 0.25 to 0.498
    EXPECT_NEAR(r[3], want, 1e-6);
    EXPECT_EQ(g[3], 0.25f);
    EXPECT_NEAR(bl[0], want, 1e-6);
}

TEST_F(ImageBuffer, HistogramOfTheFloatPlanes) {
    CImageBuffer b;
    ASSERT_EQ(b.Allocate(1, 4), noErr);
    Planes p(b);
    const float v[4] = {0.0f, 0.5f, 1.0f, 0.5f};
    for (int c = 0; c < 3; ++c)
        for (size_t x = 0; x < 4; ++x)
            p.at(c, x, 0) = c == 2 ? 0.25f : v[x];
    b.UpdateHistogramm();
    const CHistogram& h = b.GetHistogram();
    EXPECT_EQ(h.GetValue(1, 0), 1u);
    EXPECT_EQ(h.GetValue(1, 128), 2u);
    EXPECT_EQ(h.GetValue(2, 255), 1u);
    EXPECT_EQ(h.GetValue(3, 64), 4u);
    EXPECT_EQ(h.GetValue(0, 0), 0u);
}

// The live path over 50 frames on the same storage allocates no plane: none through the planes'
// allocator and, through operator new, no block as large as the smallest table or plane, though the
// settings change (and the tables are rebuilt) every tenth frame.
TEST_F(ImageBuffer, FiftyLiveFramesAllocateNoPlaneOrTable) {
    constexpr unsigned long kWidth = 64, kHeight = 48;
    CImageBuffer b;
    ASSERT_EQ(b.Allocate(kHeight, kWidth), noErr);
    std::vector<uint16_t> frame(kWidth * kHeight * 3);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint16_t(i % 4096);
    std::vector<uint8_t> argb(kWidth * kHeight * 4);
    vImage_Buffer dest{argb.data(), kHeight, kWidth, kWidth * 4};
    b.SetGrayMode(1);
    allocations = 0;
    imglib_test::LargestNew watch;
    for (int n = 0; n < 50; ++n) {
        if (n % 10 == 0) {
            b.SetLevel_Lo(unsigned(n % 7));
            b.SetSaturation(0.01f * float(n));
        }
        void* planes[3] = {frame.data(), frame.data() + kWidth * kHeight, frame.data() + 2 * kWidth * kHeight};
        b.Import_Planar16_To_PlanarF(planes, 12);
        b.UpdateHistogramm();
        b.MakeBWImage();
        b.ApplyLutAndExport();
        b.Export_Planar8_To_RGB8(dest);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_LT(watch.Largest(), size_t(CImageBuffer::kLiveLutEntries)) << "a block the size of a table or more";
}

} // namespace
