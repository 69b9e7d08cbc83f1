/*
 * Checks the functions that read a step list or an image record without running a step: counting
 * and checking the codes, comparing a running list with the next one, working out the size and
 * type of the result, and cutting a region out of an image in place. The list tests build their
 * parameters with listOf, which points them at a Data object owned by the test. The region tests
 * fill planes with a pattern computed from row and column, so the expected value of each moved
 * sample can be worked out again after the plane has been overwritten.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "quillet/pipeline/CDibLuts.h"
#include "quillet/pipeline/ImageRecords.h"
#include "quillet/pipeline/imagestruct.h"

namespace {

struct Data {
    QLET_SHADING_DATA shading{};
    uint16_t gain = 4096;
    QLET_BLEMISH_DATA defects{};
    Matrix matrix18{};
    double matrix9[9] = {};
    int table = 0;
};

// The parameters keep pointers into d, which must therefore outlive them. Without d the record
// pointers stay null, and codes that need a record, such as 14, then give error 2.
PROCESS_PARA_INTERN listOf(std::initializer_list<uint32_t> codes, Data* d) {
    PROCESS_PARA_INTERN prm{};
    int k = 0;
    for (uint32_t c : codes) prm.ProcessList[k++] = c;
    if (d) {
        // Done on each call, so a test that wants no gain has to clear the pointer after calling
        // listOf.
        d->shading.pGain = &d->gain;
        prm.pShadingData = &d->shading;
        prm.pBlemishData = &d->defects;
        prm.pMatrix18 = &d->matrix18;
        prm.pColorMatrix = d->matrix9;
        prm.pTable1 = prm.pTable2 = prm.pTable3 = &d->table;
    }
    prm.ImagePart = QLET_IMAGE_PART{0, 0, 100, 80, 1};
    return prm;
}

std::string text(std::initializer_list<uint32_t> codes) {
    std::string s = "[";
    for (uint32_t c : codes) s += std::to_string(c) + ",";
    return s + "]";
}

TEST(StepCount, Cases) {
    Data d;
    struct Case {
        std::initializer_list<uint32_t> codes;
        bool withData;
        // The expected counts and result: 1 for a wrong order or a repetition such as {7, 1} or
        // {1, 1}, 2 for cases such as a missing record, 4 for a colour step after the DIB step.
        // The counts are given for refused lists too: {7, 8} still reports two interpolations.
        int raw, interp, colour, dib, err;
    };
    // A 0 ends the list, so {1, 0, 1} has one raw step. 46 does not end the counting: in {1, 34,
    // 46, 10} the 10 is still counted, but it is no longer the error it is in {34, 10}. A shortcut
    // counts as the list it stands for, so 101 gives two raw steps and one interpolation.
    const Case cases[] = {
        {{1, 5, 7, 14}, true, 2, 1, 1, 0, 0},
        {{7, 1}, true, 1, 1, 0, 0, 1},
        {{34, 10}, true, 0, 0, 1, 1, 4},
        {{14}, false, 0, 0, 1, 0, 2},
        {{1, 1}, true, 2, 0, 0, 0, 1},
        {{7, 41, 42}, true, 0, 1, 0, 0, 1},
        {{101}, true, 2, 1, 0, 0, 0},
        {{100}, true, 2, 0, 0, 0, 0},
        {{5}, false, 1, 0, 0, 0, 2},
        {{7, 8}, true, 0, 2, 0, 0, 1},
        {{10, 7}, true, 0, 1, 1, 0, 1},
        {{32, 7, 15}, true, 0, 1, 1, 0, 2},
        {{7, 32}, true, 0, 1, 0, 0, 1},
        {{1, 41}, true, 1, 0, 0, 0, 1},
        {{1, 7, 41}, true, 1, 1, 0, 0, 0},
        {{35, 38}, true, 0, 0, 0, 0, 1},
        {{38, 1}, true, 1, 0, 0, 0, 1},
        {{1, 5, 7, 15, 34, 46}, true, 2, 1, 1, 1, 0},
        {{1, 34, 46, 10}, true, 1, 0, 1, 1, 0},
        {{28, 29, 46, 200, 3}, true, 1, 0, 0, 0, 0},
        {{1, 0, 1}, true, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PROCESS_PARA_INTERN prm = listOf(c.codes, c.withData ? &d : nullptr);
        // -1 is no possible count, so it shows whether each output is written, also when the list
        // is refused.
        int raw = -1, interp = -1, colour = -1, dib = -1;
        EXPECT_EQ(kanaele(&prm, &raw, &interp, &colour, &dib, true), c.err) << text(c.codes);
        EXPECT_EQ(raw, c.raw) << text(c.codes);
        EXPECT_EQ(interp, c.interp) << text(c.codes);
        EXPECT_EQ(colour, c.colour) << text(c.codes);
        EXPECT_EQ(dib, c.dib) << text(c.codes);
    }
    // Twenty codes and no end: all are read.
    PROCESS_PARA_INTERN full{};
    for (uint32_t& c : full.ProcessList) c = 10;
    int colour = 0;
    // Outputs that are not wanted may be null.
    EXPECT_EQ(kanaele(&full, nullptr, nullptr, &colour, nullptr, false), 0);
    EXPECT_EQ(colour, 20);
    EXPECT_EQ(kanaele(nullptr, nullptr, nullptr, nullptr, nullptr, false), 2);
}

TEST(StepCount, ShadingDataOnlyWhenAsked) {
    Data d;
    PROCESS_PARA_INTERN prm = listOf({3, 7}, &d);
    EXPECT_EQ(kanaele(&prm, nullptr, nullptr, nullptr, nullptr, true), 0);
    // prm points at d.shading, so changes made here reach the next call without building the list
    // again.
    d.shading.pGain = nullptr;
    EXPECT_EQ(kanaele(&prm, nullptr, nullptr, nullptr, nullptr, true), 2);
    int16_t offset = 0;
    d.shading.pOffset = &offset;
    // Either the gain or the offset is enough; only when both are missing is the shading refused.
    EXPECT_EQ(kanaele(&prm, nullptr, nullptr, nullptr, nullptr, true), 0);
    prm.pShadingData = nullptr;
    EXPECT_EQ(kanaele(&prm, nullptr, nullptr, nullptr, nullptr, true), 2);
    // With the last argument false the shading record is not looked at, so even a null pointer
    // passes.
    EXPECT_EQ(kanaele(&prm, nullptr, nullptr, nullptr, nullptr, false), 0);
}

TEST(OnlineCompare, Cases) {
    Data d;
    struct Case {
        std::initializer_list<uint32_t> running, next;
        // 2 stands for a change in interpolation, 4 for a change in DIB output, and 6 is both. 1
        // means that either list is refused. The kind of interpolation does not matter: 7 against
        // 8 is no change, and {1, 7, 34} against {5, 8, 513} gives only the 4.
        int expected;
    };
    const Case cases[] = {
        {{101}, {1, 5, 7}, 0}, {{1}, {1, 7}, 2},   {{1}, {1, 34}, 4},  {{1}, {1, 7, 34}, 6},
        {{1, 7}, {1, 10}, 0},  {{1}, {7, 1}, 1},   {{1, 1}, {1}, 1},   {{1, 7, 34}, {5, 8, 513}, 4},
    };
    for (const Case& c : cases) {
        PROCESS_PARA_INTERN a = listOf(c.running, &d);
        PROCESS_PARA_INTERN b = listOf(c.next, &d);
        EXPECT_EQ(vergl_online(&a, &b), c.expected) << text(c.running) << " " << text(c.next);
    }
    PROCESS_PARA_INTERN a = listOf({1}, &d);
    EXPECT_EQ(vergl_online(&a, nullptr), 1);
}

TEST(ResultInfo, SizeAndType) {
    Data d;
    QLET_IMAGE_INFO info{};
    // A marker for a field that the call has to leave alone.
    info.Value1 = 11;
    PROCESS_PARA_INTERN grey = listOf({1, 5}, &d);
    // The region in this list is 100 x 80, yet the result keeps the full image size. The list has
    // no interpolation; in the colour list below the region does decide the size.
    ASSERT_EQ(GetImgInfo(1300, 1030, 12, QLET_IMAGE_GRAY, &grey, &info), 0);
    EXPECT_EQ(info.Width, 1300);
    EXPECT_EQ(info.Height, 1030);
    EXPECT_EQ(info.Bits, 12);
    EXPECT_EQ(info.BytesPerSample, 2);
    EXPECT_EQ(info.Type, QLET_IMAGE_GRAY);
    EXPECT_EQ(info.Value1, 11);

    PROCESS_PARA_INTERN colour = listOf({1, 5, 8, 15}, &d);
    colour.ImagePart = QLET_IMAGE_PART{2, 2, 1000, 800, 3};  // factor 3 counts as 4
    ASSERT_EQ(GetImgInfo(1300, 1030, 8, QLET_IMAGE_GRAY, &colour, &info), 0);
    // Integer division: 998 / 4 is 249, so the width is 250; the height is 798 / 4 + 1 = 200.
    EXPECT_EQ(info.Width, (1000 - 2) / 4 + 1);
    EXPECT_EQ(info.Height, (800 - 2) / 4 + 1);
    EXPECT_EQ(info.BytesPerSample, 1);
    EXPECT_EQ(info.Type, QLET_IMAGE_COLOR);

    // A refused list still gets its size; an invalid region does not.
    PROCESS_PARA_INTERN refused = listOf({7, 8}, nullptr);
    EXPECT_EQ(GetImgInfo(1300, 1030, 12, QLET_IMAGE_GRAY, &refused, &info), 0);
    EXPECT_EQ(info.Width, 100);
    // Starting at column 2, a width of 1300 ends beyond the 1300 columns of the image.
    colour.ImagePart = QLET_IMAGE_PART{2, 0, 1300, 80, 1};
    // An impossible width, to show that a refused call writes nothing here.
    info.Width = -3;
    EXPECT_EQ(GetImgInfo(1300, 1030, 12, QLET_IMAGE_GRAY, &colour, &info), 2);
    EXPECT_EQ(info.Width, -3);
    EXPECT_EQ(GetImgInfo(1300, 1030, 12, QLET_IMAGE_GRAY, nullptr, &info), 2);

    QLET_IMAGE image{};
    image.Width = 640;
    image.Height = 480;
    image.Bits = 14;
    image.Type = QLET_IMAGE_GRAY;
    ASSERT_EQ(GetImageInfo(image, grey, &info), 0);
    EXPECT_EQ(info.Width, 640);
    EXPECT_EQ(info.Bits, 14);
}

// ---- software region

// Sample (r, c) of plane p of the reference pattern.
uint16_t pattern(int p, int r, int c) { return uint16_t(r * 1000 + c * 3 + p * 7); }

struct Planes {
    int w, h;
    std::vector<uint16_t> grey, red, green, blue;
    Planes(int width, int height) : w(width), h(height) {
        for (std::vector<uint16_t>* v : {&grey, &red, &green, &blue}) v->resize(size_t(w) * h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                // High rows wrap round in 16 bits: row 66, column 0 gives 66000 - 65536 = 464. The
                // expected values go through the same cast, so they wrap alike.
                grey[size_t(r) * w + c] = pattern(0, r, c);
                // The colour planes are used as 12-bit images, so their samples must stay below
                // 4096, the size of the display tables.
                red[size_t(r) * w + c] = pattern(1, r, c) & 0xfff;
                green[size_t(r) * w + c] = pattern(2, r, c) & 0xfff;
                blue[size_t(r) * w + c] = pattern(3, r, c) & 0xfff;
            }
    }
};

TEST(SoftwareRegion, CutsGreyAndColourPlanes) {
    Planes planes(560, 430);
    QLET_IMAGE grey{};
    fill_imagestruct_gray(planes.grey.data(), planes.w, planes.h, 16, &grey);
    const QLET_IMAGE_PART region{101, 51, 1000, 800, 1};
    // The region is given in unbinned pixels and divided by the two factors: x is 101 / 2 = 50, y
    // is 51 / 2 = 25 and then rounded down to the even 24, and the size is 500 x 400.
    ASSERT_EQ(calculateSoftwareRoi(&grey, 2, 2, region), 0);
    ASSERT_EQ(grey.Width, 500);
    ASSERT_EQ(grey.Height, 400);
    // The cut is packed at the start of the same plane, so row r now begins at r * 500 and no
    // longer at r * 560.
    for (int r = 0; r < 400; ++r)
        for (int c = 0; c < 500; ++c)
            ASSERT_EQ(planes.grey[size_t(r) * 500 + c], pattern(0, r + 24, c + 50)) << r << "," << c;

    Planes colourPlanes(560, 430);
    QLET_IMAGE colour{};
    fill_imagestruct_color(colourPlanes.red.data(), colourPlanes.green.data(), colourPlanes.blue.data(), 560, 430,
                           12, &colour);
    ASSERT_EQ(calculateSoftwareRoi(&colour, 2, 2, region), 0);
    ASSERT_EQ(colour.Width, 500);
    ASSERT_EQ(colour.Height, 400);
    const std::vector<uint16_t>* cut[] = {&colourPlanes.red, &colourPlanes.green, &colourPlanes.blue};
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 400; ++r)
            for (int c = 0; c < 500; ++c)
                ASSERT_EQ((*cut[p])[size_t(r) * 500 + c], pattern(p + 1, r + 24, c + 50) & 0xfff) << p;
}

TEST(SoftwareRegion, EightBitSamples) {
    const int w = 9, h = 5;
    std::vector<uint8_t> plane(w * h);
    for (int i = 0; i < w * h; ++i) plane[i] = uint8_t(i);
    QLET_IMAGE grey{};
    fill_imagestruct_gray(plane.data(), w, h, 8, &grey);
    // x and y are rounded down to even: columns 2 to 5, rows 0 to 2.
    ASSERT_EQ(calculateSoftwareRoi(&grey, 1, 1, QLET_IMAGE_PART{3, 1, 4, 3, 1}), 0);
    // Each row is 9 samples long, so the three rows start at 0 + 2, 9 + 2 and 18 + 2. Only the 12
    // samples of the cut are compared; what lies behind them is left open.
    EXPECT_EQ(std::vector<uint8_t>(plane.begin(), plane.begin() + 12),
              (std::vector<uint8_t>{2, 3, 4, 5, 11, 12, 13, 14, 20, 21, 22, 23}));
}

TEST(SoftwareRegion, RefusalsLeaveTheImage) {
    Planes planes(64, 48);
    const std::vector<uint16_t> before = planes.grey;
    QLET_IMAGE grey{};
    fill_imagestruct_gray(planes.grey.data(), 64, 48, 12, &grey);
    QLET_IMAGE noPlane = grey;
    noPlane.pData = nullptr;
    QLET_IMAGE deep = grey;
    deep.Bits = 20;
    QLET_IMAGE unknown = grey;
    unknown.Type = 7;
    struct Case {
        const char* name;
        QLET_IMAGE* image;
        int fx, fy;
        QLET_IMAGE_PART region;
    };
    // The limits apply after division by the factors: 56 + 10 = 66 is more than 64 columns, 80 / 2
    // + 20 / 2 = 50 is more than 48 rows, and a width of 1 / 2 is 0.
    const Case cases[] = {
        {"fifth value 0", &grey, 1, 1, {0, 0, 10, 10, 0}},
        {"fifth value negative", &grey, 1, 1, {0, 0, 10, 10, -1}},
        {"too wide", &grey, 1, 1, {56, 0, 10, 10, 1}},
        {"too high", &grey, 2, 2, {0, 80, 20, 20, 1}},
        {"negative x", &grey, 1, 1, {-3, 0, 10, 10, 1}},
        {"empty", &grey, 2, 2, {0, 0, 1, 10, 1}},
        {"no plane", &noPlane, 1, 1, {0, 0, 10, 10, 1}},
        {"deeper than 16 bits", &deep, 1, 1, {0, 0, 10, 10, 1}},
        {"unknown type", &unknown, 1, 1, {0, 0, 10, 10, 1}},
        {"no image", nullptr, 1, 1, {0, 0, 10, 10, 1}},
    };
    for (const Case& c : cases) {
        const QLET_IMAGE copy = c.image ? *c.image : QLET_IMAGE{};
        EXPECT_EQ(calculateSoftwareRoi(c.image, c.fx, c.fy, c.region), 2) << c.name;
        if (c.image) {
            // Compares the whole record, so a refusal may not change the size or a pointer either.
            EXPECT_EQ(std::memcmp(&copy, c.image, sizeof copy), 0) << c.name;
        }
    }
    EXPECT_EQ(planes.grey, before);
    // The whole image changes nothing; factors below 1 count as 1.
    ASSERT_EQ(calculateSoftwareRoi(&grey, 0, -2, QLET_IMAGE_PART{1, 1, 64, 48, 1}), 0);
    EXPECT_EQ(grey.Width, 64);
    EXPECT_EQ(planes.grey, before);
}

TEST(SoftwareRegion, CutDibEqualsDibOfTheCutImage) {
    // Odd sizes make the row padding count: 37 pixels take 111 bytes, and a DIB row is filled up
    // to 112.
    const int W = 37, H = 23;
    CDibLuts luts;
    luts.init(4096);
    for (QLET_IMAGE_PART region : {QLET_IMAGE_PART{5, 3, 21, 14, 1}, QLET_IMAGE_PART{0, 0, 36, 23, 1},
                                   QLET_IMAGE_PART{16, 9, 21, 14, 1}, QLET_IMAGE_PART{2, 2, 1, 1, 1}}) {
        // New planes in each round, because the cut below overwrites them.
        Planes planes(W, H);
        QLET_IMAGE colour{};
        fill_imagestruct_color(planes.red.data(), planes.green.data(), planes.blue.data(), W, H, 12, &colour);
        colour.BayerCode = 1;
        // The filler differs from the zeros in expected, so any byte left unwritten by the
        // conversion, padding included, would show in the comparison.
        std::vector<uint8_t> dib(size_t(bitmap_size(W, H)), 0xcc);
        QLET_IMAGE dibImage{};
        dibImage.pData = dib.data();
        ASSERT_EQ(berechdib(&luts, &colour, &dibImage), 0);
        ASSERT_EQ(dibImage.Type, QLET_IMAGE_DIB);
        ASSERT_EQ(calculateSoftwareRoi(&dibImage, 1, 1, region), 0);

        // The colour image may be cut only now: the DIB of the whole image had to be made from its
        // planes first.
        ASSERT_EQ(calculateSoftwareRoi(&colour, 1, 1, region), 0);
        std::vector<uint8_t> expected(size_t(bitmap_size(colour.Width, colour.Height)));
        QLET_IMAGE expectedImage{};
        expectedImage.pData = expected.data();
        ASSERT_EQ(berechdib(&luts, &colour, &expectedImage), 0);
        ASSERT_EQ(dibImage.Width, colour.Width);
        ASSERT_EQ(dibImage.Height, colour.Height);
        // The cut DIB is shorter than its buffer, so only the length of the expected one is
        // compared.
        EXPECT_EQ(std::vector<uint8_t>(dib.begin(), dib.begin() + expected.size()), expected)
            << region.X << "," << region.Y << " " << region.Width << "x" << region.Height;
    }
}

}  // namespace
