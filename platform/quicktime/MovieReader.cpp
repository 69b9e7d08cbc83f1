// Reading a QuickTime file: the top-level boxes are walked over the file (only headers are read),
// the 'moov' box is read whole and parsed in memory, and the first sample of the first video track
// is read from its chunk offset. Every size and offset is checked against what holds it (the
// parent box, the file) before use, in 64 bits, so a damaged or truncated file is refused instead of
// being read past its end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "platform/quartz/ImageIO.h"
#include "platform/quicktime/Movies.h"

#include "platform/carbon/QuickDraw.h"

struct MovieType {
    Rect box{};
    std::vector<uint8_t> poster;  // the first sample's bytes
};

namespace {

thread_local OSErr lastError = noErr;

OSErr setError(OSErr e) {
    lastError = e;
    return e;
}

constexpr uint64_t kMaxMoov = uint64_t(64) << 20;
constexpr uint64_t kMaxSample = uint64_t(64) << 20;

constexpr uint32_t box(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint64_t be64(const uint8_t* p) {
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}
uint16_t be16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

// The bytes of a movie: a file read by offset, or a caller's buffer.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t size() const = 0;
    // Exactly n bytes at off, or false.
    virtual bool read(uint64_t off, size_t n, uint8_t* out) const = 0;
};

class FileSource : public Source {
public:
    explicit FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { close(fd_); }
    uint64_t size() const override { return size_; }
    bool read(uint64_t off, size_t n, uint8_t* out) const override {
        if (off > size_ || n > size_ - off)
            return false;
        while (n > 0) {
            const ssize_t k = pread(fd_, out, n, off_t(off));
            if (k <= 0)
                return false;
            out += k, off += uint64_t(k), n -= size_t(k);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
};

class MemorySource : public Source {
public:
    MemorySource(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    uint64_t size() const override { return n_; }
    bool read(uint64_t off, size_t n, uint8_t* out) const override {
        if (off > n_ || n > n_ - off)
            return false;
        std::memcpy(out, d_ + off, n);
        return true;
    }

private:
    const uint8_t* d_;
    size_t n_;
};

// A box inside a parsed parent: its type and payload [data, data + size).
struct Box {
    uint32_t type = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The children of a payload, in order; false when one does not fit.
bool children(const uint8_t* p, size_t n, std::vector<Box>& out) {
    out.clear();
    size_t off = 0;
    while (off < n) {
        if (n - off < 8)
            return false;
        uint64_t size = be32(p + off);
        size_t header = 8;
        if (size == 1) {
            if (n - off < 16)
                return false;
            size = be64(p + off + 8);
            header = 16;
        } else if (size == 0) {
            size = n - off;  // to the end of the parent
        }
        if (size < header || size > n - off)
            return false;
        out.push_back({be32(p + off + 4), p + off + header, size_t(size) - header});
        off += size_t(size);
    }
    return true;
}

// The first child of that type (nullptr when none).
const Box* child(const std::vector<Box>& boxes, uint32_t type) {
    for (const Box& b : boxes)
        if (b.type == type)
            return &b;
    return nullptr;
}

// Descends along a path of box types from a payload; false when a step is missing or damaged.
bool descend(const Box& from, std::initializer_list<uint32_t> path, Box& out) {
    Box at = from;
    std::vector<Box> kids;
    for (uint32_t t : path) {
        if (!children(at.data, at.size, kids))
            return false;
        const Box* c = child(kids, t);
        if (!c)
            return false;
        at = *c;
    }
    out = at;
    return true;
}

struct Track {
    bool video = false;
    uint32_t format = 0;
    uint32_t width = 0, height = 0;  // integer parts of the track header's 16.16 size, else the entry's
    uint64_t sampleOffset = 0, sampleSize = 0;
};

// noErr with the track's facts, or invalidMovie.
OSErr parseTrack(const Box& trak, Track& t) {
    Box hdlr, stbl;
    if (!descend(trak, {box("mdia"), box("hdlr")}, hdlr) || hdlr.size < 12)
        return invalidMovie;
    t.video = be32(hdlr.data + 8) == box("vide");
    if (!t.video)
        return noErr;
    if (!descend(trak, {box("mdia"), box("minf"), box("stbl")}, stbl))
        return invalidMovie;
    std::vector<Box> tables;
    if (!children(stbl.data, stbl.size, tables))
        return invalidMovie;
    // Sample description: version/flags, count, then entries {size, format, 6 reserved, index,
    // version, revision, vendor, temporal and spatial quality, width, height, ...}.
    const Box* stsd = child(tables, box("stsd"));
    if (!stsd || stsd->size < 16 || be32(stsd->data + 4) == 0)
        return invalidMovie;
    const uint64_t entrySize = be32(stsd->data + 8);
    if (entrySize < 8 || entrySize > stsd->size - 8)
        return invalidMovie;
    t.format = be32(stsd->data + 12);
    if (entrySize >= 8 + 28) {
        t.width = be16(stsd->data + 8 + 32);
        t.height = be16(stsd->data + 8 + 34);
    }
    // Track header size (16.16) at its end: byte 76 (version 0) or 88 (version 1).
    Box tkhd;
    if (descend(trak, {box("tkhd")}, tkhd) && tkhd.size >= 4) {
        const size_t at = tkhd.data[0] == 1 ? 88 : 76;
        if (tkhd.size >= at + 8 && be32(tkhd.data + at) >> 16 && be32(tkhd.data + at + 4) >> 16) {
            t.width = be32(tkhd.data + at) >> 16;
            t.height = be32(tkhd.data + at + 4) >> 16;
        }
    }
    // Sizes: version/flags, a common size (0: a table follows), count, the table.
    const Box* stsz = child(tables, box("stsz"));
    if (!stsz || stsz->size < 12)
        return invalidMovie;
    const uint32_t common = be32(stsz->data + 4), count = be32(stsz->data + 8);
    if (count == 0)
        return invalidMovie;
    if (common) {
        t.sampleSize = common;
    } else {
        if (stsz->size < 16)
            return invalidMovie;
        t.sampleSize = be32(stsz->data + 12);
    }
    // The first sample opens the first chunk.
    if (const Box* stco = child(tables, box("stco"))) {
        if (stco->size < 12 || be32(stco->data + 4) == 0)
            return invalidMovie;
        t.sampleOffset = be32(stco->data + 8);
    } else if (const Box* co64 = child(tables, box("co64"))) {
        if (co64->size < 16 || be32(co64->data + 4) == 0)
            return invalidMovie;
        t.sampleOffset = be64(co64->data + 8);
    } else {
        return invalidMovie;
    }
    return noErr;
}

// Finds 'moov' among the top-level boxes, reading only their headers.
OSErr findMoov(const Source& src, uint64_t& payload, uint64_t& size) {
    const uint64_t end = src.size();
    uint64_t off = 0;
    while (off < end) {
        uint8_t h[16];
        if (end - off < 8 || !src.read(off, 8, h))
            return invalidMovie;
        uint64_t boxSize = be32(h);
        uint64_t header = 8;
        if (boxSize == 1) {
            if (end - off < 16 || !src.read(off + 8, 8, h + 8))
                return invalidMovie;
            boxSize = be64(h + 8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = end - off;
        }
        if (boxSize < header || boxSize > end - off)
            return invalidMovie;  // truncated, or a size past the end
        if (be32(h + 4) == box("moov")) {
            payload = off + header;
            size = boxSize - header;
            return noErr;
        }
        off += boxSize;
    }
    return invalidMovie;
}

OSErr readMovie(const Source& src, MovieType& m) {
    uint64_t at = 0, size = 0;
    if (OSErr e = findMoov(src, at, size))
        return e;
    if (size > kMaxMoov)
        return invalidMovie;
    std::vector<uint8_t> moov(size_t(size) + 1);
    if (!src.read(at, size_t(size), moov.data()))
        return invalidMovie;
    std::vector<Box> kids;
    if (!children(moov.data(), size_t(size), kids))
        return invalidMovie;
    for (const Box& b : kids) {
        if (b.type != box("trak"))
            continue;
        Track t;
        if (OSErr e = parseTrack(b, t))
            return e;
        if (!t.video)
            continue;
        if (t.format != box("jpeg"))
            return cantFindHandler;
        if (t.sampleSize == 0 || t.sampleSize > kMaxSample || t.sampleOffset > src.size() ||
            t.sampleSize > src.size() - t.sampleOffset || t.width > 32767 || t.height > 32767)
            return invalidMovie;
        m.poster.resize(size_t(t.sampleSize));
        if (!src.read(t.sampleOffset, size_t(t.sampleSize), m.poster.data()))
            return invalidMovie;
        m.box = Rect{0, 0, SInt16(t.height), SInt16(t.width)};
        return noErr;
    }
    return invalidMovie;
}

OSErr makeMovie(const Source& src, Movie* out) {
    auto* m = new (std::nothrow) MovieType;
    auto** h = m ? new (std::nothrow) MovieType*(m) : nullptr;
    if (!h) {
        delete m;
        return setError(memFullErr);
    }
    OSErr e;
    try {
        e = readMovie(src, *m);
    } catch (const std::bad_alloc&) {
        e = memFullErr;
    }
    if (e != noErr) {
        delete m;
        delete h;
        return setError(e);
    }
    *out = h;
    return setError(noErr);
}

bool pathOf(const FSRef* ref, std::string& path) {
    std::vector<UInt8> buf(4096);
    if (FSRefMakePath(ref, buf.data(), UInt32(buf.size())) != noErr)
        return false;
    path.assign(reinterpret_cast<const char*>(buf.data()));
    return true;
}

// The poster as the QuickDraw stand-in's raster picture, so DrawPicture and KillPicture take it.
PicHandle rasterPicture(CGImageRef img) {
    const size_t w = CGImageGetWidth(img), h = CGImageGetHeight(img);
    CFDataRef px = CGDataProviderCopyData(CGImageGetDataProvider(img));
    if (!px)
        return nullptr;
    std::vector<uint32_t> argb(w * h);
    const uint8_t* src = CFDataGetBytePtr(px);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* q = src + y * CGImageGetBytesPerRow(img) + 4 * x;
            // Decoded JPEG frames are opaque.
            argb[y * w + x] = 0xff000000u | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
        }
    CFRelease(px);
    return CarbonStandInNewPicture(w, h, argb.data(), w * 4);
}

} // namespace

extern "C" {

OSErr EnterMovies(void) { return setError(noErr); }
void ExitMovies(void) {}
OSErr GetMoviesError(void) { return lastError; }

OSErr QTNewDataReferenceFromFSRef(const FSRef* ref, UInt32, Handle* outRef, OSType* outType) {
    if (!ref || !outRef || !outType)
        return setError(paramErr);
    *outRef = nullptr;
    std::string path;
    if (!pathOf(ref, path))
        return setError(fnfErr);
    Handle h = NewHandle(sizeof(FSRef));
    if (!h)
        return setError(memFullErr);
    std::memcpy(*h, ref, sizeof(FSRef));
    *outRef = h;
    *outType = rAliasType;
    return setError(noErr);
}

OSErr NewMovieFromDataRef(Movie* out, SInt16, SInt16* resId, Handle dataRef, OSType type) {
    if (!out)
        return setError(paramErr);
    *out = nullptr;
    if (resId)
        *resId = 0;
    if (!dataRef || !*dataRef)
        return setError(paramErr);
    if (type != rAliasType || GetHandleSize(dataRef) != Size(sizeof(FSRef)))
        return setError(invalidDataRef);
    FSRef ref;
    std::memcpy(&ref, *dataRef, sizeof ref);
    std::string path;
    if (!pathOf(&ref, path))
        return setError(couldNotResolveDataRef);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return setError(couldNotResolveDataRef);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return setError(couldNotResolveDataRef);
    }
    const FileSource src(fd, uint64_t(st.st_size));
    return makeMovie(src, out);
}

OSErr QTStandInNewMovieFromBytes(Movie* out, const void* bytes, size_t size) {
    if (!out)
        return setError(paramErr);
    *out = nullptr;
    if (!bytes && size)
        return setError(paramErr);
    const MemorySource src(static_cast<const uint8_t*>(bytes), size);
    return makeMovie(src, out);
}

void DisposeMovie(Movie m) {
    if (!m)
        return;
    delete *m;
    delete m;
}

void GetMovieBox(Movie m, Rect* r) {
    if (!r)
        return;
    *r = m ? (*m)->box : Rect{0, 0, 0, 0};
}

PicHandle GetMoviePosterPict(Movie m) {
    if (!m) {
        setError(paramErr);
        return nullptr;
    }
    const std::vector<uint8_t>& sample = (*m)->poster;
    // Only a JPEG stream goes to the decoder, whatever else the sample holds.
    if (sample.size() < 3 || sample[0] != 0xFF || sample[1] != 0xD8) {
        setError(invalidMovie);
        return nullptr;
    }
    CFDataRef data = CFDataCreate(nullptr, sample.data(), CFIndex(sample.size()));
    CGImageSourceRef src = data ? CGImageSourceCreateWithData(data, nullptr) : nullptr;
    if (data)
        CFRelease(data);
    CGImageRef img = nullptr;
    if (src) {
        CFMutableDictionaryRef opts = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks);
        CFDictionarySetValue(opts, kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue);
        img = CGImageSourceCreateThumbnailAtIndex(src, 0, opts);
        CFRelease(opts);
        CFRelease(src);
    }
    if (!img) {
        setError(invalidMovie);
        return nullptr;
    }
    PicHandle pic = rasterPicture(img);
    CGImageRelease(img);
    setError(pic ? noErr : memFullErr);
    return pic;
}

Boolean QTStandInGetPictureRaster(PicHandle picture, UInt32* width, UInt32* height, const UInt8** argb) {
    if (!picture || !*picture)
        return false;
    Rect frame{};
    QDGetPictureBounds(picture, &frame);
    if (QDError() != noErr)
        return false;
    const Size size = GetHandleSize(reinterpret_cast<Handle>(picture));
    const size_t header = sizeof(Picture) + 8; // picSize, picFrame, 'ORVR', width and height
    const auto* p = reinterpret_cast<const uint8_t*>(*picture);
    const size_t w = size_t(p[sizeof(Picture) + 4]) << 8 | p[sizeof(Picture) + 5];
    const size_t h = size_t(p[sizeof(Picture) + 6]) << 8 | p[sizeof(Picture) + 7];
    if (size_t(size) < header || size_t(size) - header != w * h * 4)
        return false;
    if (width)
        *width = UInt32(w);
    if (height)
        *height = UInt32(h);
    if (argb)
        *argb = p + header;
    return true;
}

} // extern "C"
