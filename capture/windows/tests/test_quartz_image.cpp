// The display image: its rows, its allocation and release, its pixel layout as Quartz draws it, and the
// exposure colouring.

#include "capture/ImgLib/QuartzImage.h"
#include "capture/framework/prefs/CPrefsData.h"
#include "platform/carbon/tests/RuntimeFixture.h"
#include "platform/quartz/QuartzStandIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// The buffer allocator is shared by all images. It is put back after each test, before the base
// class tears down, because a failed ASSERT leaves a test early and would otherwise pass the
// failing allocator on to the next one.
class DisplayImage : public Runtime {
protected:
    void TearDown() override {
        CQuartzImage::SetBufferAllocator(nullptr);
        Runtime::TearDown();
    }
};

void* failingAllocator(size_t) {
    return nullptr;
}

// A pixel takes 4 bytes, and a row is rounded up to a multiple of 16 strictly above that. One
// pixel needs 4 bytes and gets 16; four need exactly 16 and get 32; twelve need 48 and get 64.
// Each row therefore has at least 4 bytes of padding.
TEST_F(DisplayImage, RowsAreTheNextMultipleOf16AboveTheirPixels) {
    struct Case {
        unsigned long width;
        uint32_t rowBytes;
    } cases[] = {{1, 16}, {3, 16}, {4, 32}, {5, 32}, {8, 48}, {12, 64}};
    for (const Case& c : cases) {
        CQuartzImage image(nullptr);
        ASSERT_EQ(image.Allocate(3, c.width), noErr) << c.width;
        EXPECT_EQ(image.GetRowBytes(), c.rowBytes) << c.width;
        EXPECT_EQ(CQuartzImage::RowBytesFor(c.width), c.rowBytes);
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), 3u);
        EXPECT_EQ(CGImageGetBytesPerRow(image.GetImage()), c.rowBytes);
        EXPECT_EQ(CGImageGetBitmapInfo(image.GetImage()), CGBitmapInfo(kCGImageAlphaNoneSkipFirst));
        // White, the padding of each row too.
        const uint8_t* p = image.GetPixels();
        for (size_t i = 0; i < 3 * size_t(c.rowBytes); ++i)
            ASSERT_EQ(p[i], 0xFF) << c.width << " at " << i;
    }
}

TEST_F(DisplayImage, QuartzDrawsThePadRedGreenBlueBytes) {
    CQuartzImage image(nullptr);
    ASSERT_EQ(image.Allocate(2, 3), noErr);
    uint8_t* row1 = image.GetPixels() + image.GetRowBytes();
    // The four bytes differ, so a swapped channel would show in the result. The pad byte of 0 must
    // not act as alpha: the pixel is still drawn opaque, as the leading FF below shows.
    const uint8_t pixel[4] = {0x00, 0x10, 0x80, 0xF0};
    std::memcpy(row1 + 4 * 2, pixel, 4);  // column 2 of row 1
    CGContextRef c = QuartzStandInCreateImageContext(3, 2, true);
    CGContextDrawImage(c, CGRectMake(0, 0, 3, 2), image.GetImage());
    EXPECT_EQ(QuartzStandInGetPixel(c, 2, 1), 0xFF1080F0u);
    EXPECT_EQ(QuartzStandInGetPixel(c, 0, 0), 0xFFFFFFFFu);
    // The image reads the buffer at each draw.
    row1[4 * 2 + 1] = 0x20;
    CGContextDrawImage(c, CGRectMake(0, 0, 3, 2), image.GetImage());
    EXPECT_EQ(QuartzStandInGetPixel(c, 2, 1), 0xFF2080F0u);
    CGContextRelease(c);
}

TEST_F(DisplayImage, AllocateFreeAndTheirFailures) {
    // The count is taken before the image exists and serves as the baseline: each later return to
    // it shows that nothing allocated in between is still held.
    const long cf = CFStandInLiveObjectCount();
    CQuartzImage image(nullptr);
    ASSERT_NE(image.GetCriticalRegion(), nullptr);
    EXPECT_EQ(MPEnterCriticalRegion(image.GetCriticalRegion(), kDurationImmediate), noErr);
    EXPECT_EQ(MPExitCriticalRegion(image.GetCriticalRegion()), noErr);
    image.Free();  // nothing yet: nothing happens
    EXPECT_EQ(image.GetImage(), nullptr);

    ASSERT_EQ(image.Allocate(4, 4), noErr);
    EXPECT_GT(CFStandInLiveObjectCount(), cf);
    ASSERT_EQ(image.Allocate(2, 5), noErr);  // the first image is freed
    // The arguments are height and then width, so this image is 5 pixels wide: 20 bytes, rounded
    // up to 32.
    EXPECT_EQ(image.GetRowBytes(), 32u);
    image.Free();
    EXPECT_EQ(image.GetImage(), nullptr);
    EXPECT_EQ(image.GetPixels(), nullptr);
    // The OR is 0 only when all three values are 0.
    EXPECT_EQ(image.GetWidth() | image.GetHeight() | image.GetRowBytes(), 0u);
    EXPECT_EQ(CFStandInLiveObjectCount(), cf);  // releasing the image freed its provider (and the pixels)
    image.Free();

    // Bad sizes change nothing.
    ASSERT_EQ(image.Allocate(4, 4), noErr);
    // The bad sizes are tried on a filled object, so an unchanged pointer shows that they are
    // refused before the old image is freed.
    CGImageRef kept = image.GetImage();
    EXPECT_EQ(image.Allocate(0, 4), paramErr);
    EXPECT_EQ(image.Allocate(4, 0), paramErr);
    // This is 2 to the power of 32. Cut down to 32 bits it would become 0, so the size must be
    // checked at its full width.
    EXPECT_EQ(image.Allocate(4, 0x100000000ul), paramErr);
    EXPECT_EQ(image.Allocate(0x100000000ul, 4), paramErr);
    EXPECT_EQ(image.GetImage(), kept);

    // No memory: -108 and an empty object.
    CQuartzImage::SetBufferAllocator(failingAllocator);
    // Unlike a bad size, a failed allocation costs the previous image too: the object ends up
    // empty and the live count is back at the baseline.
    EXPECT_EQ(image.Allocate(4, 4), memFullErr);
    EXPECT_EQ(image.GetImage(), nullptr);
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_EQ(image.GetRowBytes(), 0u);
    EXPECT_EQ(CFStandInLiveObjectCount(), cf);
    CQuartzImage::SetBufferAllocator(nullptr);
    // An image Quartz refuses (wider than it draws) frees its buffer and answers -108 too.
    EXPECT_EQ(image.Allocate(1, 40000), memFullErr);
    EXPECT_EQ(image.GetImage(), nullptr);
    EXPECT_EQ(CFStandInLiveObjectCount(), cf);
}

struct Alarm {
    bool on;
    int32_t threshold;
    RGBColor colour;
};

// A pixel is over when any one channel is at or above the over threshold, and under when all three
// are at or below the under threshold. The over test comes first and the under test sees its
// result. A coloured pixel gets a pad byte of 0, an untouched one keeps FF.
TEST_F(DisplayImage, ClippedPixelsTakeTheAlarmColours) {
    // RGBColor has 16 bits a channel and the high byte is the one used: 0xAB12 becomes AB. The low
    // bytes are filled in so that taking the wrong half would show.
    const RGBColor overColour{0xAB12, 0xCD34, 0xEF56}, underColour{0x1178, 0x2290, 0x33FF};
    // The high bytes are 5, 10 and 15, all below 20, so a pixel given this colour by the over
    // alarm is then recoloured by the under alarm.
    const RGBColor darkOver{0x0500, 0x0A00, 0x0F00};  // every byte below the under threshold
    struct Case {
        const char* name;
        Alarm over, under;
        uint8_t r, g, b;
        uint32_t expected;  // pad, red, green, blue as 0xPPRRGGBB
    } cases[] = {
        {"one channel at the over threshold", {true, 200, overColour}, {false, 20, underColour}, 0, 200, 0, 0x00ABCDEF},
        {"all below the over threshold", {true, 200, overColour}, {false, 20, underColour}, 199, 199, 199, 0xFFC7C7C7},
        {"over alarm off", {false, 200, overColour}, {false, 20, underColour}, 255, 255, 255, 0xFFFFFFFF},
        {"all at the under threshold, over off", {false, 200, overColour}, {true, 20, underColour}, 20, 20, 20,
         0x00112233},
        {"one channel above the under threshold", {false, 200, overColour}, {true, 20, underColour}, 0, 21, 0,
         0xFF001500},
        {"a dark over colour ends under", {true, 200, darkOver}, {true, 20, underColour}, 255, 0, 0, 0x00112233},
        {"a bright over colour stays", {true, 200, overColour}, {true, 20, underColour}, 255, 0, 0, 0x00ABCDEF},
        {"a threshold beyond 255 never clips", {true, 256, overColour}, {true, -1, underColour}, 255, 0, 0,
         0xFFFF0000},
        {"a threshold of 0 always clips", {true, 0, overColour}, {false, 20, underColour}, 0, 0, 0, 0x00ABCDEF},
        {"an under threshold of 255 always clips", {false, 0, overColour}, {true, 255, underColour}, 255, 255,
         255, 0x00112233},
        {"an under threshold of 0 takes black", {false, 0, overColour}, {true, 0, underColour}, 0, 0, 0, 0x00112233},
        {"an under threshold of 0 leaves 1", {false, 0, overColour}, {true, 0, underColour}, 0, 0, 1, 0xFF000001},
        {"an under threshold below 0 never clips", {false, 0, overColour}, {true, -1, underColour}, 0, 0, 0,
         0xFF000000},
    };
    CPrefsData prefs;
    prefs.Default();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same preferences serve all cases, so each case writes all six settings and none
        // carries over from the case before.
        CUIPrefs& ui = *prefs.GetUIPrefs();
        ui.overExposureAlarm.value = c.over.on;
        ui.overExposureThreshold.value = c.over.threshold;
        ui.overExposureColor.SetValue(c.over.colour);
        ui.underExposureAlarm.value = c.under.on;
        ui.underExposureThreshold.value = c.under.threshold;
        ui.underExposureColor.SetValue(c.under.colour);
        // The pixel at the end of a 5-pixel row (row padding after it), on both rows.
        CQuartzImage image(&prefs);
        ASSERT_EQ(image.Allocate(2, 5), noErr);
        for (int row = 0; row < 2; ++row) {
            // Column 4 starts at byte 16 of a 32-byte row. The pixel ends at byte 19, so p[4]
            // below is the first byte of the padding.
            uint8_t* p = image.GetPixels() + size_t(row) * image.GetRowBytes() + 16;
            p[1] = c.r;
            p[2] = c.g;
            p[3] = c.b;
        }
        image.Calc_ExposureWarning();
        for (int row = 0; row < 2; ++row) {
            const uint8_t* p = image.GetPixels() + size_t(row) * image.GetRowBytes() + 16;
            const uint32_t got = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            EXPECT_EQ(got, c.expected) << std::hex << got << " row " << row;
            // The padding after the last pixel is left alone.
            EXPECT_EQ(p[4], 0xFF);
        }
    }
    // Without preferences or an image nothing happens.
    CQuartzImage none(nullptr);
    ASSERT_EQ(none.Allocate(1, 1), noErr);
    none.Calc_ExposureWarning();
    // A pad byte still at FF shows that no alarm colour was written.
    EXPECT_EQ(none.GetPixels()[0], 0xFF);
    CQuartzImage empty(&prefs);
    empty.Calc_ExposureWarning();
}

} // namespace
