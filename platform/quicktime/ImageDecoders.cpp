// PNG, TIFF and JPEG decoders that keep the files' own samples (8 or 16 bits, indices and their
// palette) for the graphics importer. Each works on the bytes in memory, checks the sides against
// the limit before it allocates and reports failure as a code; libpng and libjpeg report errors by a
// long jump, so the frames they jump over hold only trivially destructible objects.

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include "platform/quicktime/ImageDecoders.h"

#include <jpeglib.h>

namespace qt {

namespace {

constexpr uint32_t kMaxSide = 32767; // the natural bounds are 16-bit rectangles

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// PNG stores 16-bit samples high byte first. When this is true, pngTransforms has libpng swap
// them, so drawn 16-bit samples are in the host's order.
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

// The order of the tests settles which error a caller sees: an empty side is bad data, a side over
// kMaxSide is an unsupported file, and only then is the area compared with limit. limit counts
// pixels, not bytes: 4000 by 3000 needs at least 12000000. With both sides at most 32767 by then,
// the product is at most 1073676289 and cannot overflow even a 32-bit size_t.
OSErr checkSides(uint32_t width, uint32_t height, size_t limit) {
    if (width == 0 || height == 0)
        return codecBadDataErr;
    if (width > kMaxSide || height > kMaxSide)
        return codecUnimpErr;
    if (size_t(width) * size_t(height) > limit)
        return memFullErr;
    return noErr;
}

// ---- PNG (libpng's sequential reader over the bytes) ----
struct PngSource {
    const uint8_t* data;
    // pos never exceeds size, because pngRead refuses a longer request before it moves pos; so
    // size - pos cannot wrap around.
    size_t size, pos;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    // libpng wants exactly length bytes and cannot take a short read, so a request beyond the end
    // has to leave through png_error, which does not return.
    if (length > s->size - s->pos)
        png_error(png, "truncated");
    std::memcpy(out, s->data + s->pos, length);
    s->pos += length;
}
// libpng requires an error handler that never returns. This one drops the message and jumps to the
// setjmp in pngRun, which frees the structures and returns false.
[[noreturn]] void pngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void pngQuiet(png_structp, png_const_charp) {}

// Filled by the header pass of pngRun and read again by its pixel pass, so both passes must be
// given the same bytes.
struct PngFacts {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    std::vector<RGBColor> palette;
};

// Sets up the transformations that give the header's draw format.
void pngTransforms(png_structp png, const PngFacts& f) {
    const bool sixteen = f.bitDepth == 16;
    switch (f.colourType) {
    case PNG_COLOR_TYPE_GRAY:
        // Gives each pixel its own byte and spreads the levels over 0 to 255, so a 4-bit 5 becomes
        // 85. readPng relies on this when it inverts the row byte by byte.
        if (f.bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        // Sixteen-bit grey keeps its alpha, moved in front of the grey. The 8-bit grey format has
        // one byte per pixel and no room for alpha, so there it is dropped.
        if (sixteen)
            png_set_swap_alpha(png);
        else
            png_set_strip_alpha(png);
        break;
    case PNG_COLOR_TYPE_RGB:
        // Eight-bit RGB takes four bytes per pixel, with 0xFF in front of red; 16-bit RGB stays at
        // three samples, or six bytes.
        if (!sixteen)
            png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        png_set_swap_alpha(png);
        break;
    default: // palette: the packed indices as they are
        break;
    }
    if (sixteen && kLittleEndian)
        png_set_swap(png);
    png_set_interlace_handling(png);
}

// Between setjmp and the end only trivially destructible locals; rows (when given) point into the target.
bool pngRun(const uint8_t* d, size_t n, PngFacts* facts, png_bytep* rows, size_t rowBytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngSource src{d, n, 0};
    // png and info get their values before setjmp and keep them until they are destroyed, so both
    // are still valid after a jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, pngRead);
    // Raises libpng's own limit on the sides, so that a header with huge sides is still read and
    // checkSides can answer codecUnimpErr instead of the codecBadDataErr that a libpng error turns
    // into.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);
    if (!rows) {
        int interlace = 0, compression = 0, filter = 0;
        png_get_IHDR(png, info, &facts->width, &facts->height, &facts->bitDepth, &facts->colourType, &interlace,
                     &compression, &filter);
        png_colorp palette = nullptr;
        int entries = 0;
        if (facts->colourType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &palette, &entries) && palette) {
            // Multiplying by 257 widens 8 bits to 16 and keeps full scale full: 255 becomes 65535
            // and 0x80 becomes 0x8080. The palette may hold fewer entries than the bit depth can
            // index.
            for (int i = 0; i < entries && i < 256; ++i)
                facts->palette.push_back(RGBColor{uint16_t(palette[i].red * 257), uint16_t(palette[i].green * 257),
                                                  uint16_t(palette[i].blue * 257)});
        }
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    pngTransforms(png, *facts);
    png_read_update_info(png, info);
    // Checked after the transformations, when the row size is final, so that libpng cannot write
    // past a row of the target. A 16-bit RGB row of 100 pixels needs 600 bytes.
    if (png_get_rowbytes(png, info) > rowBytes || png_get_image_height(png, info) != facts->height)
        png_error(png, "layout");
    png_read_image(png, rows);
    // Reads on to the end chunk, so a file cut off after its last row still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

OSErr readPng(const uint8_t* d, size_t n, size_t limit, ImageHeader& h, const PixelTarget* target) {
    PngFacts f;
    if (!pngRun(d, n, &f, nullptr, 0))
        return codecBadDataErr;
    if (const OSErr e = checkSides(f.width, f.height, limit))
        return e;
    h = ImageHeader{};
    h.width = f.width;
    h.height = f.height;
    const bool sixteen = f.bitDepth == 16;
    switch (f.colourType) {
    case PNG_COLOR_TYPE_PALETTE:
        if (f.palette.empty())
            return codecBadDataErr;
        // For indexed files the bit count itself serves as the pixel format; the packed indices
        // reach the target unchanged and need h.colours to be read.
        h.drawFormat = OSType(f.bitDepth);
        h.depth = SInt16(f.bitDepth);
        h.colours = f.palette;
        break;
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        h.depth = 40;
        h.drawFormat = sixteen ? (f.colourType == PNG_COLOR_TYPE_GRAY ? k16GrayPixelFormat : k32AlphaGrayPixelFormat)
                               : k8IndexedGrayPixelFormat;
        h.cspc = sixteen ? h.drawFormat : 0;
        break;
    case PNG_COLOR_TYPE_RGB:
        h.depth = 24;
        h.drawFormat = sixteen ? k48RGBPixelFormat : k24RGBPixelFormat;
        h.cspc = sixteen ? h.drawFormat : 0;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        h.depth = 32;
        h.drawFormat = sixteen ? k64ARGBPixelFormat : k32ARGBPixelFormat;
        h.cspc = sixteen ? h.drawFormat : 0;
        break;
    default:
        return codecUnimpErr;
    }
    if (!target)
        return noErr;
    // libpng takes one pointer per row. The array lives here because pngRun may not own an object
    // with a destructor while a jump can cross it.
    std::vector<png_bytep> rows;
    try {
        rows.resize(h.height);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    for (uint32_t y = 0; y < h.height; ++y)
        rows[y] = target->base + size_t(y) * target->rowBytes;
    if (!pngRun(d, n, &f, rows.data(), target->rowBytes))
        return codecBadDataErr;
    // Only the 8-bit format is inverted; 16-bit grey keeps 0 as black. The 4-bit 5 that was
    // expanded to 85 ends as 170.
    if (h.drawFormat == k8IndexedGrayPixelFormat) {
        // The file's grey counts 0 as black, the world's as white.
        for (uint32_t y = 0; y < h.height; ++y) {
            uint8_t* r = rows[y];
            for (uint32_t x = 0; x < h.width; ++x)
                r[x] = uint8_t(255 - r[x]);
        }
    }
    return noErr;
}

// ---- TIFF (libtiff over the bytes) ----
struct MemFile {
    const uint8_t* data;
    // Unlike in PngSource, pos may lie past size after memSeek; memRead then returns 0.
    toff_t size, pos;
};
tsize_t memRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    if (n <= 0 || f->pos >= f->size)
        return 0;
    const toff_t k = std::min<toff_t>(toff_t(n), f->size - f->pos);
    std::memcpy(buf, f->data + f->pos, size_t(k));
    f->pos += k;
    return tsize_t(k);
}
tsize_t memWrite(thandle_t, tdata_t, tsize_t) {
    return -1;
}
// off is unsigned, so a negative offset arrives as a huge value and fails the first test; the
// second catches a sum that wraps around. For 100 bytes, offsets up to 201 from the start are
// accepted. A refused seek leaves pos where it was.
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    const toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    if (off > f->size * 2 + 1 || base + off < base)
        return toff_t(-1);
    f->pos = base + off;
    return f->pos;
}
// Nothing to release: the bytes belong to the caller of readImageFile.
int memClose(thandle_t) {
    return 0;
}
toff_t memSize(thandle_t h) {
    return static_cast<MemFile*>(h)->size;
}
// The bytes count as a read-only mapping of the file: libtiff's own file mappings are read-only, so it
// never writes through one (and its unmapped reader refuses uncompressed tiles of another size).
int memMap(thandle_t h, tdata_t* base, toff_t* size) {
    auto* f = static_cast<MemFile*>(h);
    *base = const_cast<uint8_t*>(f->data);
    *size = f->size;
    return 1;
}
void memUnmap(thandle_t, tdata_t, toff_t) {}
// Returning 1 marks the message as handled, so libtiff does not pass it on to its global handlers.
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Owns the libtiff handle during one readTiff, so each early return there closes it. libtiff keeps
// the address of file_, so the object must stay where it was built and cannot be copied.
class Tiff {
public:
    Tiff(const uint8_t* d, size_t n, size_t limit) : file_{d, toff_t(n), 0} {
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        if (!opts)
            return;
        TIFFOpenOptionsSetErrorHandlerExtR(opts, tiffQuiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, tiffQuiet, nullptr);
        // Caps a single libtiff allocation at 8 bytes per allowed pixel plus 1 MiB, and at 2 GiB
        // overall: a limit of 1000000 pixels gives 9048576 bytes. Tags of a damaged file could
        // otherwise ask for far more than the image needs.
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(std::min<size_t>(limit * 8 + (1u << 20), size_t(1) << 31)));
        tif_ = TIFFClientOpenExt("memory", "r", &file_, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap,
                                 opts);
        TIFFOpenOptionsFree(opts);
    }
    ~Tiff() {
        if (tif_)
            TIFFClose(tif_);
    }
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;
    TIFF* get() const { return tif_; }

private:
    MemFile file_;
    TIFF* tif_ = nullptr;
};

// Grey, Rgb and Palette go strip by strip through tiffRow and keep the file's samples; Rgba stands
// for everything else, which libtiff converts to 8-bit components itself.
enum class TiffKind { Grey, Rgb, Palette, Rgba };

struct TiffFacts {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0;
    bool alpha = false;
    TiffKind kind = TiffKind::Rgba;
};

// False only when a side is missing. A layout that tiffRow cannot handle is no failure here: kind
// stays Rgba, and readTiff asks libtiff whether it can convert the file.
bool tiffFacts(TIFF* tif, TiffFacts& f) {
    uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
    uint16_t extra = 0, *extraTypes = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric))
        f.photometric = f.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    f.kind = TiffKind::Rgba;
    // tiffRow needs interleaved unsigned samples in strips, starting at the top left. A codec that
    // is not built in also clears plain, so such a file ends as codecUnimpErr after
    // TIFFRGBAImageOK rather than as a failed strip read.
    const bool plain = planar == PLANARCONFIG_CONTIG && format == SAMPLEFORMAT_UINT &&
                       orientation == ORIENTATION_TOPLEFT && !TIFFIsTiled(tif) && TIFFIsCODECConfigured(compression);
    if (!plain)
        return true;
    // A second grey sample or a fourth RGB sample counts as alpha only if the file declares
    // exactly one extra sample. Depths such as 12 bits match no case and stay Rgba.
    const bool grey = f.photometric == PHOTOMETRIC_MINISBLACK || f.photometric == PHOTOMETRIC_MINISWHITE;
    if (grey && (f.samples == 1 || (f.samples == 2 && extra == 1)) &&
        (f.bits == 1 || f.bits == 2 || f.bits == 4 || f.bits == 8 || f.bits == 16)) {
        f.kind = TiffKind::Grey;
        f.alpha = f.samples == 2;
    } else if (f.photometric == PHOTOMETRIC_RGB && (f.samples == 3 || (f.samples == 4 && extra == 1)) &&
               (f.bits == 8 || f.bits == 16)) {
        f.kind = TiffKind::Rgb;
        f.alpha = f.samples == 4;
    } else if (f.photometric == PHOTOMETRIC_PALETTE && f.samples == 1 &&
               (f.bits == 1 || f.bits == 2 || f.bits == 4 || f.bits == 8)) {
        f.kind = TiffKind::Palette;
    }
    return true;
}

// One decoded row of the file (`samples` per pixel of `bits`) into the world's row.
void tiffRow(const TiffFacts& f, const uint8_t* in, uint8_t* out) {
    const uint32_t w = f.width;
    switch (f.kind) {
    case TiffKind::Palette:
        // Indices stay packed: ten 4-bit pixels take (40 + 7) / 8 = 5 bytes.
        std::memcpy(out, in, (size_t(w) * f.bits + 7) / 8);
        return;
    case TiffKind::Grey:
        if (f.bits == 16) {
            const auto* s = reinterpret_cast<const uint16_t*>(in);
            auto* o = reinterpret_cast<uint16_t*>(out);
            const bool white = f.photometric == PHOTOMETRIC_MINISWHITE;
            for (uint32_t x = 0; x < w; ++x) {
                // The 16-bit grey formats count 0 as black, the reverse of the 8-bit one, so here
                // it is MINISWHITE that gets inverted.
                const uint16_t g = white ? uint16_t(65535 - s[x * f.samples]) : s[x * f.samples];
                if (f.alpha) {
                    o[2 * x] = s[x * 2 + 1];
                    o[2 * x + 1] = g;
                } else {
                    o[x] = g;
                }
            }
            return;
        }
        {
            // Levels of `bits` widened to 8; the world counts 0 as white, as MINISWHITE does.
            const uint32_t top = (1u << f.bits) - 1u;
            const bool white = f.photometric == PHOTOMETRIC_MINISWHITE;
            const size_t stride = size_t(f.samples) * f.bits; // bits per pixel
            for (uint32_t x = 0; x < w; ++x) {
                // Samples are packed from the high bit down. With 2 bits and one sample, pixel 5
                // starts at bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4. An alpha sample
                // only widens the stride and is not drawn.
                const size_t bit = size_t(x) * stride;
                uint32_t v;
                if (f.bits == 8)
                    v = in[bit / 8];
                else
                    v = (in[bit / 8] >> (8 - f.bits - bit % 8)) & top;
                // Adding top / 2 rounds to the nearest level. A 2-bit 1 gives (255 + 1) / 3 = 85,
                // stored as 85 for MINISWHITE and as 170 for MINISBLACK.
                const uint32_t level = (v * 255u + top / 2) / top;
                out[x] = uint8_t(white ? level : 255u - level);
            }
        }
        return;
    case TiffKind::Rgb:
        if (f.bits == 16) {
            const auto* s = reinterpret_cast<const uint16_t*>(in);
            auto* o = reinterpret_cast<uint16_t*>(out);
            for (uint32_t x = 0; x < w; ++x, s += f.samples) {
                // Alpha is last in the file and first in the target. Without alpha a pixel is just
                // three samples, with no filler as in the 8-bit case.
                if (f.alpha) {
                    *o++ = s[3];
                }
                *o++ = s[0];
                *o++ = s[1];
                *o++ = s[2];
            }
            return;
        }
        for (uint32_t x = 0; x < w; ++x, in += f.samples, out += 4) {
            out[0] = f.alpha ? in[3] : 0xFF;
            out[1] = in[0];
            out[2] = in[1];
            out[3] = in[2];
        }
        return;
    case TiffKind::Rgba:
        return;
    }
}

OSErr readTiff(const uint8_t* d, size_t n, size_t limit, ImageHeader& h, const PixelTarget* target) {
    Tiff t(d, n, limit);
    TIFF* tif = t.get();
    if (!tif)
        return codecBadDataErr;
    TiffFacts f;
    if (!tiffFacts(tif, f))
        return codecBadDataErr;
    if (const OSErr e = checkSides(f.width, f.height, limit))
        return e;
    h = ImageHeader{};
    h.width = f.width;
    h.height = f.height;
    const bool sixteen = f.bits == 16;
    switch (f.kind) {
    case TiffKind::Grey:
        h.depth = 40;
        h.drawFormat = sixteen ? (f.alpha ? k32AlphaGrayPixelFormat : k16GrayPixelFormat) : k8IndexedGrayPixelFormat;
        h.cspc = sixteen ? h.drawFormat : 0;
        break;
    case TiffKind::Rgb:
        h.depth = f.alpha ? 32 : 24;
        h.drawFormat = sixteen ? (f.alpha ? k64ARGBPixelFormat : k48RGBPixelFormat)
                               : (f.alpha ? k32ARGBPixelFormat : k24RGBPixelFormat);
        h.cspc = sixteen ? h.drawFormat : 0;
        break;
    case TiffKind::Palette: {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        // libtiff owns the three tables, so their values are copied while t is open. They are
        // 16-bit already and need no widening, unlike PNG's.
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
            return codecBadDataErr;
        h.depth = SInt16(f.bits);
        h.drawFormat = OSType(f.bits);
        for (uint32_t i = 0; i < (1u << f.bits); ++i)
            h.colours.push_back(RGBColor{r[i], g[i], b[i]});
        break;
    }
    case TiffKind::Rgba: {
        char message[1024];
        // libtiff requires room for 1024 characters; the text is not used. Because this also runs
        // in the header pass, an unsupported file is refused before any target is needed.
        if (!TIFFRGBAImageOK(tif, message))
            return codecUnimpErr;
        h.depth = 32;
        h.drawFormat = k32ARGBPixelFormat;
        break;
    }
    }
    if (!target)
        return noErr;
    try {
        if (f.kind == TiffKind::Rgba) {
            std::vector<uint32_t> raster(size_t(f.width) * f.height);
            // Stop on the first error: a damaged strip gives no image rather than a partial one.
            if (!TIFFReadRGBAImageOriented(tif, f.width, f.height, raster.data(), ORIENTATION_TOPLEFT, 1))
                return codecBadDataErr;
            for (uint32_t y = 0; y < f.height; ++y) {
                uint8_t* out = target->base + size_t(y) * target->rowBytes;
                const uint32_t* in = raster.data() + size_t(y) * f.width;
                for (uint32_t x = 0; x < f.width; ++x, out += 4) {
                    // The raster holds each pixel as one 32-bit word; the accessors pick out
                    // components whatever the host's byte order.
                    out[0] = uint8_t(TIFFGetA(in[x]));
                    out[1] = uint8_t(TIFFGetR(in[x]));
                    out[2] = uint8_t(TIFFGetG(in[x]));
                    out[3] = uint8_t(TIFFGetB(in[x]));
                }
            }
            return noErr;
        }
        const tmsize_t stripSize = TIFFStripSize(tif), lineSize = TIFFScanlineSize(tif);
        uint32_t rowsPerStrip = f.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // The tag's default is a huge number meaning one strip for the whole image; clamped to the
        // height it gives a single turn of the loop. The lower bound keeps a stored 0 from
        // dividing by zero.
        rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, f.height);
        if (stripSize <= 0 || lineSize <= 0 || size_t(lineSize) < (size_t(f.width) * f.samples * f.bits + 7) / 8)
            return codecBadDataErr;
        std::vector<uint8_t> strip(static_cast<size_t>(stripSize));
        const uint32_t strips = TIFFNumberOfStrips(tif);
        // With 100 rows and 32 per strip, y takes 0, 32, 64 and 96, and the last strip is asked
        // for only 4 rows.
        for (uint32_t y = 0; y < f.height; y += rowsPerStrip) {
            const uint32_t s = y / rowsPerStrip;
            const uint32_t rows = std::min(rowsPerStrip, f.height - y);
            if (s >= strips)
                return codecBadDataErr;
            const tmsize_t want = tmsize_t(rows) * lineSize;
            // want is compared with stripSize first because that is the size of the buffer. Any
            // other count than want means a damaged or truncated strip.
            if (want > stripSize || TIFFReadEncodedStrip(tif, s, strip.data(), want) != want)
                return codecBadDataErr;
            for (uint32_t r = 0; r < rows; ++r)
                tiffRow(f, strip.data() + size_t(r) * size_t(lineSize),
                        target->base + size_t(y + r) * target->rowBytes);
        }
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    return noErr;
}

// ---- JPEG (libjpeg; its errors, and warnings about damaged data, end the decode) ----
struct JpegError {
    // Must stay the first member: jpegFail casts libjpeg's pointer to mgr back to the whole
    // JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
[[noreturn]] void jpegFail(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}
// libjpeg passes -1 for a warning and 0 or more for trace messages. Left alone, it would patch
// over the damaged data and go on.
void jpegMessage(j_common_ptr c, int level) {
    if (level < 0)
        jpegFail(c);
}
void jpegSilent(j_common_ptr) {}

struct JpegFacts {
    uint32_t width = 0, height = 0;
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
};

// Header (rows null) or pixels. Only trivially destructible objects between setjmp and the end; the
// CMYK scratch row is the caller's.
bool jpegRun(const uint8_t* d, size_t n, JpegFacts* facts, uint8_t* base, size_t rowBytes, uint8_t* scratch) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // The error manager has to be in place before jpeg_create_decompress, which reports its own
    // errors through it. jpeg_std_error fills in defaults, so the overrides must follow it.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegMessage;
    err.mgr.output_message = jpegSilent;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, d, static_cast<unsigned long>(n));
    jpeg_read_header(&cinfo, TRUE);
    if (!base) {
        facts->width = cinfo.image_width;
        facts->height = cinfo.image_height;
        facts->components = cinfo.num_components;
        facts->space = cinfo.jpeg_color_space;
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    const bool grey = facts->space == JCS_GRAYSCALE;
    const bool cmyk = facts->space == JCS_CMYK || facts->space == JCS_YCCK;
    // libjpeg does not convert CMYK or YCCK to RGB, so those files are decoded as CMYK into
    // scratch and converted below; the others go straight into the target row.
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_XRGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != facts->width || cinfo.output_height != facts->height)
        jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
    while (cinfo.output_scanline < cinfo.output_height) {
        // Computed before the read, which advances output_scanline.
        uint8_t* out = base + size_t(cinfo.output_scanline) * rowBytes;
        JSAMPROW row = cmyk ? scratch : out;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
        if (grey) {
            for (uint32_t x = 0; x < facts->width; ++x)
                out[x] = uint8_t(255 - out[x]);
        } else if (cmyk) {
            // Adobe stores CMYK inverted: each stored value is 255 - ink.
            for (uint32_t x = 0; x < facts->width; ++x) {
                const uint8_t* p = scratch + size_t(x) * 4;
                out[x * 4] = 0xFF;
                // Both factors are 255 - ink, so their product over 255 is the light that remains,
                // rounded: 200 with a stored black of 128 gives (25600 + 127) / 255 = 100.
                out[x * 4 + 1] = uint8_t((p[0] * p[3] + 127) / 255);
                out[x * 4 + 2] = uint8_t((p[1] * p[3] + 127) / 255);
                out[x * 4 + 3] = uint8_t((p[2] * p[3] + 127) / 255);
            }
        }
    }
    // Reads on to the end marker, so a file cut off just after its last row raises a warning here
    // and fails.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

OSErr readJpeg(const uint8_t* d, size_t n, size_t limit, ImageHeader& h, const PixelTarget* target) {
    JpegFacts f;
    if (!jpegRun(d, n, &f, nullptr, 0, nullptr))
        return codecBadDataErr;
    if (const OSErr e = checkSides(f.width, f.height, limit))
        return e;
    const bool grey = f.space == JCS_GRAYSCALE;
    h = ImageHeader{};
    h.width = f.width;
    h.height = f.height;
    h.depth = grey ? 40 : 24;
    h.drawFormat = grey ? k8IndexedGrayPixelFormat : k24RGBPixelFormat;
    if (!target)
        return noErr;
    std::vector<uint8_t> scratch;
    try {
        scratch.resize(size_t(f.width) * 4);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    return jpegRun(d, n, &f, target->base, target->rowBytes, scratch.data()) ? OSErr(noErr) : OSErr(codecBadDataErr);
}

} // namespace

// Each test checks n before it touches a byte, so short or empty data gives None. The signatures
// differ in their first byte, so the order of the tests does not matter.
ImageFileFormat sniffImageFile(const uint8_t* d, size_t n) {
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(d, png, 8) == 0)
        return ImageFileFormat::Png;
    if (n >= 4 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                   (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42)))
        return ImageFileFormat::Tiff;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return ImageFileFormat::Jpeg;
    return ImageFileFormat::None;
}

// The result of sniffImageFile can be passed straight in, as None ends in codecUnimpErr.
OSErr readImageFile(ImageFileFormat format, const uint8_t* data, size_t size, size_t limit, ImageHeader& header,
                    const PixelTarget* target) {
    switch (format) {
    case ImageFileFormat::Png:
        return readPng(data, size, limit, header, target);
    case ImageFileFormat::Tiff:
        return readTiff(data, size, limit, header, target);
    case ImageFileFormat::Jpeg:
        return readJpeg(data, size, limit, header, target);
    default:
        return codecUnimpErr;
    }
}

} // namespace qt
