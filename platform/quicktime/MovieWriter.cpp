// Writing a QuickTime file of one video track: 'ftyp' ("qt  "), then a media data box whose samples are
// appended as they come, and at AddMovieResource the movie box after it:
//   moov { mvhd (scale 600), trak { tkhd (size, volume), edts { elst }, mdia { mdhd (the media's scale),
//          hdlr 'mhlr'/'vide', minf { vmhd, hdlr 'dhlr'/'alis', dinf { dref { alis (this file) } },
//          stbl { stsd (the image description), stts, stsc (one sample a chunk), stsz, stco or co64 } } } } }
// A writer disposed of before AddMovieResource leaves the file without its movie box.

#include "platform/quicktime/GraphicsImport.h"
#include "platform/quicktime/MovieInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Builds a movie file in one pass over an open descriptor, keeping the sample table in memory
// until the end. CreateMovieFile makes the file and the writer behind the Movie handle; track and
// media handles lead back to that same writer through their movie pointer, so later calls share
// one state. AddMediaSample writes at the writer's end position and notes each sample,
// InsertMediaIntoTrack only records an edit, and AddMovieResource has movieBox turn it all into
// boxes. The order is create, track, media, samples, optional insert, AddMovieResource, then
// CloseMovieFile, since both writing calls need the file still open.
struct TrackType {
    MovieType* movie;
};
struct MediaType {
    MovieType* movie;
};

namespace qt {

// Everything known about a movie being written. Track and media handles are addresses of members
// in here, so a writer must stay where it was allocated and must not be copied or moved once
// handles are out.
struct MovieWriter {
    int fd = -1;                  // borrowed from the open file (CloseMovieFile closes it)
    short ref = 0;                // that file's reference number
    uint64_t mdatStart = 0;       // the media data box's header
    uint64_t end = 0;             // where the next sample goes
    bool hasTrack = false, hasMedia = false, editing = false, inserted = false, written = false;
    Fixed width = 0, height = 0;
    SInt16 volume = 0;
    int64_t mediaScale = 600;
    ImageDescription description{}; // from the first sample
    bool described = false;
    std::vector<MovieSample> samples;
    // All three are in the media's scale; movieBox converts to the movie's scale where a box needs
    // it. They count only when inserted is true.
    int64_t trackStart = 0, mediaTime = 0, mediaDuration = 0;
    TrackType track{};
    MediaType media{};
    TrackType* trackHandle = &track;
    MediaType* mediaHandle = &media;
};

} // namespace qt

// Defined here because the movie owns its writer through a unique_ptr, whose destruction needs the
// complete MovieWriter. Destroying the writer does not close fd.
MovieType::MovieType() = default;
MovieType::~MovieType() = default;

namespace {

constexpr int64_t kMovieScale = 600;

std::mutex gFilesMutex;
// Maps each reference number to its descriptor, from CreateMovieFile until CloseMovieFile.
std::map<short, int> gOpenFiles; // guarded by gFilesMutex
// The next number to try, also guarded by gFilesMutex. Numbers handed out are positive, since
// CreateMovieFile gives 0 on failure.
short gNextRef = 1;

// The exported calls end through here on success too, so the recorded status belongs to the latest
// call and not to an earlier failure.
OSErr fail(OSErr e) {
    return qt::setMoviesError(e);
}

OSErr fromErrno(int e) {
    switch (e) {
    case ENOENT: return fnfErr;
    case ENOTDIR: return dirNFErr;
    case EEXIST: return dupFNErr;
    case EACCES:
    case EPERM: return afpAccessDenied;
    case ENOSPC: return dskFulErr;
    case EROFS: return wPrErr;
    case ELOOP: return fnfErr; // a link where the file should be: not followed
    default: return ioErr;
    }
}

// The put functions append big-endian whatever the host's byte order: put16 of 0x0100 appends 01
// 00. put16 keeps only the low 16 bits.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}
void put64(std::vector<uint8_t>& b, uint64_t v) {
    put32(b, uint32_t(v >> 32));
    put32(b, uint32_t(v));
}
// The array bound of 5 makes a literal that is not exactly four characters fail to compile; the
// closing NUL is not written.
void putType(std::vector<uint8_t>& b, const char (&t)[5]) {
    b.insert(b.end(), t, t + 4);
}
void zeros(std::vector<uint8_t>& b, size_t n) {
    b.insert(b.end(), n, 0);
}

// A box {size, type, payload}.
std::vector<uint8_t> boxOf(const char (&type)[5], const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> b;
    put32(b, uint32_t(8 + payload.size()));
    putType(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
// The kids are complete boxes already, so a parent is their bytes joined behind one header. Nested
// calls therefore build the tree from the leaves up, and each size is known when its header is
// made.
std::vector<uint8_t> boxOf(const char (&type)[5], std::initializer_list<std::vector<uint8_t>> kids) {
    std::vector<uint8_t> payload;
    for (const auto& k : kids)
        payload.insert(payload.end(), k.begin(), k.end());
    return boxOf(type, payload);
}

// The identity matrix of the movie and track headers (16.16, 16.16, 2.30).
void putMatrix(std::vector<uint8_t>& b) {
    const uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t v : m)
        put32(b, v);
}

// Writes at an absolute position, so the descriptor's own file offset plays no part. A short write
// continues with the rest and EINTR tries again; err is set only when false is returned, and bytes
// written before a failure stay in the file.
bool writeAll(int fd, uint64_t at, const void* data, size_t n, OSErr& err) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t k = pwrite(fd, p, n, off_t(at));
        if (k < 0) {
            if (errno == EINTR)
                continue;
            err = fromErrno(errno);
            return false;
        }
        p += k, at += uint64_t(k), n -= size_t(k);
    }
    return true;
}

// Gives -1 for a number that is not open. Callers compare the result with the writer's own fd
// before writing, because after a close the system may give the same descriptor to another file.
int fdOf(short refNum) {
    std::lock_guard lock(gFilesMutex);
    auto it = gOpenFiles.find(refNum);
    return it == gOpenFiles.end() ? -1 : it->second;
}

// These three lookups give null for a null or emptied handle and for a movie without a writer,
// which the callers turn into their own error code.
qt::MovieWriter* writerOf(Movie m) {
    return m && *m ? (*m)->writer.get() : nullptr;
}
qt::MovieWriter* writerOfTrack(Track t) {
    return t && *t && (*t)->movie ? (*t)->movie->writer.get() : nullptr;
}
qt::MovieWriter* writerOfMedia(Media md) {
    return md && *md && (*md)->movie ? (*md)->movie->writer.get() : nullptr;
}

// Multiplies before dividing to keep precision, and drops the fraction: 45 units at scale 30 give
// 45 * 600 / 30 = 900. The scale must not be 0, which NewTrackMedia ensures by refusing any below
// 1.
int64_t toMovieScale(int64_t value, int64_t scale) {
    return scale == kMovieScale ? value : value * kMovieScale / scale;
}

// Lays out the whole movie box in memory from the writer's state without touching the file. It
// reads the description as it stands, so AddMovieResource calls it only once a first sample has
// set one.
std::vector<uint8_t> movieBox(const qt::MovieWriter& w) {
    const int64_t mediaDur = w.samples.empty() ? 0 : w.samples.back().time + w.samples.back().duration;
    // Without an insert the edit covers the whole media from 0. With scale 30, trackStart 15 and
    // mediaDuration 60, editDur is 1200, the gap before it is 300 and trackDur is 1500.
    const int64_t editDur = toMovieScale(w.inserted ? w.mediaDuration : mediaDur, w.mediaScale);
    const int64_t trackDur = (w.inserted ? toMovieScale(w.trackStart, w.mediaScale) : 0) + editDur;

    std::vector<uint8_t> mvhd;
    put32(mvhd, 0);                 // version, flags
    put32(mvhd, 0), put32(mvhd, 0); // dates
    put32(mvhd, uint32_t(kMovieScale));
    put32(mvhd, uint32_t(trackDur));
    put32(mvhd, 0x10000); // rate 1.0
    put16(mvhd, 0x100);   // volume 1.0
    zeros(mvhd, 10);
    putMatrix(mvhd);
    zeros(mvhd, 24); // preview, poster, selection, current time
    put32(mvhd, 2);  // next track id

    std::vector<uint8_t> tkhd;
    put32(tkhd, 0x0000000F); // enabled, in movie, preview, poster
    put32(tkhd, 0), put32(tkhd, 0);
    put32(tkhd, 1); // track id
    put32(tkhd, 0);
    put32(tkhd, uint32_t(trackDur));
    zeros(tkhd, 8);
    put16(tkhd, 0), put16(tkhd, 0); // layer, alternate group
    put16(tkhd, uint16_t(w.volume));
    put16(tkhd, 0);
    putMatrix(tkhd);
    put32(tkhd, uint32_t(w.width));
    put32(tkhd, uint32_t(w.height));

    std::vector<uint8_t> elst;
    put32(elst, 0);
    // A track that starts late needs a leading empty edit, marked by media time -1, so the list
    // then has two entries.
    const bool gap = w.inserted && w.trackStart > 0;
    put32(elst, gap ? 2 : 1);
    if (gap) {
        put32(elst, uint32_t(toMovieScale(w.trackStart, w.mediaScale)));
        put32(elst, 0xFFFFFFFFu); // empty
        put32(elst, 0x10000);
    }
    put32(elst, uint32_t(editDur));
    // An edit's duration is in the movie's scale but its media time is in the media's, so this
    // value is not converted.
    put32(elst, uint32_t(w.inserted ? w.mediaTime : 0));
    put32(elst, 0x10000);

    std::vector<uint8_t> mdhd;
    put32(mdhd, 0);
    put32(mdhd, 0), put32(mdhd, 0);
    put32(mdhd, uint32_t(w.mediaScale));
    put32(mdhd, uint32_t(mediaDur));
    put16(mdhd, 0), put16(mdhd, 0); // language, quality

    auto handler = [](const char (&type)[5], const char (&sub)[5]) {
        std::vector<uint8_t> h;
        put32(h, 0);
        putType(h, type);
        putType(h, sub);
        zeros(h, 12);
        h.push_back(0); // empty Pascal name
        return boxOf("hdlr", h);
    };
    std::vector<uint8_t> vmhd;
    put32(vmhd, 1); // flags 1
    put16(vmhd, 0x40);
    zeros(vmhd, 6);
    std::vector<uint8_t> dref;
    put32(dref, 0);
    put32(dref, 1);
    std::vector<uint8_t> alis;
    put32(alis, 1); // self-contained: the data are in this file
    const std::vector<uint8_t> alisBox = boxOf("alis", alis);
    dref.insert(dref.end(), alisBox.begin(), alisBox.end());

    // The sample description: the image description's fields after its size, big-endian.
    const ImageDescription& d = w.description;
    std::vector<uint8_t> entry;
    // The entry's size counts itself: 16 bytes through the data reference, 20 through the height,
    // 8 of resolution, 4, 2, 32 of name, 2 of depth and 2 for the colour table, 86 in all. Adding
    // a field means changing this number.
    put32(entry, 86);
    put32(entry, d.cType);
    zeros(entry, 6);
    put16(entry, 1); // data reference 1
    put16(entry, uint16_t(d.version));
    put16(entry, uint16_t(d.revisionLevel));
    put32(entry, uint32_t(d.vendor));
    put32(entry, d.temporalQuality);
    put32(entry, d.spatialQuality);
    put16(entry, uint16_t(d.width));
    put16(entry, uint16_t(d.height));
    put32(entry, 0x00480000), put32(entry, 0x00480000); // 72 dpi
    put32(entry, 0);
    put16(entry, 1); // one frame a sample
    uint8_t name[32] = {};
    // A Pascal string: the length byte plus that many characters, capped at the 32-byte field. The
    // length is then held to 31, the characters that fit behind it.
    std::memcpy(name, d.name, std::min<size_t>(32, d.name[0] + 1u));
    if (name[0] > 31)
        name[0] = 31;
    entry.insert(entry.end(), name, name + 32);
    put16(entry, uint16_t(d.depth));
    put16(entry, 0xFFFF); // no colour table
    std::vector<uint8_t> stsd;
    put32(stsd, 0);
    put32(stsd, 1);
    stsd.insert(stsd.end(), entry.begin(), entry.end());

    std::vector<uint8_t> stts, stsz, stco;
    // Neighbouring samples of equal duration share a (count, duration) pair: durations 20, 20, 20,
    // 40 become (3, 20), (1, 40).
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (const qt::MovieSample& s : w.samples) {
        if (!runs.empty() && runs.back().second == s.duration)
            ++runs.back().first;
        else
            runs.emplace_back(1, s.duration);
    }
    put32(stts, 0);
    put32(stts, uint32_t(runs.size()));
    for (auto [count, delta] : runs)
        put32(stts, count), put32(stts, delta);
    std::vector<uint8_t> stsc;
    put32(stsc, 0);
    put32(stsc, w.samples.empty() ? 0 : 1);
    // One entry serves the whole table: from chunk 1 on, one sample a chunk, description 1. Chunk
    // offsets are therefore simply the sample offsets.
    if (!w.samples.empty())
        put32(stsc, 1), put32(stsc, 1), put32(stsc, 1);
    put32(stsz, 0);
    // A common sample size of 0 means that a size for each sample follows.
    put32(stsz, 0);
    put32(stsz, uint32_t(w.samples.size()));
    // One offset beyond 32 bits switches the whole table to 64-bit entries, as the box type
    // applies to all of them.
    bool wide = false;
    for (const qt::MovieSample& s : w.samples) {
        put32(stsz, s.size);
        wide = wide || s.offset > 0xFFFFFFFFu;
    }
    put32(stco, 0);
    put32(stco, uint32_t(w.samples.size()));
    for (const qt::MovieSample& s : w.samples) {
        if (wide)
            put64(stco, s.offset);
        else
            put32(stco, uint32_t(s.offset));
    }
    const std::vector<uint8_t> stbl = boxOf(
        "stbl", {boxOf("stsd", stsd), boxOf("stts", stts), boxOf("stsc", stsc), boxOf("stsz", stsz),
                 wide ? boxOf("co64", stco) : boxOf("stco", stco)});
    const std::vector<uint8_t> minf =
        boxOf("minf", {boxOf("vmhd", vmhd), handler("dhlr", "alis"), boxOf("dinf", {boxOf("dref", dref)}), stbl});
    const std::vector<uint8_t> mdia = boxOf("mdia", {boxOf("mdhd", mdhd), handler("mhlr", "vide"), minf});
    const std::vector<uint8_t> trak =
        boxOf("trak", {boxOf("tkhd", tkhd), boxOf("edts", {boxOf("elst", elst)}), mdia});
    return boxOf("moov", {boxOf("mvhd", mvhd), trak});
}

} // namespace

extern "C" {

OSErr CreateMovieFile(const FSSpec* spec, OSType, ScriptCode, long flags, short* resRefNum, Movie* newMovie) {
    // Outputs are cleared before any check, so a caller sees a null movie and reference 0 after
    // every failure.
    if (newMovie)
        *newMovie = nullptr;
    if (resRefNum)
        *resRefNum = 0;
    if (!spec || !resRefNum || !newMovie || (flags & createMovieFileDontOpenFile))
        return fail(paramErr);
    UInt8 path[PATH_MAX];
    OSErr e = CarbonStandInFSSpecMakePath(spec, path, sizeof path);
    if (e != noErr)
        return fail(e);
    const char* p = reinterpret_cast<const char*>(path);
    int mode = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    // Without the delete flag O_EXCL makes an existing file fail with EEXIST, reported as
    // dupFNErr; with it the old contents are cut to nothing.
    mode |= (flags & createMovieFileDeleteCurFile) ? O_TRUNC : O_EXCL;
    const int fd = open(p, mode, 0666);
    if (fd < 0)
        return fail(fromErrno(errno));
    // 'ftyp' "qt  " and the media data box's header (64-bit size, set when the movie is written).
    std::vector<uint8_t> head;
    put32(head, 20);
    putType(head, "ftyp");
    putType(head, "qt  ");
    put32(head, 0x00000200);
    putType(head, "qt  ");
    // The ftyp box takes 20 bytes, so this is 20 and the first sample goes to 36.
    const uint64_t mdatStart = head.size();
    // A 32-bit size of 1 says that the real size is the 64-bit field after the type. It starts as
    // 16, the bare header, and AddMovieResource replaces it.
    put32(head, 1);
    putType(head, "mdat");
    put64(head, 16);
    if (!writeAll(fd, 0, head.data(), head.size(), e)) {
        close(fd);
        return fail(e);
    }
    auto* m = new MovieType;
    m->writer = std::make_unique<qt::MovieWriter>();
    m->writer->fd = fd;
    m->writer->mdatStart = mdatStart;
    m->writer->end = head.size();
    m->writer->track.movie = m;
    m->writer->media.movie = m;
    short ref = 0;
    {
        // Choosing the number and entering it happen under one lock, so two threads cannot get the
        // same one. Past SHRT_MAX the search starts again at 1 and skips numbers still open.
        std::lock_guard lock(gFilesMutex);
        while (gOpenFiles.count(gNextRef) || gNextRef <= 0)
            gNextRef = short(gNextRef <= 0 ? 1 : gNextRef + 1);
        ref = gNextRef;
        gNextRef = short(ref == SHRT_MAX ? 1 : ref + 1);
        gOpenFiles[ref] = fd;
    }
    m->writer->ref = ref;
    *resRefNum = ref;
    *newMovie = new MovieType*(m);
    return fail(noErr);
}

// Width and height stay in 16.16 for the track header, while the movie's box takes whole units:
// 320.5 gives 320.
Track NewMovieTrack(Movie movie, Fixed width, Fixed height, short volume) {
    qt::MovieWriter* w = writerOf(movie);
    if (!w || w->hasTrack || width < 0 || height < 0) {
        fail(w ? OSErr(paramErr) : OSErr(invalidMovie));
        return nullptr;
    }
    w->hasTrack = true;
    w->width = width;
    w->height = height;
    w->volume = volume;
    (*movie)->box = Rect{0, 0, SInt16(std::min<Fixed>(height >> 16, 32767)), SInt16(std::min<Fixed>(width >> 16, 32767))};
    fail(noErr);
    return &w->trackHandle;
}

Media NewTrackMedia(Track track, OSType mediaType, TimeScale scale, Handle dataRef, OSType) {
    qt::MovieWriter* w = writerOfTrack(track);
    if (!w) {
        fail(invalidTrack);
        return nullptr;
    }
    if (w->hasMedia || mediaType != VideoMediaType || scale < 1 || dataRef) {
        fail(paramErr);
        return nullptr;
    }
    w->hasMedia = true;
    w->mediaScale = scale;
    (*track)->movie->timeScale = scale;
    fail(noErr);
    return &w->mediaHandle;
}

OSErr BeginMediaEdits(Media media) {
    qt::MovieWriter* w = writerOfMedia(media);
    if (!w)
        return fail(invalidMedia);
    w->editing = true;
    return fail(noErr);
}

OSErr EndMediaEdits(Media media) {
    qt::MovieWriter* w = writerOfMedia(media);
    if (!w)
        return fail(invalidMedia);
    w->editing = false;
    return fail(noErr);
}

OSErr AddMediaSample(Media media, Handle dataIn, long inOffset, unsigned long size, TimeValue duration,
                     SampleDescriptionHandle desc, long numberOfSamples, short, TimeValue* sampleTime) {
    qt::MovieWriter* w = writerOfMedia(media);
    if (!w)
        return fail(invalidMedia);
    if (!dataIn || !*dataIn || !desc || !*desc || inOffset < 0 || size == 0 || duration <= 0 || numberOfSamples != 1 ||
        size > 0xFFFFFFFFul)
        return fail(paramErr);
    const Size have = GetHandleSize(dataIn);
    // Compares by subtraction so that a large size cannot wrap the sum: with 100 bytes and offset
    // 60, a size of 50 is refused because only 40 remain.
    if (uint64_t(inOffset) > uint64_t(have) || size > uint64_t(have) - uint64_t(inOffset))
        return fail(paramErr);
    if (GetHandleSize(reinterpret_cast<Handle>(desc)) < Size(sizeof(ImageDescription)))
        return fail(badImageDescription);
    const ImageDescription& d = **desc;
    if ((d.cType != kQTCodecTypeJPEG && d.cType != kQTCodecTypePNG) || d.width <= 0 || d.height <= 0)
        return fail(badImageDescription);
    // The file holds a single sample description, so each later sample must match the first in
    // codec, size and depth.
    if (w->described && (d.cType != w->description.cType || d.width != w->description.width ||
                         d.height != w->description.height || d.depth != w->description.depth))
        return fail(badImageDescription);
    if (fdOf(w->ref) != w->fd)
        return fail(rfNumErr); // the file was closed
    const int64_t time = w->samples.empty() ? 0 : w->samples.back().time + w->samples.back().duration;
    // Keeps the media's total length within a 32-bit TimeValue.
    if (time > INT32_MAX - int64_t(duration))
        return fail(invalidDuration);
    OSErr e = noErr;
    // The bytes go out before anything is recorded. After a failure the description, samples and
    // end are unchanged, so another call writes over the same place.
    if (!writeAll(w->fd, w->end, *dataIn + inOffset, size_t(size), e))
        return fail(e);
    if (!w->described) {
        w->description = d;
        w->described = true;
    }
    w->samples.push_back({w->end, uint32_t(size), time, uint32_t(duration)});
    w->end += size;
    if (sampleTime)
        *sampleTime = TimeValue(time);
    (*media)->movie->duration = time + duration;
    return fail(noErr);
}

TimeValue GetMediaDuration(Media media) {
    qt::MovieWriter* w = writerOfMedia(media);
    if (!w) {
        fail(invalidMedia);
        return 0;
    }
    fail(noErr);
    // Samples follow each other without gaps, so the last one's end is the total. 0 can also mean
    // a bad handle, which only the status tells apart.
    return w->samples.empty() ? 0 : TimeValue(w->samples.back().time + w->samples.back().duration);
}

OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration,
                           Fixed rate) {
    qt::MovieWriter* w = writerOfTrack(track);
    if (!w)
        return fail(invalidTrack);
    if (w->inserted || rate != 0x10000 || trackStart < 0 || mediaTime < 0 || mediaDuration < 0)
        return fail(paramErr);
    const int64_t have = w->samples.empty() ? 0 : w->samples.back().time + w->samples.back().duration;
    // Adds in 64 bits, since two large TimeValues could overflow 32. Only samples already added
    // count, so the insert comes after them.
    if (int64_t(mediaTime) + mediaDuration > have)
        return fail(invalidDuration);
    w->inserted = true;
    w->trackStart = trackStart;
    w->mediaTime = mediaTime;
    w->mediaDuration = mediaDuration;
    return fail(noErr);
}

OSErr AddMovieResource(Movie movie, short resRefNum, short* resId, ConstStr255Param) {
    qt::MovieWriter* w = writerOf(movie);
    if (!w)
        return fail(invalidMovie);
    if (w->written || resRefNum != w->ref || fdOf(resRefNum) != w->fd)
        return fail(paramErr);
    // A description exists only after a stored sample, which in turn needed a track and a media,
    // so this one test covers all of them.
    if (!w->described)
        return fail(invalidMovie); // nothing to describe the track with
    const std::vector<uint8_t> moov = movieBox(*w);
    std::vector<uint8_t> mdatSize;
    // Counts from the box's own header: one sample of 1000 bytes ends at 1036, giving 1036 - 20 =
    // 1016.
    put64(mdatSize, w->end - w->mdatStart);
    OSErr e = noErr;
    // The movie box goes in first, then the size field 8 bytes into the media data header. If
    // either fails, written stays false and end has not moved, so the call can be repeated.
    if (!writeAll(w->fd, w->end, moov.data(), moov.size(), e) ||
        !writeAll(w->fd, w->mdatStart + 8, mdatSize.data(), mdatSize.size(), e))
        return fail(e);
    w->written = true;
    if (resId)
        *resId = movieInDataForkResID;
    return fail(noErr);
}

OSErr CloseMovieFile(short resRefNum) {
    int fd = -1;
    {
        std::lock_guard lock(gFilesMutex);
        auto it = gOpenFiles.find(resRefNum);
        if (it == gOpenFiles.end())
            return fail(rfNumErr);
        fd = it->second;
        // Removed under the lock before the descriptor is closed, so no later lookup finds a
        // number whose file is gone. Closing writes no movie box.
        gOpenFiles.erase(it);
    }
    return fail(close(fd) == 0 ? noErr : ioErr);
}

} // extern "C"
