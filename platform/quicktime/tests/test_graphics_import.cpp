// The graphics importer over files the test writes: what each kind of file reports, the pixels it
// draws in its own format and in others, and the refusals of damaged files.

#include "platform/carbon/MacMemory.h"
#include "platform/quicktime/QuickTime.h"
#include "platform/quicktime/QuickTimeStandIn.h"
#include "platform/quicktime/testing/ImageFileWriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace ti = testing_images;
using ti::Bytes;

// Builds both the samples handed to the file writers and the pixels expected back, so the two
// sides of a comparison share one byte order.
std::vector<uint8_t> u16(std::initializer_list<uint16_t> v) {
    return ti::bytesOf(std::vector<uint16_t>(v));
}

// Records how many handles and component instances are alive before a test and expects the same
// numbers after it. The counts are compared with that baseline rather than with zero, so a test
// answers only for what it opened itself: each importer, description, colour table and world must
// be released before the body ends.
class GraphicsImport : public ::testing::Test {
protected:
    void SetUp() override {
        handles_ = CarbonStandInLiveHandleCount();
        instances_ = QTStandInLiveComponentInstances();
    }
    void TearDown() override {
        EXPECT_EQ(QTStandInLiveComponentInstances(), instances_) << "instances left open";
        EXPECT_EQ(CarbonStandInLiveHandleCount(), handles_) << "handles left alive";
    }
    long handles_ = 0, instances_ = 0;
};

// What one importer says about its file.
struct Facts {
    // When this is set by a failed description, the fields below keep their zero defaults and mean
    // nothing.
    OSErr error = noErr;
    CodecType codec = 0;
    OSType subtype = 0;
    SInt16 depth = 0;
    // Zero when the description has no colour space extension; drawn() then falls back on the
    // depth.
    OSType cspc = 0;
    // Number of palette entries, zero when the file has no colour table.
    size_t colours = 0;
    Rect bounds{};
};

// Asks the importer in a fixed order: description first, then what hangs off it, then the
// component and the bounds. Everything obtained here is disposed here, so the caller is left
// owning only the importer.
Facts factsOf(ComponentInstance gi) {
    Facts f;
    ImageDescriptionHandle desc = nullptr;
    f.error = OSErr(GraphicsImportGetImageDescription(gi, &desc));
    // Nothing is disposed on this path because a refused description leaves the handle null, which
    // FilesAndTheirErrors checks.
    if (f.error)
        return f;
    f.codec = (*desc)->cType;
    f.depth = (*desc)->depth;
    Handle ext = nullptr;
    // A missing extension is an ordinary answer here, not a failure. 16-bit files carry one, while
    // files of 8 bits a sample or fewer leave cspc at zero.
    if (GetImageDescriptionExtension(desc, &ext, kColorSpaceExtensionType, 1) == noErr) {
        EXPECT_EQ(GetHandleSize(ext), 4);
        std::memcpy(&f.cspc, *ext, 4);
        DisposeHandle(ext);
    }
    CTabHandle table = nullptr;
    // Success with a null table is how a file without a palette answers, so the error code and the
    // pointer are checked separately.
    EXPECT_EQ(GetImageDescriptionCTable(desc, &table), noErr);
    if (table) {
        // ctSize is the index of the last entry, not the count: a palette of four colours has
        // ctSize 3 and gives 4 here.
        f.colours = size_t((*table)->ctSize) + 1;
        DisposeCTable(table);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    ComponentDescription cd{};
    // The instance is passed where a component is expected, which yields the description of the
    // importer that was chosen, and with it the file type it serves.
    EXPECT_EQ(GetComponentInfo(reinterpret_cast<Component>(gi), &cd, nullptr, nullptr, nullptr), noErr);
    f.subtype = cd.componentSubType;
    // The bounds call has the last word on error, so noErr from factsOf means that both the
    // description and the bounds were obtained.
    f.error = OSErr(GraphicsImportGetNaturalBounds(gi, &f.bounds));
    return f;
}

// The file drawn into a world of `format` (0: the file's own), its rows' bytes.
std::vector<uint8_t> drawn(ComponentInstance gi, OSType format, const Facts& f, OSErr* error = nullptr) {
    // Picks the world's format in three steps: the caller's choice, then the colour space
    // extension, then the depth used directly as a pixel format. "png grey 8" has no extension, so
    // its depth 40 names the 8-bit grey format; "png grey 16" also reports 40, but its extension
    // says k16GrayPixelFormat and wins.
    OSType use = format ? format : (f.cspc ? f.cspc : OSType(f.depth));
    CTabHandle table = nullptr;
    ImageDescriptionHandle desc = nullptr;
    // The description is fetched again only for its colour table, which an indexed world needs so
    // that its pixel values mean the same colours as in the file.
    GraphicsImportGetImageDescription(gi, &desc);
    GetImageDescriptionCTable(desc, &table);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    GWorldPtr g = nullptr;
    EXPECT_EQ(QTNewGWorld(&g, use, &f.bounds, table, nullptr, 4096), noErr);
    // Released before anything is drawn, so the world must not depend on this handle staying
    // alive. For files without a palette the table is null here.
    DisposeCTable(table);
    EXPECT_EQ(GraphicsImportSetGWorld(gi, g, nullptr), noErr);
    const OSErr e = OSErr(GraphicsImportDraw(gi));
    // A caller that passes error judges the code itself; otherwise any failure to draw fails the
    // test.
    if (error)
        *error = e;
    else
        EXPECT_EQ(e, noErr);
    PixMapHandle pm = GetGWorldPixMap(g);
    const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    // Copies whole rows, taking the top of the bounds as zero, and must do so before the world is
    // disposed because base points into it. Row padding would be copied too, so the expected
    // pixels count on tightly packed rows: a 2 x 2 grey file gives exactly four bytes.
    std::vector<uint8_t> out(base, base + size_t(GetPixRowBytes(pm)) * size_t(f.bounds.bottom));
    DisposeGWorld(g);
    return out;
}

// One row of the table below: a generated file, the facts its importer should report and the bytes
// it should draw.
struct FileCase {
    const char* name;
    Bytes file;
    CodecType codec;
    OSType subtype;
    SInt16 depth;
    // Zero means that the file should carry no colour space extension.
    OSType cspc;
    size_t colours;
    std::vector<uint8_t> pixels; // drawn in the file's own format, 2 x 2 unless stated
    // These come last and have defaults, so only the cases that are not 2 x 2 spell out their
    // size.
    uint32_t width = 2, height = 2;
};

TEST_F(GraphicsImport, EachKindOfFileReportsAndDrawsItsOwnSamples) {
    using namespace ti;
    const std::vector<Rgb8> palette{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
    std::vector<uint16_t> map4(3 * 16, 0); // 4-bit TIFF palette: entry i = (i · 4096, 0, 65535 - i)
    // A TIFF colour map is stored by plane: sixteen reds, then sixteen greens, then sixteen blues.
    // Red i therefore sits at i and blue i at 32 + i, while the greens at 16 to 31 stay zero. The
    // largest red, 15 * 4096 = 61440, still fits in 16 bits.
    for (int i = 0; i < 16; ++i) {
        map4[size_t(i)] = uint16_t(i * 4096);
        map4[size_t(32 + i)] = uint16_t(65535 - i);
    }
    TiffOptions white, rgb, rgba, palette4, be16, lzwStrips;
    white.photometric = PHOTOMETRIC_MINISWHITE;
    rgb.photometric = PHOTOMETRIC_RGB;
    rgba.photometric = PHOTOMETRIC_RGB;
    rgba.alpha = true;
    palette4.photometric = PHOTOMETRIC_PALETTE;
    palette4.colourMap = map4;
    // The same samples stored in the other byte order must draw the same pixels, so this case
    // expects what the plain 16-bit one does.
    be16.bigEndian = true;
    lzwStrips.compression = COMPRESSION_LZW;
    // With two rows in the picture this makes two separately compressed strips, so the reader has
    // to put them together.
    lzwStrips.rowsPerStrip = 1;
    const OSType PNGf = kQTFileTypePNG, TIFF = kQTFileTypeTIFF, JPEG = kQTFileTypeJPEG;
    // Low-depth grey is widened and then inverted. In "png grey 2" the rows 0x10 and 0xB0 hold the
    // samples 0, 1 and 2, 3; times 85 they are 0, 85, 170, 255, and inverted they are 255, 170,
    // 85, 0. 16-bit grey keeps its values. Alpha moves to the front, so RGBA 1, 2, 3, 128 becomes
    // 128, 1, 2, 3, and RGB without alpha gets a leading 255. A min-is-white TIFF already has 0 as
    // white and passes through unchanged.
    const FileCase cases[] = {
        // Grey of 8 bits is drawn with 0 as white.
        {"png grey 8",
         pngFile(2, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 100, 200, 255}),
         kQTCodecTypePNG,
         PNGf,
         40,
         0,
         0,
         {255, 155, 55, 0}},
        {"png grey 2",
         pngFile(2, 2, PNG_COLOR_TYPE_GRAY, 2, {0x10, 0xB0}),
         kQTCodecTypePNG,
         PNGf,
         40,
         0,
         0,
         {255, 170, 85, 0}},
        {"png grey 16", pngFile(2, 2, PNG_COLOR_TYPE_GRAY, 16, u16({0, 1000, 40000, 65535})), kQTCodecTypePNG, PNGf, 40,
         k16GrayPixelFormat, 0, u16({0, 1000, 40000, 65535})},
        {"png grey alpha 16", pngFile(1, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 16, u16({300, 65535, 7, 0})), kQTCodecTypePNG,
         PNGf, 40, k32AlphaGrayPixelFormat, 0, u16({65535, 300, 0, 7}), 1, 2},
        {"png rgb 8",
         pngFile(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}),
         kQTCodecTypePNG,
         PNGf,
         24,
         0,
         0,
         {255, 1, 2, 3, 255, 4, 5, 6},
         2,
         1},
        {"png rgb 8 interlaced",
         pngFile(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, true),
         kQTCodecTypePNG,
         PNGf,
         24,
         0,
         0,
         {255, 1, 2, 3, 255, 4, 5, 6},
         2,
         1},
        {"png rgba 8",
         pngFile(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 128}),
         kQTCodecTypePNG,
         PNGf,
         32,
         0,
         0,
         {128, 1, 2, 3},
         1,
         1},
        {"png rgb 16", pngFile(1, 1, PNG_COLOR_TYPE_RGB, 16, u16({100, 20000, 65535})), kQTCodecTypePNG, PNGf, 24,
         k48RGBPixelFormat, 0, u16({100, 20000, 65535}), 1, 1},
        {"png rgba 16", pngFile(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, u16({100, 20000, 65535, 9})), kQTCodecTypePNG, PNGf,
         32, k64ARGBPixelFormat, 0, u16({9, 100, 20000, 65535}), 1, 1},
        {"png palette 8",
         pngFile(2, 2, PNG_COLOR_TYPE_PALETTE, 8, {3, 2, 1, 0}, palette),
         kQTCodecTypePNG,
         PNGf,
         8,
         0,
         4,
         {3, 2, 1, 0}},
        {"png palette 1",
         pngFile(3, 1, PNG_COLOR_TYPE_PALETTE, 1, {0xA0}, {{0, 0, 0}, {255, 255, 255}}),
         kQTCodecTypePNG,
         PNGf,
         1,
         0,
         2,
         {0xA0},
         3,
         1},
        {"tiff grey 16", tiffFile(2, 2, 1, 16, u16({0, 1000, 40000, 65535})), kQTCodecTypeTIFF, TIFF, 40,
         k16GrayPixelFormat, 0, u16({0, 1000, 40000, 65535})},
        {"tiff grey 16 big-endian", tiffFile(2, 2, 1, 16, u16({0, 1000, 40000, 65535}), be16), kQTCodecTypeTIFF, TIFF,
         40, k16GrayPixelFormat, 0, u16({0, 1000, 40000, 65535})},
        {"tiff grey 16 lzw strips", tiffFile(2, 2, 1, 16, u16({5, 6, 7, 8}), lzwStrips), kQTCodecTypeTIFF, TIFF, 40,
         k16GrayPixelFormat, 0, u16({5, 6, 7, 8})},
        {"tiff miniswhite 8",
         tiffFile(2, 2, 1, 8, {0, 100, 200, 255}, white),
         kQTCodecTypeTIFF,
         TIFF,
         40,
         0,
         0,
         {0, 100, 200, 255}},
        {"tiff rgb 16", tiffFile(1, 1, 3, 16, u16({100, 20000, 65535}), rgb), kQTCodecTypeTIFF, TIFF, 24,
         k48RGBPixelFormat, 0, u16({100, 20000, 65535}), 1, 1},
        {"tiff rgba 8",
         tiffFile(1, 1, 4, 8, {1, 2, 3, 200}, rgba),
         kQTCodecTypeTIFF,
         TIFF,
         32,
         0,
         0,
         {200, 1, 2, 3},
         1,
         1},
        {"tiff palette 4", tiffFile(2, 1, 1, 4, {0x3F}, palette4), kQTCodecTypeTIFF, TIFF, 4, 0, 16, {0x3F}, 2, 1},
        {"jpeg grey", jpegFile(2, 2, 1, {0, 0, 0, 0}), kQTCodecTypeJPEG, JPEG, 40, 0, 0, {255, 255, 255, 255}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty file would mean that the writer had failed, which says nothing about the
        // importer.
        ASSERT_FALSE(c.file.empty());
        ComponentInstance gi = nullptr;
        ASSERT_EQ(QTStandInGetGraphicsImporterForBytes(c.file.data(), c.file.size(), &gi), noErr);
        const Facts f = factsOf(gi);
        ASSERT_EQ(f.error, noErr);
        EXPECT_EQ(f.codec, c.codec);
        EXPECT_EQ(f.subtype, c.subtype);
        EXPECT_EQ(f.depth, c.depth);
        EXPECT_EQ(f.cspc, c.cspc);
        EXPECT_EQ(f.colours, c.colours);
        EXPECT_EQ(f.bounds.right, SInt16(c.width));
        EXPECT_EQ(f.bounds.bottom, SInt16(c.height));
        // Format 0 asks for the file's own format, so no conversion between formats hides a wrong
        // sample.
        EXPECT_EQ(drawn(gi, 0, f), c.pixels);
        EXPECT_EQ(CloseComponent(gi), noErr);
    }
}

TEST_F(GraphicsImport, PalettesColourTablesAndOtherTargets) {
    using namespace ti;
    // The colour table of a palette file, and the file drawn into an RGB world through it.
    const Bytes file = pngFile(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{255, 0, 0}, {0, 128, 255}});
    ComponentInstance gi = nullptr;
    ASSERT_EQ(QTStandInGetGraphicsImporterForBytes(file.data(), file.size(), &gi), noErr);
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(GraphicsImportGetImageDescription(gi, &desc), noErr);
    CTabHandle table = nullptr;
    ASSERT_EQ(GetImageDescriptionCTable(desc, &table), noErr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ((*table)->ctSize, 1);
    // Palette entries of 8 bits are widened to 16 by multiplying by 257, so 128 becomes 32896 and
    // 255 becomes exactly 65535.
    EXPECT_EQ((*table)->ctTable[1].rgb.green, 128 * 257);
    DisposeCTable(table);
    Handle ext = nullptr;
    // An 8-bit palette is fully described by its depth and table, so there is no colour space
    // extension to find.
    EXPECT_EQ(GetImageDescriptionExtension(desc, &ext, kColorSpaceExtensionType, 1), codecExtensionNotFoundErr);
    EXPECT_EQ(ext, nullptr);
    // A damaged description: the atom claims more than the handle holds.
    const uint32_t bogus = 0x7FFFFFFF;
    // Overwrites the four bytes just after the fixed part of the description, which is the size of
    // its first extension. The handle keeps its real size, so it can still be disposed normally.
    std::memcpy(reinterpret_cast<uint8_t*>(*desc) + sizeof(ImageDescription), &bogus, 4);
    EXPECT_EQ(GetImageDescriptionCTable(desc, &table), paramErr);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    // Asks the importer for a fresh description, so the damage done to the earlier copy must not
    // show here.
    const Facts f = factsOf(gi);
    // The indices are 1, 0, so entry 1 (0, 128, 255) comes first and entry 0 (255, 0, 0) second,
    // each behind a 255 byte.
    EXPECT_EQ(drawn(gi, k24RGBPixelFormat, f), (std::vector<uint8_t>{255, 0, 128, 255, 255, 255, 0, 0}));
    CloseComponent(gi);
    // 8-bit RGB drawn into a 16-bit world: each sample times 257.
    const Bytes rgb = pngFile(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 255});
    ASSERT_EQ(QTStandInGetGraphicsImporterForBytes(rgb.data(), rgb.size(), &gi), noErr);
    EXPECT_EQ(drawn(gi, k48RGBPixelFormat, factsOf(gi)), u16({257, 514, 65535}));
    CloseComponent(gi);
    // A tiled TIFF is read through the RGBA reader: 8-bit with alpha.
    TiffOptions tiled;
    tiled.photometric = PHOTOMETRIC_RGB;
    tiled.tiled = true;
    std::vector<uint8_t> px(16 * 16 * 3, 0);
    // Only the red of the first pixel is set, so the first two pixels checked below differ in that
    // one byte.
    px[0] = 200;
    const Bytes t = tiffFile(16, 16, 3, 8, px, tiled);
    ASSERT_EQ(QTStandInGetGraphicsImporterForBytes(t.data(), t.size(), &gi), noErr);
    const Facts tf = factsOf(gi);
    EXPECT_EQ(tf.depth, 32);
    const std::vector<uint8_t> tp = drawn(gi, 0, tf);
    EXPECT_EQ(std::vector<uint8_t>(tp.begin(), tp.begin() + 8), (std::vector<uint8_t>{255, 200, 0, 0, 255, 0, 0, 0}));
    CloseComponent(gi);
    // A colour JPEG (flat colour, quality 100) in 24 bits, near its colour.
    std::vector<uint8_t> flat;
    for (int i = 0; i < 64; ++i)
        flat.insert(flat.end(), {200, 100, 50});
    const Bytes j = jpegFile(8, 8, 3, flat);
    ASSERT_EQ(QTStandInGetGraphicsImporterForBytes(j.data(), j.size(), &gi), noErr);
    const Facts jf = factsOf(gi);
    EXPECT_EQ(jf.depth, 24);
    const std::vector<uint8_t> jp = drawn(gi, 0, jf);
    // JPEG is lossy, hence the tolerance of 2. Index 0 is the leading byte of the pixel, so the
    // colours start at 1.
    EXPECT_NEAR(jp[1], 200, 2);
    EXPECT_NEAR(jp[2], 100, 2);
    EXPECT_NEAR(jp[3], 50, 2);
    CloseComponent(gi);
}

TEST_F(GraphicsImport, FilesAndTheirErrors) {
    using namespace ti;
    // From a file on disk, by its FSSpec.
    const std::string path = tempPath(".png");
    // The width and height differ, so swapped bounds would be noticed.
    ASSERT_TRUE(save(path, pngFile(3, 2, PNG_COLOR_TYPE_GRAY, 8, std::vector<uint8_t>(6, 9))));
    FSRef ref;
    FSSpec spec;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
    ComponentInstance gi = reinterpret_cast<ComponentInstance>(1);
    ASSERT_EQ(GetGraphicsImporterForFile(&spec, &gi), noErr);
    Rect r{};
    EXPECT_EQ(GraphicsImportGetNaturalBounds(gi, &r), noErr);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 2);
    CloseComponent(gi);
    // Not an image file; an unknown instance.
    ASSERT_TRUE(save(path, Bytes{'h', 'e', 'l', 'l', 'o'}));
    // The same FSSpec now leads to other contents. gi still holds the closed importer from above,
    // so the call has to reset it to null as well as refuse.
    EXPECT_EQ(GetGraphicsImporterForFile(&spec, &gi), cantFindHandler);
    EXPECT_EQ(gi, nullptr);
    std::remove(path.c_str());
    std::remove(path.substr(0, path.size() - 4).c_str());
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(GraphicsImportGetImageDescription(nullptr, &desc), badComponentInstance);
    // A live instance of the wrong kind has to be refused just like a null one.
    ComponentInstance exporter = OpenDefaultComponent(GraphicsExporterComponentType, kQTFileTypePNG);
    EXPECT_EQ(GraphicsImportDraw(exporter), badComponentInstance);
    CloseComponent(exporter);
    // Truncated files of each kind: refused with a code, the world left as it was.
    std::vector<uint16_t> ramp(64 * 64);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint16_t(i * 13);
    std::vector<uint8_t> noise(64 * 64 * 3);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 7919 >> 3);
    const Bytes files[] = {pngFile(64, 64, PNG_COLOR_TYPE_GRAY, 16, bytesOf(ramp)),
                           tiffFile(64, 64, 1, 16, bytesOf(ramp)), jpegFile(64, 64, 3, noise)};
    for (const Bytes& whole : files) {
        // A cut file may be refused at three points: on opening, on describing or on drawing. Each
        // has its own expected code, and a draw that succeeds fails the test.
        for (size_t keep : {whole.size() / 2, size_t(40), size_t(6)}) {
            SCOPED_TRACE(keep);
            const Bytes cut(whole.begin(), whole.begin() + long(keep));
            const OSErr opened = QTStandInGetGraphicsImporterForBytes(cut.data(), cut.size(), &gi);
            if (opened != noErr) {
                EXPECT_EQ(opened, cantFindHandler); // too short to say what it is
                continue;
            }
            ImageDescriptionHandle d = nullptr;
            const OSErr described = OSErr(GraphicsImportGetImageDescription(gi, &d));
            if (described == noErr) {
                DisposeHandle(reinterpret_cast<Handle>(d));
                GWorldPtr g = nullptr;
                const Rect b{0, 0, 64, 64};
                ASSERT_EQ(QTNewGWorld(&g, k16GrayPixelFormat, &b, nullptr, nullptr, 0), noErr);
                PixMapHandle pm = GetGWorldPixMap(g);
                // Fills the world with a known byte before the draw. The count afterwards must
                // equal the full size of the rows, so even one pixel written before the refusal
                // would show.
                std::memset(GetPixBaseAddr(pm), 0x5A, size_t(GetPixRowBytes(pm)) * 64);
                GraphicsImportSetGWorld(gi, g, nullptr);
                EXPECT_EQ(GraphicsImportDraw(gi), codecBadDataErr);
                const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
                EXPECT_EQ(std::count(p, p + size_t(GetPixRowBytes(pm)) * 64, 0x5A), GetPixRowBytes(pm) * 64);
                DisposeGWorld(g);
            } else {
                EXPECT_EQ(described, codecBadDataErr);
                EXPECT_EQ(d, nullptr);
            }
            CloseComponent(gi);
        }
    }
    // Larger than the decode limit.
    const size_t before = QTStandInSetImageDecodeLimit(100);
    ASSERT_EQ(QTStandInGetGraphicsImporterForBytes(files[0].data(), files[0].size(), &gi), noErr);
    EXPECT_EQ(GraphicsImportGetNaturalBounds(gi, &r), memFullErr);
    CloseComponent(gi);
    QTStandInSetImageDecodeLimit(before);
}

TEST(PixelFormatDepth, ForImageDescriptions) {
    // 8-bit grey gives 40, as in the importer's descriptions, but 16-bit grey gives 16 here
    // although the importer reports 40 for such files. A format without a known depth gives 0.
    const std::pair<OSType, SInt16> cases[] = {
        {k24RGBPixelFormat, 24},       {k32ARGBPixelFormat, 32}, {k8IndexedGrayPixelFormat, 40},
        {k8IndexedPixelFormat, 8},     {k16GrayPixelFormat, 16}, {k48RGBPixelFormat, 48},
        {k32AlphaGrayPixelFormat, 32}, {k64ARGBPixelFormat, 64}, {0x79757673 /* 'yuvs' */, 0}};
    for (auto [format, depth] : cases)
        EXPECT_EQ(QTGetPixelFormatDepthForImageDescription(format), depth) << format;
}

} // namespace
