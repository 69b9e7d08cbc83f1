/*
 * Checks that images and bitmap contexts agree on how bytes in memory map to pixels. Most tests
 * wrap a small byte array in a data provider, build an image on it, draw that into a fresh context
 * and read single pixels back, with y counted from the top in both orientations. Others give
 * CGImageCreate and CGBitmapContextCreate layouts they must refuse, or let a context draw straight
 * into the test's own memory. The image does not own its bytes, so an array has to outlive the
 * image made from it. A shared counter records when providers let go of their bytes.
 */
#include <cstring>
#include <vector>

#include "QuartzTestSupport.h"

using qtest::pixelIs;

namespace {

class Images : public qtest::LeakCheck {};

// Every image from makeImage adds to this when its provider goes, whichever test made it, so a
// test that reads the count must set it to 0 first.
int gReleased = 0;
// Only counts. The bytes belong to arrays in the tests, so there is nothing to free here.
void countRelease(void*, const void*, size_t) { ++gReleased; }

// A 2 × 2 image, top row red | green, bottom row blue | white, in the given 32-bit layout.
struct Quad {
    CGBitmapInfo info;
    // Two rows of 8 bytes, 4 bytes a pixel, with no padding.
    uint8_t bytes[16];
};

// Components are always 8 bits. The result may be null when the combination is refused, and
// otherwise the caller releases it.
CGImageRef makeImage(const uint8_t* bytes, size_t size, size_t w, size_t h, size_t bpp, size_t rowBytes,
                     CGBitmapInfo info, bool grey = false) {
    CGDataProviderRef p = CGDataProviderCreateWithData(nullptr, bytes, size, countRelease);
    CGColorSpaceRef s = grey ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
    CGImageRef img = CGImageCreate(w, h, 8, bpp, rowBytes, s, info, p, nullptr, false, kCGRenderingIntentDefault);
    CGColorSpaceRelease(s);
    // The image holds its own reference to the provider, so this drops only the local one. The
    // release callback runs once the image is gone as well.
    CGDataProviderRelease(p);
    return img;
}

TEST_F(Images, LayoutsDrawUprightInBothOrientations) {
    // All five rows describe the same picture. In the little-endian layout the bytes of each pixel
    // run B G R A, so red is 0, 0, 255, 255. The skipped byte is 0 in the layouts without alpha:
    // code that took it for alpha would draw nothing.
    const Quad quads[] = {
        {kCGImageAlphaNoneSkipFirst, {0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 255}},
        {kCGImageAlphaPremultipliedFirst, {255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255}},
        {kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
         {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}},
        {kCGImageAlphaNoneSkipLast, {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 255, 0}},
        {kCGImageAlphaLast, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}},
    };
    gReleased = 0;
    int made = 0;
    for (const auto& q : quads) {
        for (bool flipped : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "info " << q.info << (flipped ? " view" : " bitmap"));
            CGImageRef img = makeImage(q.bytes, sizeof q.bytes, 2, 2, 32, 8, q.info);
            ASSERT_NE(img, nullptr);
            ++made;
            EXPECT_EQ(CGImageGetWidth(img), 2u);
            EXPECT_EQ(CGImageGetHeight(img), 2u);
            EXPECT_EQ(CGImageGetBitsPerPixel(img), 32u);
            // The mask strips the byte-order bits, which the third layout carries in the same
            // value.
            EXPECT_EQ(CGImageGetAlphaInfo(img), CGImageAlphaInfo(q.info & kCGBitmapAlphaInfoMask));
            CGContextRef c = QuartzStandInCreateImageContext(20, 20, flipped);
            // Each image pixel grows to a 10 × 10 block. Without interpolation the blocks keep
            // hard edges, so samples at 2 and 17 read pure colours.
            CGContextSetInterpolationQuality(c, kCGInterpolationNone);
            CGContextDrawImage(c, CGRectMake(0, 0, 20, 20), img);
            // The top row of the image is the top of the screen in both kinds of context.
            EXPECT_TRUE(pixelIs(c, 2, 2, 255, 0, 0));
            EXPECT_TRUE(pixelIs(c, 17, 2, 0, 255, 0));
            EXPECT_TRUE(pixelIs(c, 2, 17, 0, 0, 255));
            EXPECT_TRUE(pixelIs(c, 17, 17, 255, 255, 255));
            CGContextRelease(c);
            CGImageRelease(img);
        }
    }
    // Five layouts in two orientations make ten images. A lower count would mean a provider is
    // still held, a higher one that it was released twice.
    EXPECT_EQ(gReleased, made) << "each provider's release ran when its image went";
}

TEST_F(Images, StraightAlphaGreyRgbAndMasks) {
    // Straight alpha 50 % red over white is pink.
    const uint8_t half[4] = {128, 255, 0, 0};
    // The bytes are A R G B, with the red not yet multiplied by its alpha.
    CGImageRef img = makeImage(half, 4, 1, 1, 32, 4, kCGImageAlphaFirst);
    CGContextRef c = QuartzStandInCreateImageContext(4, 4, true);
    CGContextSetGrayFillColor(c, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
    CGContextDrawImage(c, CGRectMake(0, 0, 2, 2), img);
    // White shows through with weight 1 - 128/255, so green and blue come to about 127 while red
    // stays at 255.
    EXPECT_TRUE(pixelIs(c, 1, 1, 255, 127, 127, 255, 2));
    EXPECT_TRUE(pixelIs(c, 3, 3, 255, 255, 255));
    CGImageRelease(img);
    // Grey (with padded rows) and 24-bit RGB.
    const uint8_t grey[8] = {0, 200, 99, 99, 50, 255, 99, 99};
    // Rows are 4 bytes apart but only 2 are pixels. The filler value 99 would show up if the row
    // stride were ignored.
    img = makeImage(grey, 8, 2, 2, 8, 4, kCGImageAlphaNone, true);
    ASSERT_NE(img, nullptr);
    CGContextDrawImage(c, CGRectMake(0, 0, 4, 4), img);
    EXPECT_TRUE(pixelIs(c, 3, 0, 200, 200, 200));
    EXPECT_TRUE(pixelIs(c, 0, 3, 50, 50, 50));
    CGImageRelease(img);
    const uint8_t rgb[3] = {10, 20, 30};
    img = makeImage(rgb, 3, 1, 1, 24, 3, kCGImageAlphaNone);
    ASSERT_NE(img, nullptr);
    // Fills the whole context, and so also sets the background that the masked image is checked
    // against below.
    CGContextDrawImage(c, CGRectMake(0, 0, 4, 4), img);
    EXPECT_TRUE(pixelIs(c, 2, 2, 10, 20, 30));
    // A black mask sample shows the image, a white one hides it.
    const uint8_t maskBytes[2] = {0, 255};
    CGImageRef mask = makeImage(maskBytes, 2, 2, 1, 8, 2, kCGImageAlphaNone, true);
    const uint8_t blue[8] = {0, 0, 0, 255, 0, 0, 0, 255};
    CGImageRef two = makeImage(blue, 8, 2, 1, 32, 8, kCGImageAlphaNoneSkipFirst);
    CGImageRef masked = CGImageCreateWithMask(two, mask);
    ASSERT_NE(masked, nullptr);
    CGContextDrawImage(c, CGRectMake(0, 0, 4, 4), masked);
    EXPECT_TRUE(pixelIs(c, 0, 0, 0, 0, 255));
    // The right mask sample is 255, so the blue is hidden and the colour of the previous draw
    // remains.
    EXPECT_TRUE(pixelIs(c, 3, 0, 10, 20, 30));
    // The first argument is a valid image here, so the refusal comes from using an RGB image as
    // the mask.
    EXPECT_EQ(CGImageCreateWithMask(two, two), nullptr) << "only grey masks";
    for (CGImageRef i : {img, mask, two, masked})
        CGImageRelease(i);
    CGContextRelease(c);
}

TEST_F(Images, ImageReadsTheCallersBytesAtEachDraw) {
    uint8_t px[4] = {0, 255, 0, 0};
    CGImageRef img = makeImage(px, 4, 1, 1, 32, 4, kCGImageAlphaNoneSkipFirst);
    CGContextRef c = QuartzStandInCreateImageContext(2, 2, true);
    CGContextDrawImage(c, CGRectMake(0, 0, 2, 2), img);
    EXPECT_TRUE(pixelIs(c, 0, 0, 255, 0, 0));
    // Red becomes blue in the caller's array without touching the image. A copy of the pixels kept
    // from the first draw would still show red.
    px[1] = 0, px[3] = 255;
    CGContextDrawImage(c, CGRectMake(0, 0, 2, 2), img);
    EXPECT_TRUE(pixelIs(c, 0, 0, 0, 0, 255));
    CGContextRelease(c);
    CGImageRelease(img);
}

TEST_F(Images, CreateRefusesWhatItCannotRead) {
    // 64 bytes is exactly 4 rows of 4 pixels at 4 bytes. The vector keeps ownership, so the
    // provider gets no release callback.
    std::vector<uint8_t> bytes(64);
    CGDataProviderRef p = CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr);
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB(), grey = CGColorSpaceCreateDeviceGray();
    // Sizes are judged against the 64 bytes: 5 rows of 16 need 80, and 4 pixels need 16 bytes a
    // row, not 12. In the overflow row, two strides of SIZE_MAX / 2 plus 8 bytes for the last row
    // wrap round to 6, which would seem to fit if the sum were not checked for overflow.
    struct Case {
        const char* name;
        size_t w, h, bpc, bpp, row;
        CGColorSpaceRef space;
        CGBitmapInfo info;
    } cases[] = {
        {"zero width", 0, 2, 8, 32, 8, rgb, kCGImageAlphaNoneSkipFirst},
        {"16 bits a component", 2, 2, 16, 64, 16, rgb, kCGImageAlphaNoneSkipFirst},
        {"rows shorter than the pixels", 4, 2, 8, 32, 12, rgb, kCGImageAlphaNoneSkipFirst},
        {"more rows than bytes", 4, 5, 8, 32, 16, rgb, kCGImageAlphaNoneSkipFirst},
        {"bytes per row overflowing", 2, 3, 8, 32, SIZE_MAX / 2, rgb, kCGImageAlphaNoneSkipFirst},
        {"grey with alpha", 2, 2, 8, 8, 2, grey, kCGImageAlphaPremultipliedFirst},
        {"RGB at 8 bits a pixel", 2, 2, 8, 8, 2, rgb, kCGImageAlphaNone},
        {"alpha only", 2, 2, 8, 32, 8, rgb, kCGImageAlphaOnly},
        {"float components", 2, 2, 8, 32, 8, rgb, kCGImageAlphaNoneSkipFirst | kCGBitmapFloatComponents},
        {"16-bit byte order", 2, 2, 8, 32, 8, rgb, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Little},
        {"no colour space", 2, 2, 8, 32, 8, nullptr, kCGImageAlphaNoneSkipFirst},
    };
    for (const auto& k : cases)
        EXPECT_EQ(CGImageCreate(k.w, k.h, k.bpc, k.bpp, k.row, k.space, k.info, p, nullptr, false,
                                kCGRenderingIntentDefault),
                  nullptr)
            << k.name;
    // Exactly enough bytes: the last row need not be padded.
    CGImageRef ok = CGImageCreate(4, 4, 8, 32, 16, rgb, kCGImageAlphaNoneSkipFirst, p, nullptr, false,
                                  kCGRenderingIntentDefault);
    EXPECT_NE(ok, nullptr);
    CGImageRelease(ok);
    // A null pointer with a non-zero length is refused when the provider is made, before any image
    // could read it.
    EXPECT_EQ(CGDataProviderCreateWithData(nullptr, nullptr, 4, nullptr), nullptr);
    CGDataProviderRelease(p);
    CGColorSpaceRelease(rgb);
    CGColorSpaceRelease(grey);
}

TEST_F(Images, BitmapContextOverCallerMemory) {
    // Default byte order: bytes A R G B in memory, origin bottom-left.
    for (CGBitmapInfo info : {CGBitmapInfo(kCGImageAlphaPremultipliedFirst), CGBitmapInfo(kCGImageAlphaNoneSkipFirst),
                              CGBitmapInfo(kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little)}) {
        SCOPED_TRACE(::testing::Message() << "info " << info);
        const size_t w = 4, h = 3, row = 20;  // padded rows
        std::vector<uint8_t> mem(row * h, 0);
        // Offset 16 is the first byte after the 4 pixels of the last row, the row that the fills
        // below write to.
        mem[row * 2 + 16] = 0x5A;  // a byte in the pad is never touched
        CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
        CGContextRef c = CGBitmapContextCreate(mem.data(), w, h, 8, row, rgb, info);
        CGColorSpaceRelease(rgb);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(CGBitmapContextGetData(c), mem.data());
        EXPECT_EQ(CGBitmapContextGetBytesPerRow(c), row);
        CGContextSetRGBFillColor(c, 1, 0.5, 0, 1);
        // With the origin at the bottom left, y = 0 is the last row in memory, two strides into
        // the buffer.
        CGContextFillRect(c, CGRectMake(0, 0, 1, 1));  // bottom-left pixel: the last row
        const bool little = (info & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
        const uint8_t* p = &mem[row * (h - 1)];
        const uint8_t expect[4] = {255, 255, 128, 0};  // A R G B
        for (int k = 0; k < 4; ++k) {
            // With no alpha in the layout, the value of the skipped byte is not part of what is
            // checked.
            if ((info & kCGBitmapAlphaInfoMask) == kCGImageAlphaNoneSkipFirst && k == 0)
                continue;
            // Little-endian order reverses the four bytes, so A, at k = 0, is found at offset 3.
            // Half green is 127.5, hence the tolerance of 1.
            EXPECT_NEAR(p[little ? 3 - k : k], expect[k], 1) << "byte " << k;
        }
        EXPECT_EQ(mem[0 + 1], 0) << "the top row is untouched";
        EXPECT_EQ(mem[row * 2 + 16], 0x5A);
        // The caller's own writes between calls are kept, and an image is a snapshot.
        mem[little ? 2 : 1] = 200;  // top-left red
        // The alpha byte is raised along with the red, because a premultiplied colour must not
        // exceed its alpha.
        mem[little ? 3 : 0] = 255;
        CGImageRef snap = CGBitmapContextCreateImage(c);
        ASSERT_NE(snap, nullptr);
        CGContextSetRGBFillColor(c, 0, 0, 1, 1);
        CGContextFillRect(c, CGRectMake(3, 0, 1, 1));
        // The second fill must not overwrite the caller's byte with an older copy of the pixels.
        EXPECT_EQ(mem[little ? 2 : 1], 200);
        CGContextRef view = QuartzStandInCreateImageContext(w, h, true);
        CGContextSetInterpolationQuality(view, kCGInterpolationNone);
        CGContextDrawImage(view, CGRectMake(0, 0, double(w), double(h)), snap);
        EXPECT_TRUE(pixelIs(view, 0, 0, 200, 0, 0));
        EXPECT_TRUE(pixelIs(view, 0, 2, 255, 128, 0));
        // This pixel was still all zeros when the snapshot was taken: opaque black where the
        // layout has no alpha, transparent black otherwise.
        EXPECT_TRUE(pixelIs(view, 3, 2, 0, 0, 0, (info & kCGBitmapAlphaInfoMask) == kCGImageAlphaNoneSkipFirst ? 255 : 0, 0))
            << "drawn after the snapshot";
        EXPECT_TRUE(pixelIs(c, 3, 2, 0, 0, 255)) << "read back from the caller's memory";
        CGContextRelease(view);
        CGImageRelease(snap);
        CGContextRelease(c);
    }
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB(), grey = CGColorSpaceCreateDeviceGray();
    std::vector<uint8_t> mem(64);
    // Refused in turn: rows of 15 bytes where 4 pixels need 16, a grey space, and straight alpha,
    // which an image may have but a context may not.
    EXPECT_EQ(CGBitmapContextCreate(mem.data(), 4, 4, 8, 15, rgb, kCGImageAlphaPremultipliedFirst), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(mem.data(), 4, 4, 8, 16, grey, kCGImageAlphaNone), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(mem.data(), 4, 4, 8, 16, rgb, kCGImageAlphaLast), nullptr);
    CGContextRef own = CGBitmapContextCreate(nullptr, 3, 3, 8, 0, rgb, kCGImageAlphaPremultipliedFirst);
    ASSERT_NE(own, nullptr);
    // With no memory and a stride of 0, the context provides both: 3 pixels of 4 bytes make 12.
    EXPECT_EQ(CGBitmapContextGetBytesPerRow(own), 12u);
    CGContextRelease(own);
    CGColorSpaceRelease(rgb);
    CGColorSpaceRelease(grey);
}

} // namespace
