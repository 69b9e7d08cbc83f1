// Offscreen worlds of every pixel format and CopyBits between them: hand-computed conversions.
#include "platform/carbon/MacMemory.h"
#include "platform/carbon/QuickDraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The fields of a Rect run top, left, bottom, right, so the height comes before the width.
Rect box(int width, int height) {
    return Rect{0, 0, SInt16(height), SInt16(width)};
}

// A world that disposes of itself; its pixels by row.
struct World {
    // Owns g, so it is passed by reference: a copy would dispose of the same world twice.
    GWorldPtr g = nullptr;
    World(OSType format, int width, int height, CTabHandle table = nullptr) {
        const Rect b = box(width, height);
        EXPECT_EQ(CarbonStandInNewGWorld(&g, format, &b, table, 0), noErr);
    }
    ~World() { DisposeGWorld(g); }
    // Steps by the row bytes of the pixel map rather than by the width, since a row can be padded:
    // 9 pixels of one bit take 2 bytes.
    uint8_t* row(int y) const {
        PixMapHandle pm = GetGWorldPixMap(g);
        return reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + size_t(y) * size_t(GetPixRowBytes(pm));
    }
    uint16_t* row16(int y) const { return reinterpret_cast<uint16_t*>(row(y)); }
    const BitMap* bits() const { return GetPortBitMapForCopyBits(g); }
};

// Both rectangles are the same, so nothing is scaled and only the format conversion shows.
void copyAll(const World& from, const World& to, int width, int height) {
    const Rect r = box(width, height);
    CopyBits(from.bits(), to.bits(), &r, &r, srcCopy, nullptr);
}

// Builds a table that the caller must dispose of. ctSize holds the number of entries less one, so
// two colours give 1. ColorTable already includes one entry, so the block has room for one more
// than is used.
CTabHandle table(std::vector<RGBColor> colours) {
    Handle h = NewHandleClear(Size(sizeof(ColorTable) + colours.size() * sizeof(ColorSpec)));
    auto t = reinterpret_cast<CTabHandle>(h);
    (*t)->ctSize = SInt16(colours.size() - 1);
    for (size_t i = 0; i < colours.size(); ++i)
        (*t)->ctTable[i] = ColorSpec{SInt16(i), colours[i]};
    return t;
}

// The row bytes follow from the width: five pixels of 4 bits fill 2.5 bytes and take 3, and 4008
// pixels of 6 bytes take 24048. The 24-bit format stores 4 bytes a pixel, hence 20 for five and a
// depth of 32.
TEST(Offscreens, DepthsRowBytesAndLimits) {
    struct Case {
        OSType format;
        int width;
        SInt32 rowBytes;
        SInt16 depth;
    } const cases[] = {
        {k24RGBPixelFormat, 5, 20, 32},       {k32ARGBPixelFormat, 5, 20, 32},      {k8IndexedGrayPixelFormat, 5, 5, 8},
        {k1MonochromePixelFormat, 9, 2, 1},   {k4IndexedPixelFormat, 5, 3, 4},      {k16GrayPixelFormat, 5, 10, 16},
        {k32AlphaGrayPixelFormat, 5, 20, 32}, {k48RGBPixelFormat, 4008, 24048, 48}, {k64ARGBPixelFormat, 5, 40, 64}};
    for (const Case& c : cases) {
        World w(c.format, c.width, 2);
        ASSERT_NE(w.g, nullptr) << c.format;
        PixMapHandle pm = GetGWorldPixMap(w.g);
        EXPECT_EQ(GetPixRowBytes(pm), c.rowBytes) << c.format;
        EXPECT_EQ(GetPixDepth(pm), c.depth) << c.format;
        EXPECT_EQ(CarbonStandInGWorldPixelFormat(w.g), c.format);
    }
    GWorldPtr g = nullptr;
    // The limit lies just below 0x4000 = 16384 bytes a row. 4096 pixels of 4 bytes reach it and
    // are refused, while 0x3FFF grey pixels of one byte fit. At 16 bits the same width needs 32766
    // bytes. The 48-bit world above has longer rows, so the limit does not hold for every format.
    const Rect wide = box(4096, 1), grey = box(0x3FFF, 1), over = box(0x4000, 1);
    EXPECT_EQ(NewGWorld(&g, 32, &wide, nullptr, nullptr, 0), paramErr) << "rows of 16384 bytes";
    ASSERT_EQ(NewGWorld(&g, 40, &grey, nullptr, nullptr, 0), noErr);
    DisposeGWorld(g);
    EXPECT_EQ(NewGWorld(&g, 40, &over, nullptr, nullptr, 0), paramErr);
    EXPECT_EQ(NewGWorld(&g, 16, &grey, nullptr, nullptr, 0), paramErr);
    EXPECT_EQ(CarbonStandInNewGWorld(&g, 0x62313672 /* 'b16r' */, &grey, nullptr, 0), paramErr);
    // g still held the disposed world's address after the one success, so null here shows that a
    // failed call clears it.
    EXPECT_EQ(g, nullptr);
    // A grey world starts white and takes no QuickDraw drawing.
    World w(k8IndexedGrayPixelFormat, 2, 1);
    EXPECT_EQ(w.row(0)[0], 0);
    CGContextRef c = nullptr;
    EXPECT_EQ(QDBeginCGContext(w.g, &c), paramErr);
}

TEST(Offscreens, CopyBitsConvertsBetweenFormats) {
    // Colour to grey: red 255 has the luminance 0.299 · 255 = 76.2, stored as 255 − 76 (0 is white).
    {
        World rgb(k24RGBPixelFormat, 3, 1), grey(k8IndexedGrayPixelFormat, 3, 1);
        // Each pixel is an unused byte followed by red, green and blue: here red, white and black.
        const uint8_t px[12] = {0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0};
        std::memcpy(rgb.row(0), px, sizeof px);
        copyAll(rgb, grey, 3, 1);
        EXPECT_EQ(QDError(), noErr);
        EXPECT_EQ(grey.row(0)[0], 255 - 76);
        EXPECT_EQ(grey.row(0)[1], 0);
        EXPECT_EQ(grey.row(0)[2], 255);
    }
    // Grey to colour: 0 white, 255 black, 55 the level 200.
    {
        World grey(k8IndexedGrayPixelFormat, 3, 1), rgb(k24RGBPixelFormat, 3, 1);
        const uint8_t g[3] = {0, 255, 55};
        std::memcpy(grey.row(0), g, 3);
        copyAll(grey, rgb, 3, 1);
        const uint8_t* p = rgb.row(0);
        // Bytes 0, 4 and 8 are the unused ones and are left out of the comparison.
        EXPECT_EQ(std::vector<uint8_t>(p + 1, p + 4), (std::vector<uint8_t>{255, 255, 255}));
        EXPECT_EQ(std::vector<uint8_t>(p + 5, p + 8), (std::vector<uint8_t>{0, 0, 0}));
        EXPECT_EQ(std::vector<uint8_t>(p + 9, p + 12), (std::vector<uint8_t>{200, 200, 200}));
    }
    // Indexed through its table; an index past the table reads black.
    {
        CTabHandle t = table({{65535, 0, 0}, {0, 65535, 0}});
        World ix(k8IndexedPixelFormat, 3, 1, t), rgb(k32ARGBPixelFormat, 3, 1);
        DisposeCTable(t); // the world keeps its own copy
        // Green, red, and an index past the two entries. Each pixel of the result begins with an
        // alpha of 255, and the table's 65535 becomes 255.
        const uint8_t i[3] = {1, 0, 5};
        std::memcpy(ix.row(0), i, 3);
        copyAll(ix, rgb, 3, 1);
        const uint8_t* p = rgb.row(0);
        EXPECT_EQ(std::vector<uint8_t>(p, p + 12),
                  (std::vector<uint8_t>{255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 0, 0}));
    }
    // One bit a pixel without a table: 0 white, 1 black, the first pixel in the top bit.
    {
        World mono(k1MonochromePixelFormat, 3, 1), grey(k8IndexedGrayPixelFormat, 3, 1);
        mono.row(0)[0] = 0x40; // pixels 0 1 0
        copyAll(mono, grey, 3, 1);
        EXPECT_EQ(std::vector<uint8_t>(grey.row(0), grey.row(0) + 3), (std::vector<uint8_t>{0, 255, 0}));
    }
    // 16-bit: alpha dropped, samples kept; colour to grey in 16 bits; 16 to 8 bits rounded.
    {
        World argb(k64ARGBPixelFormat, 1, 1), rgb(k48RGBPixelFormat, 1, 1), grey(k16GrayPixelFormat, 1, 1);
        const uint16_t px[4] = {1234, 1000, 2000, 3000};
        // The first word is the alpha, so 1234 must not appear in the result.
        std::memcpy(argb.row16(0), px, sizeof px);
        copyAll(argb, rgb, 1, 1);
        EXPECT_EQ(std::vector<uint16_t>(rgb.row16(0), rgb.row16(0) + 3), (std::vector<uint16_t>{1000, 2000, 3000}));
        copyAll(rgb, grey, 1, 1);
        // The sum is 1815500, and the division drops the half. Unlike the 8-bit grey format, this
        // one stores the luminance as it is, with 65535 for white.
        EXPECT_EQ(grey.row16(0)[0], 1815); // (299 · 1000 + 587 · 2000 + 114 · 3000 + 500) / 1000
        World ag(k32AlphaGrayPixelFormat, 2, 1), g2(k16GrayPixelFormat, 2, 1), rgb8(k24RGBPixelFormat, 2, 1);
        // Pairs of alpha and grey: 7 and 9 are dropped.
        const uint16_t a[4] = {7, 65535, 9, 0x8080};
        std::memcpy(ag.row16(0), a, sizeof a);
        copyAll(ag, g2, 2, 1);
        EXPECT_EQ(std::vector<uint16_t>(g2.row16(0), g2.row16(0) + 2), (std::vector<uint16_t>{65535, 0x8080}));
        copyAll(g2, rgb8, 2, 1);
        // Bytes 1 and 5 are the red samples of the first and the second pixel.
        EXPECT_EQ(rgb8.row(0)[1], 255);
        EXPECT_EQ(rgb8.row(0)[5], 128); // 32896 · 255 / 65535 = 128.0
    }
}

TEST(Offscreens, CopyBitsRectanglesScalingClippingAndRefusals) {
    World a(k8IndexedPixelFormat, 4, 2), b(k8IndexedPixelFormat, 4, 2);
    const uint8_t rows[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    std::memcpy(a.row(0), rows[0], 4);
    std::memcpy(a.row(1), rows[1], 4);
    // Columns 1..2 of the source to columns 2..3 of the destination, then a part past the edge.
    const Rect from{0, 1, 2, 3}, to{0, 2, 2, 4}, past{0, 3, 2, 5};
    CopyBits(a.bits(), b.bits(), &from, &to, srcCopy, nullptr);
    EXPECT_EQ(QDError(), noErr);
    // Source columns 1 and 2 of this row hold 6 and 7. The zeros in front are the new world's own
    // fill, which the copy leaves alone.
    EXPECT_EQ(std::vector<uint8_t>(b.row(1), b.row(1) + 4), (std::vector<uint8_t>{0, 0, 6, 7}));
    CopyBits(a.bits(), b.bits(), &from, &past, srcCopy, nullptr);
    // Only column 3 lies inside, and it takes the 2 from source column 1; the 3 would go to column
    // 4 and is cut off. Column 2 keeps its 2 from the first copy, so clipping drops pixels and
    // does not squeeze the source to fit.
    EXPECT_EQ(std::vector<uint8_t>(b.row(0), b.row(0) + 4), (std::vector<uint8_t>{0, 0, 2, 2}));
    EXPECT_EQ(std::vector<uint8_t>(b.row(1), b.row(1) + 4), (std::vector<uint8_t>{0, 0, 6, 6}));
    // Twice as wide: each source sample twice.
    World wide(k8IndexedPixelFormat, 4, 1);
    const Rect two{0, 0, 1, 2}, four{0, 0, 1, 4};
    CopyBits(a.bits(), wide.bits(), &two, &four, srcCopy, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(wide.row(0), wide.row(0) + 4), (std::vector<uint8_t>{1, 1, 2, 2}));
    // Refused: into an indexed world from another depth, another mode, a bit map that is no world.
    World rgb(k24RGBPixelFormat, 4, 2);
    const Rect all = box(4, 2);
    CopyBits(rgb.bits(), b.bits(), &all, &all, srcCopy, nullptr);
    EXPECT_EQ(QDError(), paramErr);
    // The row is as the clipped copy left it: a refused call sets the error and does not touch the
    // destination.
    EXPECT_EQ(std::vector<uint8_t>(b.row(1), b.row(1) + 4), (std::vector<uint8_t>{0, 0, 6, 6}));
    // Mode 1 is not srcCopy, so this is refused although both worlds have the same format and
    // size.
    CopyBits(a.bits(), b.bits(), &all, &all, 1, nullptr);
    EXPECT_EQ(QDError(), paramErr);
    BitMap stray{};
    CopyBits(&stray, b.bits(), &all, &all, srcCopy, nullptr);
    EXPECT_EQ(QDError(), paramErr);
    EXPECT_EQ(GetPortBitMapForCopyBits(nullptr), nullptr);
}

} // namespace
