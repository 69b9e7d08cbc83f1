/*
 * Runs the conversions, table look-ups, matrix multiply, rotations, reflections and interleaving
 * on tiny images whose results can be worked out by hand. Vectors own the samples and the buffers
 * are views of them, so after a call the tests read the result straight from the vector. Some
 * tests feed one call's output to the next, so the order of the steps inside them matters. The
 * later tests turn from values to limits: what lies outside the destination's region stays as it
 * was, and refused calls write nothing.
 */
#include "platform/vimage/vImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Leaving rowSamples at 0 means packed rows; otherwise it is the row distance in samples, padding
// included. The vector is neither copied nor measured against the height, so the caller must make
// it large enough and keep it alive.
template <typename T> vImage_Buffer plane(std::vector<T>& v, size_t height, size_t width, size_t rowSamples = 0) {
    return vImage_Buffer{v.data(), height, width, (rowSamples ? rowSamples : width) * sizeof(T)};
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each case converts one sample; the expected values are worked out by hand from the documented
// formulas (see the header).
TEST(VImageConversions, HandComputedRoundingAndClipping) {
    // The wanted byte is (v - min) * 255 / (max - min) + 0.5, cut to 0..255 and truncated. So
    // 0.998 gives 254.99 and stays 254, 0.999 gives 255.245 and becomes 255, and 1.5 over 1..2
    // gives 127.5 + 0.5 = 128.
    struct ToByte {
        float v, max, min;
        int want;
    } const toByte[] = {{-0.1f, 1, 0, 0},  {0.0f, 1, 0, 0},     {0.001f, 1, 0, 0},   {0.002f, 1, 0, 1}, // 0.51 + 0.5
                        {0.5f, 1, 0, 128}, {0.998f, 1, 0, 254}, {0.999f, 1, 0, 255}, {1.0f, 1, 0, 255},
                        {1.2f, 1, 0, 255}, {kNaN, 1, 0, 0},     {1.5f, 2, 1, 128},   {100.0f / 255, 1, 0, 100}};
    for (const ToByte& c : toByte) {
        std::vector<float> in{c.v};
        // No case wants 77, so an output that was never written cannot pass.
        std::vector<uint8_t> out{77};
        vImage_Buffer s = plane(in, 1, 1), d = plane(out, 1, 1);
        // The maximum comes before the minimum here, as in the interpolated look-up; the float
        // histogram takes them the other way round.
        ASSERT_EQ(vImageConvert_PlanarFtoPlanar8(&s, &d, c.max, c.min, 0), kvImageNoError);
        EXPECT_EQ(out[0], c.want) << c.v << " over " << c.min << ".." << c.max;
    }
    // The wanted value is (v - offset) / scale rounded to the nearest integer and cut to 0..65535.
    // A half goes up: 0.5 * 65535 = 32767.5 becomes 32768.
    struct To16 {
        float v, offset, scale;
        int want;
    } const to16[] = {{1.0f, 0, 1.0f / 65535, 65535},
                      {0.5f, 0, 1.0f / 65535, 32768},
                      {-1.0f, 0, 1.0f / 65535, 0},
                      {2.0f, 0, 1.0f / 65535, 65535},
                      {1.0f / 65535, 0, 1.0f / 65535, 1},
                      {kNaN, 0, 1.0f / 65535, 0},
                      {0.75f, 0.5f, 0.25f, 1}, // (0.75 - 0.5) / 0.25
                      {0.3f, 0.0f, 0.25f, 1},
                      {0.4f, 0.0f, 0.25f, 2}}; // 1.2 and 1.6
    for (const To16& c : to16) {
        std::vector<float> in{c.v};
        std::vector<uint16_t> out{77};
        vImage_Buffer s = plane(in, 1, 1), d = plane(out, 1, 1);
        ASSERT_EQ(vImageConvert_FTo16U(&s, &d, c.offset, c.scale, 0), kvImageNoError);
        EXPECT_EQ(out[0], c.want) << c.v;
    }
    // The wanted float is s * (max - min) / 255 + min: 85 over -1..2 gives 1 - 1 = 0. The
    // comparison is exact, so both ends of the range must be hit without rounding error.
    struct FromByte {
        int s;
        float max, min, want;
    } const fromByte[] = {{0, 1, 0, 0.0f},    {255, 1, 0, 1.0f}, {51, 1, 0, 0.2f},
                          {255, 2, -1, 2.0f}, {0, 2, -1, -1.0f}, {85, 2, -1, 0.0f}};
    for (const FromByte& c : fromByte) {
        std::vector<uint8_t> in{uint8_t(c.s)};
        std::vector<float> out{9};
        vImage_Buffer s = plane(in, 1, 1), d = plane(out, 1, 1);
        ASSERT_EQ(vImageConvert_Planar8toPlanarF(&s, &d, c.max, c.min, 0), kvImageNoError);
        EXPECT_EQ(out[0], c.want) << c.s;
    }
    // Here the integer is multiplied by the scale and then offset, the reverse of the conversion
    // to 16 bits: 3 * 2 + 0.25 = 6.25.
    struct From16 {
        int s;
        float offset, scale, want;
    } const from16[] = {
        {4095, 0, 1.0f / 4095, 1.0f}, {65535, 0, 1.0f / 65535, 1.0f}, {0, 0.25f, 2, 0.25f}, {3, 0.25f, 2, 6.25f}};
    for (const From16& c : from16) {
        std::vector<uint16_t> in{uint16_t(c.s)};
        std::vector<float> out{9};
        vImage_Buffer s = plane(in, 1, 1), d = plane(out, 1, 1);
        ASSERT_EQ(vImageConvert_16UToF(&s, &d, c.offset, c.scale, 0), kvImageNoError);
        EXPECT_EQ(out[0], c.want) << c.s;
    }
}

TEST(VImageConversions, RowsWithPaddingAndTheDestinationsRegion) {
    // A 2 x 2 region of a 3-wide source with rows 4 samples apart; padding is neither read nor written.
    std::vector<uint16_t> in{0, 65535, 7, 7, 65535, 0, 7, 7};
    // The destination has three samples a row but a region two wide, so the -5 in each third place
    // must survive.
    std::vector<float> out(2 * 3, -5.0f);
    // The source is one sample wider than the destination; the destination's size decides how much
    // is converted.
    vImage_Buffer s = plane(in, 2, 3, 4), d = plane(out, 2, 2, 3);
    ASSERT_EQ(vImageConvert_16UToF(&s, &d, 0, 1.0f / 65535, kvImageDoNotTile), kvImageNoError);
    EXPECT_EQ(out, (std::vector<float>{0, 1, -5, 1, 0, -5}));
}

TEST(VImageLookups, InterpolatedTableOverARange) {
    // Entries 4 (a table of 5) over [0.5, 1.0]: x = (v - 0.5) * 8.
    const float table[5] = {0, 1, 4, 9, 16};
    // Positions between entries are blended: 0.8125 gives x = 2.5, halfway between 4 and 9, so
    // 6.5. At 1.0, x is 4, but the cell is held at 3 with a fraction of 1, which yields table[4]
    // without reading past the end.
    struct Case {
        float v, want;
    } const cases[] = {{0.5f, 0}, {0.25f, 0},      {-3.0f, 0},      {1.0f, 16},       {2.0f, 16},
                       {kNaN, 0}, {0.5625f, 0.5f}, {0.8125f, 6.5f}, {0.9375f, 12.5f}, {0.75f, 4}};
    for (const Case& c : cases) {
        std::vector<float> px{c.v};
        vImage_Buffer b = plane(px, 1, 1);
        // The count passed is 4 although the array has 5 elements, because the function also reads
        // table[tableEntries]. Source and destination are one buffer, which works since each
        // sample is read before its result is stored.
        ASSERT_EQ(vImageInterpolatedLookupTable_PlanarF(&b, &b, table, 4, 1.0f, 0.5f, 0), kvImageNoError);
        EXPECT_EQ(px[0], c.want) << c.v;
    }
    // The gallery's 4097-entry table (i / 4096) over the levels 0.2 .. 0.6: a sample at 0.4 lands on
    // entry 2048, one at 0.3 on entry 1024, and the ends clip.
    std::vector<float> lut(4097);
    // This table returns the relative position itself, so the results below show directly where
    // each sample fell between the two levels.
    for (size_t i = 0; i < lut.size(); ++i)
        lut[i] = float(i) / 4096;
    std::vector<float> px{0.4f, 0.3f, 0.1f, 0.6f, 0.9f};
    vImage_Buffer b = plane(px, 1, px.size());
    ASSERT_EQ(vImageInterpolatedLookupTable_PlanarF(&b, &b, lut.data(), 4096, 0.6f, 0.2f, 0), kvImageNoError);
    // The levels 0.2, 0.4 and 0.6 have no exact binary form, so samples inside the range get a
    // tolerance. Samples beyond the ends are clamped and can be compared exactly.
    EXPECT_NEAR(px[0], 0.5f, 1e-6);
    EXPECT_NEAR(px[1], 0.25f, 1e-6);
    EXPECT_EQ(px[2], 0.0f);
    EXPECT_EQ(px[3], 1.0f);
    EXPECT_EQ(px[4], 1.0f);
    // A range of no width is a step at its low end.
    std::vector<float> step{0.5f, 1.0f, 1.5f};
    vImage_Buffer s = plane(step, 1, 3);
    // Equal limits would mean dividing by zero, so the function takes a separate branch: samples
    // above the limit get table[4] = 16, the others table[0] = 0. The sample equal to 1.0
    // therefore gets 0.
    ASSERT_EQ(vImageInterpolatedLookupTable_PlanarF(&s, &s, table, 4, 1.0f, 1.0f, 0), kvImageNoError);
    EXPECT_EQ(step, (std::vector<float>{0, 0, 16}));
}

TEST(VImageLookups, FourThousandEntryTableEnds) {
    // Entries that no case should reach hold 50, so an index off by one at the ends or around the
    // middle shows up as a wrong value.
    std::vector<uint8_t> table(4096, 50);
    table[0] = 7;
    table[1] = 8;
    table[2047] = 100;
    table[2048] = 200;
    table[4095] = 9;
    // The index is v * 4095 + 0.5, truncated. For 0.5 that is 2048 exactly, for 0.4998 it is
    // 2047.18 and so 2047, and for 0.4 / 4095 it is 0.9 and so 0.
    struct Case {
        float v;
        int want;
    } const cases[] = {{0.0f, 7},   {-1.0f, 7},     {kNaN, 7},        {1.0f, 9},       {2.0f, 9},
                       {0.5f, 200}, {0.4998f, 100}, {1.0f / 4095, 8}, {0.4f / 4095, 7}};
    for (const Case& c : cases) {
        std::vector<float> in{c.v};
        std::vector<uint8_t> out{1};
        vImage_Buffer s = plane(in, 1, 1), d = plane(out, 1, 1);
        ASSERT_EQ(vImageLookupTable_PlanarFtoPlanar8(&s, &d, table.data(), 0), kvImageNoError);
        EXPECT_EQ(out[0], c.want) << c.v;
    }
}

TEST(VImageMatrix, RowsAreSourcesInPlace) {
    std::vector<float> r{1, 1}, g{2, 1}, b{3, 2};
    vImage_Buffer pr = plane(r, 1, 2), pg = plane(g, 1, 2), pb = plane(b, 1, 2);
    const vImage_Buffer* planes[3] = {&pr, &pg, &pb};
    // Source 0 goes to destination 1, 1 to 2, 2 to 0.
    const float rotate[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    // The same planes are sources and destinations. If the first result were stored before all
    // three sources of the pixel had been read, the second plane would get 3 instead of 1. With
    // three planes each way and no biases, this runs the unrolled loop.
    ASSERT_EQ(vImageMatrixMultiply_PlanarF(planes, planes, 3, 3, rotate, nullptr, nullptr, 0), kvImageNoError);
    EXPECT_EQ(r, (std::vector<float>{3, 2}));
    EXPECT_EQ(g, (std::vector<float>{1, 1}));
    EXPECT_EQ(b, (std::vector<float>{2, 1}));
    // (2, 1, 1) after the turn above: out_j = 2 m0j + 1 m1j + 1 m2j.
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(vImageMatrixMultiply_PlanarF(planes, planes, 3, 3, m, nullptr, nullptr, 0), kvImageNoError);
    EXPECT_EQ(r[1], 2 + 4 + 7.0f);
    EXPECT_EQ(g[1], 4 + 5 + 8.0f);
    EXPECT_EQ(b[1], 6 + 6 + 9.0f);
    // Biases: (s + pre) · m + post, two sources into one destination.
    std::vector<float> one{1}, two{2}, out{0};
    vImage_Buffer p1 = plane(one, 1, 1), p2 = plane(two, 1, 1), po = plane(out, 1, 1);
    const vImage_Buffer* srcs[2] = {&p1, &p2};
    const vImage_Buffer* dests[1] = {&po};
    // With one destination each matrix row is a single weight, so the sum is (1 + 1) * 10 + (2 -
    // 1) * 100 + 0.5 = 120.5.
    const float m2[2] = {10, 100}, pre[2] = {1, -1}, post[1] = {0.5f};
    ASSERT_EQ(vImageMatrixMultiply_PlanarF(srcs, dests, 2, 1, m2, pre, post, 0), kvImageNoError);
    EXPECT_EQ(out[0], 20 + 100 + 0.5f);
    // Two into two with biases: s = (2, 1); out_0 = 2·1 + 1·3 + 0.5, out_1 = 2·2 + 1·4 - 1.
    std::vector<float> o2{0};
    vImage_Buffer po2 = plane(o2, 1, 1);
    const vImage_Buffer* dests2[2] = {&po, &po2};
    // The weights of one source are adjacent, {1, 2} for the first. With the layout swapped, the
    // first output would be 2*1 + 1*2 + 0.5 = 4.5 instead of 5.5.
    const float m22[4] = {1, 2, 3, 4}, post2[2] = {0.5f, -1};
    ASSERT_EQ(vImageMatrixMultiply_PlanarF(srcs, dests2, 2, 2, m22, pre, post2, 0), kvImageNoError);
    EXPECT_EQ(out[0], 5.5f);
    EXPECT_EQ(o2[0], 7.0f);
    // Sixteen planes are the most: a sum of sixteen ones.
    std::vector<float> ones(16, 1.0f);
    std::vector<vImage_Buffer> sixteen(16);
    const vImage_Buffer* many[17];
    for (size_t i = 0; i < 16; ++i) {
        // Each plane is a single float inside the shared vector, with a row of 4 bytes. Neither
        // vector may grow after this, or the stored pointers would dangle.
        sixteen[i] = vImage_Buffer{&ones[i], 1, 1, 4};
        many[i] = &sixteen[i];
    }
    // The extra entry, like the 17th weight below, keeps the arrays as long as the plane count of
    // the refused call.
    many[16] = &sixteen[0];
    const std::vector<float> column(17, 1.0f);
    ASSERT_EQ(vImageMatrixMultiply_PlanarF(many, dests, 16, 1, column.data(), nullptr, nullptr, 0), kvImageNoError);
    EXPECT_EQ(out[0], 16.0f);
    // The function gathers plane pointers and samples in fixed arrays of 16, so a 17th plane must
    // be refused before those are filled.
    EXPECT_EQ(vImageMatrixMultiply_PlanarF(many, dests, 17, 1, column.data(), nullptr, nullptr, 0),
              kvImageInvalidParameter);
    EXPECT_EQ(vImageMatrixMultiply_PlanarF(srcs, dests, 2, 1, nullptr, nullptr, nullptr, 0),
              kvImageNullPointerArgument);
    // Three by three with a bias: (1 + 1, 2, 3) through the identity, + (0, 0, 1).
    std::vector<float> a{1}, c{2}, d{3};
    vImage_Buffer qa = plane(a, 1, 1), qc = plane(c, 1, 1), qd = plane(d, 1, 1);
    const vImage_Buffer* three[3] = {&qa, &qc, &qd};
    // A bias keeps this call out of the unrolled three-by-three loop, which adds no biases. The
    // last plane becomes 3 + 1 = 4.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, pre3[3] = {1, 0, 0}, post3[3] = {0, 0, 1};
    ASSERT_EQ(vImageMatrixMultiply_PlanarF(three, three, 3, 3, identity, pre3, post3, 0), kvImageNoError);
    EXPECT_EQ(a[0], 2.0f);
    EXPECT_EQ(c[0], 2.0f);
    EXPECT_EQ(d[0], 4.0f);
    // Every source is checked against the region, the first one too.
    std::vector<float> wide(2, 0.0f);
    vImage_Buffer pw = plane(wide, 1, 2);
    const vImage_Buffer* short0[2] = {&p1, &pw};
    // The region comes from the first destination, two samples wide, while the first source has
    // one. The second source fits, so the refusal must come from the first.
    const vImage_Buffer* wideDest[1] = {&pw};
    EXPECT_EQ(vImageMatrixMultiply_PlanarF(short0, wideDest, 2, 1, m2, nullptr, nullptr, 0),
              kvImageRoiLargerThanInputBuffer);
}

TEST(VImageGeometry, RotationConstantsTurnCounterClockwise) {
    // 3 wide, 2 high:  1 2 3 / 4 5 6
    std::vector<uint8_t> src{1, 2, 3, 4, 5, 6};
    vImage_Buffer s = plane(src, 2, 3);
    // Quarter turns swap height and width. Counterclockwise, the last column (3, 6) becomes the
    // first row; clockwise, the first column read upwards (4, 1) does.
    struct Case {
        uint8_t q;
        size_t h, w;
        std::vector<uint8_t> want;
    } const cases[] = {{kRotate0DegreesClockwise, 2, 3, {1, 2, 3, 4, 5, 6}},
                       {kRotate90DegreesCounterClockwise, 3, 2, {3, 6, 2, 5, 1, 4}},
                       {kRotate180DegreesClockwise, 2, 3, {6, 5, 4, 3, 2, 1}},
                       {kRotate90DegreesClockwise, 3, 2, {4, 1, 5, 2, 6, 3}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.h * c.w, 0xEE);
        vImage_Buffer d = plane(out, c.h, c.w);
        ASSERT_EQ(vImageRotate90_Planar8(&s, &d, c.q, 0, 0), kvImageNoError);
        EXPECT_EQ(out, c.want) << "rotation " << int(c.q);
        // The same image as floats must give the same layout, so one list of wanted values serves
        // both sample types.
        std::vector<float> fs(src.begin(), src.end()), fo(c.h * c.w, -1);
        vImage_Buffer fsb = plane(fs, 2, 3), fob = plane(fo, c.h, c.w);
        ASSERT_EQ(vImageRotate90_PlanarF(&fsb, &fob, c.q, 0.0f, 0), kvImageNoError);
        EXPECT_EQ(fo, std::vector<float>(c.want.begin(), c.want.end())) << "rotation " << int(c.q);
    }
    // A destination wider than the turned source: the turned image at the left (offset (3 - 2) / 2 = 0),
    // the rest background.
    std::vector<uint8_t> wide(3 * 3, 0xEE);
    vImage_Buffer w = plane(wide, 3, 3);
    // Turn code 1 acts as the counterclockwise quarter turn of the cases above. The argument after
    // it is the background, seen as the column of nines on the right.
    ASSERT_EQ(vImageRotate90_Planar8(&s, &w, 1, 9, 0), kvImageNoError);
    EXPECT_EQ(wide, (std::vector<uint8_t>{3, 6, 9, 2, 5, 9, 1, 4, 9}));
    // Turn codes run from 0 to 3, so 4 is refused.
    EXPECT_EQ(vImageRotate90_Planar8(&s, &w, 4, 0, 0), kvImageInvalidParameter);
    // Rotation does not work in place, even where source and destination have the same size; the
    // reflections below do.
    EXPECT_EQ(vImageRotate90_Planar8(&s, &s, 2, 0, 0), kvImageInvalidParameter);
}

TEST(VImageGeometry, ReflectionsInPlaceAndInto) {
    std::vector<uint8_t> a{1, 2, 3, 4, 5, 6}, b(6);
    vImage_Buffer pa = plane(a, 2, 3), pb = plane(b, 2, 3);
    ASSERT_EQ(vImageHorizontalReflect_Planar8(&pa, &pb, 0), kvImageNoError);
    EXPECT_EQ(b, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    // In place, the rows have to be exchanged: copying the lower row up without keeping the upper
    // one would leave 4 5 6 twice.
    ASSERT_EQ(vImageVerticalReflect_Planar8(&pa, &pa, 0), kvImageNoError);
    EXPECT_EQ(a, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
    std::vector<float> f{1, 2, 3, 4, 5, 6, 7, 8, 9}; // three rows: the middle one stays
    vImage_Buffer pf = plane(f, 3, 3);
    // With an odd width, the middle column (2, 5, 8) keeps its place.
    ASSERT_EQ(vImageHorizontalReflect_PlanarF(&pf, &pf, 0), kvImageNoError);
    EXPECT_EQ(f, (std::vector<float>{3, 2, 1, 6, 5, 4, 9, 8, 7}));
    ASSERT_EQ(vImageVerticalReflect_PlanarF(&pf, &pf, 0), kvImageNoError);
    EXPECT_EQ(f, (std::vector<float>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    std::vector<float> g(9);
    vImage_Buffer pg = plane(g, 3, 3);
    // A second vertical reflection, this time into another buffer, undoes the previous one, so the
    // result is the image as it was after the horizontal step.
    ASSERT_EQ(vImageVerticalReflect_PlanarF(&pf, &pg, 0), kvImageNoError);
    EXPECT_EQ(g, (std::vector<float>{3, 2, 1, 6, 5, 4, 9, 8, 7}));
    // Reflections need equal sizes: a source wider than the destination is refused here, although
    // the 16-bit conversion above accepts one.
    vImage_Buffer small = plane(b, 2, 2);
    EXPECT_EQ(vImageHorizontalReflect_Planar8(&pa, &small, 0), kvImageBufferSizeMismatch);
}

TEST(VImageInterleave, PlanesToARGB) {
    // The tens digit names the channel and the units digit the pixel, so a swapped channel or
    // pixel can be read from the failing value.
    std::vector<uint8_t> a{40, 41}, r{10, 11}, g{20, 21}, b{30, 31}, out(8, 0xEE);
    vImage_Buffer pa = plane(a, 1, 2), pr = plane(r, 1, 2), pg = plane(g, 1, 2), pb = plane(b, 1, 2);
    vImage_Buffer d{out.data(), 1, 2, 8};
    ASSERT_EQ(vImageConvert_Planar8toARGB8888(&pa, &pr, &pg, &pb, &d, 0), kvImageNoError);
    EXPECT_EQ(out, (std::vector<uint8_t>{40, 10, 20, 30, 41, 11, 21, 31}));
    // Leaving alpha: red, green and blue land (the alpha byte is the platform's business).
    std::vector<uint8_t> out2(8, 0);
    vImage_Buffer d2{out2.data(), 1, 2, 8};
    // The red plane fills the alpha argument merely to have a valid buffer there, and the checks
    // below start at byte 1 of each pixel.
    ASSERT_EQ(vImageConvert_Planar8toARGB8888(&pr, &pr, &pg, &pb, &d2, kvImageLeaveAlphaUnchanged), kvImageNoError);
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(out2[x * 4 + 1], r[x]);
        EXPECT_EQ(out2[x * 4 + 2], g[x]);
        EXPECT_EQ(out2[x * 4 + 3], b[x]);
    }
}

// Every function on a 2 x 2 region of buffers 4 rows high with rows 5 samples apart: nothing outside
// the region is written (the samples there would read as the region's neighbours).
template <typename D> struct Guarded {
    // The samples must be declared before the buffer, because members are initialised in that
    // order and the buffer takes their address. A copied object's buffer would still point into
    // the original's samples.
    std::vector<D> samples = std::vector<D>(4 * 5, D(0x55));
    vImage_Buffer buffer{samples.data(), 2, 2, 5 * sizeof(D)};
    // Looks at the two lower rows and the three right-hand columns of the 4 x 5 storage. A stray
    // write of 85 (0x55) would go unseen, so the tested calls should produce other values.
    bool untouchedOutside() const {
        for (size_t y = 0; y < 4; ++y)
            for (size_t x = 0; x < 5; ++x)
                if ((y >= 2 || x >= 2) && samples[y * 5 + x] != D(0x55))
                    return false;
        return true;
    }
};

TEST(VImageRegions, NothingOutsideTheDestinationsRegionIsWritten) {
    // Sources as large as the destinations' storage, all samples in range.
    std::vector<float> fs(4 * 5, 0.25f);
    std::vector<uint8_t> bs(4 * 5, 9);
    std::vector<uint16_t> ws(4 * 5, 300);
    // Row lengths are in bytes: 20, 5 and 10 all mean five samples, for samples of 4, 1 and 2
    // bytes.
    const vImage_Buffer f{fs.data(), 2, 2, 5 * sizeof(float)}, b{bs.data(), 2, 2, 5}, w{ws.data(), 2, 2, 10};
    const float table[3] = {0, 0.5f, 1};
    const std::vector<uint8_t> table8(4096, 3);
    {
        Guarded<float> d;
        ASSERT_EQ(vImageConvert_Planar8toPlanarF(&b, &d.buffer, 1, 0, 0), kvImageNoError);
        EXPECT_TRUE(d.untouchedOutside()) << "Planar8toPlanarF";
    }
    {
        Guarded<uint8_t> d;
        ASSERT_EQ(vImageConvert_PlanarFtoPlanar8(&f, &d.buffer, 1, 0, 0), kvImageNoError);
        EXPECT_TRUE(d.untouchedOutside()) << "PlanarFtoPlanar8";
    }
    {
        Guarded<float> d;
        ASSERT_EQ(vImageConvert_16UToF(&w, &d.buffer, 0, 1.0f / 65535, 0), kvImageNoError);
        EXPECT_TRUE(d.untouchedOutside()) << "16UToF";
    }
    {
        Guarded<uint16_t> d;
        ASSERT_EQ(vImageConvert_FTo16U(&f, &d.buffer, 0, 1.0f / 65535, 0), kvImageNoError);
        EXPECT_TRUE(d.untouchedOutside()) << "FTo16U";
    }
    // An upper limit of 0 equals the lower one and so selects the step branch, which has its own
    // write loop.
    for (const float hi : {1.0f, 0.0f}) { // the interpolation and the step
        Guarded<float> d;
        ASSERT_EQ(vImageInterpolatedLookupTable_PlanarF(&f, &d.buffer, table, 2, hi, 0, 0), kvImageNoError);
        EXPECT_TRUE(d.untouchedOutside()) << "InterpolatedLookupTable_PlanarF " << hi;
    }
    {
        Guarded<uint8_t> d;
        ASSERT_EQ(vImageLookupTable_PlanarFtoPlanar8(&f, &d.buffer, table8.data(), 0), kvImageNoError);
        EXPECT_TRUE(d.untouchedOutside()) << "LookupTable_PlanarFtoPlanar8";
    }
    {
        Guarded<float> d;
        const vImage_Buffer* srcs[1] = {&f};
        const vImage_Buffer* dests[1] = {&d.buffer};
        // A single float serves as the 1 x 1 matrix; each 0.25 becomes 0.5, which differs from the
        // guard value.
        const float m = 2;
        ASSERT_EQ(vImageMatrixMultiply_PlanarF(srcs, dests, 1, 1, &m, nullptr, nullptr, 0), kvImageNoError);
        EXPECT_TRUE(d.untouchedOutside()) << "MatrixMultiply_PlanarF";
    }
    {
        // Four bytes a pixel: the region is 2 x 8 bytes of rows 20 bytes apart.
        Guarded<uint8_t> d;
        d.buffer.width = 2;
        d.buffer.rowBytes = 20;
        // Growing the storage from 20 to 80 bytes can move it, so the buffer's pointer has to be
        // set again afterwards.
        d.samples.assign(4 * 20, 0x55);
        d.buffer.data = d.samples.data();
        ASSERT_EQ(vImageConvert_Planar8toARGB8888(&b, &b, &b, &b, &d.buffer, 0), kvImageNoError);
        for (size_t y = 0; y < 4; ++y)
            for (size_t x = 0; x < 20; ++x) {
                // Here x counts bytes: two pixels of four bytes take up the first 8 of each row.
                // The guard's own check assumes rows of five samples and cannot be used.
                if (y >= 2 || x >= 8) {
                    EXPECT_EQ(d.samples[y * 20 + x], 0x55) << "Planar8toARGB8888 " << y << " " << x;
                }
            }
    }
    // Source and destination regions are both 2 x 2, so quarter turns fit without changing the
    // shape.
    for (uint8_t q = 0; q < 4; ++q) {
        Guarded<float> d;
        ASSERT_EQ(vImageRotate90_PlanarF(&f, &d.buffer, q, 1.0f, 0), kvImageNoError);
        EXPECT_TRUE(d.untouchedOutside()) << "Rotate90_PlanarF " << int(q);
        Guarded<uint8_t> e;
        ASSERT_EQ(vImageRotate90_Planar8(&b, &e.buffer, q, 1, 0), kvImageNoError);
        EXPECT_TRUE(e.untouchedOutside()) << "Rotate90_Planar8 " << int(q);
    }
    {
        Guarded<float> h, v;
        ASSERT_EQ(vImageHorizontalReflect_PlanarF(&f, &h.buffer, 0), kvImageNoError);
        ASSERT_EQ(vImageVerticalReflect_PlanarF(&f, &v.buffer, 0), kvImageNoError);
        EXPECT_TRUE(h.untouchedOutside() && v.untouchedOutside()) << "Reflect_PlanarF";
        Guarded<uint8_t> h8, v8;
        ASSERT_EQ(vImageHorizontalReflect_Planar8(&b, &h8.buffer, 0), kvImageNoError);
        ASSERT_EQ(vImageVerticalReflect_Planar8(&b, &v8.buffer, 0), kvImageNoError);
        EXPECT_TRUE(h8.untouchedOutside() && v8.untouchedOutside()) << "Reflect_Planar8";
    }
}

TEST(VImageErrors, RefusedCallsWriteNothing) {
    std::vector<float> f{0.5f, 0.5f};
    std::vector<uint8_t> o{1, 1};
    vImage_Buffer s = plane(f, 1, 2), d = plane(o, 1, 2);
    vImage_Buffer shortSrc = plane(f, 1, 1);
    // Two samples are declared but there is no storage, which is an error, unlike the empty buffer
    // at the end of the test.
    vImage_Buffer noData{nullptr, 1, 2, 2};
    EXPECT_EQ(vImageConvert_PlanarFtoPlanar8(nullptr, &d, 1, 0, 0), kvImageNullPointerArgument);
    EXPECT_EQ(vImageConvert_PlanarFtoPlanar8(&s, &noData, 1, 0, 0), kvImageNullPointerArgument);
    EXPECT_EQ(vImageConvert_PlanarFtoPlanar8(&shortSrc, &d, 1, 0, 0), kvImageRoiLargerThanInputBuffer);
    EXPECT_EQ(vImageConvert_PlanarFtoPlanar8(&s, &d, 1, 0, 1u << 20), kvImageUnknownFlagsBit);
    // A maximum below the minimum is refused and not treated as an inverted range.
    EXPECT_EQ(vImageConvert_PlanarFtoPlanar8(&s, &d, 0, 1, 0), kvImageInvalidParameter);
    // Each limit is a finite float, but their difference of 6e38 exceeds the largest one, about
    // 3.4e38.
    EXPECT_EQ(vImageConvert_PlanarFtoPlanar8(&s, &d, 3e38f, -3e38f, 0), kvImageInvalidParameter)
        << "a span over the floats";
    EXPECT_EQ(vImageLookupTable_PlanarFtoPlanar8(&s, &d, nullptr, 0), kvImageNullPointerArgument);
    // A width of two one-byte samples cannot fit in rows of one byte.
    vImage_Buffer tight{o.data(), 2, 2, 1};
    EXPECT_EQ(vImageConvert_Planar8toPlanarF(&tight, &s, 1, 0, 0), kvImageRoiLargerThanInputBuffer);
    std::vector<uint16_t> w{3, 3};
    vImage_Buffer pw = plane(w, 1, 2);
    // The scale is a divisor in this direction, so zero is refused.
    EXPECT_EQ(vImageConvert_FTo16U(&s, &pw, 0, 0, 0), kvImageInvalidParameter);
    const float table[2] = {0, 1};
    EXPECT_EQ(vImageInterpolatedLookupTable_PlanarF(&s, &s, table, 0, 1, 0, 0), kvImageInvalidParameter);
    const float inf = std::numeric_limits<float>::infinity();
    // An infinite limit would turn the scale into zero and the positions into zero or NaN, so both
    // limits must be finite.
    EXPECT_EQ(vImageInterpolatedLookupTable_PlanarF(&s, &s, table, 1, inf, 0, 0), kvImageInvalidParameter);
    EXPECT_EQ(vImageInterpolatedLookupTable_PlanarF(&s, &s, table, 1, 1, -inf, 0), kvImageInvalidParameter);
    const vImage_Buffer* one[1] = {&s};
    const float m = 1;
    EXPECT_EQ(vImageMatrixMultiply_PlanarF(one, one, 0, 1, &m, nullptr, nullptr, 0), kvImageInvalidParameter);
    // The refused calls share these three vectors as sources and destinations, so one comparison
    // after all of them covers every call above.
    EXPECT_EQ(o, (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(f, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(w, (std::vector<uint16_t>{3, 3}));
    // An empty destination is no error and touches nothing.
    vImage_Buffer none{nullptr, 0, 0, 0};
    EXPECT_EQ(vImageConvert_PlanarFtoPlanar8(&s, &none, 1, 0, 0), kvImageNoError);
}

} // namespace
