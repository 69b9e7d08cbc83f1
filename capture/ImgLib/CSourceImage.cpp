// Reading an image file through the graphics importer into three planes.
//
// The picture is drawn into an offscreen of the file's pixel format. 8-bit files end in one of
// format 40 (grey, 0 white) or 24 (pad, red, green, blue), converted by CopyBits when drawn in
// another; 16-bit files keep their format, except that grey with alpha ('b32a') and alpha with RGB
// ('b64a') are converted to 'b16g' and 'b48r' first, since the copy takes one sample a pixel for grey
// and three for colour. Counters are 64-bit (a picture may be wider than 65535 samples a row).

#include "capture/ImgLib/CSourceImage.h"

#include "capture/ImgLib/ImgLibThreads.h"
#include "capture/ImgLib/PlaneMemory.h"
#include "platform/carbon/MacMemory.h"
#include "platform/quicktime/GraphicsImport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr UInt32 kTemporaryMemoryFirst = 4096;

using Region = ImgLibRegion;

// Codes above 32 are QuickDraw's grey depths, 32 plus the bits a pixel: 34 is 2-bit grey, 40 is
// 8-bit grey. The two 16-bit formats are listed here too, so sixteenBitFormat has to be asked
// separately.
bool greyFormat(OSType f) {
    return f == 1 || f == 33 || f == 34 || f == 36 || f == 40 || f == k32AlphaGrayPixelFormat ||
           f == k16GrayPixelFormat;
}

// Decides between ImageFromFile_16Bit and ImageFromFile_8Bit. ReadImage asks it only for a format
// found in the description's extension; a picture known by its depth alone takes the 8-bit road.
bool sixteenBitFormat(OSType f) {
    return f == k64ARGBPixelFormat || f == k48RGBPixelFormat || f == k32AlphaGrayPixelFormat || f == k16GrayPixelFormat;
}

// A new offscreen of the format and bounds holding the picture, converted by CopyBits.
OSErr CopyGWorld(GWorldPtr from, OSType format, GWorldPtr* to) {
    *to = nullptr;
    Rect bounds{};
    GetPortBounds(from, &bounds);
    GWorldPtr copy = nullptr;
    if (const OSErr e = QTNewGWorld(&copy, format, &bounds, nullptr, nullptr, kTemporaryMemoryFirst))
        return e;
    CopyBits(GetPortBitMapForCopyBits(from), GetPortBitMapForCopyBits(copy), &bounds, &bounds, srcCopy, nullptr);
    // CopyBits returns no result, so its failure has to be fetched from QDError, before another
    // QuickDraw call can replace the code.
    if (const OSErr e = QDError()) {
        DisposeGWorld(copy);
        return e;
    }
    *to = copy;
    return noErr;
}

// Replaces *picture by its copy in another format (the first is released either way on success).
OSErr convert(GWorldPtr* picture, OSType format) {
    GWorldPtr copy = nullptr;
    if (const OSErr e = CopyGWorld(*picture, format, &copy))
        return e;
    // The old offscreen goes only once the copy exists. On failure *picture is therefore still
    // valid, and the caller's single DisposeGWorld fits both outcomes.
    DisposeGWorld(*picture);
    *picture = copy;
    return noErr;
}

// The file drawn into a new offscreen of its pixel format.
OSErr GetFileAsGWorld(ComponentInstance importer, OSType format, CTabHandle table, unsigned long height,
                      unsigned long width, GWorldPtr* out) {
    *out = nullptr;
    // Rect runs top, left, bottom, right, so the height comes before the width. The sizes
    // ReadImage passes come from 16-bit Rect fields, so the narrowing gives back the same values.
    const Rect bounds{0, 0, SInt16(height), SInt16(width)};
    GWorldPtr g = nullptr;
    if (const OSErr e = QTNewGWorld(&g, format, &bounds, table, nullptr, kTemporaryMemoryFirst))
        return e;
    // The importer must be pointed at the new offscreen before it draws. A failure of either call
    // releases the offscreen, and *out stays null.
    OSErr e = OSErr(GraphicsImportSetGWorld(importer, g, nullptr));
    if (e == noErr)
        e = OSErr(GraphicsImportDraw(importer));
    if (e != noErr) {
        DisposeGWorld(g);
        return e;
    }
    *out = g;
    return noErr;
}

// One channel's copy from the picture into a plane.
struct CopyTask {
    // Address of the locked pixels; it holds only until CopyChannels unlocks them.
    const uint8_t* base = nullptr;
    size_t rowLength = 0; // bytes (8-bit pictures) or 16-bit samples (16-bit pictures) a row
    unsigned long channel = 0;
    // A copy of the descriptor, whose data pointer still leads to the source's own block.
    vImage_Buffer plane = kImgLibNoPlane;
    MPCriticalRegionID lock = nullptr;
};

// 4-byte pixels (pad, red, green, blue): channel c is byte c + 1.
OSStatus CopyPixMapToImage_8Bit(void* arg) {
    auto* t = static_cast<CopyTask*>(arg);
    // Held for the whole plane. The three tasks carry the same lock, so they write one after
    // another, and Free cannot release a plane under a running copy.
    Region r(t->lock);
    const size_t width = t->plane.width;
    for (size_t y = 0; y < t->plane.height; ++y) {
        // The row start already includes the channel, so the inner loop steps by whole pixels.
        // With rowLength 400, row 2 of green (channel 1) starts at byte 802, and its x = 5 is byte
        // 822.
        const uint8_t* __restrict in = t->base + y * t->rowLength + t->channel + 1;
        uint8_t* __restrict out = static_cast<uint8_t*>(t->plane.data) + y * t->plane.rowBytes;
        for (size_t x = 0; x < width; ++x)
            out[x] = in[x * 4];
    }
    return noErr;
}

// Pixels of three 16-bit samples (red, green, blue): channel c is sample c.
OSStatus CopyPixMapToImage_16Bit(void* arg) {
    auto* t = static_cast<CopyTask*>(arg);
    Region r(t->lock);
    const size_t width = t->plane.width;
    const auto* base = reinterpret_cast<const uint16_t*>(t->base);
    for (size_t y = 0; y < t->plane.height; ++y) {
        // The base is a 16-bit pointer, so rowLength must count samples here, not bytes. With
        // rowLength 300, row 1 of blue (channel 2) starts at sample 302, and its x = 4 is sample
        // 314.
        const uint16_t* __restrict in = base + y * t->rowLength + t->channel;
        auto* __restrict out =
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(t->plane.data) + y * t->plane.rowBytes);
        for (size_t x = 0; x < width; ++x)
            out[x] = in[x * 3];
    }
    return noErr;
}

// Red copied into green and blue (grey pictures).
void copyRedToGreenAndBlue(vImage_Buffer (&planes)[3]) {
    // One byte count serves all three planes because Allocate gives them the same size and row
    // length. Both callers hold the source's lock.
    const size_t bytes = planes[0].rowBytes * planes[0].height;
    std::memcpy(planes[1].data, planes[0].data, bytes);
    std::memcpy(planes[2].data, planes[0].data, bytes);
}

} // namespace

CSourceImage::CSourceImage() {
    for (int c = 0; c < 3; ++c) {
        planes8[c] = kImgLibNoPlane;
        planes16[c] = kImgLibNoPlane;
    }
    // GetFileRef may be called before the first read, so the reference starts as zeros instead of
    // indeterminate bytes.
    std::memset(&fileRef, 0, sizeof fileRef);
    MPCreateCriticalRegion(&sourceLock);
}

CSourceImage::~CSourceImage() {
    // Free enters sourceLock, so it has to run before the lock is deleted.
    Free();
    MPDeleteCriticalRegion(sourceLock);
}

void CSourceImage::Free() {
    // Allocate calls this while it already holds the lock; that works because a critical region
    // may be entered again by the task that owns it.
    Region r(sourceLock);
    for (int c = 0; c < 3; ++c) {
        std::free(planes8[c].data);
        std::free(planes16[c].data);
        // Resetting the descriptors keeps a later Free, such as the destructor's after a failed
        // read, from releasing a block twice.
        planes8[c] = kImgLibNoPlane;
        planes16[c] = kImgLibNoPlane;
    }
    grey = 0;
    kind = kNone;
}

// All or nothing: the three blocks are collected locally and reach the planes only when each one
// exists. Old descriptors are overwritten without being released, which is why the planes must be
// empty.
OSStatus CSourceImage::Allocate(vImage_Buffer (&planes)[3], unsigned long height, unsigned long width,
                                size_t sampleSize, Kind newKind) {
    Region r(sourceLock);
    size_t samples = 0;
    // Catches a product too large for size_t: with 32 bits, 65536 × 65536 would wrap to 0. A zero
    // height or width also fails here and returns memFullErr.
    const bool fits = !__builtin_mul_overflow(size_t(height), size_t(width), &samples) && samples > 0;
    void* blocks[3] = {nullptr, nullptr, nullptr};
    for (int c = 0; c < 3; ++c) {
        blocks[c] = fits ? ImgLibAllocateArray(samples, sampleSize, 0) : nullptr;
        if (!blocks[c]) {
            // If block 2 fails, blocks 0 and 1 are released here, since no descriptor knows them
            // yet. Free then also sets grey and kind to 0.
            for (int k = 0; k < c; ++k)
                std::free(blocks[k]);
            Free();
            return memFullErr;
        }
    }
    // Rows are packed without padding: 100 samples of 2 bytes give a rowBytes of 200. The 8-bit
    // grey copy relies on this when it steps by width.
    for (int c = 0; c < 3; ++c)
        planes[c] = vImage_Buffer{blocks[c], height, width, size_t(width) * sampleSize};
    kind = newKind;
    return noErr;
}

OSStatus CSourceImage::AlloccateSourceImage_8(unsigned long height, unsigned long width) {
    return Allocate(planes8, height, width, 1, kKind8);
}

OSStatus CSourceImage::AllocateSourceImage_16(unsigned long height, unsigned long width) {
    return Allocate(planes16, height, width, 2, kKind16);
}

OSStatus CSourceImage::ReadImage(const FSRef* file, unsigned long* height, unsigned long* width, unsigned char* greyOut,
                                 unsigned char* is16Out) {
    if (!file)
        return paramErr;
    // Stored before anything further can fail, and Free leaves it, so after a failed read
    // GetFileRef names the file that was tried.
    fileRef = *file;
    FSSpec spec;
    if (const OSErr e = FSGetCatalogInfo(file, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr))
        return e;
    ComponentInstance importer = nullptr;
    if (const OSErr e = GetGraphicsImporterForFile(&spec, &importer))
        return e;
    CTabHandle table = nullptr;
    unsigned char isGrey = 0, is16 = 0;
    OSType format = 0;
    unsigned long h = 0, w = 0;
    ImageDescriptionHandle desc = nullptr;
    OSStatus result = OSStatus(GraphicsImportGetImageDescription(importer, &desc));
    // A handle shorter than the structure would let the depth be read past its end.
    if (result == noErr && (!desc || GetHandleSize(reinterpret_cast<Handle>(desc)) < Size(sizeof(ImageDescription))))
        result = paramErr;
    if (result == noErr) {
        Handle ext = nullptr;
        // The extension's first four bytes, when present, are the pixel format and take precedence
        // over the depth. No colour table is fetched on this road.
        if (GetImageDescriptionExtension(desc, &ext, kColorSpaceExtensionType, 1) == noErr && ext &&
            GetHandleSize(ext) >= 4) {
            std::memcpy(&format, *ext, 4);
            isGrey = greyFormat(format);
            is16 = sixteenBitFormat(format);
        } else {
            const SInt16 depth = (*desc)->depth;
            // Without the extension the depth itself serves as the pixel format: depth 24 becomes
            // format 24.
            format = OSType(depth);
            if (depth <= 15) {
                // Indexed: grey when every entry of the table is grey; without a table it counts as colour.
                result = GetImageDescriptionCTable(desc, &table);
                if (result == noErr && table) {
                    isGrey = 1;
                    // ctSize is the number of entries less one, hence <=: a table of 256 entries
                    // has ctSize 255.
                    for (SInt16 i = 0; i <= (*table)->ctSize; ++i) {
                        const RGBColor& c = (*table)->ctTable[i].rgb;
                        if (c.red != c.green || c.green != c.blue)
                            isGrey = 0;
                    }
                }
            } else {
                isGrey = depth == 33 || depth == 34 || depth == 36 || depth == 40;
            }
        }
        if (ext)
            DisposeHandle(ext);
    }
    if (desc)
        DisposeHandle(reinterpret_cast<Handle>(desc));
    if (result == noErr) {
        // Set before the planes are read; a failure further down resets it through Free.
        grey = isGrey;
        Rect bounds{};
        result = OSStatus(GraphicsImportGetNaturalBounds(importer, &bounds));
        if (result == noErr) {
            h = static_cast<unsigned long>(bounds.bottom);
            w = static_cast<unsigned long>(bounds.right);
            result = is16 ? ImageFromFile_16Bit(importer, format, table, isGrey, h, w)
                          : ImageFromFile_8Bit(importer, format, table, isGrey, h, w);
        }
        if (result != noErr)
            Free(); // nothing half read stays: kind and grey 0
    }
    if (result == noErr) {
        if (height)
            *height = h;
        if (width)
            *width = w;
        if (greyOut)
            *greyOut = isGrey;
        if (is16Out)
            *is16Out = is16;
    }
    CloseComponent(importer);
    // The table is kept until here because the offscreen is created with it inside the
    // ImageFromFile calls.
    DisposeCTable(table);
    return result;
}

// Call it without holding sourceLock: the tasks enter it themselves, and one on another thread
// would wait for a caller that is waiting for it.
void CSourceImage::CopyChannels(GWorldPtr picture, bool sixteen) {
    PixMapHandle pm = GetGWorldPixMap(picture);
    LockPixels(pm);
    const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    // An offscreen's row may be longer than its pixels, so rows are stepped by this value and not
    // by the width.
    const size_t rowBytes = size_t(GetPixRowBytes(pm));
    vImage_Buffer(&planes)[3] = sixteen ? planes16 : planes8;
    CopyTask t[3];
    for (int c = 0; c < 3; ++c) {
        t[c].base = base;
        t[c].rowLength = sixteen ? rowBytes / 2 : rowBytes;
        t[c].channel = static_cast<unsigned long>(c);
        t[c].plane = planes[c];
        t[c].lock = sourceLock;
    }
    // The tasks live in this stack frame and read locked pixels, so all three must have ended
    // before UnlockPixels and the return.
    void* const args[3] = {&t[0], &t[1], &t[2]};
    ImgLibRunPerPlane(sixteen ? CopyPixMapToImage_16Bit : CopyPixMapToImage_8Bit, args);
    UnlockPixels(pm);
}

OSStatus CSourceImage::ImageFromFile_8Bit(void* importer, OSType format, CTabHandle table, unsigned char isGrey,
                                          unsigned long height, unsigned long width) {
    GWorldPtr picture = nullptr;
    OSStatus e = GetFileAsGWorld(static_cast<ComponentInstance>(importer), format, table, height, width, &picture);
    if (e != noErr)
        return e;
    // Brings the picture to one of the two layouts the copies can read. A 2-bit grey file (34) is
    // converted to 40, an indexed colour file of depth 8 to 24.
    const SInt16 depth = QTGetPixelFormatDepthForImageDescription(format);
    if (isGrey && depth != 40)
        e = convert(&picture, k8IndexedGrayPixelFormat);
    else if (!isGrey && depth != 24)
        e = convert(&picture, k24RGBPixelFormat);
    if (e == noErr)
        e = AlloccateSourceImage_8(height, width);
    if (e == noErr) {
        if (isGrey) {
            PixMapHandle pm = GetGWorldPixMap(picture);
            LockPixels(pm);
            const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
            const size_t rowBytes = size_t(GetPixRowBytes(pm));
            {
                Region r(sourceLock);
                // The inversion makes 255 white, as in the colour planes: 0 becomes 255 and 200
                // becomes 55.
                for (size_t y = 0; y < height; ++y) {
                    const uint8_t* __restrict in = base + y * rowBytes;
                    uint8_t* __restrict out = static_cast<uint8_t*>(planes8[0].data) + y * width;
                    for (size_t x = 0; x < width; ++x)
                        out[x] = uint8_t(255 - in[x]); // the offscreen's grey counts 0 as white
                }
                copyRedToGreenAndBlue(planes8);
            }
            UnlockPixels(pm);
        } else {
            CopyChannels(picture, false);
        }
    }
    // Reached on success and failure alike; picture is the converted offscreen if convert
    // succeeded, otherwise the first one.
    DisposeGWorld(picture);
    return e;
}

OSStatus CSourceImage::ImageFromFile_16Bit(void* importer, OSType format, CTabHandle table, unsigned char isGrey,
                                           unsigned long height, unsigned long width) {
    GWorldPtr picture = nullptr;
    OSStatus e = GetFileAsGWorld(static_cast<ComponentInstance>(importer), format, table, height, width, &picture);
    if (e != noErr)
        return e;
    // ReadImage derives isGrey from this same format, so the converted layout matches the copy
    // chosen below: one sample a pixel for grey, three for colour.
    if (format == k32AlphaGrayPixelFormat)
        e = convert(&picture, k16GrayPixelFormat);
    else if (format == k64ARGBPixelFormat)
        e = convert(&picture, k48RGBPixelFormat);
    if (e == noErr)
        e = AllocateSourceImage_16(height, width);
    if (e == noErr) {
        if (isGrey) {
            PixMapHandle pm = GetGWorldPixMap(picture);
            LockPixels(pm);
            const auto* base = reinterpret_cast<const uint16_t*>(GetPixBaseAddr(pm));
            const size_t rowSamples = size_t(GetPixRowBytes(pm)) / 2;
            {
                Region r(sourceLock);
                // Copied row by row because the offscreen's rows may be padded while the plane's
                // are not. Unlike 8-bit grey, the samples are taken over without inversion.
                for (size_t y = 0; y < height; ++y)
                    std::memcpy(static_cast<uint8_t*>(planes16[0].data) + y * planes16[0].rowBytes,
                                base + y * rowSamples, width * 2);
                copyRedToGreenAndBlue(planes16);
            }
            UnlockPixels(pm);
        } else {
            CopyChannels(picture, true);
        }
    }
    DisposeGWorld(picture);
    return e;
}

namespace {

// The sample of plane c at (x, y) over full scale, for an image of kind 1 or 2.
inline float sampleAt(const vImage_Buffer (&p8)[3], const vImage_Buffer (&p16)[3], CSourceImage::Kind kind, int c,
                      size_t x, size_t y) {
    // Both depths land on the same scale: 51 / 255 and 13107 / 65535 are both 0.2. Any kind other
    // than kKind8 is read as 16-bit, so callers check the kind first.
    if (kind == CSourceImage::kKind8)
        return float(static_cast<const uint8_t*>(p8[c].data)[y * p8[c].rowBytes + x]) / 255.0f;
    const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(p16[c].data) + y * p16[c].rowBytes);
    return float(row[x]) / 65535.0f;
}

} // namespace

void CSourceImage::GetColorValue(Point point, float* red, float* green, float* blue) const {
    if (kind != kKind8 && kind != kKind16)
        return;
    const vImage_Buffer& p = kind == kKind8 ? planes8[0] : planes16[0];
    // Plane 0 stands for all three, which share one size. With no lock taken, the caller must keep
    // Free and ReadImage from running meanwhile.
    if (point.h < 0 || point.v < 0 || size_t(point.h) >= p.width || size_t(point.v) >= p.height)
        return;
    *red = sampleAt(planes8, planes16, kind, 0, size_t(point.h), size_t(point.v));
    *green = sampleAt(planes8, planes16, kind, 1, size_t(point.h), size_t(point.v));
    *blue = sampleAt(planes8, planes16, kind, 2, size_t(point.h), size_t(point.v));
}

void CSourceImage::GetImageColor(Point point, short size, float* red, float* green, float* blue) const {
    // Zero and negative sizes also end here. On this road a point outside leaves the outputs as
    // they were, while the larger sizes set them to 0.
    if (size <= 2) {
        GetColorValue(point, red, green, blue);
        return;
    }
    *red = *green = *blue = 0.0f;
    if (kind != kKind8 && kind != kKind16)
        return;
    const vImage_Buffer& p = kind == kKind8 ? planes8[0] : planes16[0];
    const long width = long(p.width), height = long(p.height);
    // Even sizes act like the odd one below: 3 and 4 both give 1, a 3 × 3 window; 5 gives 2.
    const long half = (long(size) - 1) / 2;
    const long left = std::max(0L, long(point.h) - half), top = std::max(0L, long(point.v) - half);
    // Size 5 at point (0, 0) covers columns and rows 0 to 2, so 9 samples. A window wholly outside
    // gets right < left or bottom < top, and the loops do not run.
    const long right = std::min(long(point.h) + half, width - 1), bottom = std::min(long(point.v) + half, height - 1);
    // The count is an int: a 16-bit one would wrap for windows of 257 and more.
    int count = 0;
    for (long x = left; x <= right; ++x)
        for (long y = top; y <= bottom; ++y) {
            *red += sampleAt(planes8, planes16, kind, 0, size_t(x), size_t(y));
            *green += sampleAt(planes8, planes16, kind, 1, size_t(x), size_t(y));
            *blue += sampleAt(planes8, planes16, kind, 2, size_t(x), size_t(y));
            // The largest short, 32767, gives a window of 32767 × 32767 = 1073676289 samples,
            // which a 32-bit int still holds.
            ++count;
        }
    // Dividing by the samples actually read keeps the mean right at the edges; with none read the
    // outputs stay 0.
    if (count != 0) {
        *red /= float(count);
        *green /= float(count);
        *blue /= float(count);
    }
}
