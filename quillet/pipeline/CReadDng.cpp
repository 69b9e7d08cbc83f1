/*
 * Reads a preview and a raw image, both uncompressed, from a little-endian DNG held in a file or
 * in the caller's memory. Opening walks the header, the first directory, the Exif directory and
 * the raw image's directory in that order, since each step supplies offsets to later ones; a
 * failure anywhere closes the source. The walk fills the metadata, two strip descriptions and, for
 * 8-bit raw data, a table that widens samples to 16 bits. The read calls then use this shared
 * state and need an open source. ReadImage and ReadMemImage wrap open, read and close into one
 * call.
 */
#include "quillet/pipeline/CReadDng.h"

#include <climits>
#include <cstring>

#include "quillet/pipeline/Bild.h"
#include "quillet/pipeline/DngBytes.h"

namespace {

// Room for an 8-byte signature and a TIFF directory: a 2-byte entry count, 12 bytes per entry and
// a 4-byte link to the next directory.
constexpr unsigned kMakerNoteMax = 8 + 2 + CDngIfd::kMaxEntries * 12 + 4;
constexpr uint32_t kWhiteLevel = 16383;

using dngbytes::get16;
using dngbytes::get32;

// Accepts both letter cases; -1 lets hex4 tell a bad character from the digit 0.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Four hexadecimal digits, or -1.
long hex4(const char* p) {
    // "01AF" runs through 0, 1, 26 and 431. Four digits stay below 65536, so -1 cannot be mistaken
    // for a result.
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexDigit(p[i]);
        if (d < 0) {
            return -1;
        }
        v = v * 16 + d;
    }
    return v;
}

// A required entry: present at or after the search position, with the given count (0: any) and, when
// `value` is not negative, that value.
const SDngEntry* need(CDngIfd& ifd, uint16_t tag, uint32_t count, long value = -1) {
    // The search runs forward through the directory, so callers must ask for tags in ascending
    // order, which is also the order TIFF prescribes for entries.
    const SDngEntry* e = ifd.Find(tag, count);
    if (!e || (value >= 0 && e->Value() != uint32_t(value))) {
        return nullptr;
    }
    return e;
}

// width x height x bpp, or UINT64_MAX when that is more than limit.
uint64_t imageBytes(uint32_t width, uint32_t height, unsigned bpp, uint64_t limit) {
    if (width == 0 || height == 0) {
        return 0;
    }
    // Dividing the limit instead of multiplying the sizes keeps the test free of overflow. With
    // limit 1000, bpp 3 and width 10 the quotient is 33: height 33 passes with 990 bytes, height
    // 34 gives UINT64_MAX. The zero test above also protects the division by width.
    if (uint64_t(height) > limit / bpp / width) {
        return UINT64_MAX;
    }
    return uint64_t(width) * height * bpp;
}

// Strip offsets and byte counts may be stored as 16-bit or 32-bit numbers; other types are
// refused.
bool tableType(uint16_t type) { return type == kTiffShort || type == kTiffLong; }

}  // namespace

CReadDng::~CReadDng() {
    if (open_ || file_) {
        CloseFunc();
    }
}

// ---- I/O layer ------------------------------------------------------------------------------------

uint64_t CReadDng::ReadFunc(void* buffer, uint64_t n) {
    // Both sources return the number of bytes delivered, which is short at the end of the data;
    // ReadBlock turns a short read into an error.
    if (fileMode_) {
        return file_ ? std::fread(buffer, 1, size_t(n), file_) : 0;
    }
    if (!memory_ || position_ >= sourceSize_) {
        return 0;
    }
    const uint64_t k = n < sourceSize_ - position_ ? n : sourceSize_ - position_;
    std::memcpy(buffer, memory_ + position_, size_t(k));
    position_ += k;
    return k;
}

// The memory source supports only absolute and relative seeks, the file source also seeks from the
// end. Returns 0 or -1, and a refused seek in memory leaves the position as it was.
int CReadDng::SeekFunc(int64_t offset, int whence) {
    if (fileMode_) {
        return file_ && whence >= 0 && whence <= 2 && fseeko(file_, off_t(offset), whence) == 0 ? 0 : -1;
    }
    int64_t target;
    if (whence == 0) {
        target = offset;
    } else if (whence == 1) {
        target = int64_t(position_) + offset;
    } else {
        return -1;
    }
    // The position just past the last byte is allowed; a read from there returns 0 bytes.
    if (target < 0 || uint64_t(target) > sourceSize_) {
        return -1;
    }
    position_ = uint64_t(target);
    return 0;
}

// Only the file handle is released, as the memory block belongs to the caller. The metadata and
// strip descriptions stay until the next Open, but the public getters refuse them once open_ is
// false.
void CReadDng::CloseFunc() {
    if (file_) {
        std::fclose(file_);
    }
    file_ = nullptr;
    memory_ = nullptr;
    fileMode_ = false;
    position_ = 0;
    sourceSize_ = 0;
    open_ = false;
}

int CReadDng::ReadBlock(uint64_t offset, void* buffer, uint64_t n) {
    // Testing n against what remains after offset avoids the overflow that offset + n could have;
    // it relies on the offset test before it. The source is tested rather than open_, because the
    // directories are read before open_ is set.
    if ((!file_ && !memory_) || offset > sourceSize_ || n > sourceSize_ - offset || (n > 0 && !buffer)) {
        return kDngReadFailed;
    }
    if (n == 0) {
        return 0;
    }
    if (SeekFunc(int64_t(offset), 0) != 0 || ReadFunc(buffer, n) != n) {
        return kDngReadFailed;
    }
    return 0;
}

// ---- Opening --------------------------------------------------------------------------------------

int CReadDng::OpenFile(const char* path) {
    if (open_ || file_) {
        CloseFunc();
    }
    if (!path || path[0] == '\0') {
        return kDngCannotOpen;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        return kDngCannotOpen;
    }
    // The size comes from seeking to the end. The position need not be restored, since ReadBlock
    // seeks to an absolute offset each time.
    off_t end = -1;
    if (fseeko(f, 0, SEEK_END) == 0) {
        end = ftello(f);
    }
    if (end < 0) {
        std::fclose(f);
        return kDngCannotOpen;
    }
    file_ = f;
    fileMode_ = true;
    sourceSize_ = uint64_t(end);
    return Open();
}

int CReadDng::OpenMem(const void* data, uint64_t size) {
    if (open_ || file_) {
        CloseFunc();
    }
    if (!data) {
        return kDngNotAccepted;
    }
    // The block is not copied, so it must stay valid and unchanged until the source is closed.
    memory_ = static_cast<const unsigned char*>(data);
    fileMode_ = false;
    sourceSize_ = size;
    position_ = 0;
    return Open();
}

int CReadDng::Open() {
    // Everything from an earlier source is cleared first, because the steps below set optional
    // fields only when their tags exist.
    meta_ = SDngReadMetaData{};
    linearise_ = false;
    std::memset(table_, 0, sizeof table_);
    preview_ = CStripData();
    main_ = CStripData();
    ifd0Offset_ = mainIfdOffset_ = exifIfdOffset_ = 0;
    // ReadHeader finds the first directory, and ReadIfd0 finds the other two. The separate error
    // codes are merged into one for the caller.
    if (ReadHeader() != 0 || ReadIfd0() != 0 || ReadExifIfd() != 0 || ReadMainIfd() != 0) {
        CloseFunc();
        return kDngNotAccepted;
    }
    // Describes the samples as delivered: 8-bit raw data leaves through the table as 16-bit
    // values.
    meta_.bitsPerSample = 16;
    open_ = true;
    return 0;
}

int CReadDng::Close() {
    if (!open_) {
        return kDngNotOpen;
    }
    CloseFunc();
    return 0;
}

int CReadDng::ReadHeader() {
    unsigned char h[8];
    const int r = ReadBlock(0, h, 8);
    if (r != 0) {
        return r;
    }
    // Only the "II" byte order is accepted, so get16 and get32 can be used throughout without a
    // byte-order switch.
    if (h[0] != 'I' || h[1] != 'I' || get16(h + 2) != 42) {
        return kDngNotAccepted;
    }
    ifd0Offset_ = get32(h + 4);
    return 0;
}

int CReadDng::ReadIfd0() {
    CDngIfd ifd;
    const int r = ifd.Read(*this, ifd0Offset_);
    if (r < 0) {
        return r;
    }
    // Tag 254 tells the kind of image: 0 is a full image, 1 a reduced one. Both are accepted here.
    const SDngEntry* e = need(ifd, 254, 1);
    if (!e || e->Value() > 1) {
        return kDngNotAccepted;
    }
    const SDngEntry* width = need(ifd, 256, 1);
    const SDngEntry* height = width ? need(ifd, 257, 1) : nullptr;
    const SDngEntry* bits = height ? need(ifd, 258, 3) : nullptr;
    if (!bits || bits->type != kTiffShort) {
        return kDngNotAccepted;
    }
    // Three 16-bit depths take 6 bytes, more than the entry's 4-byte field, so the field holds
    // their offset.
    unsigned char b[6];
    const int rb = ReadBlock(bits->value, b, 6);
    if (rb != 0) {
        return rb;
    }
    if (get16(b) != 8 || get16(b + 2) != 8 || get16(b + 4) != 8) {
        return kDngNotAccepted;
    }
    if (!need(ifd, 259, 1, 1) || !need(ifd, 262, 1, 2)) {
        return kDngNotAccepted;
    }
    const SDngEntry* offsets = need(ifd, 273, 0);
    const SDngEntry* orientation = offsets ? need(ifd, 274, 1) : nullptr;
    const SDngEntry* rows = orientation && need(ifd, 277, 1, 3) ? need(ifd, 278, 1) : nullptr;
    // There must be exactly one byte count for each strip offset.
    const SDngEntry* counts = rows ? need(ifd, 279, offsets->count) : nullptr;
    if (!counts || !need(ifd, 284, 1, 1)) {
        return kDngNotAccepted;
    }
    preview_.width = width->Value();
    preview_.height = height->Value();
    preview_.bytesPerPixel = 3;
    // The preview is uncompressed, so it cannot be larger than the source; a larger claim yields
    // UINT64_MAX and is refused below.
    preview_.totalBytes = imageBytes(preview_.width, preview_.height, 3, sourceSize_);
    preview_.rowsPerStrip = rows->Value();
    preview_.strips = offsets->count;
    if (preview_.strips == 0 || preview_.totalBytes > sourceSize_ ||
        !tableType(offsets->type) || !tableType(counts->type)) {
        return kDngNotAccepted;
    }
    preview_.offsetsType = offsets->type;
    preview_.countsType = counts->type;
    // A single strip has its number in the entry itself. With more strips the raw field is kept,
    // along with the type needed to read the table.
    preview_.offsetsValue = preview_.strips == 1 ? offsets->Value() : offsets->value;
    preview_.countsValue = preview_.strips == 1 ? counts->Value() : counts->value;
    meta_.previewWidth = preview_.width;
    meta_.previewHeight = preview_.height;
    meta_.orientation = uint16_t(orientation->Value());

    // Only a single sub-directory is taken as the raw image. Without one the offset stays 0 and
    // ReadMainIfd refuses the source.
    if (const SDngEntry* sub = ifd.Find(330, 1)) {
        mainIfdOffset_ = sub->value;
    }
    if (const SDngEntry* exif = ifd.Find(34665, 1)) {
        exifIfdOffset_ = exif->value;
    }
    char date[20] = {};
    const CDngIfd saved = ifd;
    // The date is optional: a failed read leaves an empty string and does not stop the opening.
    // The 20 bytes hold the 19 characters of an Exif date and its terminator.
    if (ifd.ReadString(*this, 36867, date, sizeof date) != 0) {
        std::memset(date, 0, sizeof date);
        ifd = saved;
    }
    date[sizeof date - 1] = '\0';
    std::memcpy(meta_.dateTime, date, sizeof date);

    // The preview, its strip tables and a reserve make up the caller's preview buffer.
    const uint64_t bufferSize = preview_.totalBytes + 8ull * preview_.strips + 264;
    // The size must fit the 32-bit metadata field. A preview of 320 x 240 in one strip needs
    // 230400 + 8 + 264 = 230672 bytes. The Exif directory is mandatory, so a missing one is
    // refused here too.
    if (bufferSize > UINT32_MAX || exifIfdOffset_ == 0) {
        return kDngNotAccepted;
    }
    meta_.previewBufferSize = uint32_t(bufferSize);
    return 0;
}

int CReadDng::ReadExifIfd() {
    CDngIfd ifd;
    int r = ifd.Read(*this, exifIfdOffset_);
    if (r < 0) {
        return r;
    }
    const SDngEntry* program = need(ifd, 34850, 1);
    const SDngEntry* iso = program ? need(ifd, 34855, 1) : nullptr;
    const SDngEntry* shutter = iso ? need(ifd, 37377, 1) : nullptr;
    unsigned char rational[8];
    if (!shutter) {
        return kDngNotAccepted;
    }
    // A rational is two 32-bit numbers, too long for the entry, so its field is an offset. Shutter
    // speed and exposure bias are signed because Exif allows negative values for both; focal
    // length is unsigned.
    if ((r = ReadBlock(shutter->value, rational, 8)) != 0) {
        return r;
    }
    meta_.shutterSpeed = SRational{int32_t(get32(rational)), int32_t(get32(rational + 4))};
    const SDngEntry* bias = need(ifd, 37380, 1);
    if (!bias) {
        return kDngNotAccepted;
    }
    if ((r = ReadBlock(bias->value, rational, 8)) != 0) {
        return r;
    }
    meta_.exposureBias = SRational{int32_t(get32(rational)), int32_t(get32(rational + 4))};
    const SDngEntry* focal = need(ifd, 37386, 1);
    if (!focal) {
        return kDngNotAccepted;
    }
    if ((r = ReadBlock(focal->value, rational, 8)) != 0) {
        return r;
    }
    meta_.focalLength = URational{get32(rational), get32(rational + 4)};
    meta_.exposureProgram = uint16_t(program->Value());
    meta_.isoSpeed = uint16_t(iso->Value());

    // The maker note is optional, but ten bytes are the least that hold the signature and the
    // entry count tested below. Longer notes are cut to the buffer. An unknown signature or an
    // unusable directory leaves both fields as Open set them, whereas a failed block read ends the
    // opening.
    if (const SDngEntry* note = ifd.Find(37500, 0); note && note->count >= 10) {
        unsigned char bytes[kMakerNoteMax];
        const unsigned n = note->count < kMakerNoteMax ? note->count : kMakerNoteMax;
        if ((r = ReadBlock(note->value, bytes, n)) != 0) {
            return r;
        }
        static const unsigned char kSignature[8] = {'D', 'A', 'R', 'V', 'O', 0, 0, 0};
        CDngIfd entries;
        if (std::memcmp(bytes, kSignature, 8) == 0 && get16(bytes + 8) < 43 &&
            entries.ReadFromBuffer(bytes + 8, n - 8) > 0) {
            const SDngEntry* b = entries.Find(769, 1);
            const SDngEntry* a = entries.Find(770, 1);
            meta_.makerNote769 = b ? uint8_t(b->value) : 0;
            meta_.makerNote770 = a ? uint8_t(a->value) : 0;
        }
    }
    // The identifier is 32 hexadecimal digits and a terminator. Only the first eight digits make
    // the image number: "0000012C" gives high 0, low 300 and so 300. A character that is no digit
    // among those eight gives 0.
    if (const SDngEntry* id = ifd.Find(42016, 33)) {
        char text[33];
        if ((r = ReadBlock(id->value, text, sizeof text)) != 0) {
            return r;
        }
        const long high = hex4(text);
        const long low = hex4(text + 4);
        meta_.imageNumber = high >= 0 && low >= 0 ? (uint32_t(high) << 16) | uint32_t(low) : 0;
    }
    return 0;
}

int CReadDng::ReadMainIfd() {
    if (mainIfdOffset_ == 0) {
        return kDngNotAccepted;
    }
    CDngIfd ifd;
    int r = ifd.Read(*this, mainIfdOffset_);
    if (r < 0) {
        return r;
    }
    const SDngEntry* width = need(ifd, 256, 1);
    const SDngEntry* height = width ? need(ifd, 257, 1) : nullptr;
    const SDngEntry* bits = height ? need(ifd, 258, 1) : nullptr;
    if (!bits || (bits->Value() != 8 && bits->Value() != 16)) {
        return kDngNotAccepted;
    }
    const SDngEntry* photometric = need(ifd, 259, 1, 1) ? need(ifd, 262, 1) : nullptr;
    // A colour filter array with its pattern, or linear raw samples of a monochrome camera without one.
    const bool mosaic = photometric && photometric->Value() == kDngColourFilterArray;
    if (!photometric || (!mosaic && photometric->Value() != kDngLinearRaw)) {
        return kDngNotAccepted;
    }
    const SDngEntry* offsets = need(ifd, 273, 0);
    const SDngEntry* rows = offsets && need(ifd, 277, 1, 1) ? need(ifd, 278, 1) : nullptr;
    const SDngEntry* counts = rows ? need(ifd, 279, offsets->count) : nullptr;
    const SDngEntry* planar = counts ? need(ifd, 284, 1, 1) : nullptr;
    // The pattern is asked for only when the image is a mosaic; a monochrome image goes on with a
    // null cfa.
    const SDngEntry* cfa = planar && mosaic ? need(ifd, 33422, 4) : nullptr;
    if (!planar || (mosaic && !cfa)) {
        return kDngNotAccepted;
    }
    main_.width = width->Value();
    main_.height = height->Value();
    main_.bytesPerPixel = bits->Value() / 8;
    // Besides the source size, the check below limits width x height x 2 to 32 bits. That bound
    // covers 8-bit data after widening, and the later conversions of byte sizes to unsigned rely
    // on it.
    main_.totalBytes = imageBytes(main_.width, main_.height, main_.bytesPerPixel, sourceSize_);
    main_.rowsPerStrip = rows->Value();
    main_.strips = offsets->count;
    // An empty raw image, or more pixels than the source holds, cannot be a frame.
    if (main_.totalBytes == 0 || main_.totalBytes > sourceSize_ || main_.strips == 0 ||
        uint64_t(main_.width) * main_.height * 2 > UINT32_MAX ||
        !tableType(offsets->type) || !tableType(counts->type)) {
        return kDngNotAccepted;
    }
    main_.offsetsType = offsets->type;
    main_.countsType = counts->type;
    main_.offsetsValue = main_.strips == 1 ? offsets->Value() : offsets->value;
    main_.countsValue = main_.strips == 1 ? counts->Value() : counts->value;
    if (cfa) {
        // Four one-byte entries fit the value field, so the pattern is taken from the entry
        // without another read.
        std::memcpy(meta_.cfaPattern, &cfa->value, 4);
    }
    meta_.mainWidth = main_.width;
    meta_.mainHeight = main_.height;

    // 16-bit samples are delivered as stored, so the table and the white level are looked at only
    // for 8-bit data.
    if (main_.bytesPerPixel == 2) {
        return 0;
    }
    // An 8-bit sample is an index into this table, so all 256 entries must be there: 512 bytes of
    // 16-bit values.
    const SDngEntry* lin = ifd.Find(50712, 256);
    if (!lin || lin->type != kTiffShort) {
        return kDngNotAccepted;
    }
    unsigned char bytes[512];
    if ((r = ReadBlock(lin->value, bytes, sizeof bytes)) != 0) {
        return r;
    }
    for (unsigned i = 0; i < 256; ++i) {
        table_[i] = get16(bytes + 2 * i);
    }
    // A missing white level is accepted; one that is present must match the constant.
    if (const SDngEntry* white = ifd.Find(50717, 1); white && white->Value() != kWhiteLevel) {
        return kDngNotAccepted;
    }
    linearise_ = true;
    return 0;
}

// ---- Reading --------------------------------------------------------------------------------------

int CReadDng::GetMetaData(SDngReadMetaData* meta) const {
    if (!open_) {
        return kDngNotOpen;
    }
    if (!meta) {
        return kDngBufferTooSmall;
    }
    *meta = meta_;
    return 0;
}

int CReadDng::ReadImageData(unsigned char* buffer, unsigned* size, const CStripData* strip) {
    if (!open_) {
        return kDngNotOpen;
    }
    if (!buffer || !size || !strip) {
        return kDngBufferTooSmall;
    }
    // The address decides: only main_ itself is widened, so a copy of the strip description would
    // be read without the table.
    const bool lin = strip == &main_ && linearise_;
    const uint64_t need = lin ? 2 * strip->totalBytes : strip->totalBytes;
    // On entry size is the buffer's capacity; after success it is the number of bytes written, and
    // on an error it is left alone. A 4 x 2 raw image of 8-bit samples has 8 bytes in the source
    // and needs 16.
    if (*size < need) {
        return kDngBufferTooSmall;
    }
    const int r = strip->Read(*this, buffer, *size, lin);
    if (r == 0) {
        *size = unsigned(need);
    }
    return r;
}

int CReadDng::ReadThumbnail(unsigned char* buffer, unsigned* size) { return ReadImageData(buffer, size, &preview_); }

int CReadDng::ReadMainImage(unsigned char* buffer, unsigned* size) { return ReadImageData(buffer, size, &main_); }

int CReadDng::ReadMainImageLines(unsigned char* buffer, unsigned* size, unsigned first, unsigned last) {
    if (!open_) {
        return kDngNotOpen;
    }
    // Rows run from first up to but not including last, so an empty range is refused.
    if (first >= last || last > main_.height) {
        return kDngBadRows;
    }
    // Output is 2 bytes per pixel whether or not the table is used. Rows 10 to 14 of an image 100
    // wide need 4 x 100 x 2 = 800 bytes.
    const uint64_t need = uint64_t(last - first) * main_.width * 2;
    if (!buffer || !size || *size < need) {
        return kDngBufferTooSmall;
    }
    const int r = main_.ReadLines(*this, buffer, *size, first, last, linearise_);
    if (r == 0) {
        *size = unsigned(need);
    }
    return r;
}

int CReadDng::readImage(CBild* image) {
    // The image class takes its sizes as int, so larger values must be stopped before the
    // conversion.
    if (main_.width > unsigned(INT_MAX) || main_.height > unsigned(INT_MAX)) {
        return 1;
    }
    image->speicher(int(main_.width), int(main_.height), 16, QLET_IMAGE_GRAY);
    const uint64_t need = uint64_t(main_.width) * main_.height * 2;
    // The buffer is checked after the allocation, which catches a failed or too small one before
    // anything is written.
    if (!image->pData || image->Buffer(0).Size() < need) {
        return 1;
    }
    unsigned size = unsigned(need);
    // All strips at once: their byte counts must add up to the image exactly.
    return ReadMainImage(static_cast<unsigned char*>(image->pData), &size) == 0 ? 0 : 1;
}

int CReadDng::ReadImage(const char* path, CBild* image) {
    // Opening first closes a source this object still had open. If it fails it has already cleaned
    // up, so no Close is needed on this path.
    if (!path || path[0] == '\0' || !image || OpenFile(path) != 0) {
        return 1;
    }
    // The result is kept while the source is closed, so success and failure both release it.
    const int r = readImage(image);
    Close();
    return r;
}

// The block is used only during the call, as the source is closed before returning.
int CReadDng::ReadMemImage(const void* data, uint64_t size, CBild* image) {
    if (!data || !image || OpenMem(data, size) != 0) {
        return 1;
    }
    const int r = readImage(image);
    Close();
    return r;
}

// Looks at the first two bytes alone, "II", which read as 0x4949 in either machine byte order. It
// is a quick pre-test that other little-endian TIFF files pass as well; opening does the full
// check.
int test_dng(const unsigned short* frame) { return frame && *frame == 0x4949 ? 1 : 0; }
