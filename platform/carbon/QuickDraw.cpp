// QuickDraw: port state (colours, a window port's binding to a render, a picture being recorded),
// 32-bit offscreen worlds and pictures as small rasters.

#include "platform/carbon/QuickDraw.h"

#include "platform/carbon/QuickDrawInternal.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/ToolboxInternal.h"
#include "platform/quartz/CGImage.h"
#include "platform/quartz/QuartzStandIn.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>

// A GWorldPtr and a GrafPtr for an offscreen world are both the address of this object. The
// address of map serves as the world's BitMap pointer and the address of mapPtr as its
// PixMapHandle, so the object must stay where it was allocated until DisposeGWorld.
struct OpaqueGWorld {
    PixMap map{};
    PixMapPtr mapPtr = &map;
    std::vector<uint8_t> pixels;
    CGContextRef cg = nullptr; // between QDBeginCGContext and QDEndCGContext
    OSType format = k32ARGBPixelFormat;
    // The full row length in bytes. map.rowBytes keeps just the low 14 bits under a flag, so code
    // that handles wide formats reads this field instead.
    size_t rowBytes = 0;
    std::vector<RGBColor> colours; // indexed formats
};

namespace {

constexpr uint32_t kRasterTag = 0x4f525652; // 'ORVR'
// The header is 2 bytes of size, 8 of frame, 4 of tag, and 2 each for width and height; the pixels
// follow at offset 18.
constexpr size_t kHeaderSize = 18;

// While a recording is open, drawing aimed at its port goes into raster and does not reach the
// port itself.
struct Recording {
    GrafPtr port = nullptr;
    Handle handle = nullptr; // the caller's picture, filled by ClosePicture
    carbon::PictureRaster raster;
};

// Made with black on white by the first stateOf call for a port and dropped by forgetPort. Since
// it lives in a std::map, a pointer to it stays valid while other ports are added or removed.
struct PortState {
    RGBColor fore{0, 0, 0};
    RGBColor back{0xFFFF, 0xFFFF, 0xFFFF};
    carbon::PortBinding binding;
    // A window's port drawn into directly (QDBeginCGContext): its backing store, the window's content
    // size, and the context handed out until QDEndCGContext.
    cairo_surface_t* backing = nullptr;
    // Non-null marks an open QDBeginCGContext on the window; a second begin is refused until
    // QDEndCGContext clears it.
    CGContextRef drawing = nullptr;
};

std::map<GrafPtr, PortState>& ports() {
    static std::map<GrafPtr, PortState> p;
    return p;
}
std::set<OpaqueGWorld*>& worlds() {
    static std::set<OpaqueGWorld*> w;
    return w;
}
// There is one recording for the whole process, so OpenCPicture refuses to start another while
// this is set.
std::unique_ptr<Recording> recording;
// Per thread: the movie reader asks for picture bounds from background tasks.
thread_local OSErr lastError = noErr;

// The cast pointer is compared with the registered worlds before it is ever dereferenced, so
// passing a window's port, null or an already disposed world just gives nullptr.
OpaqueGWorld* worldOf(GrafPtr port) {
    auto* w = reinterpret_cast<OpaqueGWorld*>(port);
    return worlds().count(w) ? w : nullptr;
}

// A PixMapHandle here is the address of a world's mapPtr, so it is found by comparing addresses
// rather than by following the handle.
OpaqueGWorld* worldOfMap(PixMapHandle pm) {
    for (OpaqueGWorld* w : worlds())
        if (pm == &w->mapPtr)
            return w;
    return nullptr;
}

GrafPtr current() {
    GrafPtr p = nullptr;
    GetPort(&p);
    return p;
}

// Gives nullptr for anything that is neither a registered world nor a window's port. For a known
// port the lookup also creates the entry, so callers need no separate set-up step.
PortState* stateOf(GrafPtr p) {
    if (!p)
        return nullptr;
    if (!worldOf(p) && !GetWindowFromPort(reinterpret_cast<CGrafPtr>(p)))
        return nullptr;
    return &ports()[p];
}

// Keeps the high byte of each 16-bit channel and makes the pixel opaque: red 0x80FF with green and
// blue 0 becomes 0xFF800000.
uint32_t argbOf(const RGBColor& c) {
    return 0xFF000000u | (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | uint32_t(c.blue >> 8);
}

uint16_t be16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Fills r (QuickDraw coordinates of port p) with one colour on whatever the port draws into.
void fillOn(GrafPtr p, Rect r, uint32_t argb) {
    // An empty or inverted rectangle paints nothing on any kind of target.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    // Tested before the world and window cases, because the recorded port is itself one of those
    // and must stay untouched while its picture is open.
    if (recording && recording->port == p) {
        carbon::PictureRaster& pic = recording->raster;
        // The raster's pixel (0, 0) is the frame's top left corner. With frame.left 10, a
        // rectangle from 5 to 14 gives x0 = max(0, -5) = 0 and x1 = 4, so the part outside the
        // frame is cut off.
        const int x0 = std::max(0, r.left - pic.frame.left), y0 = std::max(0, r.top - pic.frame.top);
        const int x1 = std::min(int(pic.width), r.right - pic.frame.left);
        const int y1 = std::min(int(pic.height), r.bottom - pic.frame.top);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                pic.argb[size_t(y) * pic.width + size_t(x)] = argb;
        return;
    }
    if (OpaqueGWorld* w = worldOf(p)) {
        if (w->format != k32ARGBPixelFormat && w->format != k24RGBPixelFormat)
            return; // the other formats are filled by CopyBits and the importer only
        // A world's bounds need not start at zero. With bounds.left -20, a rectangle starting at
        // -5 begins at byte column 15 * 4 of the row.
        const Rect& b = w->map.bounds;
        const int x0 = std::max<int>(r.left, b.left) - b.left, x1 = std::min<int>(r.right, b.right) - b.left;
        const int y0 = std::max<int>(r.top, b.top) - b.top, y1 = std::min<int>(r.bottom, b.bottom) - b.top;
        // The mask strips the 0x8000 flag that CarbonStandInNewGWorld puts into map.rowBytes.
        const size_t rowBytes = size_t(w->map.rowBytes & 0x3FFF);
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = w->pixels.data() + size_t(y) * rowBytes;
            for (int x = x0; x < x1; ++x) {
                // Four bytes per pixel in the order alpha, red, green, blue, whatever the host's
                // byte order. QDBeginCGContext describes the same layout to its bitmap context.
                uint8_t* px = row + size_t(x) * 4;
                px[0] = uint8_t(argb >> 24);
                px[1] = uint8_t(argb >> 16);
                px[2] = uint8_t(argb >> 8);
                px[3] = uint8_t(argb);
            }
        }
        return;
    }
    // A window's port draws through the context that bindPort gave it; with none bound, the fill
    // is dropped without an error.
    PortState* s = stateOf(p);
    if (!s || !s->binding.context)
        return;
    CGContextRef c = s->binding.context;
    CGContextSetRGBFillColor(c, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                             (argb >> 24) / 255.0);
    // dx and dy move port coordinates to where the port's origin lies in the bound context.
    CGContextFillRect(c, CGRectMake(r.left + s->binding.dx, r.top + s->binding.dy, r.right - r.left, r.bottom - r.top));
}

// Writes the layout that readPicture checks, every number big-endian. The result is a new handle
// that the caller owns, or nullptr when memory runs out.
Handle pictureHandle(const carbon::PictureRaster& r) {
    const size_t size = kHeaderSize + r.width * r.height * 4;
    Handle h = NewHandle(Size(size));
    if (!h)
        return nullptr;
    auto* p = reinterpret_cast<uint8_t*>(*h);
    // The size field has 16 bits and keeps the low part of larger sizes: a 200 by 200 picture
    // takes 160018 bytes and stores 28946. readPicture compares the same low bits and takes the
    // true size from the handle.
    put16(p, uint16_t(size & 0xFFFF));
    put16(p + 2, uint16_t(r.frame.top));
    put16(p + 4, uint16_t(r.frame.left));
    put16(p + 6, uint16_t(r.frame.bottom));
    put16(p + 8, uint16_t(r.frame.right));
    p[10] = 'O';
    p[11] = 'R';
    p[12] = 'V';
    p[13] = 'R';
    put16(p + 14, uint16_t(r.width));
    put16(p + 16, uint16_t(r.height));
    uint8_t* px = p + kHeaderSize;
    for (uint32_t v : r.argb) {
        px[0] = uint8_t(v >> 24);
        px[1] = uint8_t(v >> 16);
        px[2] = uint8_t(v >> 8);
        px[3] = uint8_t(v);
        px += 4;
    }
    return h;
}

// Fails for a picture still being recorded too, because its handle has length zero until
// ClosePicture fills it.
bool readHandle(PicHandle pic, carbon::PictureRaster* out) {
    auto h = reinterpret_cast<Handle>(pic);
    if (!h || !*h)
        return false;
    const Size size = GetHandleSize(h);
    return size > 0 && carbon::readPicture(reinterpret_cast<const uint8_t*>(*h), size_t(size), out);
}

} // namespace

namespace carbon {

// Returns the previous binding so that a caller can put it back after a nested render. An unknown
// port is left unbound and gives an empty binding.
PortBinding bindPort(GrafPtr port, PortBinding binding) {
    PortState* s = stateOf(port);
    if (!s)
        return PortBinding{};
    const PortBinding old = s->binding;
    s->binding = binding;
    return old;
}

// Must run before a port's address can be reused, or a new port there would inherit the old
// colours, binding and backing store.
void forgetPort(GrafPtr port) {
    if (auto it = ports().find(port); it != ports().end()) {
        // The context draws on the backing surface, so it is released before the surface.
        if (it->second.drawing)
            CGContextRelease(it->second.drawing);
        if (it->second.backing)
            cairo_surface_destroy(it->second.backing);
    }
    ports().erase(port);
    // Ends the recording without touching its picture handle, which still belongs to the caller
    // and stays empty.
    if (recording && recording->port == port)
        recording.reset();
}

// Accepts just the exact layout that pictureHandle writes. *out is assigned after every check has
// passed, so a failure leaves it as it was.
bool readPicture(const uint8_t* data, size_t size, PictureRaster* out) {
    if (!data || size < kHeaderSize)
        return false;
    // Frame edges are signed, since a picture's frame may lie at negative coordinates; width and
    // height below are read unsigned.
    const auto s16 = [&](size_t at) { return SInt16(be16(data + at)); };
    const Rect frame{s16(2), s16(4), s16(6), s16(8)};
    const uint32_t tag = (uint32_t(data[10]) << 24) | (uint32_t(data[11]) << 16) | (uint32_t(data[12]) << 8) | data[13];
    const size_t width = be16(data + 14), height = be16(data + 16);
    // Limiting both sides here also keeps the width * height * 4 below, and the allocation made
    // from it, bounded.
    if (tag != kRasterTag || width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide)
        return false;
    // The subtraction is done in long because two 16-bit edges can lie up to 65535 apart.
    if (long(frame.right) - frame.left != long(width) || long(frame.bottom) - frame.top != long(height))
        return false;
    // The length must match exactly, with no trailing bytes: a 2 by 1 picture is 18 + 8 = 26
    // bytes.
    if (size != kHeaderSize + width * height * 4 || be16(data) != uint16_t(size & 0xFFFF))
        return false;
    PictureRaster r;
    r.frame = frame;
    r.width = width;
    r.height = height;
    r.argb.resize(width * height);
    const uint8_t* px = data + kHeaderSize;
    for (uint32_t& v : r.argb) {
        v = (uint32_t(px[0]) << 24) | (uint32_t(px[1]) << 16) | (uint32_t(px[2]) << 8) | px[3];
        px += 4;
    }
    *out = std::move(r);
    return true;
}

namespace {

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Unpacks three channels of side × side samples (runs: n < 128 copies n + 1 bytes, else repeats the
// next byte n - 125 times).
bool unpackChannels(const uint8_t* p, size_t n, size_t side, std::vector<uint32_t>& argb) {
    const size_t count = side * side;
    // Pixels start as opaque black so that each channel can be OR-ed into its own zero bits.
    // Without a mask element the icon stays opaque.
    argb.assign(count, 0xFF000000u);
    size_t at = 0;
    for (int channel = 0; channel < 3; ++channel) {
        // Red, green and blue come one whole plane after another and go to shifts 16, 8 and 0.
        const int shift = 16 - 8 * channel;
        size_t done = 0;
        while (done < count) {
            if (at >= n)
                return false;
            const uint8_t code = p[at++];
            if (code < 0x80) {
                const size_t len = size_t(code) + 1;
                // A run may cross neither the end of the current channel nor the end of the data;
                // either one rejects the icon.
                if (done + len > count || at + len > n)
                    return false;
                for (size_t i = 0; i < len; ++i)
                    argb[done++] |= uint32_t(p[at++]) << shift;
            } else {
                // The shortest repeat is code 0x80, 128 - 125 = 3 copies, and the longest is 0xFF
                // with 130.
                const size_t len = size_t(code) - 125;
                if (done + len > count || at >= n)
                    return false;
                const uint8_t v = p[at++];
                for (size_t i = 0; i < len; ++i)
                    argb[done++] |= uint32_t(v) << shift;
            }
        }
    }
    return true;
}

} // namespace

// Walks the family's elements once, remembering the two image sizes and their masks, then decodes
// the larger image present. The length stored in the header has to equal size. *out is written
// only on success.
bool readIconFamily(const uint8_t* data, size_t size, PictureRaster* out) {
    if (!data || size < 8 || be32(data) != 0x69636e73 /* 'icns' */ || be32(data + 4) != size)
        return false;
    struct Element {
        const uint8_t* p = nullptr;
        size_t n = 0;
    };
    Element image32, mask32, image16, mask16;
    for (size_t at = 8; at < size;) {
        // Each element needs its 8 bytes of type and length before they can be read.
        if (size - at < 8)
            return false;
        const uint32_t type = be32(data + at), len = be32(data + at + 4);
        // len counts the element's own 8-byte header. A smaller value would stop the loop from
        // moving on and make len - 8 wrap; comparing with size - at avoids an overflowing at +
        // len.
        if (len < 8 || len > size - at)
            return false;
        const Element e{data + at + 8, size_t(len) - 8};
        if (type == 0x696c3332) // 'il32'
            image32 = e;
        else if (type == 0x6c386d6b) // 'l8mk'
            mask32 = e;
        else if (type == 0x69733332) // 'is32'
            image16 = e;
        else if (type == 0x73386d6b) // 's8mk'
            mask16 = e;
        at += len;
    }
    // The 32-pixel image wins over the 16-pixel one, and the mask is taken from the same size, so
    // an image is never paired with a mask of the other size.
    const bool big = image32.p != nullptr;
    const Element image = big ? image32 : image16, mask = big ? mask32 : mask16;
    const size_t side = big ? 32 : 16;
    if (!image.p)
        return false;
    PictureRaster r;
    if (!unpackChannels(image.p, image.n, side, r.argb))
        return false;
    if (mask.p) {
        // The mask holds one uncompressed alpha byte per pixel: 1024 for the 32-pixel icon, 256
        // for the 16-pixel one.
        if (mask.n != side * side)
            return false;
        for (size_t i = 0; i < side * side; ++i)
            r.argb[i] = (r.argb[i] & 0x00FFFFFFu) | (uint32_t(mask.p[i]) << 24);
    }
    r.frame = Rect{0, 0, SInt16(side), SInt16(side)};
    r.width = r.height = side;
    *out = std::move(r);
    return true;
}

// Fills one small rectangle per raster pixel, so scaling shows as blocks: a 16-pixel raster in a
// 64-unit rectangle gives cells 4 units wide. Row 0 goes at rect.origin.y and later rows at
// growing y.
void drawRaster(CGContextRef c, const PictureRaster& r, CGRect rect) {
    if (!c || r.width == 0 || r.height == 0 || rect.size.width <= 0 || rect.size.height <= 0)
        return;
    const double sx = rect.size.width / double(r.width), sy = rect.size.height / double(r.height);
    for (size_t y = 0; y < r.height; ++y)
        for (size_t x = 0; x < r.width; ++x) {
            const uint32_t v = r.argb[y * r.width + x];
            // Fully transparent pixels would add nothing, so their fill is skipped.
            if ((v >> 24) == 0)
                continue;
            CGContextSetRGBFillColor(c, ((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0,
                                     (v >> 24) / 255.0);
            CGContextFillRect(c, CGRectMake(rect.origin.x + double(x) * sx, rect.origin.y + double(y) * sy, sx, sy));
        }
}

} // namespace carbon

extern "C" {

QDErr NewGWorld(GWorldPtr* out, SInt16 depth, const Rect* bounds, CTabHandle table, GDHandle, GWorldFlags flags) {
    if (out)
        *out = nullptr;
    // 16 and the codes above 40 are no depth this takes; the 16-bit formats come through QTNewGWorld.
    if (depth == 16 || depth < 0 || depth > 40)
        return paramErr;
    // The depth itself is passed on as the pixel format code, with 0 standing for 32-bit ARGB.
    return CarbonStandInNewGWorld(out, depth == 0 ? OSType(k32ARGBPixelFormat) : OSType(depth), bounds, table, flags);
}

// Builds the world completely and registers it last. On any failure after the argument check *out
// is left null.
QDErr CarbonStandInNewGWorld(GWorldPtr* out, OSType format, const Rect* bounds, CTabHandle table, GWorldFlags) {
    if (!out || !bounds)
        return paramErr;
    *out = nullptr;
    carbon::PixelFormatInfo info;
    if (!carbon::pixelFormatInfo(format, &info))
        return paramErr;
    // Computed in long so that the 16-bit edges cannot overflow; empty and inverted bounds are
    // then refused.
    const long width = long(bounds->right) - bounds->left, height = long(bounds->bottom) - bounds->top;
    if (width <= 0 || height <= 0 || width > 16 * kMaxPictureSide || height > 16 * kMaxPictureSide)
        return paramErr;
    const size_t rowBytes = carbon::pixelRowBytes(format, size_t(width));
    const bool sixteen = info.cmpSize == 16;
    // map.rowBytes has 14 bits for the length, so longer rows are refused, except for formats with
    // 16-bit components, whose true length is kept in the world's own rowBytes.
    if (!sixteen && rowBytes > 0x3FFF)
        return paramErr;
    auto* w = new (std::nothrow) OpaqueGWorld;
    if (!w)
        return memFullErr;
    // The vectors can throw when memory runs out; the exception is turned into memFullErr here
    // instead of leaving a C function.
    try {
        w->pixels.assign(rowBytes * size_t(height), 0);
        if (info.indexed) {
            const size_t entries = size_t(1) << info.bitsPerPixel;
            if (table && *table && (*table)->ctSize >= 0) {
                // ctSize is the index of the last entry, hence the + 1. A table longer than the
                // format can address is cut, and a shorter one gives fewer colours.
                const size_t n = std::min<size_t>(entries, size_t((*table)->ctSize) + 1);
                for (size_t i = 0; i < n; ++i)
                    w->colours.push_back((*table)->ctTable[i].rgb);
            } else {
                for (size_t i = 0; i < entries; ++i) {
                    // Without a table the colours are a grey ramp from white at index 0 to black
                    // at the last. For 16 entries, index 1 is 65535 - 4369 = 61166.
                    const auto level = uint16_t(65535 - i * 65535 / (entries - 1));
                    w->colours.push_back(RGBColor{level, level, level});
                }
            }
        }
    } catch (const std::exception&) {
        delete w;
        return memFullErr;
    }
    w->format = format;
    w->rowBytes = rowBytes;
    // Points straight into the vector, so pixels must not be resized while the world exists.
    w->map.baseAddr = reinterpret_cast<Ptr>(w->pixels.data());
    // The high bit is QuickDraw's mark for a PixMap as opposed to a BitMap. A row of 2560 bytes
    // (0x0A00) is stored as 0x8A00.
    w->map.rowBytes = SInt16(0x8000 | (rowBytes & 0x3FFF));
    w->map.bounds = *bounds;
    // 0 is an indexed pixel type and 16 a direct one; grey ramps count as indexed although they
    // get no colour list.
    w->map.pixelType = info.indexed || info.greyRamp ? 0 : 16;
    w->map.pixelSize = info.qdDepth;
    w->map.cmpCount = info.cmpCount;
    w->map.cmpSize = info.cmpSize;
    w->map.pixelFormat = format;
    // From here on worldOf and worldOfMap recognise the world, and DisposeGWorld is what frees it.
    worlds().insert(w);
    *out = reinterpret_cast<GWorldPtr>(w);
    return noErr;
}

OSType CarbonStandInGWorldPixelFormat(GWorldPtr g) {
    OpaqueGWorld* w = worldOf(reinterpret_cast<GrafPtr>(g));
    return w ? w->format : 0;
}

// Gives nullptr for a window's port, which CopyBits then reports as paramErr.
const BitMap* GetPortBitMapForCopyBits(CGrafPtr port) {
    OpaqueGWorld* w = worldOf(reinterpret_cast<GrafPtr>(port));
    return w ? reinterpret_cast<const BitMap*>(&w->map) : nullptr;
}

// Has no result of its own; callers read the outcome from QDError on the same thread. Both bitmaps
// must be the maps of live worlds, as the search goes by address.
void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect, const Rect* dstRect, SInt16 mode,
              RgnHandle maskRgn) {
    auto worldOfBits = [](const BitMap* b) -> OpaqueGWorld* {
        for (OpaqueGWorld* w : worlds())
            if (b == reinterpret_cast<const BitMap*>(&w->map))
                return w;
        return nullptr;
    };
    OpaqueGWorld* s = srcBits ? worldOfBits(srcBits) : nullptr;
    OpaqueGWorld* d = dstBits ? worldOfBits(dstBits) : nullptr;
    // Plain copies are all that is carried out: another transfer mode or any mask region sets
    // paramErr and leaves the destination unchanged.
    if (!s || !d || !srcRect || !dstRect || mode != srcCopy || maskRgn) {
        lastError = paramErr;
        return;
    }
    auto view = [](OpaqueGWorld* w) {
        carbon::PixelView v;
        v.format = w->format;
        v.base = w->pixels.data();
        // Uses the full row length, since the one in the map is cut to 14 bits.
        v.rowBytes = w->rowBytes;
        v.bounds = w->map.bounds;
        v.colours = w->colours.data();
        v.colourCount = w->colours.size();
        return v;
    };
    lastError = carbon::copyPixels(view(s), view(d), *srcRect, *dstRect);
}

void DisposeCTable(CTabHandle table) {
    if (table)
        DisposeHandle(reinterpret_cast<Handle>(table));
}

void DisposeGWorld(GWorldPtr g) {
    OpaqueGWorld* w = worldOf(reinterpret_cast<GrafPtr>(g));
    // Null, a window's port and a world already disposed all end here.
    if (!w)
        return;
    // The current port would otherwise go on pointing at freed memory.
    if (current() == reinterpret_cast<GrafPtr>(g))
        SetPort(nullptr);
    carbon::forgetPort(reinterpret_cast<GrafPtr>(g));
    // An unfinished QDBeginCGContext context draws into the world's pixels, so it is released
    // before they are freed.
    if (w->cg)
        CGContextRelease(w->cg);
    worlds().erase(w);
    delete w;
}

PixMapHandle GetGWorldPixMap(GWorldPtr g) {
    OpaqueGWorld* w = worldOf(reinterpret_cast<GrafPtr>(g));
    return w ? &w->mapPtr : nullptr;
}

PixMapHandle GetPortPixMap(CGrafPtr port) {
    return GetGWorldPixMap(port);
}

// The pixels never move, so locking only reports whether the handle belongs to a live world, and
// UnlockPixels has nothing to undo.
Boolean LockPixels(PixMapHandle pm) {
    return worldOfMap(pm) != nullptr;
}

void UnlockPixels(PixMapHandle) {}

Ptr GetPixBaseAddr(PixMapHandle pm) {
    OpaqueGWorld* w = worldOfMap(pm);
    return w ? w->map.baseAddr : nullptr;
}

SInt32 GetPixRowBytes(PixMapHandle pm) {
    OpaqueGWorld* w = worldOfMap(pm);
    // The whole row length without the PixMap flag, so it can be used directly as a stride.
    return w ? SInt32(w->rowBytes) : 0;
}

Rect* GetPixBounds(PixMapHandle pm, Rect* bounds) {
    OpaqueGWorld* w = worldOfMap(pm);
    if (bounds)
        *bounds = w ? w->map.bounds : Rect{0, 0, 0, 0};
    return bounds;
}

SInt16 GetPixDepth(PixMapHandle pm) {
    OpaqueGWorld* w = worldOfMap(pm);
    return w ? w->map.pixelSize : 0;
}

Rect* GetPortBounds(CGrafPtr port, Rect* r) {
    if (!r)
        return r;
    // A world reports its own bounds, which may start anywhere; a window's port always starts at
    // (0, 0) and has the size of the content area.
    if (OpaqueGWorld* w = worldOf(reinterpret_cast<GrafPtr>(port))) {
        *r = w->map.bounds;
    } else if (WindowRef win = GetWindowFromPort(port)) {
        *r = Rect{0, 0, SInt16(win->content.bottom - win->content.top), SInt16(win->content.right - win->content.left)};
    } else {
        *r = Rect{0, 0, 0, 0};
    }
    return r;
}

void GetGWorld(CGrafPtr* port, GDHandle* gdh) {
    if (port)
        *port = reinterpret_cast<CGrafPtr>(current());
    // There are no graphics devices here: the device is reported as null, and SetGWorld ignores
    // the one it is given.
    if (gdh)
        *gdh = nullptr;
}

void SetGWorld(CGrafPtr port, GDHandle) {
    SetPort(reinterpret_cast<GrafPtr>(port));
}

} // extern "C"

namespace {

// Adapts the context's flush callback to QDFlushPortBuffer; port is the window that beginOnWindow
// registers.
void flushWindowPort(void* port) {
    QDFlushPortBuffer(static_cast<CGrafPtr>(port), nullptr);
}

// A context on the window's backing store, origin bottom-left and y up as on the platform. The store
// starts as the window shows now (an overlay's as clear as its ground), so what is not drawn over stays.
OSStatus beginOnWindow(WindowRef win, CGContextRef* out) {
    PortState* s = stateOf(reinterpret_cast<GrafPtr>(win));
    const int width = win->content.right - win->content.left, height = win->content.bottom - win->content.top;
    // A window has one open context at a time, and one without any content area has nothing to
    // draw on.
    if (!s || !out || s->drawing || width <= 0 || height <= 0)
        return paramErr;
    // After a change of window size the old store no longer fits and is dropped together with what
    // was drawn in it.
    if (s->backing && (cairo_image_surface_get_width(s->backing) != width ||
                       cairo_image_surface_get_height(s->backing) != height)) {
        cairo_surface_destroy(s->backing);
        s->backing = nullptr;
    }
    if (!s->backing)
        s->backing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo reports a failed creation through the surface's status rather than a null pointer. The
    // error surface is removed so that a later call can try again.
    if (cairo_surface_status(s->backing) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s->backing);
        s->backing = nullptr;
        return memFullErr;
    }
    cairo_t* cr = cairo_create(s->backing);
    if (win->cls != kOverlayWindowClass) {
        CGContextRef shown = QuartzStandInCreateContextForCairo(cr, true);
        CarbonStandInRenderWindowInto(win, shown);
        CGContextRelease(shown);
    }
    // Turns cairo's y-down axis around: y = 0 lands on the store's bottom edge and y = height on
    // its top edge. It comes after the window's current look is rendered, which uses the unflipped
    // axis.
    cairo_translate(cr, 0, height);
    cairo_scale(cr, 1, -1);
    CGContextRef c = QuartzStandInCreateContextForCairo(cr, false);
    cairo_destroy(cr);
    if (!c)
        return memFullErr;
    QuartzStandInSetFlushCallback(c, flushWindowPort, win);
    s->drawing = c;
    *out = c;
    return noErr;
}

} // namespace

namespace carbon {

// Paints the window's backing store at the origin of the target's present coordinates; does
// nothing for a window that was never drawn into directly.
void drawWindowPort(GrafPtr port, CGContextRef into) {
    auto it = ports().find(port);
    cairo_t* cr = QuartzStandInGetCairo(into);
    if (it == ports().end() || !it->second.backing || !cr)
        return;
    cairo_surface_flush(it->second.backing);
    // Save and restore keep the changed source from leaking into the caller's later drawing.
    cairo_save(cr);
    cairo_set_source_surface(cr, it->second.backing, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace carbon

extern "C" {

OSStatus QDBeginCGContext(CGrafPtr port, CGContextRef* out) {
    if (WindowRef win = GetWindowFromPort(port))
        return beginOnWindow(win, out);
    OpaqueGWorld* w = worldOf(reinterpret_cast<GrafPtr>(port));
    // Just the formats with four bytes per pixel fit the bitmap context made below, and an already
    // open context makes a second begin fail.
    if (!w || !out || w->cg || (w->format != k32ARGBPixelFormat && w->format != k24RGBPixelFormat))
        return paramErr;
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    const Rect& b = w->map.bounds;
    // The context draws directly in the world's pixels, so nothing has to be copied back. The
    // flags describe a skipped first byte, then red, green and blue.
    w->cg = CGBitmapContextCreate(w->pixels.data(), size_t(b.right - b.left), size_t(b.bottom - b.top), 8,
                                  size_t(w->map.rowBytes & 0x3FFF), space,
                                  kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Big);
    CGColorSpaceRelease(space);
    if (!w->cg)
        return paramErr;
    *out = w->cg;
    return noErr;
}

OSStatus QDEndCGContext(CGrafPtr port, CGContextRef* io) {
    if (WindowRef win = GetWindowFromPort(port)) {
        PortState* s = stateOf(reinterpret_cast<GrafPtr>(win));
        // The caller has to hand back the very context that was given out; otherwise the drawing
        // stays open.
        if (!s || !io || !s->drawing || *io != s->drawing)
            return paramErr;
        // Just the context goes; the backing store stays, for drawWindowPort to show and for the
        // next begin to reuse.
        CGContextRelease(s->drawing);
        s->drawing = nullptr;
        *io = nullptr;
        if (win->cls == kOverlayWindowClass) // its render is what was drawn
            carbon::notifyWindow(win, kCarbonStandInWindowContentChanged);
        return noErr;
    }
    OpaqueGWorld* w = worldOf(reinterpret_cast<GrafPtr>(port));
    if (!w || !io || !w->cg || *io != w->cg)
        return paramErr;
    // Finishes pending drawing so that the world's pixels are complete when the caller reads them.
    CGContextSynchronize(w->cg);
    CGContextRelease(w->cg);
    w->cg = nullptr;
    *io = nullptr;
    return noErr;
}

// Works on the current port. With content at top 100 and left 50, global v 130, h 70 becomes v 30,
// h 20; when an offscreen world is current the point stays as it is.
void GlobalToLocal(Point* pt) {
    if (WindowRef win = GetWindowFromPort(reinterpret_cast<CGrafPtr>(current())); win && pt)
        *pt = Point{SInt16(pt->v - win->content.top), SInt16(pt->h - win->content.left)};
}

void LocalToGlobal(Point* pt) {
    if (WindowRef win = GetWindowFromPort(reinterpret_cast<CGrafPtr>(current())); win && pt)
        *pt = Point{SInt16(pt->v + win->content.top), SInt16(pt->h + win->content.left)};
}

// The copy has the size of the backing store, so later drawing in the window does not change it.
// Gives nullptr when the window has no store yet.
CGContextRef CarbonStandInCopyWindowPortImage(WindowRef window) {
    auto it = ports().find(reinterpret_cast<GrafPtr>(window));
    if (!GetWindowFromPort(reinterpret_cast<CGrafPtr>(window)) || it == ports().end() || !it->second.backing)
        return nullptr;
    CGContextRef copy = QuartzStandInCreateImageContext(size_t(cairo_image_surface_get_width(it->second.backing)),
                                                        size_t(cairo_image_surface_get_height(it->second.backing)),
                                                        true);
    if (copy)
        carbon::drawWindowPort(reinterpret_cast<GrafPtr>(window), copy);
    return copy;
}

// Colours belong to the current port, so they change with SetPort; with no usable port the call is
// ignored.
void RGBForeColor(const RGBColor* c) {
    if (PortState* s = stateOf(current()); s && c)
        s->fore = *c;
}

void GetForeColor(RGBColor* c) {
    if (!c)
        return;
    PortState* s = stateOf(current());
    *c = s ? s->fore : RGBColor{0, 0, 0};
}

void RGBBackColor(const RGBColor* c) {
    if (PortState* s = stateOf(current()); s && c)
        s->back = *c;
}

void GetBackColor(RGBColor* c) {
    if (!c)
        return;
    PortState* s = stateOf(current());
    *c = s ? s->back : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
}

void PaintRect(const Rect* r) {
    GrafPtr p = current();
    if (PortState* s = stateOf(p); s && r)
        fillOn(p, *r, argbOf(s->fore));
}

void EraseRect(const Rect* r) {
    GrafPtr p = current();
    if (PortState* s = stateOf(p); s && r)
        fillOn(p, *r, argbOf(s->back));
}

// Draws four strips one pixel wide, all inside the rectangle: for top 0, left 0, bottom 10, right
// 20 the last row is 9 and the last column 19. The corners are filled twice with the same opaque
// colour, which changes nothing.
void FrameRect(const Rect* r) {
    GrafPtr p = current();
    PortState* s = stateOf(p);
    if (!s || !r || r->right <= r->left || r->bottom <= r->top)
        return;
    const uint32_t c = argbOf(s->fore);
    fillOn(p, Rect{r->top, r->left, SInt16(r->top + 1), r->right}, c);
    fillOn(p, Rect{SInt16(r->bottom - 1), r->left, r->bottom, r->right}, c);
    fillOn(p, Rect{r->top, r->left, r->bottom, SInt16(r->left + 1)}, c);
    fillOn(p, Rect{r->top, SInt16(r->right - 1), r->bottom, r->right}, c);
}

PicHandle OpenCPicture(const OpenCPicParams* params) {
    GrafPtr p = current();
    // Needs a known current port, which stays the recorded one even if SetPort is called before
    // ClosePicture.
    if (!params || !stateOf(p) || recording) {
        lastError = paramErr;
        return nullptr;
    }
    const Rect f = params->srcRect;
    const long width = long(f.right) - f.left, height = long(f.bottom) - f.top;
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
        lastError = paramErr;
        return nullptr;
    }
    // The handle is the picture's; ClosePicture fills it.
    Handle h = NewHandle(0);
    if (!h) {
        lastError = memFullErr;
        return nullptr;
    }
    recording = std::make_unique<Recording>();
    recording->port = p;
    recording->raster.frame = f;
    recording->raster.width = size_t(width);
    recording->raster.height = size_t(height);
    // Zero is fully transparent, so parts of the frame that are never drawn on are skipped when
    // the picture is drawn.
    recording->raster.argb.assign(size_t(width * height), 0);
    recording->handle = h;
    lastError = noErr;
    return reinterpret_cast<PicHandle>(h);
}

void ClosePicture(void) {
    if (!recording)
        return;
    // Taken out of the global first, so the recording is over on every path, also when memory runs
    // out.
    std::unique_ptr<Recording> r = std::move(recording);
    // The bytes are built in a second handle and then copied, because the caller already holds the
    // one from OpenCPicture and its value must not change.
    Handle bytes = pictureHandle(r->raster);
    if (!bytes) {
        lastError = memFullErr;
        return;
    }
    const Size size = GetHandleSize(bytes);
    SetHandleSize(r->handle, size);
    // The new size shows whether SetHandleSize got the memory; copying without this test could
    // write past the block.
    if (GetHandleSize(r->handle) == size)
        std::memcpy(*r->handle, *bytes, size_t(size));
    else
        lastError = memFullErr;
    DisposeHandle(bytes);
}

void KillPicture(PicHandle pic) {
    auto h = reinterpret_cast<Handle>(pic);
    if (!h)
        return;
    // Killing a picture still being recorded ends the recording, or ClosePicture would write into
    // a disposed handle.
    if (recording && recording->handle == h)
        recording.reset();
    DisposeHandle(h);
}

void DrawPicture(PicHandle pic, const Rect* dst) {
    carbon::PictureRaster r;
    if (!dst || !readHandle(pic, &r)) {
        lastError = paramErr;
        return;
    }
    lastError = noErr;
    GrafPtr p = current();
    PortState* s = stateOf(p);
    if (!s)
        return;
    const long dw = long(dst->right) - dst->left, dh = long(dst->bottom) - dst->top;
    if (dw <= 0 || dh <= 0)
        return;
    // A bound window gets scaled fills that keep each pixel's alpha. A port being recorded goes
    // the other way even if bound, so that the pixels land in the recording.
    if (s->binding.context && !worldOf(p) && !(recording && recording->port == p)) {
        carbon::drawRaster(s->binding.context, r,
                           CGRectMake(dst->left + s->binding.dx, dst->top + s->binding.dy, double(dw), double(dh)));
        return;
    }
    // Offscreen worlds and recordings: nearest sample per destination pixel (transparent ones skipped).
    for (long y = 0; y < dh; ++y) {
        // Rounding down picks the source row: two rows drawn over four give 0, 0, 1, 1. As y is
        // below dh, the result stays below the picture's height.
        const size_t sy = size_t(double(y) * double(r.height) / double(dh));
        for (long x = 0; x < dw; ++x) {
            const size_t sx = size_t(double(x) * double(r.width) / double(dw));
            const uint32_t v = r.argb[sy * r.width + sx];
            if ((v >> 24) == 0)
                continue;
            const SInt16 px = SInt16(dst->left + x), py = SInt16(dst->top + y);
            // This path does not blend: any pixel that is not fully transparent is stored opaque.
            fillOn(p, Rect{py, px, SInt16(py + 1), SInt16(px + 1)}, v | 0xFF000000u);
        }
    }
}

Rect* QDGetPictureBounds(PicHandle pic, Rect* out) {
    if (!out)
        return out;
    carbon::PictureRaster r;
    // Decodes the whole picture, so damaged pixel data also gives an empty rectangle and paramErr,
    // not just a bad frame.
    if (readHandle(pic, &r)) {
        *out = r.frame;
        lastError = noErr;
    } else {
        *out = Rect{0, 0, 0, 0};
        lastError = paramErr;
    }
    return out;
}

// Reading does not clear the value; it stays until another call on this thread sets it.
OSErr QDError(void) {
    return lastError;
}

PicHandle CarbonStandInNewPicture(size_t width, size_t height, const uint32_t* argb, size_t rowBytes) {
    // rowBytes may be larger than a row needs but not smaller, as each row is read for width * 4
    // bytes.
    if (!argb || width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        rowBytes < width * 4)
        return nullptr;
    carbon::PictureRaster r;
    r.frame = Rect{0, 0, SInt16(height), SInt16(width)};
    r.width = width;
    r.height = height;
    r.argb.resize(width * height);
    // Copied row by row to leave out padding: with width 3 and rowBytes 16, 12 bytes are taken and
    // 4 skipped.
    for (size_t y = 0; y < height; ++y)
        std::memcpy(&r.argb[y * width], reinterpret_cast<const uint8_t*>(argb) + y * rowBytes, width * 4);
    return reinterpret_cast<PicHandle>(pictureHandle(r));
}

} // extern "C"
