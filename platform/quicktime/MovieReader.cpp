// Reading a QuickTime file: the top-level boxes are walked over the file (only headers are read),
// the 'moov' box is read whole and parsed in memory, and the sample table of the first video track
// gives every sample's offset, size and time; the first sample is read at once (the poster), the
// others when asked for. Every size, count and offset is checked against what holds it (the parent
// box, the file) before use, in 64 bits, so a damaged or truncated file is refused instead of being
// read past its end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "platform/quartz/ImageIO.h"
#include "platform/quicktime/ImageDecoders.h"
#include "platform/quicktime/MovieInternal.h"

#include "platform/carbon/QuickDraw.h"

namespace {

thread_local OSErr lastError = noErr;

OSErr setError(OSErr e) {
    return qt::setMoviesError(e);
}

constexpr uint64_t kMaxMoov = uint64_t(64) << 20;
constexpr uint64_t kMaxSample = uint64_t(64) << 20;
constexpr uint64_t kMaxSamples = uint64_t(1) << 20;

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

struct ReadTrack {
    bool video = false;
    uint32_t format = 0;
    uint32_t width = 0, height = 0;  // integer parts of the track header's 16.16 size, else the entry's
    int64_t timeScale = 0;
    std::vector<qt::MovieSample> samples;
};

// A table box's payload: version/flags, a count, then count entries of `entry` bytes (after `skip`
// more header bytes); false when the entries do not fit.
bool tableOf(const Box* b, size_t skip, size_t entry, uint32_t& count, const uint8_t*& first) {
    if (!b || b->size < 8 + skip)
        return false;
    count = be32(b->data + 4 + skip);
    first = b->data + 8 + skip;
    return count <= (b->size - 8 - skip) / entry;
}

// The sample table: sizes (stsz), times (stts), chunks (stsc) and chunk offsets (stco or co64).
OSErr parseSamples(const std::vector<Box>& tables, ReadTrack& t) {
    const Box* stsz = child(tables, box("stsz"));
    if (!stsz || stsz->size < 12)
        return invalidMovie;
    const uint32_t common = be32(stsz->data + 4), count = be32(stsz->data + 8);
    if (count == 0 || count > kMaxSamples || (!common && count > (stsz->size - 12) / 4))
        return invalidMovie;
    t.samples.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        t.samples[i].size = common ? common : be32(stsz->data + 12 + 4 * size_t(i));

    uint32_t entries = 0;
    const uint8_t* e = nullptr;
    if (!tableOf(child(tables, box("stts")), 0, 8, entries, e))
        return invalidMovie;
    uint64_t n = 0;
    int64_t time = 0;
    for (uint32_t k = 0; k < entries; ++k) {
        const uint32_t runs = be32(e + 8 * size_t(k)), delta = be32(e + 8 * size_t(k) + 4);
        if (runs > count - n || delta > 0x7FFFFFFFu)
            return invalidMovie;
        for (uint32_t r = 0; r < runs; ++r, ++n) {
            t.samples[n].time = time;
            t.samples[n].duration = delta;
            time += delta;
            if (time > 0x7FFFFFFF)
                return invalidMovie; // past what a TimeValue holds
        }
    }
    if (n != count)
        return invalidMovie;

    std::vector<uint64_t> chunks;
    if (const Box* stco = child(tables, box("stco"))) {
        if (!tableOf(stco, 0, 4, entries, e) || entries == 0 || entries > kMaxSamples)
            return invalidMovie;
        for (uint32_t k = 0; k < entries; ++k)
            chunks.push_back(be32(e + 4 * size_t(k)));
    } else if (const Box* co64 = child(tables, box("co64"))) {
        if (!tableOf(co64, 0, 8, entries, e) || entries == 0 || entries > kMaxSamples)
            return invalidMovie;
        for (uint32_t k = 0; k < entries; ++k)
            chunks.push_back(be64(e + 8 * size_t(k)));
    } else {
        return invalidMovie;
    }
    // Sample-to-chunk runs {first chunk (from 1), samples per chunk, description}; without the box,
    // one sample a chunk.
    uint32_t runsCount = 0;
    const uint8_t* runs = nullptr;
    const Box* stsc = child(tables, box("stsc"));
    if (stsc && !tableOf(stsc, 0, 12, runsCount, runs))
        return invalidMovie;
    for (uint32_t k = 0; k < runsCount; ++k)
        if (be32(runs + 12 * size_t(k)) == 0)
            return invalidMovie;
    // A chunk takes the last of the leading runs that start at or before it; that prefix only grows from
    // chunk to chunk, so the runs are walked once, not once a chunk.
    uint64_t sample = 0, perChunk = 1;
    uint32_t run = 0;
    for (size_t c = 0; c < chunks.size() && sample < count; ++c) {
        for (; run < runsCount && be32(runs + 12 * size_t(run)) - 1 <= c; ++run)
            perChunk = be32(runs + 12 * size_t(run) + 4);
        uint64_t at = chunks[c];
        for (uint64_t j = 0; j < perChunk && sample < count; ++j, ++sample) {
            t.samples[sample].offset = at;
            at += t.samples[sample].size; // 64 bits of 32-bit sizes: no overflow
        }
    }
    return sample == count ? OSErr(noErr) : OSErr(invalidMovie);
}

// noErr with the track's facts, or invalidMovie.
OSErr parseTrack(const Box& trak, ReadTrack& t) {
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
    // The media's time scale: after version/flags and the two dates (32- or 64-bit by version).
    Box mdhd;
    t.timeScale = 600;
    if (descend(trak, {box("mdia"), box("mdhd")}, mdhd) && mdhd.size >= 4) {
        const size_t at = mdhd.data[0] == 1 ? 20 : 12;
        if (mdhd.size >= at + 4 && be32(mdhd.data + at) > 0 && be32(mdhd.data + at) <= 0x7FFFFFFFu)
            t.timeScale = be32(mdhd.data + at);
    }
    return parseSamples(tables, t);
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
        ReadTrack t;
        if (OSErr e = parseTrack(b, t))
            return e;
        if (!t.video)
            continue;
        if (t.format != box("jpeg") && t.format != box("png "))
            return cantFindHandler;
        if (t.width > 32767 || t.height > 32767)
            return invalidMovie;
        for (const qt::MovieSample& sm : t.samples)
            if (sm.size == 0 || sm.size > kMaxSample || sm.offset > src.size() || sm.size > src.size() - sm.offset)
                return invalidMovie;
        m.poster.resize(size_t(t.samples[0].size));
        if (!src.read(t.samples[0].offset, size_t(t.samples[0].size), m.poster.data()))
            return invalidMovie;
        m.box = Rect{0, 0, SInt16(t.height), SInt16(t.width)};
        m.codec = t.format;
        m.timeScale = t.timeScale;
        m.duration = t.samples.back().time + t.samples.back().duration;
        m.samples = std::move(t.samples);
        return noErr;
    }
    return invalidMovie;
}

OSErr makeMovie(const Source& src, Movie* out, const std::string& path, const uint8_t* bytes) {
    auto* m = new (std::nothrow) MovieType;
    auto** h = m ? new (std::nothrow) MovieType*(m) : nullptr;
    if (!h) {
        delete m;
        return setError(memFullErr);
    }
    OSErr e;
    try {
        e = readMovie(src, *m);
        if (e == noErr) {
            m->path = path;
            if (bytes)
                m->bytes.assign(bytes, bytes + src.size());
        }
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

// A regular file opened for reading, with its size; -1 when it cannot be.
int openRegular(const std::string& path, uint64_t& size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    size = uint64_t(st.st_size);
    return fd;
}

const MovieType* readable(Movie m) {
    return m && *m && !(*m)->writer ? *m : nullptr;
}

} // namespace

OSErr qt::setMoviesError(OSErr e) {
    lastError = e;
    return e;
}

bool qt::readSample(const MovieType& m, size_t index, std::vector<uint8_t>& out) {
    if (index >= m.samples.size()) {
        setError(paramErr);
        return false;
    }
    if (index == 0) {
        out = m.poster;
        return true;
    }
    const MovieSample& s = m.samples[index];
    if (!m.path.empty()) {
        uint64_t size = 0;
        const int fd = openRegular(m.path, size);
        if (fd < 0) {
            setError(couldNotResolveDataRef);
            return false;
        }
        const FileSource src(fd, size);
        out.resize(s.size);
        if (!src.read(s.offset, s.size, out.data())) {
            setError(invalidMovie); // the file changed since it was opened
            return false;
        }
        return true;
    }
    const MemorySource src(m.bytes.data(), m.bytes.size());
    out.resize(s.size);
    if (!src.read(s.offset, s.size, out.data())) {
        setError(invalidMovie);
        return false;
    }
    return true;
}

// Through the image sources, not the importers: the gallery strip decodes posters on its worker tasks,
// and the importers draw through GWorlds, which belong to the main thread.
PicHandle qt::decodeSample(const std::vector<uint8_t>& sample) {
    CFDataRef data = CFDataCreate(nullptr, sample.data(), CFIndex(sample.size()));
    CGImageSourceRef src = data ? CGImageSourceCreateWithData(data, nullptr) : nullptr;
    if (data)
        CFRelease(data);
    CGImageRef img = nullptr;
    if (src) {
        CFMutableDictionaryRef opts = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks);
        if (opts) {
            CFDictionarySetValue(opts, kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue);
            img = CGImageSourceCreateThumbnailAtIndex(src, 0, opts);
            CFRelease(opts);
        }
        CFRelease(src);
    }
    if (!img) {
        setError(invalidMovie);
        return nullptr;
    }
    const size_t w = CGImageGetWidth(img), h = CGImageGetHeight(img), rowBytes = CGImageGetBytesPerRow(img);
    CFDataRef px = CGDataProviderCopyData(CGImageGetDataProvider(img));
    PicHandle pic = nullptr;
    if (px && size_t(CFDataGetLength(px)) >= h * rowBytes && rowBytes >= w * 4) {
        const uint8_t* base = CFDataGetBytePtr(px);
        // The frames are opaque: the pad byte becomes 255.
        std::vector<uint32_t> argb(w * h);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                const uint8_t* q = base + y * rowBytes + 4 * x;
                argb[y * w + x] = 0xff000000u | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
            }
        pic = CarbonStandInNewPicture(w, h, argb.data(), w * 4);
    }
    if (px)
        CFRelease(px);
    CGImageRelease(img);
    setError(pic ? noErr : memFullErr);
    return pic;
}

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
    uint64_t size = 0;
    const int fd = openRegular(path, size);
    if (fd < 0)
        return setError(couldNotResolveDataRef);
    const FileSource src(fd, size);
    return makeMovie(src, out, path, nullptr);
}

OSErr QTStandInNewMovieFromBytes(Movie* out, const void* bytes, size_t size) {
    if (!out)
        return setError(paramErr);
    *out = nullptr;
    if (!bytes && size)
        return setError(paramErr);
    const MemorySource src(static_cast<const uint8_t*>(bytes), size);
    return makeMovie(src, out, std::string(), static_cast<const uint8_t*>(bytes));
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
    *r = m && *m ? (*m)->box : Rect{0, 0, 0, 0};
}

PicHandle GetMoviePosterPict(Movie m) {
    const MovieType* movie = readable(m);
    if (!movie) {
        setError(paramErr);
        return nullptr;
    }
    return qt::decodeSample(movie->poster);
}

long QTStandInGetMovieSampleCount(Movie m) {
    const MovieType* movie = readable(m);
    return movie ? long(movie->samples.size()) : 0;
}

Boolean QTStandInGetMovieSample(Movie m, long index, UInt64* offset, UInt32* size, TimeValue* time,
                                TimeValue* duration) {
    const MovieType* movie = readable(m);
    if (!movie || index < 0 || size_t(index) >= movie->samples.size())
        return false;
    const qt::MovieSample& s = movie->samples[size_t(index)];
    if (offset)
        *offset = s.offset;
    if (size)
        *size = s.size;
    if (time)
        *time = TimeValue(s.time);
    if (duration)
        *duration = TimeValue(s.duration);
    return true;
}

OSType QTStandInGetMovieCodec(Movie m) {
    const MovieType* movie = readable(m);
    return movie ? movie->codec : 0;
}

PicHandle QTStandInGetMovieFramePict(Movie m, long index) {
    const MovieType* movie = readable(m);
    std::vector<uint8_t> sample;
    if (!movie || index < 0) {
        setError(paramErr);
        return nullptr;
    }
    if (!qt::readSample(*movie, size_t(index), sample))
        return nullptr;
    return qt::decodeSample(sample);
}

OSErr CanQuickTimeOpenFile(FSSpecPtr spec, OSType, OSType, Boolean* asImage, Boolean* asMovie, Boolean* preferImage,
                           UInt32) {
    for (Boolean* b : {asImage, asMovie, preferImage})
        if (b)
            *b = false;
    if (!spec)
        return paramErr;
    FSRef ref;
    OSErr e = FSpMakeFSRef(spec, &ref);
    if (e != noErr)
        return e;
    std::string path;
    if (!pathOf(&ref, path))
        return fnfErr;
    uint64_t size = 0;
    const int fd = openRegular(path, size);
    if (fd < 0)
        return errno == ENOENT ? OSErr(fnfErr) : OSErr(afpAccessDenied);
    const FileSource src(fd, size);
    uint8_t head[16] = {};
    const size_t n = size < sizeof head ? size_t(size) : sizeof head;
    const bool image = src.read(0, n, head) && qt::sniffImageFile(head, n) != qt::ImageFileFormat::None;
    bool movie = false;
    if (!image) {
        // The probe keeps the caller's thread's movie error as it was.
        const OSErr saved = lastError;
        Movie m = nullptr;
        movie = makeMovie(src, &m, path, nullptr) == noErr;
        DisposeMovie(m);
        lastError = saved;
    }
    if (asImage)
        *asImage = image;
    if (asMovie)
        *asMovie = movie;
    if (preferImage)
        *preferImage = image;
    return noErr;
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
