// The live frame path on a camera thread while the main thread changes a setting: every frame comes
// out whole from one generation of the tables. Run under the thread sanitizer too.

#include "capture/ImgLib/CImageBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr unsigned long kWidth = 64, kHeight = 32;
constexpr int kFrames = 30;
constexpr int kChanges = 12;
constexpr unsigned long kLevels[2] = {0, 60};

struct Frame {
    std::vector<uint16_t> samples = std::vector<uint16_t>(kWidth * kHeight * 3);
    Frame() {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint16_t((i * 37) % 4096);
    }
};

// One pass of the live path (the matrix of the default settings is the identity, grey mode off); the
// interleaved picture.
std::vector<uint8_t> render(CImageBuffer& b, Frame& f) {
    void* planes[3] = {f.samples.data(), f.samples.data() + kWidth * kHeight, f.samples.data() + 2 * kWidth * kHeight};
    b.Import_Planar16_To_PlanarF(planes, 12);
    b.UpdateHistogramm();
    b.MakeBWImage();
    b.ApplyMatrix();
    b.ApplyLutAndExport();
    std::vector<uint8_t> argb(kWidth * kHeight * 4);
    vImage_Buffer dest{argb.data(), kHeight, kWidth, kWidth * 4};
    b.Export_Planar8_To_RGB8(dest);
    return argb;
}

TEST(ImageBufferThreads, LiveFramesAreWholeWhileTheLevelsChange) {
    CImageBuffer b;
    ASSERT_EQ(b.Allocate(kHeight, kWidth), noErr);
    Frame frame;
    std::vector<uint8_t> want[2];
    for (int g = 0; g < 2; ++g) {
        b.SetLevel_Lo(kLevels[g]);
        want[g] = render(b, frame);
    }
    ASSERT_NE(want[0], want[1]);
    const unsigned long redCount = b.GetHistogram().GetValue(1, 0);

    std::atomic<int> torn{0}, histogramsWrong{0};
    int seen[2] = {0, 0};
    std::thread camera([&] {
        Frame own;
        for (int n = 0; n < kFrames; ++n) {
            const std::vector<uint8_t> out = render(b, own);
            if (out == want[0])
                ++seen[0];
            else if (out == want[1])
                ++seen[1];
            else
                ++torn;
            if (b.GetHistogram().GetValue(1, 0) != redCount)
                ++histogramsWrong;
        }
    });
    for (int i = 0; i < kChanges; ++i)
        b.SetLevel_Lo(kLevels[i % 2]);
    camera.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(histogramsWrong.load(), 0);
    EXPECT_EQ(seen[0] + seen[1], kFrames);
}

} // namespace
