// Image sources and thumbnails over libpng, libtiff and libjpeg. Every decoder works on the bytes in
// memory, checks the decoded size against the limit before it allocates, and reports failure as an
// empty result; nothing here throws past the C functions.

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include "platform/quartz/ImageIO.h"
#include "platform/quartz/QuartzInternal.h"

const CFStringRef kCGImageSourceCreateThumbnailFromImageIfAbsent =
    CFSTR("kCGImageSourceCreateThumbnailFromImageIfAbsent");
const CFStringRef kCGImageSourceCreateThumbnailFromImageAlways = CFSTR("kCGImageSourceCreateThumbnailFromImageAlways");
const CFStringRef kCGImageSourceThumbnailMaxPixelSize = CFSTR("kCGImageSourceThumbnailMaxPixelSize");
const CFStringRef kCGImageSourceCreateThumbnailWithTransform = CFSTR("kCGImageSourceCreateThumbnailWithTransform");

namespace {

CFTypeID sourceTypeId() {
    // A function-local static registers the type once, on first use, even when several threads
    // arrive together.
    static const CFTypeID id = cf::registerType("CGImageSource");
    return id;
}

// Counted in pixels, not bytes: 64 × 1,048,576 = 67,108,864, which at four bytes each makes a
// raster of 256 MiB. Atomic because decodes may run on other threads while the limit is changed.
std::atomic<size_t> decodeLimit{size_t(64) << 20};

enum class Format { None, Png, Tiff, Jpeg };

// Judges by the leading bytes alone, testing the length before reading them, so short or empty
// data gives None. TIFF stores 42 as a 16-bit number in either byte order, hence the two patterns.
Format sniff(const uint8_t* d, size_t n) {
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(d, png, 8) == 0)
        return Format::Png;
    if (n >= 4 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                   (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42)))
        return Format::Tiff;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return Format::Jpeg;
    return Format::None;
}

// Straight 8-bit RGBA, rows top to bottom.
struct Raster {
    size_t width = 0, height = 0;
    // The thumbnail size is computed from these, so the rounding of a scaled JPEG decode does not
    // leak into it.
    size_t fullWidth = 0, fullHeight = 0;  // the image's own size, before a scaled JPEG decode
    bool alpha = false;
    bool premultiplied = false;  // libtiff's RGBA reader hands out associated alpha
    std::vector<uint8_t> rgba;
};

bool withinLimit(size_t w, size_t h) {
    // Divides instead of multiplying, so w × h cannot overflow. With the default limit, 8192 by
    // 8192 just fits and 8193 by 8192 does not, as 67,108,864 / 8192 is 8192. Zero sides are
    // refused before the division.
    return w > 0 && h > 0 && w <= decodeLimit.load() / h;
}

// Checks the limit before any memory is taken and leaves the raster sized for exactly w × h
// pixels. The full size is set to the same values; the JPEG decoder overwrites it afterwards.
bool allocate(Raster& r, size_t w, size_t h) {
    if (!withinLimit(w, h))
        return false;
    try {
        r.rgba.resize(w * h * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    r.width = r.fullWidth = w;
    r.height = r.fullHeight = h;
    return true;
}

// ---- PNG: the simplified reader, which reports errors without longjmp ----
bool decodePng(const uint8_t* d, size_t n, Raster& out) {
    // The structure must be zeroed and its version set before libpng's simplified reader accepts
    // it.
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, d, n))
        return false;
    // Must be read before the next line replaces the file's format with the one wanted for output.
    out.alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    img.format = PNG_FORMAT_RGBA;
    if (!allocate(out, img.width, img.height)) {
        png_image_free(&img);
        return false;
    }
    // A row stride of 0 means tightly packed rows, which matches the buffer from allocate. The
    // samples come out with straight alpha, so premultiplied stays false.
    const bool ok = png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

// ---- TIFF: the RGBA reader (8 and 16 bits, strips and tiles, orientation) over the bytes ----
struct MemFile {
    const uint8_t* data;
    toff_t size, pos;
};
tsize_t memRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    // Answers 0 at or past the end, and a short count when fewer bytes remain: with 10 left and 16
    // asked for, 10 are copied.
    if (n <= 0 || f->pos >= f->size)
        return 0;
    const toff_t k = std::min<toff_t>(toff_t(n), f->size - f->pos);
    std::memcpy(buf, f->data + f->pos, size_t(k));
    f->pos += k;
    return tsize_t(k);
}
tsize_t memWrite(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    // Offsets are unsigned here; a seek before the start or far past the end is refused.
    if (off > f->size * 2 + 1 || base + off < base)
        return toff_t(-1);
    // A position somewhat past the end is accepted; memRead then simply answers 0.
    f->pos = base + off;
    return f->pos;
}
// Nothing to free: the MemFile lives in decodeTiff's frame and the bytes belong to the caller.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemFile*>(h)->size; }
// Answering 0 says that mapping is not available, so libtiff goes through memRead and memSeek.
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}
// The non-zero answer tells libtiff that the message is handled, which keeps its global handlers
// from printing it.
int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool decodeTiff(const uint8_t* d, size_t n, Raster& out) {
    MemFile f{d, toff_t(n), 0};
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quietHandler, nullptr);
    // Also bounds what libtiff allocates for itself, since tags in the file decide those sizes:
    // four bytes per allowed pixel, at most 1 GiB. The default limit gives 256 MiB.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(std::min<size_t>(decodeLimit.load() * 4, size_t(1) << 30)));
    TIFF* tif = TIFFClientOpenExt("memory", "rm", &f, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap,
                                  opts);
    // The options are needed only during the open call, so they are freed whether or not it
    // worked.
    TIFFOpenOptionsFree(opts);
    if (!tif)
        return false;
    bool ok = false;
    uint32_t w = 0, h = 0;
    uint16_t extra = 0, *extraTypes = nullptr;
    char emsg[1024];
    // The order matters: the size comes first, then libtiff's word that it can convert this kind
    // of image, and only then the memory.
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) &&
        TIFFRGBAImageOK(tif, emsg) && allocate(out, w, h)) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
        out.alpha = extra > 0;
        std::vector<uint32_t> raster;
        try {
            // A second buffer of the same size, because libtiff delivers packed 32-bit words that
            // are taken apart into R G B A bytes below.
            raster.resize(size_t(w) * h);
        } catch (const std::bad_alloc&) {
            TIFFClose(tif);
            return false;
        }
        // Stop on the first error: a damaged strip gives no image rather than a partial one.
        if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1)) {
            uint8_t* o = out.rgba.data();
            for (uint32_t v : raster) {
                *o++ = uint8_t(TIFFGetR(v));
                *o++ = uint8_t(TIFFGetG(v));
                *o++ = uint8_t(TIFFGetB(v));
                *o++ = uint8_t(TIFFGetA(v));
            }
            // Keeps reduce from multiplying the colours by alpha a second time.
            out.premultiplied = true;
            ok = true;
        }
    }
    TIFFClose(tif);
    return ok;
}

// ---- JPEG: libjpeg with its errors (and warnings about damaged data) turned into a jump ----
struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to mgr, and jpegFail casts it to
    // the whole JpegError to reach the jump buffer.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
[[noreturn]] void jpegFail(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}
// Negative levels are warnings and end the decode like an error; trace messages, from level 0 up,
// are dropped.
void jpegMessage(j_common_ptr c, int level) {
    if (level < 0)  // a warning: truncated or corrupt data
        jpegFail(c);
}
void jpegSilent(j_common_ptr) {}

// `target` is the longer side wanted (0: full size). Only trivially destructible objects live in
// this frame between setjmp and the end, so the jump skips no destructor.
bool decodeJpegInto(const uint8_t* d, size_t n, size_t target, Raster& out, std::vector<uint8_t*>& rows) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegMessage;
    err.mgr.output_message = jpegSilent;
    // Errors in the libjpeg calls below land here a second time with a non-zero value. The error
    // manager and this jump must therefore be in place before jpeg_create_decompress, which can
    // itself fail.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, d, static_cast<unsigned long>(n));
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg does not convert these two colour spaces to RGB, so such files are refused before
    // the decompressor starts.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    const size_t longer = std::max<size_t>(cinfo.image_width, cinfo.image_height);
    unsigned denom = 1;
    // Doubles the divisor while the longer side, rounded up, still reaches the target. For 4000
    // and target 1000, halves give 2000 and quarters 1000, but eighths only 500, so denom ends at
    // 4. The remaining reduction is left to reduce.
    if (target > 0)
        while (denom < 8 && (longer + denom * 2 - 1) / (denom * 2) >= target)
            denom *= 2;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    // Fills in the output size for the chosen scale before the decompressor starts, so the limit
    // is applied to the scaled size, not to the file's own.
    jpeg_calc_output_dimensions(&cinfo);
    if (cinfo.output_components != 3 || !allocate(out, cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    out.fullWidth = cinfo.image_width;
    out.fullHeight = cinfo.image_height;
    rows.assign(out.height, nullptr);
    for (size_t y = 0; y < out.height; ++y)
        rows[y] = out.rgba.data() + y * out.width * 4;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Decode into the right end of the row, then spread RGB to RGBA from the left.
        uint8_t* row = rows[cinfo.output_scanline];
        // The raw row takes 3 × width bytes and starts at width, so it ends exactly where the RGBA
        // row ends. Both share one buffer and no extra row is needed.
        JSAMPROW rgb = row + out.width;
        jpeg_read_scanlines(&cinfo, &rgb, 1);
        for (size_t x = 0; x < out.width; ++x) {
            // All three samples are read before anything is written, because near the end the
            // pixel's own bytes overlap. With width 4, pixel 3 is read from bytes 13 to 15 and
            // written to 12 to 15. Earlier pixels stay clear of samples still unread: pixel 0
            // writes 0 to 3 and pixel 1 is read from 7.
            const uint8_t r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
            row[4 * x] = r;
            row[4 * x + 1] = g;
            row[4 * x + 2] = b;
            row[4 * x + 3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    out.alpha = false;
    return true;
}

// Only the JPEG path uses target; PNG and TIFF are decoded at full size and shrunk later by
// reduce.
bool decode(const uint8_t* d, size_t n, size_t target, Raster& out) {
    switch (sniff(d, n)) {
    case Format::Png:
        return decodePng(d, n, out);
    case Format::Tiff:
        return decodeTiff(d, n, out);
    case Format::Jpeg: {
        // Lives here rather than in decodeJpegInto, so that a jump inside that function does not
        // skip its destructor.
        std::vector<uint8_t*> rows;
        return decodeJpegInto(d, n, target, out, rows);
    }
    case Format::None:
        break;
    }
    return false;
}

// Area average of premultiplied samples over the source box of each output pixel (integer box
// edges, each source pixel counted once per output pixel whose box it starts in or overlaps).
void reduce(const Raster& in, size_t w, size_t h, std::vector<uint8_t>& argb) {
    argb.assign(w * h * 4, 0);
    std::vector<size_t> x0(w), x1(w);
    for (size_t x = 0; x < w; ++x) {
        // Integer division splits the source into adjoining boxes: 10 columns onto 4 give 0-2,
        // 2-5, 5-7 and 7-10, end excluded. The max keeps at least one column in each box, so the
        // later division by the count is never by zero.
        x0[x] = x * in.width / w;
        x1[x] = std::max(x0[x] + 1, (x + 1) * in.width / w);
    }
    // One set of A R G B sums per output column, cleared for each output row; 64 bits leave ample
    // room for large boxes.
    std::vector<uint64_t> acc(w * 4);
    for (size_t y = 0; y < h; ++y) {
        const size_t y0 = y * in.height / h, y1 = std::max(y0 + 1, (y + 1) * in.height / h);
        std::fill(acc.begin(), acc.end(), 0);
        for (size_t sy = y0; sy < y1; ++sy) {
            const uint8_t* row = in.rgba.data() + sy * in.width * 4;
            for (size_t x = 0; x < w; ++x) {
                uint64_t* a = &acc[4 * x];
                for (size_t sx = x0[x]; sx < x1[x]; ++sx) {
                    const uint8_t* p = row + 4 * sx;
                    const uint32_t al = p[3];
                    a[0] += al;
                    if (in.premultiplied) {
                        a[1] += p[0];
                        a[2] += p[1];
                        a[3] += p[2];
                    } else {
                        // Weighting by alpha before averaging keeps the hidden colour of
                        // transparent pixels out of the result. An opaque red pixel beside a fully
                        // transparent one averages to alpha 128 and red 128, whatever colour the
                        // second one stored.
                        a[1] += (p[0] * al + 127) / 255;
                        a[2] += (p[1] * al + 127) / 255;
                        a[3] += (p[2] * al + 127) / 255;
                    }
                }
            }
        }
        const uint64_t rows = y1 - y0;
        uint8_t* o = argb.data() + y * w * 4;
        for (size_t x = 0; x < w; ++x) {
            // The number of source pixels in the box; adding half of it below rounds the average
            // to nearest, so a sum of 10 over 4 pixels gives 3.
            const uint64_t cnt = rows * (x1[x] - x0[x]);
            for (int c = 0; c < 4; ++c)
                o[4 * x + c] = uint8_t((acc[4 * x + c] + cnt / 2) / cnt);
        }
    }
}

// A missing dictionary, a missing key or a value that is not a CFBoolean counts as false, so a
// number 1 does not switch an option on.
bool boolOption(CFDictionaryRef options, CFStringRef key) {
    CFTypeRef v = options ? CFDictionaryGetValue(options, key) : nullptr;
    return v && CFGetTypeID(v) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(v));
}

// 0 when absent, not a number or not positive.
size_t maxPixelOption(CFDictionaryRef options) {
    CFTypeRef v = options ? CFDictionaryGetValue(options, kCGImageSourceThumbnailMaxPixelSize) : nullptr;
    if (!v || CFGetTypeID(v) != CFNumberGetTypeID())
        return 0;
    double d = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, &d);
    // Written as a negation so that NaN is refused as well; fractions below 1 also count as no
    // bound.
    if (!(d >= 1))
        return 0;
    // Fractions are cut off, 160.9 giving 160, and huge values are capped so that the conversion
    // to size_t stays defined.
    return d >= 1e9 ? size_t(1e9) : size_t(d);
}

} // namespace

// Holds nothing but the encoded bytes; each thumbnail call decodes them afresh into its own
// buffers, so threads sharing a source do not share any decode state.
struct CGImageSource : cf::Object {
    CGImageSource() : cf::Object(sourceTypeId()) {}
    ~CGImageSource() override {
        if (data)
            CFRelease(data);
    }
    // An owned reference, set once in CGImageSourceCreateWithData and released by the destructor.
    CFDataRef data = nullptr;
};

extern "C" {

QUARTZ_EXPORT CFTypeID CGImageSourceGetTypeID(void) { return sourceTypeId(); }

QUARTZ_EXPORT CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef) {
    // Checks the type as well as null, since the other functions pass this object straight to the
    // CFData calls.
    if (!data || CFGetTypeID(data) != CFDataGetTypeID())
        return nullptr;
    auto* s = new (std::nothrow) CGImageSource;
    if (s)
        s->data = static_cast<CFDataRef>(CFRetain(data));
    return s;
}

QUARTZ_EXPORT CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef options) {
    if (!url)
        return nullptr;
    CFDataRef data = nullptr;
    SInt32 code = 0;
    if (!CFURLCreateDataAndPropertiesFromResource(nullptr, url, &data, nullptr, nullptr, &code) || !data)
        return nullptr;
    CGImageSourceRef s = CGImageSourceCreateWithData(data, options);
    // The source holds its own reference by now, so this one is dropped; if no source could be
    // made, this frees the data.
    CFRelease(data);
    return s;
}

QUARTZ_EXPORT size_t CGImageSourceGetCount(CGImageSourceRef s) {
    if (!s)
        return 0;
    // Only the signature is checked, so an answer of 1 does not promise that the image decodes.
    return sniff(CFDataGetBytePtr(s->data), size_t(CFDataGetLength(s->data))) == Format::None ? 0 : 1;
}

// Decodes the bytes, works out the final size, averages down to it and wraps the result in a
// CGImage. A step that fails answers null, and the later ones release what was built before.
QUARTZ_EXPORT CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef s, size_t index,
                                                             CFDictionaryRef options) {
    if (!s || index != 0)
        return nullptr;
    if (!boolOption(options, kCGImageSourceCreateThumbnailFromImageIfAbsent) &&
        !boolOption(options, kCGImageSourceCreateThumbnailFromImageAlways))
        return nullptr;
    const size_t maxSide = maxPixelOption(options);
    Raster full;
    // maxSide is passed on so that a JPEG can already be decoded smaller; 0 asks for full size.
    if (!decode(CFDataGetBytePtr(s->data), size_t(CFDataGetLength(s->data)), maxSide, full))
        return nullptr;
    // The size follows the image's own size, whatever scale the decoder used.
    size_t w = full.fullWidth, h = full.fullHeight;
    const size_t longer = std::max(w, h);
    // A 4000 by 3000 image with a bound of 160 becomes 160 by 120, even though the JPEG decoder
    // delivered 500 by 375. Without a larger side the size stays, and reduce merely premultiplies
    // and reorders the bytes.
    if (maxSide > 0 && longer > maxSide) {
        // In double: round(side × max / longer), never 0.
        w = std::max<size_t>(1, size_t(std::lround(double(full.fullWidth) * double(maxSide) / double(longer))));
        h = std::max<size_t>(1, size_t(std::lround(double(full.fullHeight) * double(maxSide) / double(longer))));
    }
    // The same bound that CGImageCreate enforces, tested here before memory is spent on the
    // result.
    if (w > 32767 || h > 32767)
        return nullptr;
    std::vector<uint8_t> argb;
    try {
        reduce(full, w, h, argb);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    CFDataRef bytes = CFDataCreate(nullptr, argb.data(), CFIndex(argb.size()));
    if (!bytes)
        return nullptr;
    CGDataProviderRef p = CGDataProviderCreateWithCFData(bytes);
    CFRelease(bytes);
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    // Must match the A R G B byte order that reduce writes. Opaque images mark the first byte as
    // skipped rather than as alpha.
    const CGBitmapInfo info = (full.alpha ? kCGImageAlphaPremultipliedFirst : kCGImageAlphaNoneSkipFirst) |
                              kCGBitmapByteOrder32Big;
    CGImageRef img = p && rgb ? CGImageCreate(w, h, 8, 32, w * 4, rgb, info, p, nullptr, true,
                                              kCGRenderingIntentDefault)
                              : nullptr;
    // The image has taken its own references to the colour space and provider, so the local ones
    // are given up on success and failure alike.
    CGColorSpaceRelease(rgb);
    CGDataProviderRelease(p);
    return img;
}

QUARTZ_EXPORT size_t QuartzStandInSetImageDecodeLimit(size_t pixels) {
    // The exchange stores the new limit and fetches the old one in a single atomic step. Decodes
    // already running may see the change, as they load the limit when they need it.
    return pixels ? decodeLimit.exchange(pixels) : decodeLimit.load();
}

} // extern "C"
