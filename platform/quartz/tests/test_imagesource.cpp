// Thumbnails of image sources: files made here with the real libraries, read back through ImageIO.

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "QuartzTestSupport.h"
#include "platform/quartz/ImageIO.h"

namespace {

using Bytes = std::vector<uint8_t>;

// RGB rows top to bottom; a colour per quadrant so that scaling and orientation show.
Bytes quadrants(size_t w, size_t h) {
    static const uint8_t c[4][3] = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250}, {240, 240, 240}};
    Bytes b(w * h * 3);
    // The index is 0 or 1 for left or right, plus 2 for the lower half. With odd sizes the middle
    // column and row go right and down, so an image one row high has only the two lower colours.
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            std::memcpy(&b[(y * w + x) * 3], c[(x >= w / 2) + 2 * (y >= h / 2)], 3);
    return b;
}

Bytes writeJpeg(const Bytes& rgb, size_t w, size_t h, int quality = 90) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, so there is no failure path to
    // handle here.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer, the library allocates the buffer itself and replaces it as the
    // output grows. The final address and size are valid only after jpeg_finish_compress.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that has to be set first, and the quality
    // after, or the defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    // The library advances next_scanline itself with each row written, which is what ends the
    // loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&rgb[c.next_scanline * w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    // jpeg_destroy_compress does not free the output buffer. It came from malloc and belongs to
    // the caller, so it goes here, after the copy into out.
    free(mem);
    return out;
}

// A TIFF file on disk, RGB with `bits` per sample (16-bit samples hold v * 257). Returns its bytes.
Bytes writeTiff(const std::string& path, const Bytes& rgb, size_t w, size_t h, int bits) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Strips of 4 rows split the pictures used here into several strips, so a reader must put them
    // together.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(4));
    for (size_t y = 0; y < h; ++y) {
        if (bits == 16) {
            std::vector<uint16_t> row(w * 3);
            // Multiplying by 257 repeats the byte in both halves: 250 (0xFA) becomes 64250
            // (0xFAFA). Reducing the sample to 8 bits then gives back exactly 250.
            for (size_t i = 0; i < w * 3; ++i)
                row[i] = uint16_t(rgb[y * w * 3 + i] * 257);
            TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
        } else {
            TIFFWriteScanline(t, const_cast<uint8_t*>(&rgb[y * w * 3]), uint32_t(y), 0);
        }
    }
    // Closing writes out the remaining data and the directory, so the file can be read back only
    // after this.
    TIFFClose(t);
    Bytes b;
    // If the file cannot be opened the result is empty. The loop needs an int, since EOF must
    // differ from the byte 255.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int ch;
        while ((ch = std::fgetc(f)) != EOF)
            b.push_back(uint8_t(ch));
        std::fclose(f);
    }
    return b;
}

Bytes writePngRgba(const Bytes& rgba, size_t w, size_t h) {
    png_image img;
    // The simplified libpng interface expects every field not set below to be zero.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(w);
    img.height = png_uint_32(h);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer, this call only works out the size needed. The second call writes into a
    // buffer of that size and reports the bytes used. A row stride of 0 means tightly packed rows.
    EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr));
    out.resize(size);
    return out;
}

// The options the gallery passes: transform and create-if-absent on, the maximum as an integer.
CFDictionaryRef galleryOptions(int maxPixels, bool ifAbsent = true) {
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberIntType, &maxPixels);
    // The CFType callbacks make the dictionary retain its values, so the number can be released
    // below while the dictionary still holds it. The caller releases the dictionary.
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(d, kCGImageSourceCreateThumbnailWithTransform, kCFBooleanTrue);
    CFDictionarySetValue(d, kCGImageSourceCreateThumbnailFromImageIfAbsent,
                         ifAbsent ? kCFBooleanTrue : kCFBooleanFalse);
    CFDictionarySetValue(d, kCGImageSourceThumbnailMaxPixelSize, n);
    CFRelease(n);
    return d;
}

// Null comes back both when the source cannot be created and when it yields no thumbnail, so
// callers cannot tell the two apart. A non-null image belongs to the caller.
CGImageRef thumbnail(const Bytes& file, int maxPixels, bool ifAbsent = true) {
    CFDataRef data = CFDataCreate(nullptr, file.data(), CFIndex(file.size()));
    CGImageSourceRef src = CGImageSourceCreateWithData(data, nullptr);
    // The source keeps what it needs from the data, so the local reference can go before the
    // thumbnail is made.
    CFRelease(data);
    if (!src)
        return nullptr;
    CFDictionaryRef opts = galleryOptions(maxPixels, ifAbsent);
    CGImageRef img = CGImageSourceCreateThumbnailAtIndex(src, 0, opts);
    CFRelease(opts);
    CFRelease(src);
    return img;
}

// (a, r, g, b) of the image's pixel.
qtest::Px pixel(CGImageRef img, size_t x, size_t y) {
    CFDataRef d = CGDataProviderCopyData(CGImageGetDataProvider(img));
    // Steps by the image's own row stride, which may include padding, and assumes 4 bytes a pixel
    // with alpha or a skipped byte first. The values are copied out before the data is released.
    const uint8_t* p = CFDataGetBytePtr(d) + y * CGImageGetBytesPerRow(img) + x * 4;
    qtest::Px v{p[0], p[1], p[2], p[3]};
    CFRelease(d);
    return v;
}

::testing::AssertionResult near(qtest::Px p, int r, int g, int b, int tol) {
    // Alpha is not compared, so a test that cares about it checks p.a separately. The tolerance is
    // inclusive and applies to each channel, so 0 asks for an exact match.
    if (std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << qtest::str(p) << " is not near (" << r << ", " << g << ", " << b << ")";
}

class ImageSource : public qtest::LeakCheck {};

TEST_F(ImageSource, LargeJpegGivesTheGallerySizeThroughScaledDecoding) {
    // The longer side shrinks to 108 and the other follows: 3000 * 108 / 4000 = 81.
    const size_t w = 4000, h = 3000;
    CGImageRef img = thumbnail(writeJpeg(quadrants(w, h), w, h), 108);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(CGImageGetWidth(img), 108u);
    EXPECT_EQ(CGImageGetHeight(img), 81u);
    EXPECT_EQ(CGImageGetAlphaInfo(img), kCGImageAlphaNoneSkipFirst);
    // The sample points lie well away from the quadrant borders at about x = 54 and y = 40. The
    // tolerance of 12 covers JPEG loss.
    EXPECT_TRUE(near(pixel(img, 10, 10), 250, 10, 10, 12));
    EXPECT_TRUE(near(pixel(img, 100, 10), 10, 250, 10, 12));
    EXPECT_TRUE(near(pixel(img, 10, 75), 10, 10, 250, 12));
    EXPECT_TRUE(near(pixel(img, 100, 75), 240, 240, 240, 12));
    CGImageRelease(img);
}

TEST_F(ImageSource, SizesFollowTheMaximum) {
    // The longer side is brought down to max and the other is scaled by the same ratio: 48 × 64 at
    // 16 gives 48 * 16 / 64 = 12. For 300 × 1 at 30 the ratio would give 0.1, which is raised to
    // 1.
    struct Case {
        size_t w, h;
        int max;
        size_t tw, th;
    } const cases[] = {{64, 48, 108, 64, 48},  // never enlarged
                       {48, 64, 16, 12, 16},   // portrait
                       {300, 1, 30, 30, 1},    // a side never becomes 0
                       {101, 33, 50, 50, 16},  // 16.34 rounds down
                       {100, 35, 50, 50, 18}}; // 17.5 rounds up
    for (const Case& c : cases) {
        CGImageRef img = thumbnail(writeJpeg(quadrants(c.w, c.h), c.w, c.h), c.max);
        ASSERT_NE(img, nullptr) << c.w << "x" << c.h;
        EXPECT_EQ(CGImageGetWidth(img), c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(CGImageGetHeight(img), c.th) << c.w << "x" << c.h;
        CGImageRelease(img);
    }
}

TEST_F(ImageSource, TiffOf8And16BitsFromAFileUrl) {
    const size_t w = 40, h = 30;
    for (int bits : {8, 16}) {
        const std::string path = ::testing::TempDir() + "imagesource_" + std::to_string(bits) + ".tif";
        // The returned bytes are not needed here, since the source opens the file itself by its
        // URL.
        writeTiff(path, quadrants(w, h), w, h, bits);
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                               CFIndex(path.size()), false);
        CGImageSourceRef src = CGImageSourceCreateWithURL(url, nullptr);
        CFRelease(url);
        ASSERT_NE(src, nullptr);
        EXPECT_EQ(CGImageSourceGetCount(src), 1u);
        CFDictionaryRef opts = galleryOptions(20);
        CGImageRef img = CGImageSourceCreateThumbnailAtIndex(src, 0, opts);
        CFRelease(opts);
        // Released before the image is examined, so the thumbnail has to stand on its own without
        // the source.
        CFRelease(src);
        ASSERT_NE(img, nullptr) << bits << " bits";
        EXPECT_EQ(CGImageGetWidth(img), 20u);
        EXPECT_EQ(CGImageGetHeight(img), 15u);
        // Exact: each output pixel averages samples of one quadrant.
        EXPECT_TRUE(near(pixel(img, 0, 0), 250, 10, 10, 0)) << bits << " bits";
        // Halving 40 × 30 makes each output pixel the mean of a 2 × 2 block. TIFF is stored
        // without loss and these corner blocks are of one colour, so no tolerance is needed.
        EXPECT_TRUE(near(pixel(img, 19, 14), 240, 240, 240, 0)) << bits << " bits";
        CGImageRelease(img);
        unlink(path.c_str());
    }
}

TEST_F(ImageSource, PngAlphaComesPremultiplied) {
    Bytes rgba{200, 100, 50, 128, 0, 0, 255, 255};
    // The image is already smaller than 108, so it is not scaled and both pixels keep their own
    // colour.
    CGImageRef img = thumbnail(writePngRgba(rgba, 2, 1), 108);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(CGImageGetAlphaInfo(img), kCGImageAlphaPremultipliedFirst);
    qtest::Px p = pixel(img, 0, 0);
    EXPECT_EQ(p.a, 128);
    // Each channel is multiplied by 128/255: 200 gives about 100, 100 about 50 and 50 about 25.
    EXPECT_TRUE(near(p, 100, 50, 25, 1));
    EXPECT_TRUE(near(pixel(img, 1, 0), 0, 0, 255, 0));
    CGImageRelease(img);
}

TEST_F(ImageSource, DamagedOrUnknownBytesGiveNoImage) {
    const Bytes jpeg = writeJpeg(quadrants(64, 48), 64, 48);
    const std::string tpath = ::testing::TempDir() + "imagesource_damaged.tif";
    Bytes tiff = writeTiff(tpath, quadrants(16, 16), 16, 16, 8);
    // Only the bytes matter from here on, so the file is removed at once.
    unlink(tpath.c_str());
    Bytes png = writePngRgba(Bytes(16 * 16 * 4, 77), 16, 16);
    // libjpeg by itself treats data that ends early as a warning and fills in the rest, so a half
    // file could pass for a picture. Here it must give no image.
    Bytes jpegTrunc(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
    Bytes jpegHeader(jpeg.begin(), jpeg.begin() + 20);
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the 8 bytes before it.
    Bytes pngTrunc(png.begin(), png.begin() + long(png.size() - 20));
    Bytes tiffBadIfd = tiff;
    // The header's first-IFD offset pointed far past the end.
    tiffBadIfd[4] = 0xF0, tiffBadIfd[5] = 0xFF, tiffBadIfd[6] = 0xFF, tiffBadIfd[7] = 0x7F;
    // Keeps the 8-byte header and 32 bytes after it, too few for the 16 × 16 pixels.
    Bytes tiffTrunc(tiff.begin(), tiff.begin() + 40);
    Bytes garbage(300, 0x5A);
    Bytes empty;
    for (const Bytes* b : {&jpegTrunc, &jpegHeader, &pngTrunc, &tiffBadIfd, &tiffTrunc, &garbage, &empty}) {
        CGImageRef img = thumbnail(*b, 108);
        EXPECT_EQ(img, nullptr) << "input of " << b->size() << " bytes";
        // CGImageRelease accepts null, so this line does no harm when the check above holds and
        // avoids a leak when it fails.
        CGImageRelease(img);
    }
    // The untouched files do decode.
    for (const Bytes* b : std::vector<const Bytes*>{&jpeg, &png, &tiff}) {
        // Shows that the nulls above come from the damage and not from the way the files were
        // made.
        CGImageRef img = thumbnail(*b, 108);
        EXPECT_NE(img, nullptr);
        CGImageRelease(img);
    }
}

TEST_F(ImageSource, OptionsIndexAndLimits) {
    const Bytes jpeg = writeJpeg(quadrants(64, 48), 64, 48);
    EXPECT_EQ(thumbnail(jpeg, 108, false), nullptr);  // no embedded preview and none to be made
    CFDataRef data = CFDataCreate(nullptr, jpeg.data(), CFIndex(jpeg.size()));
    CGImageSourceRef src = CGImageSourceCreateWithData(data, nullptr);
    CFRelease(data);
    CFDictionaryRef opts = galleryOptions(108);
    // The file holds one image, at index 0, so index 1 is past the end.
    EXPECT_EQ(CGImageSourceCreateThumbnailAtIndex(src, 1, opts), nullptr);
    // One row's worth below the 64 * 48 pixels of the image, so decoding must be refused. The
    // setting outlasts the call, so the old value is kept and put back for the code that follows.
    const size_t old = QuartzStandInSetImageDecodeLimit(64 * 47);
    EXPECT_EQ(CGImageSourceCreateThumbnailAtIndex(src, 0, opts), nullptr);
    QuartzStandInSetImageDecodeLimit(old);
    // The same source works once the limit is back, so a refused decode must not leave it marked
    // as bad.
    CGImageRef img = CGImageSourceCreateThumbnailAtIndex(src, 0, opts);
    EXPECT_NE(img, nullptr);
    CGImageRelease(img);
    CFRelease(opts);
    CFRelease(src);
    const char* missing = "/nonexistent/orvanta/none.png";
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(missing),
                                                           CFIndex(std::strlen(missing)), false);
    // A missing file is reported when the source is created, not later when a thumbnail is asked
    // for.
    EXPECT_EQ(CGImageSourceCreateWithURL(url, nullptr), nullptr);
    CFRelease(url);
}

TEST_F(ImageSource, SeveralThreadsMakeThumbnailsOfOneSource) {
    const Bytes jpeg = writeJpeg(quadrants(320, 240), 320, 240);
    CFDataRef data = CFDataCreate(nullptr, jpeg.data(), CFIndex(jpeg.size()));
    CGImageSourceRef src = CGImageSourceCreateWithData(data, nullptr);
    CFRelease(data);
    CFDictionaryRef opts = galleryOptions(40);
    // One slot per thread, with the size fixed beforehand: no two threads write the same element
    // and nothing is reallocated, so no lock is needed.
    std::vector<size_t> widths(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < widths.size(); ++t)
        threads.emplace_back([&, t] {
            // The source and the options are shared by all four threads, while each image is made
            // and released within its own thread. t is captured by value because the outer loop
            // goes on changing it.
            for (int i = 0; i < 5; ++i) {
                CGImageRef img = CGImageSourceCreateThumbnailAtIndex(src, 0, opts);
                widths[t] = CGImageGetWidth(img);
                CGImageRelease(img);
            }
        });
    // The joins must come before widths is read and before the shared source and options are
    // released.
    for (auto& th : threads)
        th.join();
    // 320 × 240 at a maximum of 40 is 40 wide. Each slot holds the width from its thread's last
    // round.
    EXPECT_EQ(widths, std::vector<size_t>(4, 40));
    CFRelease(opts);
    CFRelease(src);
}

} // namespace
