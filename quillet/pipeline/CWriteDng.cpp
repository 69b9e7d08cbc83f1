/*
 * Lays out a DNG file in a caller's buffer and fills it in two stages, metadata first and pixels
 * afterwards. Sizes pass through geometry and InitOffsets to give strip layouts and offsets.
 * WriteHeader repeats that step, then writes the header, the preview, main and Exif directories
 * and the strip tables. The directory writers append out-of-line values to the shared values_
 * buffer, so each depends on where the one before it stopped. The block calls then copy pixels to
 * the computed offsets, tracking progress in preview_ and main_, and the main image is refused
 * until the preview is full.
 */
#include "quillet/pipeline/CWriteDng.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "quillet/pipeline/CDngIfd.h"
#include "quillet/pipeline/DngBytes.h"
#include "quillet/pipeline/dng_codes.h"

namespace {

constexpr char kMake[] = "Kelvaron V.Q.T. GmbH";
constexpr char kModel[] = "DNG Writer";
constexpr char kSoftware[] = "1.0";
// 8 bytes of prefix, 2 of entry count, 4 entries of 12, 4 for the next-directory offset, 2 of
// padding and 8 for one rational: 8 + 2 + 48 + 4 + 2 + 8 = 72.
constexpr unsigned kMakerNoteBytes = 72;

// Files without a known colour road: row by row, each n / 10000, and the neutral.
constexpr int kColourMatrix[9] = {11331, -1725, 966, -3335, 11294, 2312, -1940, 4900, 8450};
constexpr unsigned kNeutral[3] = {7000, 10000, 7000};
// A monochrome frame: the luminance Y, and a neutral of 1. The slots keep three rows and three values so that a
// reader that takes them whole still finds a grey.
constexpr int kMonochromeMatrix[9] = {0, 10000, 0, 0, 10000, 0, 0, 10000, 0};
constexpr unsigned kMonochromeNeutral[3] = {10000, 10000, 10000};

// Packs four bytes into an entry's 32-bit value field with b0 lowest, so the little-endian file
// holds them in argument order. bytes4(1, 2, 3, 4) is 0x04030201 and is stored as 1, 2, 3, 4.
uint32_t bytes4(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return uint32_t(b0) | (uint32_t(b1) << 8) | (uint32_t(b2) << 16) | (uint32_t(b3) << 24);
}

using dngbytes::put16;
using dngbytes::put32;

// The caller's date text, at most 19 characters even when its 20 bytes hold no zero.
void dateText(const MetaData& meta, char out[20]) {
    // All 19 bytes are copied whatever they hold, so the source must be readable that far; a zero
    // among them ends the text early.
    std::memcpy(out, meta.dateTime, 19);
    out[19] = '\0';
}

}  // namespace

// Resets only the fields assigned here; dateTime, orientation, aperture and the other fields keep
// what they held. The frame sizes become 0 and must be set before a file can be laid out. A caller
// that leaves exposureBias alone records -2/3 in the Exif directory.
void MetaData::setDefaults() {
    mainWidth = mainHeight = previewWidth = previewHeight = 0;
    isoSpeed = 100;
    shutterSpeed = SRational{0, 0};
    exposureBias = SRational{-2, 3};
    makerNoteRatio = SRational{0, 0};
    makerNoteNumber = 255;
    imageNumber = 0;
    makerNoteByteA = 0;
    makerNoteByteB = 0;
    spareWord = 0;
    spareByte = 0;
    bayerCode = 2;
    calibration = DngCalibration{};
}

// The last argument is bits per pixel: 24 for the RGB preview, 8 for the main image, whose samples
// are stored as one-byte codes.
bool CWriteDng::geometry(unsigned mainWidth, unsigned mainHeight, unsigned previewWidth, unsigned previewHeight) {
    const bool ok = preview_.InitData(previewWidth, previewHeight, 24) && main_.InitData(mainWidth, mainHeight, 8);
    if (!ok) {
        // Both layouts are cleared even if only one was refused, so a valid preview is never left
        // paired with an unusable main image.
        preview_ = CStripData();
        main_ = CStripData();
    }
    return ok;
}

bool CWriteDng::InitOffsets() {
    // Cleared first, so after a failure the offset and size accessors report 0 instead of an
    // earlier layout.
    previewOffset_ = mainOffset_ = fileSize_ = 0;
    if (preview_.strips == 0 || main_.strips == 0) {
        return false;
    }
    // An image with several strips needs 8 table bytes per strip, 4 for the offset and 4 for the
    // byte count. A single strip needs none, as both numbers fit in the directory entries. With 3
    // preview strips and 1 main strip the preview data starts at 2372 + 24 = 2396. The sum is kept
    // in 64 bits so that it can be tested before it is narrowed.
    uint64_t p = kStripTables;
    if (preview_.strips > 1) {
        p += 8ull * preview_.strips;
    }
    if (main_.strips > 1) {
        p += 8ull * main_.strips;
    }
    const uint64_t m = p + preview_.totalBytes;
    const uint64_t size = m + main_.totalBytes;
    // Offsets are reported as int by the block calls.
    if (size > uint64_t(INT_MAX)) {
        return false;
    }
    previewOffset_ = unsigned(p);
    mainOffset_ = unsigned(m);
    fileSize_ = unsigned(size);
    return true;
}

// Not a pure query: it replaces the strip layouts and offsets that the block calls use. Calling it
// for other sizes between WriteHeader and the last block would move the places those calls write
// to.
unsigned CWriteDng::CalcFileSize(unsigned mainWidth, unsigned mainHeight, unsigned previewWidth,
                                 unsigned previewHeight) {
    if (!geometry(mainWidth, mainHeight, previewWidth, previewHeight) || !InitOffsets()) {
        return 0;
    }
    return fileSize_;
}

unsigned CWriteDng::CalcFileSize(const MetaData* meta) {
    if (!meta) {
        return 0;
    }
    return CalcFileSize(meta->mainWidth, meta->mainHeight, meta->previewWidth, meta->previewHeight);
}

// Writes at position_ without advancing it, so a repeated call rewrites the same bytes. The 8
// bytes end exactly at kIfd0Offset, where the first directory begins.
unsigned CWriteDng::WriteHeader() {
    if (!buffer_) {
        return 0;
    }
    unsigned char* p = buffer_ + position_;
    p[0] = 'I';
    p[1] = 'I';
    put16(p + 2, 42);
    put32(p + 4, kIfd0Offset);
    return 8;
}

unsigned CWriteDng::WriteHeader(const MetaData* meta, void* buffer, unsigned size) {
    // CalcFileSize must run before the size comparison, because it sets the fileSize_ that is
    // compared. The buffer is not touched until all these tests pass.
    if (!meta || !buffer || CalcFileSize(meta) == 0 || size < fileSize_) {
        return 0;
    }
    meta_ = meta;
    buffer_ = static_cast<unsigned char*>(buffer);
    position_ = 0;
    previewComplete_ = mainComplete_ = false;
    preview_.written = main_.written = 0;
    // Clears everything before the preview data, so gaps between directories, values and tables
    // read as zero. The pixel areas are not cleared and hold the buffer's old content until the
    // block calls fill them.
    std::memset(buffer_, 0, previewOffset_);
    WriteHeader();
    // One area of 2372 - 940 = 1432 bytes serves all three directories. It must be set up before
    // the first directory writer, and the writers' order fixes where each value lands.
    values_.Init(buffer_ + kIfd0Values, kStripTables - kIfd0Values);
    WriteIfd0();
    WriteMainIfd();
    WriteExifIfd();

    // Tables for preview and main follow each other, each with all its offsets before all its byte
    // counts. This must match the skipping rule in InitOffsets and the table addresses in
    // WriteIfd0 and WriteMainIfd. Strips lie back to back, so strip i starts i full strips after
    // the first, and only the last may have a different byte count.
    unsigned char* tables = buffer_ + kStripTables;
    for (const CStripData* s : {&preview_, &main_}) {
        if (s->strips <= 1) {
            continue;
        }
        const unsigned first = s == &preview_ ? previewOffset_ : mainOffset_;
        for (unsigned i = 0; i < s->strips; ++i) {
            put32(tables + 4 * i, first + i * s->fullStripBytes);
            put32(tables + 4 * (s->strips + i), i + 1 < s->strips ? s->fullStripBytes : s->lastStripBytes);
        }
        tables += 8 * s->strips;
    }
    return previewOffset_;
}

// Needs meta_, buffer_ and values_ as set by WriteHeader. Tags are added in ascending order, as
// TIFF requires. The 40 entries take 2 + 40 * 12 + 4 = 486 bytes, which from offset 8 ends exactly
// at kMainIfdOffset, 494; one more entry would run into the main directory unless the fixed
// offsets move too.
void CWriteDng::WriteIfd0() {
    const MetaData& m = *meta_;
    CDngIfd ifd(&values_);
    // File offset of the next free value byte. It has to be read for the entry before the value is
    // appended, so each AddEntry that uses it comes directly before its values_ call.
    auto at = [this] { return kIfd0Values + values_.Position(); };
    char date[20];
    dateText(m, date);

    // The value 1 marks this directory as a reduced-size image; the full frame carries 0 and is
    // reached through tag 330 below.
    ifd.AddEntry(254, kTiffLong, 1, 1);
    ifd.AddEntry(256, kTiffLong, 1, preview_.width);
    ifd.AddEntry(257, kTiffLong, 1, preview_.height);
    ifd.AddEntry(258, kTiffShort, 3, at());
    values_.Short(8, 4);
    ifd.AddEntry(259, kTiffShort, 1, 1);
    ifd.AddEntry(262, kTiffShort, 1, 2);
    ifd.AddString(271, kMake, at(), 0);
    ifd.AddString(272, kModel, at(), 0);
    // With a count of 1 the entry holds the offset or byte count itself; otherwise it points to
    // the table. For 3 strips the offsets are at 2372 and the byte counts at 2372 + 12 = 2384.
    const bool oneStrip = preview_.strips == 1;
    ifd.AddEntry(273, kTiffLong, preview_.strips, oneStrip ? previewOffset_ : kStripTables);
    ifd.AddEntry(274, kTiffShort, 1, m.orientation);
    ifd.AddEntry(277, kTiffShort, 1, 3);
    ifd.AddEntry(278, kTiffLong, 1, preview_.rowsPerStrip);
    ifd.AddEntry(279, kTiffLong, preview_.strips,
                 oneStrip ? unsigned(preview_.totalBytes) : kStripTables + 4 * preview_.strips);
    ifd.AddEntry(282, kTiffRational, 1, at());
    values_.Rational(72, 1);
    ifd.AddEntry(283, kTiffRational, 1, at());
    values_.Rational(72, 1);
    ifd.AddEntry(284, kTiffShort, 1, 1);
    ifd.AddEntry(296, kTiffShort, 1, 2);
    ifd.AddString(305, kSoftware, at(), 0);
    ifd.AddString(315, "", at(), 0);
    ifd.AddEntry(330, kTiffLong, 1, kMainIfdOffset);
    ifd.AddString(33432, "", at(), 0);
    ifd.AddEntry(34665, kTiffLong, 1, kExifIfdOffset);
    ifd.AddEntry(34859, kTiffShort, 1, 0);
    ifd.AddString(36867, date, at(), 0);
    ifd.AddEntry(37390, kTiffRational, 1, at());
    values_.Rational(1500, 1);
    ifd.AddEntry(37391, kTiffRational, 1, at());
    values_.Rational(1500, 1);
    ifd.AddEntry(37392, kTiffShort, 1, 1);
    ifd.AddEntry(37398, kTiffByte, 4, bytes4(1, 0, 0, 0));
    ifd.AddEntry(50706, kTiffByte, 4, bytes4(1, 0, 0, 0));
    ifd.AddString(50708, kModel, at(), 0);
    // Colour planes: three behind a mosaic, one for a monochrome frame (1 x 3 matrices, a 1 x 1 calibration).
    uint8_t cfa[4];
    // Only the result matters here, the pattern itself is not used. WriteMainIfd makes the same
    // call, so the plane count and the main image's photometric type agree.
    const unsigned planes = dng_cfa_pattern(m.bayerCode, cfa) ? 3 : 1;
    DngColourTags colour;
    // A monochrome frame ignores the calibration. For a mosaic the calibration is tried first, and
    // the constants replace both matrix and neutral if it gives no result.
    if (planes == 1) {
        std::memcpy(colour.colorMatrix, kMonochromeMatrix, sizeof colour.colorMatrix);
        std::memcpy(colour.asShotNeutral, kMonochromeNeutral, sizeof colour.asShotNeutral);
    } else if (!dng_colour_tags(m.calibration, &colour)) {
        std::memcpy(colour.colorMatrix, kColourMatrix, sizeof colour.colorMatrix);
        std::memcpy(colour.asShotNeutral, kNeutral, sizeof colour.asShotNeutral);
    }
    int matrix[18];
    int identity[18];
    // Interleaves numerators and denominators for RationalArray. i % 4 == 0 picks 0, 4 and 8, the
    // diagonal of a 3 x 3 matrix stored by rows.
    for (int i = 0; i < 9; ++i) {
        matrix[2 * i] = colour.colorMatrix[i];
        matrix[2 * i + 1] = 10000;
        identity[2 * i] = i % 4 == 0 ? 1 : 0;
        identity[2 * i + 1] = 1;
    }
    // The count is 9 for a mosaic and 3 for monochrome, yet nine rationals are stored either way,
    // so later values keep their offsets. Both tags get the same matrix, and tags 50778 and 50779
    // name the same light source.
    for (uint16_t tag : {50721, 50722}) {
        ifd.AddEntry(tag, kTiffSRational, 3 * planes, at());
        values_.RationalArray(matrix, 9);
    }
    // Counts 9 or 1. For monochrome the single value read is the first element, 1/1.
    for (uint16_t tag : {50723, 50724}) {
        ifd.AddEntry(tag, kTiffSRational, planes * planes, at());
        values_.RationalArray(identity, 9);
    }
    ifd.AddEntry(50728, kTiffRational, planes, at());
    for (unsigned n : colour.asShotNeutral) {
        values_.Rational(n, 10000);
    }
    ifd.AddEntry(50731, kTiffRational, 1, at());
    values_.Rational(1, 1);
    ifd.AddEntry(50732, kTiffRational, 1, at());
    values_.Rational(1, 1);
    ifd.AddString(50735, "", at(), 0);
    ifd.AddEntry(50778, kTiffShort, 1, kDngLightSourceD50);
    ifd.AddEntry(50779, kTiffShort, 1, kDngLightSourceD50);
    ifd.WriteToBuffer(buffer_ + kIfd0Offset);
}

// Must follow WriteIfd0, since its values continue in values_. A mosaic gives 20 entries, 2 + 20 *
// 12 + 4 = 246 bytes, exactly the room from 494 to kExifIfdOffset at 740. A monochrome frame has
// 18 entries and leaves 24 bytes unused.
void CWriteDng::WriteMainIfd() {
    const MetaData& m = *meta_;
    CDngIfd ifd(&values_);
    auto at = [this] { return kIfd0Values + values_.Position(); };
    const bool oneStrip = main_.strips == 1;
    // The main table starts after the preview's, if there is one: 3 preview strips put it at 2372
    // + 24 = 2396.
    const unsigned table = kStripTables + (preview_.strips > 1 ? 8 * preview_.strips : 0);

    ifd.AddEntry(254, kTiffLong, 1, 0);
    ifd.AddEntry(256, kTiffLong, 1, main_.width);
    ifd.AddEntry(257, kTiffLong, 1, main_.height);
    ifd.AddEntry(258, kTiffShort, 1, 8);
    ifd.AddEntry(259, kTiffShort, 1, 1);
    uint8_t cfa[4];
    const bool mosaic = dng_cfa_pattern(m.bayerCode, cfa);
    ifd.AddEntry(262, kTiffShort, 1, mosaic ? kDngColourFilterArray : kDngLinearRaw);
    ifd.AddEntry(273, kTiffLong, main_.strips, oneStrip ? mainOffset_ : table);
    ifd.AddEntry(277, kTiffShort, 1, 1);
    ifd.AddEntry(278, kTiffLong, 1, main_.rowsPerStrip);
    ifd.AddEntry(279, kTiffLong, main_.strips, oneStrip ? unsigned(main_.totalBytes) : table + 4 * main_.strips);
    ifd.AddEntry(282, kTiffRational, 1, at());
    values_.Rational(72, 1);
    ifd.AddEntry(283, kTiffRational, 1, at());
    values_.Rational(72, 1);
    ifd.AddEntry(284, kTiffShort, 1, 1);
    ifd.AddEntry(296, kTiffShort, 1, 2);
    // Both values sit inside their entries, so leaving them out for monochrome does not shift the
    // offsets of later values. Tag 33421 packs two shorts, 2 rows and 2 columns, with the first in
    // the low half.
    if (mosaic) {
        ifd.AddEntry(33421, kTiffShort, 2, 2u | (2u << 16));
        ifd.AddEntry(33422, kTiffByte, 4, bytes4(cfa[0], cfa[1], cfa[2], cfa[3]));
    }
    ifd.AddEntry(50712, kTiffShort, 256, at());
    // Undoes the square-root coding: code c stands for c * c / 4, rounded down. Sample 1000
    // becomes code 63, which reads back as 3969 / 4 = 992; the top code 255 gives 16256. A change
    // to the coding needs a matching change here.
    unsigned char lin[512];
    for (unsigned c = 0; c < 256; ++c) {
        put16(lin + 2 * c, uint16_t(c * c / 4));
    }
    values_.Block(lin, sizeof lin);
    ifd.AddEntry(50717, kTiffLong, 1, kDngMaxSample);
    ifd.AddEntry(50733, kTiffLong, 1, m.bayerGreenSplit);
    ifd.AddEntry(50738, kTiffRational, 1, at());
    values_.Rational(m.antiAliasStrength.numerator, m.antiAliasStrength.denominator);
    ifd.WriteToBuffer(buffer_ + kMainIfdOffset);
}

// Runs last of the three, appending after the other directories' values. Its 16 entries take 2 +
// 16 * 12 + 4 = 198 bytes, from 740 to 938, just short of kIfd0Values at 940, so there is no room
// for another 12-byte entry.
void CWriteDng::WriteExifIfd() {
    const MetaData& m = *meta_;
    CDngIfd ifd(&values_);
    auto at = [this] { return kIfd0Values + values_.Position(); };
    char date[20];
    dateText(m, date);

    ifd.AddEntry(34850, kTiffShort, 1, m.exposureProgram);
    ifd.AddEntry(34855, kTiffShort, 1, m.isoSpeed);
    ifd.AddEntry(36864, kTiffUndefined, 4, bytes4('0', '2', '2', '0'));
    ifd.AddString(36868, date, at(), 0);
    ifd.AddEntry(37377, kTiffSRational, 1, at());
    values_.Rational(&m.shutterSpeed);
    ifd.AddEntry(37378, kTiffRational, 1, at());
    values_.Rational(m.aperture.numerator, m.aperture.denominator);
    ifd.AddEntry(37379, kTiffSRational, 1, at());
    values_.Rational(&m.brightness);
    ifd.AddEntry(37380, kTiffSRational, 1, at());
    values_.Rational(&m.exposureBias);
    ifd.AddEntry(37381, kTiffRational, 1, at());
    values_.Rational(m.maxAperture.numerator, m.maxAperture.denominator);
    ifd.AddEntry(37383, kTiffShort, 1, m.meteringMode);
    ifd.AddEntry(37384, kTiffShort, 1, m.lightSource);
    ifd.AddEntry(37385, kTiffShort, 1, m.flash);
    ifd.AddEntry(37386, kTiffRational, 1, at());
    values_.Rational(m.focalLength.numerator, m.focalLength.denominator);

    // The maker note is a small directory of its own; its offsets count from its first byte.
    unsigned char note[kMakerNoteBytes] = {'D', 'A', 'R', 'V', 'O', 0, 0, 0};
    // Entry count, then the entries at 10, 22, 34 and 46, ending at 58. The rational of tag 785
    // does not fit in its entry, so that entry holds 64, the rational's position within the note.
    // Tag 769 takes makerNoteByteB and tag 770 makerNoteByteA.
    put16(note + 8, 4);
    const struct {
        uint16_t tag;
        uint16_t type;
        uint32_t value;
    } entries[4] = {{769, kTiffLong, m.makerNoteByteB},
                    {770, kTiffLong, m.makerNoteByteA},
                    {784, kTiffLong, m.makerNoteNumber},
                    {785, kTiffSRational, 64}};
    for (unsigned i = 0; i < 4; ++i) {
        unsigned char* e = note + 10 + 12 * i;
        put16(e, entries[i].tag);
        put16(e + 2, entries[i].type);
        put32(e + 4, 1);
        put32(e + 8, entries[i].value);
    }
    put32(note + 58, 0);
    // The casts keep the bit pattern of a negative number, so -2 is stored as 0xFFFFFFFE and reads
    // back as -2 in a signed rational.
    put32(note + 64, uint32_t(m.makerNoteRatio.numerator));
    put32(note + 68, uint32_t(m.makerNoteRatio.denominator));
    ifd.AddEntry(37500, kTiffUndefined, kMakerNoteBytes, at());
    values_.Block(note, sizeof note);

    ifd.AddEntry(41493, kTiffRational, 1, at());
    values_.Rational(m.exposureIndex.numerator, m.exposureIndex.denominator);
    // Eight hex digits and the closing zero: image number 255 gives 000000ff.
    char id[9];
    std::snprintf(id, sizeof id, "%08x", unsigned(m.imageNumber));
    ifd.AddString(42016, id, at(), 33);
    ifd.WriteToBuffer(buffer_ + kExifIfdOffset);
}

int CWriteDng::WriteThumbBlock(const void* rgb, unsigned n) {
    // Compares n with the room left, which cannot underflow because written never passes
    // totalBytes. With 100 bytes left, 101 are refused whole and 100 complete the preview. An
    // empty block may have a null pointer and just returns the current offset; a null pointer with
    // n above 0 gives the same error code as an overrun.
    if (n > preview_.totalBytes - preview_.written || (n > 0 && (!rgb || !buffer_))) {
        return kDngTooManyPreviewBytes;
    }
    if (n > 0) {
        std::memcpy(buffer_ + previewOffset_ + preview_.written, rgb, n);
    }
    preview_.written += n;
    if (preview_.written == preview_.totalBytes) {
        previewComplete_ = true;
    }
    return int(previewOffset_ + preview_.written);
}

// n counts bytes, so an odd last byte is ignored. Unlike WriteMainBlock it leaves the file alone,
// and null pointers make it return without writing.
void CWriteDng::SquareRootCompress(unsigned char* codes, const unsigned short* samples, unsigned n) {
    if (!codes || !samples) {
        return;
    }
    dng_compress(codes, reinterpret_cast<const unsigned char*>(samples), n / 2);
}

int CWriteDng::WriteMainBlock(void* samples, unsigned n) {
    if (!previewComplete_) {
        return kDngPreviewIncomplete;
    }
    // Each 16-bit sample becomes one byte in the file, so progress and room are counted in
    // samples, not in n.
    const unsigned count = n / 2;
    // Refused before coding, so a refused block reaches the caller unchanged.
    if (count > main_.totalBytes - main_.written || (count > 0 && !samples)) {
        return kDngTooManyMainBytes;
    }
    if (count > 0) {
        // Source and target are the same block. Code i goes to byte i while sample i lies at bytes
        // 2i and 2i + 1, so a front-to-back pass overwrites only what it has already read.
        // Afterwards the first count bytes are codes, so passing the block in again would code the
        // codes.
        unsigned char* bytes = static_cast<unsigned char*>(samples);
        dng_compress(bytes, bytes, count);
        std::memcpy(buffer_ + mainOffset_ + main_.written, bytes, count);
    }
    main_.written += count;
    if (main_.written == main_.totalBytes) {
        mainComplete_ = true;
    }
    return int(mainOffset_ + main_.written);
}
