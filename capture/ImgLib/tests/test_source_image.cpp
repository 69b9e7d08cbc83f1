// Image files read into the source image's planes through the graphics importer, its colour
// queries, its errors, and the import of a read image into the image buffer.

#include "BufferTestSupport.h"
#include "capture/ImgLib/CImageBuffer.h"
#include "capture/ImgLib/CSourceImage.h"
#include "capture/ImgLib/PlaneMemory.h"
#include "platform/quicktime/GraphicsImport.h"
#include "platform/quicktime/testing/ImageFileWriters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace ti = testing_images;

std::vector<uint8_t> u16(std::initializer_list<uint16_t> v) {
    return ti::bytesOf(std::vector<uint16_t>(v));
}

// An image file on disk for the time of a test.
class TempFile {
public:
    TempFile(const char* stem, const ti::Bytes& bytes) : path_(ti::tempPath(stem)) {
        ok_ = !bytes.empty() && ti::save(path_, bytes);
        ok_ = ok_ && FSPathMakeRef(reinterpret_cast<const UInt8*>(path_.c_str()), &ref_, nullptr) == noErr;
    }
    ~TempFile() {
        std::remove(path_.c_str());
        std::remove(path_.substr(0, path_.size() - 4).c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    bool ok() const { return ok_; }
    const FSRef* ref() const { return &ref_; }

private:
    std::string path_;
    FSRef ref_{};
    bool ok_ = false;
};

struct Read {
    OSStatus result = 1;
    unsigned long height = 77, width = 77;
    unsigned char grey = 77, is16 = 77;
};

Read readInto(CSourceImage& s, const TempFile& f) {
    Read r;
    r.result = s.ReadImage(f.ref(), &r.height, &r.width, &r.grey, &r.is16);
    return r;
}

struct Rgb {
    float r = -1, g = -1, b = -1;
};

Rgb colourAt(const CSourceImage& s, int x, int y) {
    Rgb c;
    s.GetColorValue(Point{SInt16(y), SInt16(x)}, &c.r, &c.g, &c.b);
    return c;
}

TEST(SourceImage, SixteenBitTiffs) {
    // Grey: kind 2, grey, the three planes alike; 65535 is 1.0.
    TempFile grey(".tif", ti::tiffFile(2, 2, 1, 16, u16({0, 1000, 40000, 65535})));
    ASSERT_TRUE(grey.ok());
    CSourceImage s;
    Read r = readInto(s, grey);
    ASSERT_EQ(r.result, noErr);
    EXPECT_EQ(r.height, 2u);
    EXPECT_EQ(r.width, 2u);
    EXPECT_EQ(r.grey, 1);
    EXPECT_EQ(r.is16, 1);
    EXPECT_EQ(s.GetKind(), CSourceImage::kKind16);
    EXPECT_EQ(s.IsGrey(), 1);
    for (int c = 0; c < 3; ++c) {
        const auto* row1 = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(s.GetPlanes16()[c].data) +
                                                             s.GetPlanes16()[c].rowBytes);
        EXPECT_EQ(row1[0], 40000) << c;
        EXPECT_EQ(row1[1], 65535) << c;
    }
    EXPECT_EQ(colourAt(s, 1, 1).g, 1.0f);
    EXPECT_EQ(colourAt(s, 1, 0).b, float(1000) / 65535.0f);
    // Colour, 48 bits a pixel: kind 2, not grey, each channel its own.
    s.Free();
    EXPECT_EQ(s.GetKind(), CSourceImage::kNone);
    ti::TiffOptions rgb;
    rgb.photometric = PHOTOMETRIC_RGB;
    rgb.bigEndian = true;
    TempFile colour(".tif", ti::tiffFile(2, 1, 3, 16, u16({100, 20000, 65535, 1, 2, 3}), rgb));
    ASSERT_TRUE(colour.ok());
    r = readInto(s, colour);
    ASSERT_EQ(r.result, noErr);
    EXPECT_EQ(r.grey, 0);
    EXPECT_EQ(r.is16, 1);
    EXPECT_EQ(s.GetKind(), CSourceImage::kKind16);
    const Rgb a = colourAt(s, 0, 0), b = colourAt(s, 1, 0);
    EXPECT_EQ(a.r, 100.0f / 65535.0f);
    EXPECT_EQ(a.g, 20000.0f / 65535.0f);
    EXPECT_EQ(a.b, 1.0f);
    EXPECT_EQ(b.r, 1.0f / 65535.0f);
    EXPECT_EQ(b.b, 3.0f / 65535.0f);
}

TEST(SourceImage, EightBitFilesAndIndexedGrey) {
    CSourceImage s;
    // Colour JPEG: kind 1, not grey; 255 is 1.0.
    std::vector<uint8_t> flat;
    for (int i = 0; i < 64; ++i)
        flat.insert(flat.end(), {200, 100, 50});
    TempFile jpeg(".jpg", ti::jpegFile(8, 8, 3, flat));
    ASSERT_TRUE(jpeg.ok());
    Read r = readInto(s, jpeg);
    ASSERT_EQ(r.result, noErr);
    EXPECT_EQ(r.grey, 0);
    EXPECT_EQ(r.is16, 0);
    EXPECT_EQ(s.GetKind(), CSourceImage::kKind8);
    const Rgb j = colourAt(s, 7, 7);
    EXPECT_NEAR(j.r * 255.0f, 200.0f, 2.0f);
    EXPECT_NEAR(j.g * 255.0f, 100.0f, 2.0f);
    EXPECT_NEAR(j.b * 255.0f, 50.0f, 2.0f);
    // A palette of greys: a grey image (through the 8-bit grey offscreen, which counts 0 as white).
    s.Free();
    const std::vector<ti::Rgb8> greys = {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}};
    TempFile ramp(".png", ti::pngFile(2, 2, PNG_COLOR_TYPE_PALETTE, 8, {3, 2, 1, 0}, greys));
    ASSERT_TRUE(ramp.ok());
    r = readInto(s, ramp);
    ASSERT_EQ(r.result, noErr);
    EXPECT_EQ(r.grey, 1);
    EXPECT_EQ(s.GetKind(), CSourceImage::kKind8);
    const float want[4] = {1.0f, 170.0f / 255.0f, 85.0f / 255.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        const Rgb c = colourAt(s, i % 2, i / 2);
        EXPECT_EQ(c.r, want[i]) << i;
        EXPECT_EQ(c.g, want[i]) << i;
        EXPECT_EQ(c.b, want[i]) << i;
    }
    // One coloured entry makes the image colour.
    s.Free();
    TempFile mixed(".png", ti::pngFile(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{9, 9, 9}, {255, 0, 0}}));
    ASSERT_TRUE(mixed.ok());
    r = readInto(s, mixed);
    ASSERT_EQ(r.result, noErr);
    EXPECT_EQ(r.grey, 0);
    const Rgb red = colourAt(s, 0, 0), dark = colourAt(s, 1, 0);
    EXPECT_EQ(red.r, 1.0f);
    EXPECT_EQ(red.g, 0.0f);
    EXPECT_EQ(dark.b, 9.0f / 255.0f);
}

TEST(SourceImage, AlphaFormatsKeepTheirTrueColours) {
    // Grey with alpha and RGB with alpha, 16 bits: the alpha is dropped, the samples kept.
    CSourceImage s;
    TempFile ga(".png", ti::pngFile(1, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 16, u16({300, 65535, 7, 0})));
    ASSERT_TRUE(ga.ok());
    Read r = readInto(s, ga);
    ASSERT_EQ(r.result, noErr);
    EXPECT_EQ(r.grey, 1);
    EXPECT_EQ(r.is16, 1);
    EXPECT_EQ(colourAt(s, 0, 0).r, 300.0f / 65535.0f);
    EXPECT_EQ(colourAt(s, 0, 1).b, 7.0f / 65535.0f);
    s.Free();
    TempFile rgba(".png", ti::pngFile(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, u16({100, 20000, 65535, 9, 1, 2, 3, 65535})));
    ASSERT_TRUE(rgba.ok());
    r = readInto(s, rgba);
    ASSERT_EQ(r.result, noErr);
    EXPECT_EQ(r.grey, 0);
    EXPECT_EQ(r.is16, 1);
    const Rgb a = colourAt(s, 0, 0), b = colourAt(s, 1, 0);
    EXPECT_EQ(a.r, 100.0f / 65535.0f);
    EXPECT_EQ(a.g, 20000.0f / 65535.0f);
    EXPECT_EQ(a.b, 1.0f);
    EXPECT_EQ(b.g, 2.0f / 65535.0f);
}

TEST(SourceImage, WindowsAtTheCornersAndWithoutAnImage) {
    // 4 × 3, red = x + 4 y, green = 10 (x + 4 y), blue constant.
    std::vector<uint16_t> px;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            px.insert(px.end(), {uint16_t(x + 4 * y), uint16_t(10 * (x + 4 * y)), 500});
    ti::TiffOptions rgb;
    rgb.photometric = PHOTOMETRIC_RGB;
    TempFile f(".tif", ti::tiffFile(4, 3, 3, 16, ti::bytesOf(px), rgb));
    ASSERT_TRUE(f.ok());
    CSourceImage s;
    ASSERT_EQ(readInto(s, f).result, noErr);
    auto window = [&](int x, int y, short size) {
        Rgb c;
        s.GetImageColor(Point{SInt16(y), SInt16(x)}, size, &c.r, &c.g, &c.b);
        return c;
    };
    // Size 3 (and 4, the same square) at (0, 0): x 0 .. 1, y 0 .. 1: red 0, 1, 4, 5.
    for (short size : {3, 4}) {
        const Rgb c = window(0, 0, size);
        EXPECT_FLOAT_EQ(c.r, 2.5f / 65535.0f) << size;
        EXPECT_FLOAT_EQ(c.g, 25.0f / 65535.0f) << size;
        EXPECT_FLOAT_EQ(c.b, 500.0f / 65535.0f) << size;
    }
    // At (3, 2): x 2 .. 3, y 1 .. 2: red 6, 7, 10, 11.
    EXPECT_FLOAT_EQ(window(3, 2, 3).r, 8.5f / 65535.0f);
    // Size 5 from the middle: the whole image clipped, x 0 .. 3, y 0 .. 2: mean 5.5.
    EXPECT_FLOAT_EQ(window(1, 1, 5).r, 5.5f / 65535.0f);
    // Sizes up to 2 are the pixel itself; outside the image the outputs are left.
    EXPECT_EQ(window(3, 2, 2).r, 11.0f / 65535.0f);
    EXPECT_EQ(window(4, 0, 1).r, -1.0f);
    EXPECT_EQ(window(0, -1, 2).g, -1.0f);
    // Without an image: 0, 0, 0 for windows, nothing for single pixels.
    s.Free();
    const Rgb none = window(1, 1, 3);
    EXPECT_EQ(none.r, 0.0f);
    EXPECT_EQ(none.g, 0.0f);
    EXPECT_EQ(none.b, 0.0f);
    EXPECT_EQ(window(1, 1, 2).r, -1.0f);
}

std::atomic<long> allocations{0};
std::atomic<long> refuseAt{0};
void* countingAllocate(size_t bytes) {
    const long n = ++allocations;
    return n == refuseAt.load() ? nullptr : std::malloc(bytes);
}

TEST(SourceImage, BadFilesAndRefusedStorageLeaveNothing) {
    std::vector<uint16_t> ramp(64 * 64);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint16_t(i * 16);
    const ti::Bytes tiff = ti::tiffFile(64, 64, 1, 16, ti::bytesOf(ramp));
    const ti::Bytes png = ti::pngFile(64, 64, PNG_COLOR_TYPE_GRAY, 16, ti::bytesOf(ramp));
    ASSERT_FALSE(tiff.empty());
    ASSERT_FALSE(png.empty());
    CSourceImage s;
    // Files cut short, and one that is no image: an error code, kind 0, the outputs left.
    for (const ti::Bytes& whole : {tiff, png}) {
        TempFile cut(".img", ti::Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)));
        ASSERT_TRUE(cut.ok());
        const Read r = readInto(s, cut);
        EXPECT_NE(r.result, noErr);
        EXPECT_EQ(r.height, 77u);
        EXPECT_EQ(r.grey, 77);
        EXPECT_EQ(s.GetKind(), CSourceImage::kNone);
        EXPECT_EQ(s.GetPlanes16()[0].data, nullptr);
    }
    TempFile text(".txt", ti::Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    EXPECT_EQ(readInto(s, text).result, cantFindHandler);
    EXPECT_EQ(s.ReadImage(nullptr, nullptr, nullptr, nullptr, nullptr), paramErr);
    // The second plane refused: -108 and no plane held.
    TempFile good(".tif", tiff);
    ASSERT_TRUE(good.ok());
    const ImgLibAllocateProc previous = ImgLibSetAllocator(countingAllocate);
    allocations = 0;
    refuseAt = 2;
    const Read r = readInto(s, good);
    refuseAt = 0;
    ImgLibSetAllocator(previous);
    EXPECT_EQ(r.result, memFullErr);
    EXPECT_EQ(r.width, 77u);
    EXPECT_EQ(s.GetKind(), CSourceImage::kNone);
    EXPECT_EQ(s.IsGrey(), 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(s.GetPlanes16()[c].data, nullptr) << c;
    // And the same file read afterwards.
    EXPECT_EQ(readInto(s, good).result, noErr);
    EXPECT_EQ(colourAt(s, 63, 63).r, float(uint16_t(4095 * 16)) / 65535.0f);
}

TEST(SourceImage, ImportIntoTheImageBuffer) {
    // A 16-bit grey file: full scale 65535, the buffer told it is grey.
    TempFile grey(".tif", ti::tiffFile(2, 1, 1, 16, u16({65535, 13107})));
    ASSERT_TRUE(grey.ok());
    CSourceImage s;
    ASSERT_EQ(readInto(s, grey).result, noErr);
    CImageBuffer b;
    ASSERT_EQ(b.Allocate(1, 2), noErr);
    b.ImportImage(s);
    EXPECT_EQ(b.GetGrayImage(), 1);
    imglib_test::Planes p(b);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(p.at(c, 0, 0), 1.0f) << c;
        EXPECT_FLOAT_EQ(p.at(c, 1, 0), 0.2f) << c;
    }
    // An 8-bit colour file: 255 is 1.0, and the buffer no longer grey.
    s.Free();
    TempFile colour(".png", ti::pngFile(2, 1, PNG_COLOR_TYPE_RGB, 8, {255, 0, 51, 0, 102, 255}));
    ASSERT_TRUE(colour.ok());
    ASSERT_EQ(readInto(s, colour).result, noErr);
    b.ImportImage(s);
    EXPECT_EQ(b.GetGrayImage(), 0);
    EXPECT_EQ(p.at(0, 0, 0), 1.0f);
    EXPECT_EQ(p.at(1, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(p.at(2, 0, 0), 0.2f);
    EXPECT_FLOAT_EQ(p.at(1, 1, 0), 0.4f);
}

} // namespace
