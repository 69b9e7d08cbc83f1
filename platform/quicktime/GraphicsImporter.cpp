// Graphics importer instances over a file's bytes, their image descriptions, and QuickTime's
// offscreen calls. A picture is decoded into an offscreen of the file's own pixel format and then
// copied (CopyBits) into the caller's world, so a damaged file never leaves a half-drawn world.

#include "platform/carbon/MacMemory.h"
#include "platform/quicktime/GraphicsImport.h"
#include "platform/quicktime/ImageDecoders.h"
#include "platform/quicktime/QuickTimeInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace qt {

// State kept per open importer. openImporter fills bytes and format once; inspect fills the header
// on first need, and the description, bounds and draw calls work from that stored header.
struct Importer {
    std::vector<uint8_t> bytes;
    ImageFileFormat format = ImageFileFormat::None;
    // Set after the first inspection whether it succeeded or failed, so inspectError and header
    // mean nothing until this is true.
    bool inspected = false;
    OSErr inspectError = noErr;
    ImageHeader header;
    // Borrowed from the caller and not disposed of here, so it has to outlive any draw that uses
    // it. Null makes GraphicsImportDraw look up the current port.
    CGrafPtr port = nullptr;
};

} // namespace qt

namespace {

// Both ways of opening an importer apply this limit, which also keeps a file's size within the
// signed 32-bit dataSize of a description.
constexpr size_t kMaxFileSize = size_t(1) << 30;
constexpr size_t kAtomHeader = 8;

// Shared by all importers and counted in pixels: 64 << 20 is 67,108,864. It is atomic because
// importers on different threads may read it while it is being changed.
std::atomic<size_t> decodeLimit{size_t(64) << 20};

// Gives null for an instance that is not live, is of another component kind or has no importer
// attached; the entry points turn that into badComponentInstance. The pointer is borrowed from the
// instance's record, so it must not be kept past CloseComponent.
qt::Importer* importerOf(ComponentInstance ci) {
    ComponentInstanceRecord* r = qt::live(ci);
    return r && r->component->kind == qt::Kind::Importer ? r->importer.get() : nullptr;
}

// Reads the header without decoding pixels, since the last argument (the pixel target) is null.
// The outcome is cached, errors included, so a later change of the decode limit does not alter the
// answer for an importer already inspected.
OSErr inspect(qt::Importer& im) {
    if (!im.inspected) {
        im.inspectError =
            qt::readImageFile(im.format, im.bytes.data(), im.bytes.size(), decodeLimit.load(), im.header, nullptr);
        im.inspected = true;
    }
    return im.inspectError;
}

// Picks the component subtype from the bytes themselves, not from a file name. *gi is written only
// once the importer is attached, so on an error it keeps the null the callers stored.
OSErr openImporter(std::vector<uint8_t>&& bytes, ComponentInstance* gi) {
    const qt::ImageFileFormat format = qt::sniffImageFile(bytes.data(), bytes.size());
    OSType subtype = 0;
    switch (format) {
    case qt::ImageFileFormat::Png:
        subtype = kQTFileTypePNG;
        break;
    case qt::ImageFileFormat::Tiff:
        subtype = kQTFileTypeTIFF;
        break;
    case qt::ImageFileFormat::Jpeg:
        subtype = kQTFileTypeJPEG;
        break;
    // Returning before the component is opened means there is no instance to close on this path.
    default:
        return cantFindHandler;
    }
    ComponentInstance ci = nullptr;
    if (const OSErr e = OpenADefaultComponent(GraphicsImporterComponentType, subtype, &ci))
        return e;
    auto im = std::shared_ptr<qt::Importer>(new (std::nothrow) qt::Importer);
    if (!im) {
        // The instance is already open here, so it must be closed before the error goes back or it
        // would leak.
        CloseComponent(ci);
        return memFullErr;
    }
    im->bytes = std::move(bytes);
    im->format = format;
    qt::live(ci)->importer = std::move(im);
    *gi = ci;
    return noErr;
}

OSErr readFile(const FSSpec* spec, std::vector<uint8_t>& out) {
    FSRef ref;
    if (const OSErr e = FSpMakeFSRef(spec, &ref))
        return e;
    UInt8 path[4096];
    if (const OSStatus e = FSRefMakePath(&ref, path, sizeof path))
        return OSErr(e);
    const int fd = open(reinterpret_cast<const char*>(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fnfErr;
    struct stat st {};
    OSErr result = noErr;
    // Only regular files go on: a directory or a pipe has no st_size that tells how many bytes to
    // read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = ioErr;
    } else if (size_t(st.st_size) > kMaxFileSize) {
        result = memFullErr;
    } else {
        // The exception is caught here so that control still reaches close(fd) below.
        try {
            out.resize(size_t(st.st_size));
        } catch (const std::bad_alloc&) {
            result = memFullErr;
        }
        size_t done = 0;
        // read may return fewer bytes than asked for, so the loop continues from done: for a
        // 10-byte file, a read of 6 is followed by a request for the remaining 4. An empty file
        // skips the loop.
        while (result == noErr && done < out.size()) {
            const ssize_t n = read(fd, out.data() + done, out.size() - done);
            if (n < 0) {
                result = ioErr;
            } else if (n == 0) {
                out.resize(done); // the file shrank meanwhile
                break;
            } else {
                done += size_t(n);
            }
        }
    }
    close(fd);
    return result;
}

// Adds one atom at the end of out; the stored size includes the 8-byte header, so a 4-byte payload
// gives 12. data must not point into out, because the resize may move its storage.
void appendAtom(std::vector<uint8_t>& out, OSType type, const void* data, size_t size) {
    const uint32_t total = uint32_t(kAtomHeader + size);
    const size_t at = out.size();
    out.resize(at + total);
    std::memcpy(out.data() + at, &total, 4);
    std::memcpy(out.data() + at + 4, &type, 4);
    if (size)
        std::memcpy(out.data() + at + kAtomHeader, data, size);
}

// ColorTable already contains one ColorSpec, so only the colours after the first need extra room.
// Four colours take the record plus three ColorSpecs, and ctSize, which holds the last index,
// becomes 3. Callers pass at least one colour.
std::vector<uint8_t> colourTableBytes(const std::vector<RGBColor>& colours) {
    std::vector<uint8_t> t(sizeof(ColorTable) + (colours.empty() ? 0 : colours.size() - 1) * sizeof(ColorSpec));
    auto* ct = reinterpret_cast<ColorTable*>(t.data());
    ct->ctSeed = 0;
    ct->ctFlags = 0;
    ct->ctSize = SInt16(colours.size() - 1);
    for (size_t i = 0; i < colours.size(); ++i)
        ct->ctTable[i] = ColorSpec{SInt16(i), colours[i]};
    return t;
}

CTabHandle newColourTable(const std::vector<RGBColor>& colours) {
    if (colours.empty())
        return nullptr;
    const std::vector<uint8_t> t = colourTableBytes(colours);
    Handle h = NewHandle(Size(t.size()));
    if (!h)
        return nullptr;
    std::memcpy(*h, t.data(), t.size());
    return reinterpret_cast<CTabHandle>(h);
}

// The extension atoms of a description: [offset of data, size] for the index-th (from 1) of a type,
// false when there is none; *damaged when the atoms do not fit the handle.
bool findAtom(ImageDescriptionHandle desc, OSType type, long index, size_t* offset, size_t* size, bool* damaged) {
    *damaged = false;
    const Size handleSize = GetHandleSize(reinterpret_cast<Handle>(desc));
    if (handleSize < Size(sizeof(ImageDescription))) {
        *damaged = true;
        return false;
    }
    const ImageDescription& d = **desc;
    // Atoms are looked for only within both the handle's real size and the size the description
    // claims. A negative idSize counts as 0, so the loop finds nothing.
    const size_t end = std::min<size_t>(size_t(handleSize), d.idSize < 0 ? 0 : size_t(d.idSize));
    const auto* base = reinterpret_cast<const uint8_t*>(*desc);
    size_t at = sizeof(ImageDescription);
    long seen = 0;
    while (at + kAtomHeader <= end) {
        uint32_t atomSize = 0;
        OSType atomType = 0;
        std::memcpy(&atomSize, base + at, 4);
        std::memcpy(&atomType, base + at + 4, 4);
        // A size below 8 could stall the walk, and one beyond the remaining bytes would lead
        // outside the handle. Comparing with end - at avoids overflow, and the loop condition
        // guarantees at is not past end.
        if (atomSize < kAtomHeader || atomSize > end - at) {
            *damaged = true;
            return false;
        }
        // seen goes up only when the type matches, so index 2 means the second atom of this type,
        // whatever other atoms lie between.
        if (atomType == OSType(type) && ++seen == index) {
            *offset = at + kAtomHeader;
            *size = atomSize - kAtomHeader;
            return true;
        }
        at += atomSize;
    }
    return false;
}

} // namespace

extern "C" {

OSErr GetGraphicsImporterForFile(const FSSpec* theFile, ComponentInstance* gi) {
    if (!gi)
        return paramErr;
    *gi = nullptr;
    if (!theFile)
        return paramErr;
    std::vector<uint8_t> bytes;
    if (const OSErr e = readFile(theFile, bytes))
        return e;
    return openImporter(std::move(bytes), gi);
}

OSErr QTStandInGetGraphicsImporterForBytes(const void* data, size_t size, ComponentInstance* gi) {
    if (!gi)
        return paramErr;
    *gi = nullptr;
    if (!data && size)
        return paramErr;
    if (size > kMaxFileSize)
        return memFullErr;
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    return openImporter(std::move(bytes), gi);
}

// exchange sets the new limit and returns the old one in a single step, so two callers cannot both
// be given the same previous value by a race.
size_t QTStandInSetImageDecodeLimit(size_t pixels) {
    return pixels ? decodeLimit.exchange(pixels) : decodeLimit.load();
}

ComponentResult GraphicsImportGetImageDescription(GraphicsImportComponent ci, ImageDescriptionHandle* desc) {
    if (desc)
        *desc = nullptr;
    qt::Importer* im = importerOf(ci);
    if (!im)
        return badComponentInstance;
    if (!desc)
        return paramErr;
    if (const OSErr e = inspect(*im))
        return e;
    const qt::ImageHeader& h = im->header;
    // Zero-filled, so the fields not assigned below, such as version and temporalQuality, read as
    // 0.
    std::vector<uint8_t> bytes(sizeof(ImageDescription), 0);
    if (h.cspc)
        appendAtom(bytes, kColorSpaceExtensionType, &h.cspc, sizeof h.cspc);
    if (!h.colours.empty()) {
        const std::vector<uint8_t> table = colourTableBytes(h.colours);
        appendAtom(bytes, kColorTableExtensionType, table.data(), table.size());
    }
    // Taken only after the atoms are appended, because each append may reallocate the vector and
    // leave an earlier pointer dangling.
    auto* d = reinterpret_cast<ImageDescription*>(bytes.data());
    d->idSize = SInt32(bytes.size());
    // Both arrays are indexed by the numeric value of ImageFileFormat, so their order must follow
    // that enum. Entry 0 is a filler, as openImporter accepts only the three real formats.
    static const char* const names[] = {"", "PNG", "TIFF", "Photo - JPEG"};
    static const CodecType codecs[] = {0, kQTCodecTypePNG, kQTCodecTypeTIFF, kQTCodecTypeJPEG};
    const size_t f = size_t(im->format);
    d->cType = codecs[f];
    d->vendor = 0x6170706C; // 'appl'
    d->spatialQuality = 0x200;
    d->width = SInt16(h.width);
    d->height = SInt16(h.height);
    // Fixed is 16.16, so 72 << 16 stands for 72.0 pixels per inch.
    d->hRes = d->vRes = 72 << 16;
    d->dataSize = SInt32(std::min<size_t>(im->bytes.size(), 0x7FFFFFFF));
    d->frameCount = 1;
    const size_t nameLength = std::strlen(names[f]);
    // A Pascal string: the first byte holds the length, 3 for "PNG", and the characters follow
    // without a terminating zero.
    d->name[0] = uint8_t(nameLength);
    std::memcpy(d->name + 1, names[f], nameLength);
    d->depth = h.depth;
    d->clutID = h.colours.empty() ? -1 : 0;
    Handle out = NewHandle(Size(bytes.size()));
    if (!out)
        return memFullErr;
    std::memcpy(*out, bytes.data(), bytes.size());
    *desc = reinterpret_cast<ImageDescriptionHandle>(out);
    return noErr;
}

ComponentResult GraphicsImportGetNaturalBounds(GraphicsImportComponent ci, Rect* bounds) {
    qt::Importer* im = importerOf(ci);
    if (!im)
        return badComponentInstance;
    if (!bounds)
        return paramErr;
    if (const OSErr e = inspect(*im))
        return e;
    *bounds = Rect{0, 0, SInt16(im->header.height), SInt16(im->header.width)};
    return noErr;
}

// The device is ignored, and GraphicsImportGetGWorld accordingly answers null for it.
ComponentResult GraphicsImportSetGWorld(GraphicsImportComponent ci, CGrafPtr port, GDHandle) {
    qt::Importer* im = importerOf(ci);
    if (!im)
        return badComponentInstance;
    im->port = port;
    return noErr;
}

ComponentResult GraphicsImportGetGWorld(GraphicsImportComponent ci, CGrafPtr* port, GDHandle* gd) {
    qt::Importer* im = importerOf(ci);
    if (!im)
        return badComponentInstance;
    if (port)
        *port = im->port;
    if (gd)
        *gd = nullptr;
    return noErr;
}

// Works in two passes: the cached header sizes a temporary world in the file's own format, then
// the pixels are decoded there and copied to the target. A decode error skips the copy, which
// keeps the caller's world unchanged.
ComponentResult GraphicsImportDraw(GraphicsImportComponent ci) {
    qt::Importer* im = importerOf(ci);
    if (!im)
        return badComponentInstance;
    if (const OSErr e = inspect(*im))
        return e;
    CGrafPtr port = im->port;
    if (!port)
        GetGWorld(&port, nullptr);
    // Checked before the temporary world is made, so a call with nowhere to draw costs no
    // decoding.
    const BitMap* target = port ? GetPortBitMapForCopyBits(port) : nullptr;
    if (!target)
        return paramErr;
    const qt::ImageHeader& h = im->header;
    const Rect natural{0, 0, SInt16(h.height), SInt16(h.width)};
    CTabHandle table = newColourTable(h.colours);
    GWorldPtr picture = nullptr;
    OSErr e = CarbonStandInNewGWorld(&picture, h.drawFormat, &natural, table, 0);
    // Released before e is tested, so success and failure both free the table.
    DisposeCTable(table);
    if (e != noErr)
        return e;
    PixMapHandle pm = GetGWorldPixMap(picture);
    const qt::PixelTarget pixels{reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)), size_t(GetPixRowBytes(pm))};
    // The second read fills a separate header, leaving the cached one as the inspection set it.
    qt::ImageHeader again;
    e = qt::readImageFile(im->format, im->bytes.data(), im->bytes.size(), decodeLimit.load(), again, &pixels);
    if (e == noErr) {
        // Source and destination use the same rectangle, so the picture lands at (0, 0) unscaled.
        // CopyBits returns nothing, hence the QDError call after it.
        CopyBits(GetPortBitMapForCopyBits(picture), target, &natural, &natural, srcCopy, nullptr);
        e = QDError();
    }
    DisposeGWorld(picture);
    return e;
}

OSErr GetImageDescriptionExtension(ImageDescriptionHandle desc, Handle* extension, long idType, long index) {
    if (extension)
        *extension = nullptr;
    if (!desc || !*desc || !extension || index < 1)
        return paramErr;
    size_t offset = 0, size = 0;
    bool damaged = false;
    // findAtom returns false both for a missing atom and for a damaged list; the damaged flag
    // tells which error to give.
    if (!findAtom(desc, OSType(idType), index, &offset, &size, &damaged))
        return damaged ? OSErr(paramErr) : OSErr(codecExtensionNotFoundErr);
    Handle h = NewHandle(Size(size));
    if (!h)
        return memFullErr;
    std::memcpy(*h, reinterpret_cast<const uint8_t*>(*desc) + offset, size);
    *extension = h;
    return noErr;
}

OSErr GetImageDescriptionCTable(ImageDescriptionHandle desc, CTabHandle* ctable) {
    if (ctable)
        *ctable = nullptr;
    if (!desc || !*desc || !ctable)
        return paramErr;
    size_t offset = 0, size = 0;
    bool damaged = false;
    // A missing table is a normal answer here: noErr with *ctable left null.
    if (!findAtom(desc, kColorTableExtensionType, 1, &offset, &size, &damaged))
        return damaged ? OSErr(paramErr) : OSErr(noErr);
    // The table's own count must fit the atom.
    ColorTable head{};
    if (size < sizeof(ColorTable))
        return paramErr;
    // Copied out before reading, since an atom's data may start at an address not aligned for
    // ColorTable.
    std::memcpy(&head, reinterpret_cast<const uint8_t*>(*desc) + offset, sizeof head);
    // ctSize is one less than the number of colours and the record holds the first, so ctSize 1
    // needs one ColorSpec beyond the record. Negative counts are refused before the conversion to
    // size_t, which would make them huge.
    if (head.ctSize < 0 || sizeof(ColorTable) + size_t(head.ctSize) * sizeof(ColorSpec) > size)
        return paramErr;
    Handle h = NewHandle(Size(size));
    if (!h)
        return memFullErr;
    std::memcpy(*h, reinterpret_cast<const uint8_t*>(*desc) + offset, size);
    *ctable = reinterpret_cast<CTabHandle>(h);
    return noErr;
}

// For the plain and indexed grey formats the code is itself the depth, so 40 gives 40. The
// 16-bit-per-sample formats are four-character codes and need explicit values.
SInt16 QTGetPixelFormatDepthForImageDescription(OSType format) {
    switch (format) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
    case k1IndexedGrayPixelFormat:
    case k2IndexedGrayPixelFormat:
    case k4IndexedGrayPixelFormat:
    case k8IndexedGrayPixelFormat:
        return SInt16(format);
    case k16GrayPixelFormat:
        return 16;
    case k32AlphaGrayPixelFormat:
        return 32;
    case k48RGBPixelFormat:
        return 48;
    case k64ARGBPixelFormat:
        return 64;
    default:
        return 0;
    }
}

OSErr QTNewGWorld(GWorldPtr* out, OSType format, const Rect* bounds, CTabHandle table, GDHandle, GWorldFlags flags) {
    return CarbonStandInNewGWorld(out, format == kQTNativeDefaultPixelFormat ? OSType(k32ARGBPixelFormat) : format,
                                  bounds, table, flags);
}

} // extern "C"
