/*
 * Checks the DNG writer, the DNG reader and the test-file helpers against fixtures whose metadata,
 * preview, samples and finished file bytes are all known. The writer tests pin absolute file
 * offsets, strip arithmetic and the 8-bit square-root coding of 14-bit samples. The reader tests
 * open the same files from memory and from disk, then patch or randomly mutate them to see what is
 * refused and at which step. In a file of single strips the header takes 2372 bytes, the preview
 * follows and the coded main image comes last, so many numbers below derive from that order. The
 * last tests depend on the working directory, and one of them starts this same program again in a
 * prepared folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dng_fixtures.h"
#include "quillet/pipeline/Bild.h"
#include "quillet/pipeline/CDngIfd.h"
#include "quillet/pipeline/CDngWriteBuffer.h"
#include "quillet/pipeline/CReadDng.h"
#include "quillet/pipeline/CStripData.h"
#include "quillet/pipeline/CWriteDng.h"
#include "quillet/pipeline/TestFile.h"

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so
// that the child runs with the same environment as this process.
extern char** environ;

using namespace dngtest;
namespace fs = std::filesystem;

namespace {

// Pins the time zone for the whole run, so that a conversion to local time gives the same text on
// each machine.
class UtcEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        // The C library keeps its zone data from an earlier read, and this call makes it take up
        // the changed TZ.
        tzset();
    }
};
// The initialiser of this global registers the environment before main runs the tests, which is
// when it has to be known. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const g_utc = ::testing::AddGlobalTestEnvironment(new UtcEnvironment);

// One 12-byte TIFF directory entry as it is expected in the file. The value field holds the data
// itself when it fits into four bytes, otherwise the file offset of the data.
struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// Compares a directory at offset "at": a 16-bit entry count, 12 bytes per entry, then the 32-bit
// offset of the next directory. The value is compared as a whole 32-bit word, so a single SHORT
// must leave its upper two bytes zero, and two SHORTs of 2 read as 0x00020002. A wrong entry count
// ends this function but not the calling test.
void expectDirectory(const Bytes& f, size_t at, const std::vector<Entry>& want, const char* name) {
    ASSERT_EQ(rd16(f, at), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        const size_t e = at + 2 + 12 * i;
        EXPECT_EQ(rd16(f, e), want[i].tag) << name << " entry " << i;
        EXPECT_EQ(rd16(f, e + 2), want[i].type) << name << " tag " << want[i].tag;
        EXPECT_EQ(rd32(f, e + 4), want[i].count) << name << " tag " << want[i].tag;
        EXPECT_EQ(rd32(f, e + 8), want[i].value) << name << " tag " << want[i].tag;
    }
    // With 40 entries at offset 8 this word lies at 8 + 2 + 480 = 490. It must be zero because the
    // other directories are reached through tags and not through this chain.
    EXPECT_EQ(rd32(f, at + 2 + 12 * want.size()), 0u) << name << " next directory";
}

// Allocates exactly the size of the input, so that a memory checker notices a read of even one
// byte past the end. Empty input still gets one byte, which keeps the pointer non-null while the
// caller passes a size of 0.
std::unique_ptr<unsigned char[]> exactCopy(const Bytes& b) {
    std::unique_ptr<unsigned char[]> p(new unsigned char[b.size() ? b.size() : 1]);
    std::memcpy(p.get(), b.data(), b.size());
    return p;
}

// Opens a private copy of exactly the file's size, so that any read beyond it is caught.
int openMem(CReadDng& r, const Bytes& b, std::unique_ptr<unsigned char[]>& keep) {
    keep = exactCopy(b);
    return r.OpenMem(keep.get(), b.size());
}

// Gives what a reader must return for these samples. The 8-bit coding loses precision, so the
// originals are no valid expectation: 16383 becomes code 255 and comes back as 16256, while 4
// survives as 4.
std::vector<uint16_t> decoded(const std::vector<uint16_t>& s) {
    std::vector<uint16_t> d(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        d[i] = uint16_t(decode(encode(s[i])));
    }
    return d;
}

}  // namespace

// ---- Writer ---------------------------------------------------------------------------------------

TEST(DngWriter, OneStripLayoutByteForByte) {
    // Fixture (a) has a 128 x 80 preview of three bytes a pixel, 30720 bytes, and a 64 x 48 main
    // image of one byte a sample, 3072 bytes. Both fit into one strip, so the entries hold the
    // strip offsets and byte counts directly.
    const Fixture a = makeFixture('a');
    ASSERT_EQ(a.file.size(), 2372u + 30720u + 3072u);
    EXPECT_EQ(std::string(a.file.begin(), a.file.begin() + 2), "II");
    EXPECT_EQ(rd16(a.file, 2), 42u);
    EXPECT_EQ(rd32(a.file, 4), 8u);
    // The three directories follow one another: 40 entries from 8 end at 494, 20 entries from 494
    // end at 740, and 16 entries from 740 end at 938. The values start at 940. Adding or removing
    // an entry moves the offsets behind it, and the numbers in these tables with them.
    expectDirectory(a.file, 8,
                    {{254, 4, 1, 1},       {256, 4, 1, 128},      {257, 4, 1, 80},       {258, 3, 3, 940},
                     {259, 3, 1, 1},       {262, 3, 1, 2},        {271, 2, 21, 948},     {272, 2, 11, 988},
                     {273, 4, 1, 2372},    {274, 3, 1, 1},        {277, 3, 1, 3},        {278, 4, 1, 80},
                     {279, 4, 1, 30720},   {282, 5, 1, 1028},     {283, 5, 1, 1036},     {284, 3, 1, 1},
                     {296, 3, 1, 2},       {305, 2, 4, 0x00302E31}, {315, 2, 1, 0},      {330, 4, 1, 494},
                     {33432, 2, 1, 0},     {34665, 4, 1, 740},    {34859, 3, 1, 0},      {36867, 2, 20, 1164},
                     {37390, 5, 1, 1204},  {37391, 5, 1, 1212},   {37392, 3, 1, 1},      {37398, 1, 4, 1},
                     {50706, 1, 4, 1},     {50708, 2, 11, 1220},  {50721, 10, 9, 1260},  {50722, 10, 9, 1332},
                     {50723, 10, 9, 1404}, {50724, 10, 9, 1476},  {50728, 5, 3, 1548},   {50731, 5, 1, 1572},
                     {50732, 5, 1, 1580},  {50735, 2, 1, 0},      {50778, 3, 1, 23},     {50779, 3, 1, 23}},
                    "IFD0");
    // Reached through tag 330 of the first directory. Its strip offset 33092 is 2372 + 30720,
    // directly behind the preview.
    expectDirectory(a.file, 494,
                    {{254, 4, 1, 0},        {256, 4, 1, 64},       {257, 4, 1, 48},      {258, 3, 1, 8},
                     {259, 3, 1, 1},        {262, 3, 1, 32803},    {273, 4, 1, 33092},   {277, 3, 1, 1},
                     {278, 4, 1, 48},       {279, 4, 1, 3072},     {282, 5, 1, 1628},    {283, 5, 1, 1636},
                     {284, 3, 1, 1},        {296, 3, 1, 2},        {33421, 3, 2, 0x00020002},
                     {33422, 1, 4, 0x02010100}, {50712, 3, 256, 1644}, {50717, 4, 1, 16383}, {50733, 4, 1, 0},
                     {50738, 5, 1, 2156}},
                    "main");
    // Reached through tag 34665 of the first directory, whose value is 740.
    expectDirectory(a.file, 740,
                    {{34850, 3, 1, 1},     {34855, 3, 1, 200},    {36864, 7, 4, 0x30323230}, {36868, 2, 20, 2164},
                     {37377, 10, 1, 2204}, {37378, 5, 1, 2212},   {37379, 10, 1, 2220},  {37380, 10, 1, 2228},
                     {37381, 5, 1, 2236},  {37383, 3, 1, 2},      {37384, 3, 1, 0},      {37385, 3, 1, 0},
                     {37386, 5, 1, 2244},  {37500, 7, 72, 2252},  {41493, 5, 1, 2324},   {42016, 2, 33, 2332}},
                    "Exif");

    // Values at their fixed offsets.
    for (unsigned i = 0; i < 4; ++i) {
        // The entry for tag 258 counts three values, yet four are checked: the slot is 8 bytes
        // long, up to the next value at 948, and the fourth is filled with 8 as well.
        EXPECT_EQ(rd16(a.file, 940 + 2 * i), 8u);
    }
    // The length is given explicitly so that the closing zero takes part in the comparison. It
    // belongs to the count of 21 in the entry.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a.file[948]), 21), std::string("Kelvaron V.Q.T. GmbH\0", 21));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a.file[988])), "DNG Writer");
    // This text with its zero is four bytes long and so already stands in its entry as 0x00302E31.
    // The writer fills the slot in the value area all the same.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a.file[1044])), "1.0");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a.file[1164])), "2026:12:16 17:03:00");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a.file[1220])), "DNG Writer");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a.file[2164])), "2026:12:16 17:03:00");
    // Each coefficient is stored as a signed rational over 10000, so 11331 stands for 1.1331. The
    // same matrix is expected in two places, 72 bytes apart, since nine rationals of 8 bytes take
    // 72.
    const int32_t matrix[9] = {11331, -1725, 966, -3335, 11294, 2312, -1940, 4900, 8450};
    for (unsigned i = 0; i < 9; ++i) {
        for (size_t base : {1260u, 1332u}) {
            EXPECT_EQ(int32_t(rd32(a.file, base + 8 * i)), matrix[i]);
            EXPECT_EQ(rd32(a.file, base + 8 * i + 4), 10000u);
        }
        for (size_t base : {1404u, 1476u}) {
            // Nine values in row order form a 3 x 3 matrix, so the indices 0, 4 and 8 are its
            // diagonal and the expected matrix is the identity.
            EXPECT_EQ(rd32(a.file, base + 8 * i), i % 4 == 0 ? 1u : 0u);
            EXPECT_EQ(rd32(a.file, base + 8 * i + 4), 1u);
        }
    }
    // Three rationals, 0.7, 1 and 0.7, each as numerator and denominator.
    const uint32_t neutral[6] = {7000, 10000, 10000, 10000, 7000, 10000};
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(rd32(a.file, 1548 + 4 * i), neutral[i]);
    }
    // Resolutions 72/1 across and down of the preview and the main image; baseline noise and sharpness 1/1.
    const uint32_t rationals[6][3] = {{1028, 72, 1}, {1036, 72, 1}, {1572, 1, 1},
                                      {1580, 1, 1},  {1628, 72, 1}, {1636, 72, 1}};
    for (const auto& r : rationals) {
        EXPECT_EQ(rd32(a.file, r[0]), r[1]) << r[0];
        EXPECT_EQ(rd32(a.file, r[0] + 4), r[2]) << r[0];
    }
    for (unsigned c = 0; c < 256; ++c) {
        // The linearisation table maps a code back to a sample with integer division: code 4 gives
        // 4 and code 255 gives 65025 / 4 = 16256. The reader tests rely on the same curve through
        // decode.
        ASSERT_EQ(rd16(a.file, 1644 + 2 * c), c * c / 4) << c;
    }
    EXPECT_EQ(rd32(a.file, 2204), 7u);
    EXPECT_EQ(rd32(a.file, 2208), 1u);
    // The exposure bias is the signed rational -2/3, so the numerator has to be read back as a
    // signed number.
    EXPECT_EQ(int32_t(rd32(a.file, 2228)), -2);
    EXPECT_EQ(rd32(a.file, 2232), 3u);
    EXPECT_EQ(rd32(a.file, 2244), 50u);
    EXPECT_EQ(rd32(a.file, 2324), 200u);

    // After an 8-byte signature comes a small directory of four entries in the same 12-byte form.
    // Its first two tags are 0x0301 and 0x0302, that is 769 and 770, whose values 0x22 and 0x11
    // the reader returns in makerNote769 and makerNote770. The entry of type 10 holds 64, an
    // offset counted from the start of the note, where the rational 1/2 stands.
    const uint8_t note[72] = {'D', 'A', 'R', 'V', 'O', 0, 0, 0, 4, 0,
                              1, 3, 4, 0, 1, 0, 0, 0, 0x22, 0, 0, 0,
                              2, 3, 4, 0, 1, 0, 0, 0, 0x11, 0, 0, 0,
                              0x10, 3, 4, 0, 1, 0, 0, 0, 255, 0, 0, 0,
                              0x11, 3, 10, 0, 1, 0, 0, 0, 64, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(Bytes(a.file.begin() + 2252, a.file.begin() + 2324), Bytes(note, note + 72));
    // The slot is 40 bytes long although the entry counts 33. The text is the image number as
    // eight lower-case hexadecimal digits, and the rest must be zero. The reader turns it back
    // into 0x1A2B.
    Bytes id(40, 0);
    std::memcpy(id.data(), "00001a2b", 8);
    EXPECT_EQ(Bytes(a.file.begin() + 2332, a.file.begin() + 2372), id);

    EXPECT_EQ(Bytes(a.file.begin() + 2372, a.file.begin() + 2372 + 30720), a.preview);
    for (size_t i = 0; i < a.samples.size(); ++i) {
        // The preview is stored unchanged, but each 16-bit main sample becomes one code byte, so
        // sample i lies at 33092 + i.
        ASSERT_EQ(a.file[33092 + i], encode(a.samples[i])) << "sample " << i;
    }
}

// With more than one strip the entries no longer hold offsets and counts but point to tables. Four
// tables of two 32-bit words take 32 bytes from 2372, which moves the preview to 2404 and the main
// image to 2404 + 57600 = 60004.
TEST(DngWriter, TwoStripTables) {
    const Fixture b = makeFixture('b');
    ASSERT_EQ(b.file.size(), 60004u + 60000u);
    // Within an entry the count lies at +4 and the value or offset at +8.
    EXPECT_EQ(rd32(b.file, entryAt(b.file, 8, 273) + 4), 2u);
    EXPECT_EQ(rd32(b.file, entryAt(b.file, 8, 273) + 8), 2372u);
    EXPECT_EQ(rd32(b.file, entryAt(b.file, 8, 278) + 8), 68u);
    EXPECT_EQ(rd32(b.file, entryAt(b.file, 8, 279) + 8), 2380u);
    EXPECT_EQ(rd32(b.file, entryAt(b.file, 494, 273) + 8), 2388u);
    EXPECT_EQ(rd32(b.file, entryAt(b.file, 494, 278) + 8), 109u);
    EXPECT_EQ(rd32(b.file, entryAt(b.file, 494, 279) + 8), 2396u);
    // The order is preview offsets, preview byte counts, main offsets, main byte counts. The
    // second offset is the first plus a full strip: 2404 + 32640 = 35044 and 60004 + 32700 =
    // 92704. A main strip has 109 rows of 300 bytes, and the remaining 91 rows make 27300.
    const uint32_t tables[8] = {2404, 35044, 32640, 24960, 60004, 92704, 32700, 27300};
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(rd32(b.file, 2372 + 4 * i), tables[i]) << i;
    }
    EXPECT_EQ(Bytes(b.file.begin() + 2404, b.file.begin() + 60004), b.preview);
}

// A strip holds as many whole rows as fit into 32768 bytes. At 160 pixels of 24 bits a row has 480
// bytes, so 68 rows fit with 32640 bytes, and the remaining 52 rows give 24960.
TEST(DngWriter, StripGeometry) {
    CStripData s;
    ASSERT_TRUE(s.InitData(160, 120, 24));
    EXPECT_EQ(s.rowsPerStrip, 68u);
    EXPECT_EQ(s.strips, 2u);
    EXPECT_EQ(s.fullStripBytes, 32640u);
    EXPECT_EQ(s.lastStripBytes, 24960u);
    unsigned table[4] = {};
    // Returns the bytes written: two offsets, counted up from the given start, and two byte counts
    // make 16.
    EXPECT_EQ(s.WriteStripsToMemory(table, 2404), 16u);
    EXPECT_EQ(table[0], 2404u);
    EXPECT_EQ(table[1], 35044u);
    EXPECT_EQ(table[2], 32640u);
    EXPECT_EQ(table[3], 24960u);
    // An exact multiple: the last strip is a full one.
    ASSERT_TRUE(s.InitData(16384, 4, 8));
    EXPECT_EQ(s.rowsPerStrip, 2u);
    // Two rows of 16384 bytes fill a strip exactly and four rows make two strips. The remainder is
    // zero here, and the last strip must not be reported as empty.
    EXPECT_EQ(s.lastStripBytes, 32768u);
    ASSERT_TRUE(s.InitData(128, 80, 24));
    EXPECT_EQ(s.strips, 1u);
    EXPECT_EQ(s.rowsPerStrip, 80u);
    // A single strip needs no table, so nothing is written and the size is 0.
    EXPECT_EQ(s.WriteStripsToMemory(table, 1), 0u);
}

// Zero sizes are refused, and so are rows longer than one strip of 32768 bytes: 32769 main
// samples, or 10923 preview pixels with 32769 bytes. The last case has legal rows but 32768 x
// 70000 = 2293760000 bytes, more than a signed 32-bit number holds.
TEST(DngWriter, RefusesSizesItCannotWrite) {
    struct Case {
        unsigned mw, mh, pw, ph;
    } cases[] = {{0, 48, 128, 80}, {64, 0, 128, 80}, {64, 48, 0, 80}, {64, 48, 128, 0},
                 {32769, 2, 128, 80}, {64, 48, 10923, 2}, {32768, 70000, 128, 80}};
    for (const Case& c : cases) {
        CWriteDng w;
        EXPECT_EQ(w.CalcFileSize(c.mw, c.mh, c.pw, c.ph), 0u) << c.mw << "x" << c.mh << " " << c.pw << "x" << c.ph;
        MetaData m = fixtureMeta(c.mw, c.mh, c.pw, c.ph);
        // The fill pattern shows that a refused header leaves the buffer untouched, not merely
        // that 0 is returned.
        Bytes buf(4096, 0xEE);
        EXPECT_EQ(w.WriteHeader(&m, buf.data(), unsigned(buf.size())), 0u);
        EXPECT_EQ(buf, Bytes(4096, 0xEE));
    }
    CWriteDng w;
    // A preview row of 10922 pixels has 32766 bytes and a main row of 32768 samples has 32768,
    // both just within one strip.
    EXPECT_EQ(w.CalcFileSize(32768, 1, 10922, 1), 2372u + 32766u + 32768u);  // the longest rows
    MetaData m = fixtureMeta(64, 48, 128, 80);
    // One byte less than the complete file is refused, although the header alone would fit easily:
    // the buffer must have room for the pixels too.
    Bytes small(w.CalcFileSize(&m) - 1, 0xEE);
    EXPECT_EQ(w.WriteHeader(&m, small.data(), unsigned(small.size())), 0u);
    EXPECT_EQ(small, Bytes(small.size(), 0xEE));
    // The size given here is larger than the real buffer, so the missing metadata has to be
    // noticed before anything is written.
    EXPECT_EQ(w.WriteHeader(nullptr, small.data(), 100000), 0u);
}

// Walks through the required order: header, then the whole preview, then the main image, each in
// blocks of any length. WriteHeader ties the writer to the buffer and later blocks land in it, so
// the buffer must stay where it is until the image is complete. A successful block returns the
// file position reached, a failed one an error code.
TEST(DngWriter, BlockResults) {
    MetaData m = fixtureMeta(64, 48, 128, 80);
    CWriteDng w;
    Bytes file(w.CalcFileSize(&m));
    ASSERT_EQ(w.WriteHeader(&m, file.data(), unsigned(file.size())), 2372u);
    std::vector<uint16_t> samples(64 * 48, 16383);
    const Bytes before = file;
    // The main image is refused while the preview is unfinished, and neither the samples nor the
    // file may change.
    EXPECT_EQ(w.WriteMainBlock(samples.data(), 200), kDngPreviewIncomplete);
    EXPECT_EQ(samples[0], 16383u);  // not coded
    EXPECT_EQ(file, before);
    const Bytes preview = previewBytes(128, 80);
    EXPECT_EQ(w.WriteThumbBlock(preview.data(), 30000), 2372 + 30000);
    // 30000 + 721 is one byte more than the 30720 of the preview. The refused block does not
    // count, which is why 720 bytes still fit afterwards.
    EXPECT_EQ(w.WriteThumbBlock(preview.data(), 721), kDngTooManyPreviewBytes);
    EXPECT_FALSE(w.PreviewComplete());
    EXPECT_EQ(w.WriteThumbBlock(preview.data() + 30000, 720), 33092);
    EXPECT_TRUE(w.PreviewComplete());
    EXPECT_EQ(w.WriteThumbBlock(preview.data(), 1), kDngTooManyPreviewBytes);
    // The length is given in bytes of 16-bit samples, but the position advances by one byte a
    // sample: 6000 bytes in, 3000 codes out.
    EXPECT_EQ(w.WriteMainBlock(samples.data(), 2 * 3000), 33092 + 3000);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(samples.data())[0], 255u);  // codes overwrite the block's start
    std::vector<uint16_t> rest(73, 4);
    // Only 72 of the 3072 samples are still open, so 73 are refused as a whole and not cut down.
    EXPECT_EQ(w.WriteMainBlock(rest.data(), 2 * 73), kDngTooManyMainBytes);
    EXPECT_EQ(rest[0], 4u);  // a refused block stays as it was
    EXPECT_FALSE(w.MainComplete());
    EXPECT_EQ(w.WriteMainBlock(rest.data(), 2 * 72 + 1), 33092 + 3072);  // the odd byte is no sample
    EXPECT_TRUE(w.MainComplete());
    // Sample 4 has code 4, so the first code of the second accepted block lies directly behind the
    // 3000 codes of the first.
    EXPECT_EQ(file[33092 + 3000], 4u);
}

// Compares each 14-bit value with the reference formula, followed by three values above that
// range, which must saturate at code 255 and not wrap around. The length argument counts bytes,
// hence twice the number of samples.
TEST(DngWriter, SquareRootCodesFollowTheFormula) {
    std::vector<unsigned short> all(16384 + 3);
    for (unsigned v = 0; v < 16384; ++v) {
        all[v] = uint16_t(v);
    }
    all[16384] = 16384;
    all[16385] = 40000;
    all[16386] = 65535;
    std::vector<unsigned char> codes(all.size());
    CWriteDng::SquareRootCompress(codes.data(), all.data(), unsigned(2 * all.size()));
    for (unsigned v = 0; v < 16384; ++v) {
        ASSERT_EQ(codes[v], encode(v)) << "sample " << v;
    }
    EXPECT_EQ(codes[16384], 255u);
    EXPECT_EQ(codes[16385], 255u);
    EXPECT_EQ(codes[16386], 255u);
    EXPECT_EQ(codes[16383], 255u);
    // The highest code decodes to 16256 and not to 16383, because the table rounds down. White
    // therefore does not survive a round trip exactly.
    EXPECT_EQ(decode(codes[16383]), 16256u);
    EXPECT_EQ(codes[4], 4u);
    EXPECT_EQ(decode(codes[4]), 4u);
}

// Expands n one-byte codes to n 16-bit samples in the same buffer. Sample i goes to bytes 2i and
// 2i + 1, which never lie before code i, so working from the last code down overwrites none that
// is still unread. Working forwards, sample 1 would already destroy codes 2 and 3.
TEST(DngWriter, LinearizationInPlaceFromTheEnd) {
    for (unsigned n : {0u, 1u, 63u, 64u, 65u, 127u, 129u, 300u}) {
        // One byte more than the result needs: it must still hold 0xCD afterwards, also for n = 0,
        // where nothing may be written.
        std::vector<unsigned char> buf(2 * n + 1, 0xCD);
        for (unsigned i = 0; i < n; ++i) {
            buf[i] = uint8_t(255 - (i * 13) % 256);
        }
        // The expected values need a copy of the codes, since the call replaces them in place.
        const std::vector<unsigned char> codes(buf.begin(), buf.begin() + n);
        CStripData::Linearization(buf.data(), 0, n);
        for (unsigned i = 0; i < n; ++i) {
            ASSERT_EQ(buf[2 * i] | (buf[2 * i + 1] << 8), int(decode(codes[i]))) << "n " << n << " at " << i;
        }
        EXPECT_EQ(buf[2 * n], 0xCD) << n;
    }
}

// A text takes a 40-byte slot whatever its length. The entry's offset is the one passed in, here
// 100 and 140, and does not depend on where the slot lies in the buffer, here 0 and 40.
TEST(DngWriter, TextsAndDate) {
    unsigned char area[200] = {};
    CDngWriteBuffer values;
    values.Init(area, sizeof area);
    CDngIfd ifd(&values);
    EXPECT_EQ(ifd.AddString(1, "abc", 100, 0), 40u);
    // The 43 characters are cut to 39 so that the closing zero still fits into the slot.
    EXPECT_EQ(ifd.AddString(2, "0123456789012345678901234567890123456789012", 140, 0), 40u);
    ASSERT_EQ(ifd.Count(), 2u);
    EXPECT_EQ(ifd.Entry(0).count, 4u);
    EXPECT_EQ(ifd.Entry(0).value, 0x00636261u);  // in the entry, and in its slot as well
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area)), "abc");
    EXPECT_EQ(ifd.Entry(1).count, 40u);
    EXPECT_EQ(ifd.Entry(1).value, 140u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area + 40)), "012345678901234567890123456789012345678");
    // Three 16-bit values are 6 bytes but take 8. Of the blocks below, 2 bytes stay 2 and 5 bytes
    // become 8, so the position ends at 80 + 8 + 2 + 8 = 98.
    EXPECT_EQ(values.Short(7, 3), 8u);
    EXPECT_EQ(values.Block("xy", 2), 2u);
    EXPECT_EQ(values.Block("hello", 5), 8u);
    EXPECT_EQ(values.Position(), 80u + 8 + 2 + 8);

    // A date of 20 characters without a zero is cut to 19.
    MetaData m = fixtureMeta(64, 48, 128, 80);
    // The field is filled to its last character without a closing zero, so the writer may not
    // treat it as an ordinary C string.
    std::memcpy(m.dateTime, "2026:12:16 17:03:00X", 20);
    const Bytes f = writeDng(m, previewBytes(128, 80), rampSamples(64, 48));
    EXPECT_EQ(rd32(f, entryAt(f, 8, 36867) + 4), 20u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[1164])), "2026:12:16 17:03:00");
}

// The colour filter pattern is that of the frame's first 2 x 2 cell. A frame without a mosaic is linear raw of
// one colour plane: no pattern tags, colour tags for one plane (the luminance, a neutral of 1), and everything
// else of the layout where it was.
TEST(DngWriter, PatternOfTheFirstCellOrOnePlane) {
    const Fixture a = makeFixture('a');
    // The pattern bytes are stored first to last, so the little-endian word reads backwards:
    // 0x02010100 is 0, 1, 1, 2, in TIFF terms red, green, green, blue. Code 2 is the pattern of
    // fixture (a) itself, and its file must come out identical.
    const struct {
        int code;
        uint32_t pattern;
    } mosaics[] = {{1, 0x01020001}, {2, 0x02010100}, {3, 0x01000201}, {4, 0x00010102}};
    for (const auto& c : mosaics) {
        MetaData m = a.meta;
        m.bayerCode = c.code;
        const Bytes f = writeDng(m, a.preview, a.samples);
        Bytes want = a.file;
        wr32(want, entryAt(want, 494, 33422) + 8, c.pattern);
        // The whole file is compared, which proves that the pattern changes these four bytes and
        // nothing else.
        EXPECT_EQ(f, want) << "Bayer code " << c.code;
    }

    // Values outside 1 to 4, negative ones included, are taken as a frame without a mosaic.
    for (int code : {0, 5, -1}) {
        SCOPED_TRACE("Bayer code " + std::to_string(code));
        MetaData m = a.meta;
        m.bayerCode = code;
        m.calibration = srgbRoad();  // a monochrome frame has no colour road
        const Bytes f = writeDng(m, a.preview, a.samples);
        ASSERT_EQ(f.size(), a.file.size());
        // Two entries fewer than with a mosaic, 33421 and 33422, and 34892 instead of 32803 for
        // tag 262. Offsets outside this directory stay the same, although it is now 24 bytes
        // shorter.
        expectDirectory(f, 494,
                        {{254, 4, 1, 0},       {256, 4, 1, 64},      {257, 4, 1, 48},     {258, 3, 1, 8},
                         {259, 3, 1, 1},       {262, 3, 1, 34892},   {273, 4, 1, 33092},  {277, 3, 1, 1},
                         {278, 4, 1, 48},      {279, 4, 1, 3072},    {282, 5, 1, 1628},   {283, 5, 1, 1636},
                         {284, 3, 1, 1},       {296, 3, 1, 2},       {50712, 3, 256, 1644}, {50717, 4, 1, 16383},
                         {50733, 4, 1, 0},     {50738, 5, 1, 2156}},
                        "main");
        const struct {
            uint16_t tag;
            uint32_t count;
        } counts[] = {{50721, 3}, {50722, 3}, {50723, 1}, {50724, 1}, {50728, 1}};
        for (const auto& c : counts) {
            EXPECT_EQ(rd32(f, entryAt(f, 8, c.tag) + 4), c.count) << c.tag;
        }
        for (size_t base : {1260u, 1332u}) {
            for (unsigned i = 0; i < 3; ++i) {
                // One plane leaves a single row of three coefficients, 0, 1 and 0, so only the
                // middle component counts.
                EXPECT_EQ(rd32(f, base + 8 * i), i == 1 ? 10000u : 0u);
                EXPECT_EQ(rd32(f, base + 8 * i + 4), 10000u);
            }
        }
        EXPECT_EQ(rd32(f, 1404), 1u);
        EXPECT_EQ(rd32(f, 1408), 1u);
        EXPECT_EQ(rd32(f, 1548), 10000u);
        EXPECT_EQ(rd32(f, 1552), 10000u);
        // The first directory but its colour tags, the Exif directory, the values and the pixels as before.
        Bytes same = f;
        Bytes before = a.file;
        // Blanks in both files what may differ: the counts of the five colour tags, the whole main
        // directory and the values from 1260 to 1572, which hold the matrices and the neutral.
        // What remains must match byte for byte.
        for (Bytes* b : {&same, &before}) {
            for (const auto& c : counts) {
                wr32(*b, entryAt(*b, 8, c.tag) + 4, 0);
            }
            std::fill(b->begin() + 494, b->begin() + 740, 0);
            std::fill(b->begin() + 1260, b->begin() + 1572, 0);
        }
        EXPECT_EQ(same, before);
    }
}

// ---- Reader ---------------------------------------------------------------------------------------

class DngRoundTrip : public ::testing::TestWithParam<char> {};

// Reads each fixture back through a file and through memory, and then through the one-call
// functions that fill a CBild. The samples are compared with their decoded form, because the
// coding in the file is lossy.
TEST_P(DngRoundTrip, GivesMetadataPreviewAndDecodedSamples) {
    const Fixture fx = makeFixture(GetParam());
    // The process number keeps test programs that run at the same time apart.
    const std::string path = (fs::temp_directory_path() / ("dng_rt_" + std::to_string(getpid()) + ".dng")).string();
    {
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before the reader opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(fx.file.data()), fx.file.size());
    }
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        CReadDng r;
        std::unique_ptr<unsigned char[]> keep;
        ASSERT_EQ(fromFile ? r.OpenFile(path.c_str()) : openMem(r, fx.file, keep), 0);
        SDngReadMetaData md;
        ASSERT_EQ(r.GetMetaData(&md), 0);
        EXPECT_EQ(md.previewWidth, fx.meta.previewWidth);
        EXPECT_EQ(md.previewHeight, fx.meta.previewHeight);
        const unsigned strips = r.Preview().strips;
        // For fixture (a) with one strip this is 30720 + 8 + 264 = 30992, for (b) with two strips
        // 57600 + 16 + 264 = 57880. It is more than ReadThumbnail needs, which succeeds below with
        // the plain preview size.
        EXPECT_EQ(md.previewBufferSize, fx.preview.size() + 8 * strips + 264);
        EXPECT_EQ(md.mainWidth, fx.meta.mainWidth);
        EXPECT_EQ(md.mainHeight, fx.meta.mainHeight);
        // The file holds 8-bit codes, but the reader reports the depth of the samples it delivers
        // after linearisation.
        EXPECT_EQ(md.bitsPerSample, 16u);
        const Bytes pattern = GetParam() == 'd' ? Bytes{1, 0, 2, 1} : GetParam() == 'e' ? Bytes{0, 0, 0, 0}
                                                                                       : Bytes{0, 1, 1, 2};
        EXPECT_EQ(Bytes(md.cfaPattern, md.cfaPattern + 4), pattern);
        EXPECT_EQ(md.shutterSpeed.numerator, 7);
        EXPECT_EQ(md.shutterSpeed.denominator, 1);
        EXPECT_EQ(md.focalLength.numerator, 50u);
        EXPECT_EQ(md.focalLength.denominator, 1u);
        EXPECT_EQ(md.isoSpeed, 200u);
        EXPECT_EQ(md.exposureBias.numerator, -2);
        EXPECT_EQ(md.exposureBias.denominator, 3);
        EXPECT_EQ(md.imageNumber, 0x1A2Bu);
        EXPECT_EQ(md.exposureProgram, 1u);
        EXPECT_EQ(md.orientation, 1u);
        EXPECT_STREQ(md.dateTime, "2026:12:16 17:03:00");
        EXPECT_EQ(md.makerNote769, 0x22u);
        EXPECT_EQ(md.makerNote770, 0x11u);
        EXPECT_TRUE(r.Linearised());

        Bytes preview(fx.preview.size());
        // The size goes in as the room in the buffer and comes back as the bytes delivered. One
        // byte too few must give an error and no partial image.
        unsigned size = unsigned(preview.size()) - 1;
        EXPECT_EQ(r.ReadThumbnail(preview.data(), &size), kDngBufferTooSmall);
        size = unsigned(preview.size());
        ASSERT_EQ(r.ReadThumbnail(preview.data(), &size), 0);
        EXPECT_EQ(size, preview.size());
        EXPECT_EQ(preview, fx.preview);

        const std::vector<uint16_t> want = decoded(fx.samples);
        std::vector<uint16_t> main(want.size());
        size = unsigned(2 * main.size()) - 1;
        EXPECT_EQ(r.ReadMainImage(reinterpret_cast<unsigned char*>(main.data()), &size), kDngBufferTooSmall);
        size = unsigned(2 * main.size());
        ASSERT_EQ(r.ReadMainImage(reinterpret_cast<unsigned char*>(main.data()), &size), 0);
        EXPECT_EQ(main, want);

        // Row ranges inside one strip and across strips.
        const unsigned w = md.mainWidth;
        // The ranges include the first row and exclude the last. With 109 rows a strip in fixture
        // (b), 100 to 120 and 108 to 110 cross the strip border. Ranges beyond the height of a
        // smaller fixture are skipped.
        for (auto [first, last] : {std::pair{0u, 1u}, {3u, 7u}, {100u, 120u}, {108u, 110u}, {0u, md.mainHeight},
                                   {md.mainHeight - 1, md.mainHeight}}) {
            if (last > md.mainHeight) {
                continue;
            }
            std::vector<uint16_t> rows((last - first) * w);
            size = unsigned(2 * rows.size());
            ASSERT_EQ(r.ReadMainImageLines(reinterpret_cast<unsigned char*>(rows.data()), &size, first, last), 0)
                << first << ".." << last;
            EXPECT_EQ(size, 2 * rows.size());
            // The requested rows start at the beginning of the buffer, wherever they lie in the
            // image.
            EXPECT_TRUE(std::equal(rows.begin(), rows.end(), want.begin() + size_t(first) * w))
                << first << ".." << last;
        }
        size = 1000;
        // Empty, reversed and overlong ranges are refused before the size is touched, so it still
        // holds 1000 below.
        EXPECT_EQ(r.ReadMainImageLines(reinterpret_cast<unsigned char*>(main.data()), &size, 5, 5), kDngBadRows);
        EXPECT_EQ(r.ReadMainImageLines(reinterpret_cast<unsigned char*>(main.data()), &size, 6, 5), kDngBadRows);
        EXPECT_EQ(r.ReadMainImageLines(reinterpret_cast<unsigned char*>(main.data()), &size, 0, md.mainHeight + 1),
                  kDngBadRows);
        EXPECT_EQ(size, 1000u);
        size = 2 * w - 1;
        EXPECT_EQ(r.ReadMainImageLines(reinterpret_cast<unsigned char*>(main.data()), &size, 0, 1), kDngBufferTooSmall);
        EXPECT_EQ(r.Close(), 0);
        // Closing twice is reported and does no harm, and after it the read functions refuse as
        // well.
        EXPECT_EQ(r.Close(), kDngNotOpen);
        EXPECT_EQ(r.GetMetaData(&md), kDngNotOpen);
        size = unsigned(preview.size());
        EXPECT_EQ(r.ReadThumbnail(preview.data(), &size), kDngNotOpen);
    }

    CBild image;
    CReadDng r;
    ASSERT_EQ(r.ReadImage(path.c_str(), &image), 0);
    EXPECT_EQ(image.Width, int(fx.meta.mainWidth));
    EXPECT_EQ(image.Height, int(fx.meta.mainHeight));
    EXPECT_EQ(image.Bits, 16);
    const std::vector<uint16_t> want = decoded(fx.samples);
    EXPECT_EQ(std::memcmp(image.pData, want.data(), 2 * want.size()), 0);
    // ReadImage opens and closes by itself, so the same reader can be used again at once.
    EXPECT_FALSE(r.IsOpen());
    CBild fromMemory;
    std::unique_ptr<unsigned char[]> keep = exactCopy(fx.file);
    ASSERT_EQ(r.ReadMemImage(keep.get(), fx.file.size(), &fromMemory), 0);
    EXPECT_EQ(std::memcmp(fromMemory.pData, want.data(), 2 * want.size()), 0);
    fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DngRoundTrip, ::testing::Values('a', 'b', 'c', 'd', 'e'),
                         [](const auto& info) { return std::string(1, info.param); });

// One damaged fixture and the results expected of it. The function is a plain pointer, so the
// lambdas in the table cannot capture anything. The name becomes part of the test's name and must
// be unique and made of letters, digits and underscores.
struct Patch {
    const char* name;
    char fixture;
    void (*apply)(Bytes&);
    int open;  // OpenMem's result
    int read;  // ReadMainImage's result (when it opens)
};

// GoogleTest finds this by its name and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const Patch& p, std::ostream* os) { *os << p.name; }

class DngRefusal : public ::testing::TestWithParam<Patch> {};

// Damage to the structure must fail when opening, damage to the strips only when reading. Byte
// counts that do not add up give kDngNotAccepted and strips outside the file kDngReadFailed:
// offset 33093 + 3072 = 36165 in a file of 36164 bytes is one too far. Several patches raise a tag
// number by one, which removes the tag but keeps the entries in ascending order. The height
// 0x10000000 times 64 columns is 2^34, which would wrap to 0 in 32 bits.
TEST_P(DngRefusal, RefusesWithoutReadingOutside) {
    const Patch& p = GetParam();
    Fixture fx = makeFixture(p.fixture);
    p.apply(fx.file);
    CReadDng r;
    std::unique_ptr<unsigned char[]> keep;
    ASSERT_EQ(openMem(r, fx.file, keep), p.open);
    if (p.open != 0) {
        EXPECT_FALSE(r.IsOpen());
        CBild image;
        // The one-call functions report any of these failures as 1 and not with the specific code.
        EXPECT_EQ(r.ReadMemImage(keep.get(), fx.file.size(), &image), 1);
        return;
    }
    std::vector<uint16_t> main(fx.samples.size(), 0x7777);
    unsigned size = unsigned(2 * main.size());
    EXPECT_EQ(r.ReadMainImage(reinterpret_cast<unsigned char*>(main.data()), &size), p.read);
    if (p.read != 0) {
        // A failed read leaves the caller's size as it was.
        EXPECT_EQ(size, 2 * main.size());
        CBild image;
        EXPECT_EQ(r.ReadMemImage(keep.get(), fx.file.size(), &image), 1);
    }
}

// Offsets in fixture (a): IFD0 at 8, main directory at 494 (its entries from 496), Exif at 740.
INSTANTIATE_TEST_SUITE_P(
    Patches, DngRefusal,
    ::testing::Values(
        Patch{"next_ifd_not_0", 'a', [](Bytes& b) { wr32(b, 8 + 2 + 40 * 12, 494); }, kDngNotAccepted, 0},
        Patch{"main_next_ifd_not_0", 'a', [](Bytes& b) { wr32(b, 494 + 2 + 20 * 12, 740); }, kDngNotAccepted, 0},
        Patch{"entries_43", 'a', [](Bytes& b) { wr16(b, 8, 43); }, kDngNotAccepted, 0},
        Patch{"entries_0", 'a', [](Bytes& b) { wr16(b, 740, 0); }, kDngNotAccepted, 0},
        Patch{"big_endian", 'a', [](Bytes& b) { b[0] = b[1] = 'M'; }, kDngNotAccepted, 0},
        Patch{"bits_12", 'a', [](Bytes& b) { wr16(b, entryAt(b, 494, 258) + 8, 12); }, kDngNotAccepted, 0},
        Patch{"main_photometric_rgb", 'a', [](Bytes& b) { wr16(b, entryAt(b, 494, 262) + 8, 2); }, kDngNotAccepted,
              0},
        Patch{"pattern_missing", 'a', [](Bytes& b) { wr16(b, entryAt(b, 494, 33422), 33423); }, kDngNotAccepted, 0},
        Patch{"linear_raw_two_planes", 'e', [](Bytes& b) { wr16(b, entryAt(b, 494, 277) + 8, 2); }, kDngNotAccepted,
              0},
        Patch{"preview_bits_16", 'a', [](Bytes& b) { wr16(b, 942, 16); }, kDngNotAccepted, 0},
        Patch{"no_linearisation_table", 'a', [](Bytes& b) { wr16(b, entryAt(b, 494, 50712), 50713); },
              kDngNotAccepted, 0},
        Patch{"linearisation_table_255", 'a', [](Bytes& b) { wr32(b, entryAt(b, 494, 50712) + 4, 255); },
              kDngNotAccepted, 0},
        Patch{"white_level_4095", 'a', [](Bytes& b) { wr32(b, entryAt(b, 494, 50717) + 8, 4095); }, kDngNotAccepted,
              0},
        Patch{"no_exif", 'a', [](Bytes& b) { wr16(b, entryAt(b, 8, 34665), 34666); }, kDngNotAccepted, 0},
        Patch{"no_sub_ifd", 'a', [](Bytes& b) { wr16(b, entryAt(b, 8, 330), 331); }, kDngNotAccepted, 0},
        Patch{"exif_past_end", 'a', [](Bytes& b) { wr32(b, entryAt(b, 8, 34665) + 8, 36160); }, kDngNotAccepted, 0},
        Patch{"sub_ifd_past_end", 'a', [](Bytes& b) { wr32(b, entryAt(b, 8, 330) + 8, 0xFFFFFFF0u); },
              kDngNotAccepted, 0},
        Patch{"table_past_end", 'a', [](Bytes& b) { wr32(b, entryAt(b, 494, 50712) + 8, 36000); }, kDngNotAccepted,
              0},
        Patch{"main_larger_than_file", 'a', [](Bytes& b) { wr32(b, entryAt(b, 494, 257) + 8, 0x10000000); },
              kDngNotAccepted, 0},
        Patch{"strip_count_short", 'a', [](Bytes& b) { wr32(b, entryAt(b, 494, 279) + 8, 3071); }, 0,
              kDngNotAccepted},
        Patch{"strip_count_long", 'a', [](Bytes& b) { wr32(b, entryAt(b, 494, 279) + 8, 3073); }, 0,
              kDngNotAccepted},
        Patch{"strip_offset_past_end", 'a', [](Bytes& b) { wr32(b, entryAt(b, 494, 273) + 8, 33093); }, 0,
              kDngReadFailed},
        Patch{"strip_offset_huge", 'a', [](Bytes& b) { wr32(b, entryAt(b, 494, 273) + 8, 0xFFFFFFFFu); }, 0,
              kDngReadFailed},
        Patch{"table_strip_long", 'b', [](Bytes& b) { wr32(b, 2396, 32701); }, 0, kDngNotAccepted},
        Patch{"table_strip_short", 'b', [](Bytes& b) { wr32(b, 2400, 27299); }, 0, kDngNotAccepted},
        Patch{"table_strip_huge", 'b', [](Bytes& b) { wr32(b, 2396, 0x7FFFFFFF); }, 0, kDngNotAccepted},
        Patch{"table_offset_past_end", 'b', [](Bytes& b) { wr32(b, 2392, 120000); }, 0, kDngReadFailed},
        Patch{"table_itself_past_end", 'b', [](Bytes& b) { wr32(b, entryAt(b, 494, 273) + 8, 120000); }, 0,
              kDngReadFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DngReader, SixteenBitMainWithoutTableIsAccepted) {
    // Rebuild fixture (a)'s main image as 16-bit samples stored behind the file.
    Fixture fx = makeFixture('a');
    Bytes& b = fx.file;
    // The samples are appended at the old end of the file, so no existing offset moves. The old
    // coded strip stays in place unused.
    const size_t base = b.size();
    for (uint16_t v : fx.samples) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    wr16(b, entryAt(b, 494, 258) + 8, 16);
    wr32(b, entryAt(b, 494, 273) + 8, uint32_t(base));
    wr32(b, entryAt(b, 494, 279) + 8, uint32_t(2 * fx.samples.size()));
    // Turns the linearisation table's tag into a different one. With 8-bit data its absence is
    // refused, but 16-bit samples need no table and come back exactly, without the loss of the
    // coding.
    wr16(b, entryAt(b, 494, 50712), 50713);
    CReadDng r;
    std::unique_ptr<unsigned char[]> keep;
    ASSERT_EQ(openMem(r, b, keep), 0);
    EXPECT_FALSE(r.Linearised());
    std::vector<uint16_t> main(fx.samples.size());
    unsigned size = unsigned(2 * main.size());
    ASSERT_EQ(r.ReadMainImage(reinterpret_cast<unsigned char*>(main.data()), &size), 0);
    EXPECT_EQ(main, fx.samples);
}

TEST(DngReader, ShortByteCountsInTheEntry) {
    // Two SHORT byte counts fit into the entry itself, as other writers store them.
    Fixture fx = makeFixture('b');
    // Changes the type to SHORT and packs both counts into the value field, the first in the lower
    // half: 32640 and 24960 each fit into 16 bits. A reader that assumed 32-bit counts would
    // follow this word as an offset.
    const size_t e = entryAt(fx.file, 8, 279);
    wr16(fx.file, e + 2, 3);
    wr32(fx.file, e + 8, 32640u | (24960u << 16));
    CReadDng r;
    std::unique_ptr<unsigned char[]> keep;
    ASSERT_EQ(openMem(r, fx.file, keep), 0);
    Bytes preview(fx.preview.size());
    unsigned size = unsigned(preview.size());
    ASSERT_EQ(r.ReadThumbnail(preview.data(), &size), 0);
    EXPECT_EQ(preview, fx.preview);
}

TEST(DngReader, ImageNumberFromTheIdText) {
    Fixture fx = makeFixture('a');
    // Eight hexadecimal digits can fill all 32 bits, so the number must not be read into a signed
    // type.
    std::memcpy(&fx.file[2332], "ffff0001", 8);
    CReadDng r;
    std::unique_ptr<unsigned char[]> keep;
    ASSERT_EQ(openMem(r, fx.file, keep), 0);
    SDngReadMetaData md;
    ASSERT_EQ(r.GetMetaData(&md), 0);
    EXPECT_EQ(md.imageNumber, 0xFFFF0001u);
    // A character that is no hexadecimal digit makes the whole number 0, not the part before it.
    // The reader is opened again here without having been closed.
    std::memcpy(&fx.file[2332], "0000zz2b", 8);
    ASSERT_EQ(openMem(r, fx.file, keep), 0);
    ASSERT_EQ(r.GetMetaData(&md), 0);
    EXPECT_EQ(md.imageNumber, 0u);
}

TEST(DngReader, MissingSourcesAndFirstWord) {
    CReadDng r;
    CBild image;
    EXPECT_EQ(r.OpenFile("/nonexistent/x.dng"), kDngCannotOpen);
    EXPECT_EQ(r.OpenFile(""), kDngCannotOpen);
    EXPECT_EQ(r.OpenMem(nullptr, 100), kDngNotAccepted);
    // The start is right, but four bytes are too few for the offset of the first directory, which
    // ends at byte 8.
    const unsigned char shortHeader[4] = {'I', 'I', 42, 0};
    EXPECT_EQ(r.OpenMem(shortHeader, sizeof shortHeader), kDngNotAccepted);
    // The return values run in opposite directions: the image functions give 1 for failure, while
    // test_dng gives 1 when the first two words match a little-endian TIFF header.
    EXPECT_EQ(r.ReadImage("", &image), 1);
    EXPECT_EQ(r.ReadImage("/nonexistent/x.dng", &image), 1);
    EXPECT_EQ(r.ReadMemImage(nullptr, 10, &image), 1);
    const unsigned short ii[2] = {0x4949, 0x2A};
    const unsigned short mm[2] = {0x4D4D, 0x2A00};
    EXPECT_EQ(test_dng(ii), 1);
    EXPECT_EQ(test_dng(mm), 0);
    EXPECT_EQ(test_dng(nullptr), 0);
}

TEST(DngReader, MutatedFixturesStayInside) {
    // Deterministic byte, word and offset mutations of both fixtures, each through the memory reader.
    const Fixture fixtures[2] = {makeFixture('a'), makeFixture('b')};
    // A xorshift generator with a fixed seed, so a failing round can be repeated. The state must
    // not be zero, because it would then stay zero.
    uint32_t seed = 0x2468ACE;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    int opened = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 4000; ++round) {
        const Fixture& fx = fixtures[round % 2];
        Bytes b = fx.file;
        // Mutate mostly the directories and value areas, where the structure lies.
        const int n = 1 + int(next() % 4);
        // A cut may leave the file with 8 bytes or fewer, even empty. The loop then ends, which
        // also keeps the remainders below from dividing by zero.
        for (int k = 0; k < n && b.size() > 8; ++k) {
            const size_t at = next() % std::min<size_t>(2400, b.size());
            switch (next() % 4) {
            case 0: b[at] = uint8_t(next()); break;
            case 1: b[at] ^= uint8_t(1u << (next() % 8)); break;
            // Values up to 63 past the end make many words look like plausible offsets close to
            // the file's limit, which a fully random word would rarely do.
            case 2: if (at + 4 <= b.size()) wr32(b, at, next() % (b.size() + 64)); break;
            default: b.resize(next() % b.size()); break;
            }
        }
        CReadDng r;
        std::unique_ptr<unsigned char[]> keep;
        if (openMem(r, b, keep) == 0) {
            ++opened;
            SDngReadMetaData md;
            ASSERT_EQ(r.GetMetaData(&md), 0);
            // The first factors are widened to size_t so that the product is not formed in 32
            // bits. The results of the reads are not checked, since a mutated file may open and
            // still fail at its strips.
            std::vector<unsigned char> out(2 * size_t(md.mainWidth) * md.mainHeight + 16);
            unsigned size = unsigned(out.size());
            r.ReadMainImage(out.data(), &size);
            std::vector<unsigned char> preview(size_t(md.previewWidth) * md.previewHeight * 3 + 16);
            size = unsigned(preview.size());
            r.ReadThumbnail(preview.data(), &size);
            size = unsigned(out.size());
            r.ReadMainImageLines(out.data(), &size, md.mainHeight / 3, md.mainHeight);
        }
        CBild image;
        // Runs for each mutant, whether it opened or not, and while the reader may still be open
        // from above.
        r.ReadMemImage(keep.get(), b.size(), &image);
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
            break;  // a bound on slow machines, not a measurement
        }
    }
    // If no mutant had opened, the reads in the loop would never have run and the test would have
    // shown nothing about them.
    EXPECT_GT(opened, 0);
}

// ---- Test files -----------------------------------------------------------------------------------

TEST(DngTestFiles, AbsentFolderLeavesBothEmpty) {
    // The helpers look in the working directory, so the folder must be absent there for the
    // results below to mean anything.
    ASSERT_FALSE(fs::exists("./Quillet_Testfiles")) << "the test runs in a folder without test files";
    // Asked twice because successive calls alternate between two files, and both have to be
    // missing.
    EXPECT_EQ(gettestbild(), nullptr);
    EXPECT_EQ(gettestbild(), nullptr);
    schreibtestfile();
    EXPECT_FALSE(fs::exists("./Quillet_Testfiles/aaa1.bia"));
}

TEST(DngTestFiles, LesenHoldsTheWholeFile) {
    const Fixture fx = makeFixture('a');
    const std::string path = (fs::temp_directory_path() / ("dng_tf_" + std::to_string(getpid()) + ".dng")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(fx.file.data()), fx.file.size());
    TestFile f(path.c_str());
    ASSERT_EQ(f.Size(), fx.file.size());
    EXPECT_EQ(std::memcmp(f.Buffer(), fx.file.data(), fx.file.size()), 0);
    CBild image;
    CReadDng r;
    EXPECT_EQ(r.ReadMemImage(f.Buffer(), f.Size(), &image), 0);
    // A failed load also drops the earlier content: the buffer is null afterwards, so pointers
    // taken from it before must no longer be used.
    EXPECT_EQ(f.lesen(""), 1);
    EXPECT_EQ(f.Buffer(), nullptr);
    EXPECT_EQ(f.lesen("/nonexistent/Bild001.dng"), 1);
    EXPECT_EQ(f.Size(), 0u);
    fs::remove(path);
}

// Runs in a child started in a folder that holds both test files (see the next test).
TEST(DISABLED_DngTestFilesChild, LoadedAtStart) {
    const Fixture a = makeFixture('a');
    const Fixture b = makeFixture('b');
    const void* first = gettestbild();
    const void* second = gettestbild();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::memcmp(first, a.file.data(), a.file.size()), 0);
    EXPECT_EQ(std::memcmp(second, b.file.data(), b.file.size()), 0);
    // The third call returns the first pointer again, so the helpers keep both files and hand them
    // out in turn, without loading new copies.
    EXPECT_EQ(gettestbild(), first);
    // The alternation stands at the second file now.
    schreibtestfile();
    // Three calls have been made, so the next file in turn is the second. That is why the first
    // output belongs to fixture (b) and the second to fixture (a).
    for (const auto& [name, fx] : {std::pair<const char*, const Fixture*>{"aaa1.bia", &b}, {"aaa2.bia", &a}}) {
        std::ifstream in(std::string("./Quillet_Testfiles/") + name, std::ios::binary);
        const Bytes bia((std::istreambuf_iterator<char>(in)), {});
        const std::vector<uint16_t> want = decoded(fx->samples);
        // The output is a 32-byte header, whose first two 16-bit words are width and height,
        // followed by the decoded samples of 16 bits each.
        ASSERT_EQ(bia.size(), 32 + 2 * want.size()) << name;
        EXPECT_EQ(rd16(bia, 0), fx->meta.mainWidth) << name;
        EXPECT_EQ(rd16(bia, 2), fx->meta.mainHeight) << name;
        EXPECT_EQ(std::memcmp(bia.data() + 32, want.data(), 2 * want.size()), 0) << name;
    }
}

// The files are written before the child starts, and the child starts inside their folder, so they
// are in place even for code that runs before its main. This process cannot serve for that, as it
// is already running elsewhere.
TEST(DngTestFiles, ReadAtLoadFromTheFolder) {
    const fs::path dir = fs::temp_directory_path() / ("dng_load_" + std::to_string(getpid()));
    fs::create_directories(dir / "Quillet_Testfiles");
    for (const auto& [name, which] : {std::pair{"Bild001.dng", 'a'}, {"VQZH0027.dng", 'b'}}) {
        const Bytes f = makeFixture(which).file;
        std::ofstream((dir / "Quillet_Testfiles" / name).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(f.data()), f.size());
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The actions run in the child in the order they were added, before the program starts. The
    // directory change is an extension of the C library beyond the older POSIX interface.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    // Sends the child's standard output to a file, so that its log can be searched and shown when
    // something fails.
    posix_spawn_file_actions_addopen(&fa, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The resolved absolute path still holds after the directory change, which a relative program
    // name would not.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // These strings are not const because argv needs writable character pointers, and they must
    // live until the child has been started.
    std::string filter = "--gtest_filter=DISABLED_DngTestFilesChild.*";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), disabled.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // Waits for the child to end, so that its log is complete before it is read and the folder is
    // not removed under it.
    waitpid(pid, &status, 0);
    std::ifstream out((dir / "out").string());
    const std::string log((std::istreambuf_iterator<char>(out)), {});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    // The exit code alone is not enough, since a filter that matches no test can also end with 0.
    // The text proves that the one test really ran.
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
    fs::remove_all(dir);
}
