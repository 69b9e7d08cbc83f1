/*
 * Checks how CImageProcessing accepts, rewrites and plans a list of step codes, and what the
 * finished runs write. ProcessImage0 checks the records and prepares the object, ProcessImage1
 * runs what was prepared, and ProcessImage takes an image through to the result in one call. In
 * these tests 0 means success, 2 a refusal, and 1 a failed allocation or a high frame mode out of
 * range. The table of lists stops after the preparation; the single tests compare samples with
 * values worked out by hand or with a direct DIB conversion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/PipelineSteps.h"
#include "quillet/pipeline/tests/pipeline_fixtures.h"

namespace {

using pipeline_test::DefectBuffer;
using pipeline_test::OwnedImage;
using pipeline_test::Params;

constexpr int kW = 16;
constexpr int kH = 12;

enum class In { Grey, Colour, GreyInPlace };
enum class Out { Colour, Dib, Grey };

struct ListCase {
    const char* name;
    std::vector<uint32_t> codes;
    In in;
    Out out;
    int result;
    // The list after folding. {7, 15, 10, 34} becomes {7, 515}: the factors go into the matrix and
    // the DIB conversion joins the same step. An empty list becomes {1}.
    std::vector<uint32_t> rewritten;  // checked when result is 0
    // One entry longer than the list: entry 0 is what the first step reads, entry k + 1 what step
    // k writes. 1 is the input, 2 the output, and 3 to 6 are work images. A repeated number means
    // that the step works in place.
    std::vector<int32_t> plan;        // checked when not empty
    // 2 when a later shading step is folded into the table step, as in {28, 3, 7}; 1 when the raw
    // factors are, as in {28, 1}; 0 when nothing is, as in {3, 28, 7}.
    int lutMode = -1;                 // checked when not -1
    // The expected dibFlag; -1 skips the check here as well.
    int dib = -1;
};

// GoogleTest finds this through the namespace of ListCase and prints the name of a failing case;
// without it the report would show the raw bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// Everything a step may need, so that only the list decides.
struct Records {
    std::vector<uint16_t> gain = std::vector<uint16_t>(kW * kH, 4096);
    std::vector<int16_t> offset = std::vector<int16_t>(kW * kH, 0);
    QLET_SHADING_DATA shading{};
    DefectBuffer defects{kW, kH, 3, 1, false};
    Matrix m18{18, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    double m9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int table = 0;
    // Four tables of 16384 entries, one behind the other, which covers each value of a 14-bit
    // sample.
    std::vector<double> lutValues = std::vector<double>(4 * 16384, 0.0);
    QLET_LUT lut{4, 16384, nullptr};

    // The records point into the vectors of this object, and params() hands out more such
    // pointers. A Records object therefore has to outlive each run that uses it, and a copy would
    // still point at the original's data.
    Records() {
        shading.pGain = gain.data();
        shading.pOffset = offset.data();
        shading.Width = kW;
        shading.Height = kH;
        shading.ShadingMode = 1;
        // Entry v of each table is v, so the tables change nothing. Value 5 of table 2 is at 2 *
        // 16384 + 5 = 32773.
        for (int c = 0; c < 4; ++c)
            for (int v = 0; v < 16384; ++v) lutValues[size_t(c) * 16384 + size_t(v)] = v;
        lut.pValues = lutValues.data();
    }
    PROCESS_PARA_INTERN params(const std::vector<uint32_t>& codes) {
        PROCESS_PARA_INTERN p = Params({}, kW, kH);
        // ProcessList has 20 places, so codes after the twentieth are dropped instead of written
        // past its end.
        for (size_t k = 0; k < codes.size() && k < 20; ++k) p.ProcessList[k] = codes[k];
        p.pShadingData = &shading;
        p.pBlemishData = &defects.data;
        p.pMatrix18 = &m18;
        p.pColorMatrix = m9;
        p.pTable1 = &table;
        p.pTable2 = &table;
        p.ColorGain[0] = 1.5;
        return p;
    }
};

// Lists are compared as text, such as "7,515", so that a failed check shows both lists in full.
// The length is passed in, so a full list needs no closing zero.
std::string Join(const uint32_t* list, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += (k ? "," : "") + std::to_string(list[k]);
    return s;
}

std::string Join(const std::vector<uint32_t>& v) { return Join(v.data(), int(v.size())); }

class StepLists : public ::testing::TestWithParam<ListCase> {};

// Only the preparation runs here, so the images need no samples and the outcome depends on the
// list, the records and the image types.
TEST_P(StepLists, RewriteAndPlan) {
    const ListCase& c = GetParam();
    Records r;
    OwnedImage in = c.in == In::Colour ? OwnedImage::Colour(kW, kH, 14) : OwnedImage::Grey(kW, kH, 14);
    OwnedImage out = c.out == Out::Colour ? OwnedImage::Colour(kW, kH, 14)
                     : c.out == Out::Dib  ? OwnedImage::Dib(kW, kH)
                                          : OwnedImage::Grey(kW, kH, 14);
    // Copying the whole record makes the output share the input's plane. {5} is then refused,
    // while {1, 5} passes because its first step already moves the data to a work image.
    if (c.in == In::GreyInPlace) out.rec = in.rec;
    PROCESS_PARA_INTERN p = r.params(c.codes);
    CImageProcessing ip;
    const int result = ip.ProcessImage0(&in.rec, &p, &r.lut, &out.rec, 0, 0, 0);
    ASSERT_EQ(result, c.result) << Join(c.codes);
    EXPECT_EQ(ip.prepared(), result == 0);
    if (result != 0) return;
    // The rewritten list is read from the object's own parameters; stepCount() gives its length.
    EXPECT_EQ(Join(ip.parameters().ProcessList, ip.stepCount()), Join(c.rewritten));
    if (!c.plan.empty()) {
        std::vector<int32_t> plan(ip.plan(), ip.plan() + ip.stepCount() + 1);
        EXPECT_EQ(plan, c.plan);
    }
    if (c.lutMode >= 0) {
        EXPECT_EQ(ip.lutMode(), c.lutMode);
    }
    if (c.dib >= 0) {
        EXPECT_EQ(ip.dibFlag(), c.dib);
    }
}

// clang-format off
const ListCase kListCases[] = {
    {"Empty",                {},                 In::Grey,        Out::Grey,   0, {1},           {1, 2}},
    {"ShadingFoldedIntoLut", {28, 3, 7},         In::Grey,        Out::Colour, 0, {28, 7},       {1, 3, 2}, 2},
    {"ShadingThenLut",       {3, 28, 7},         In::Grey,        Out::Colour, 0, {3, 28, 7},    {1, 3, 3, 2}, 0},
    {"RawFactorsIntoLut",    {28, 1},            In::Grey,        Out::Grey,   0, {28},          {1, 2}, 1},
    {"FactorsIntoMatrixDib", {7, 15, 10, 34},    In::Grey,        Out::Dib,    0, {7, 515},      {1, 5, 2}, -1, 1},
    {"DibAfter14NoEffect",   {7, 14, 34},        In::Grey,        Out::Colour, 0, {7, 14, 34},   {1, 2, 2, 2}, -1, 0},
    {"TwoInterpolations",    {7, 8},             In::Grey,        Out::Colour, 2, {}, {}},
    {"TwoLutSteps",          {28, 3, 29},        In::Grey,        Out::Colour, 2, {}, {}},
    {"MatrixAfterRawMatrix", {32, 7, 15},        In::Grey,        Out::Colour, 2, {}, {}},
    {"ColourInInterpolate",  {7},                In::Colour,      Out::Colour, 2, {}, {}},
    {"ColourInFactors",      {10},               In::Colour,      Out::Colour, 0, {10},          {2, 2}},
    {"GreyInPlaceDefects",   {5},                In::GreyInPlace, Out::Grey,   2, {}, {}},
    {"GreyInPlaceRawDefect", {1, 5},             In::GreyInPlace, Out::Grey,   0, {1, 5},        {1, 3, 2}},
    {"NoiseBetween",         {5, 7, 41, 10, 34}, In::Grey,        Out::Dib,    0, {5, 7, 41, 514}, {1, 3, 5, 6, 2}, -1, 1},
    {"MainRoad",             {1, 5, 8, 15},      In::Grey,        Out::Colour, 0, {1, 5, 8, 15}, {1, 3, 3, 2, 2}},
    {"MainRoadDib",          {1, 5, 8, 15, 34},  In::Grey,        Out::Dib,    0, {1, 5, 8, 515}, {1, 3, 3, 5, 2}},
    {"RawNoiseSwitchesAB",   {1, 35, 5, 7},      In::Grey,        Out::Colour, 0, {1, 35, 5, 7}, {1, 3, 4, 4, 2}},
    {"GreyDib",              {1, 5, 34},         In::Grey,        Out::Dib,    0, {1, 5, 512},   {1, 3, 3, 2}, -1, 1},
    {"FactorsFoldedTwice",   {7, 10, 10},        In::Grey,        Out::Colour, 0, {7, 10},       {1, 2, 2}},
    {"LaterFieldCodesDemoted", {2, 4},           In::Grey,        Out::Grey,   2, {}, {}},
    {"UnknownCodeBeforeInterp", {1, 9, 7},          In::Grey,        Out::Colour, 2, {}, {}},
    {"EndAt46",              {1, 46, 7},         In::Grey,        Out::Grey,   0, {1},           {1, 2}},
    {"ColourDibOfColourInput", {34},             In::Colour,      Out::Dib,    0, {513},         {5, 2}, -1, 1},
    {"RawThenDefects",       {1, 5},             In::Grey,        Out::Grey,   0, {1, 5},        {1, 2, 2}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Pipeline, StepLists, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes one record away from a complete set in each case, the one that a code of the list works
// with. For the LUT the pointer stays and only the entry count becomes 0.
TEST(StepLists, RefusalsNeedTheirRecords) {
    Records r;
    OwnedImage in = OwnedImage::Grey(kW, kH, 14);
    OwnedImage out = OwnedImage::Colour(kW, kH, 14);
    struct Case { std::vector<uint32_t> codes; int field; };
    const Case cases[] = {{{3}, 0}, {{1, 5}, 1}, {{7, 14}, 2}, {{7, 15}, 3}, {{7, 11}, 4}, {{7, 12}, 5}, {{28}, 6}};
    for (const Case& c : cases) {
        PROCESS_PARA_INTERN p = r.params(c.codes);
        // The changes go to p and to this copy, never to r, so a record removed for one case is
        // back for the next.
        QLET_LUT lut = r.lut;
        switch (c.field) {
        case 0: p.pShadingData = nullptr; break;
        case 1: p.pBlemishData = nullptr; break;
        case 2: p.pMatrix18 = nullptr; break;
        case 3: p.pColorMatrix = nullptr; break;
        case 4: p.pTable1 = nullptr; break;
        case 5: p.pTable2 = nullptr; break;
        case 6: lut.EntriesPerTable = 0; break;
        }
        // A new object for each case, so that prepared() cannot be true because of an earlier
        // list.
        CImageProcessing ip;
        EXPECT_EQ(ip.ProcessImage0(&in.rec, &p, &lut, &out.rec, 0, 0, 0), 2) << Join(c.codes);
        EXPECT_FALSE(ip.prepared());
        // An unprepared object runs nothing.
        EXPECT_EQ(ip.ProcessImage1(&in.rec, &out.rec, 0, 0, 0, 0), 2);
    }
}

// The records are complete here and the input's own state varies: raw factors meet RawCorrection
// 2, shading meets 1, defect correction meets DefectsCorrected, and codes 7 and 32 meet
// Interpolated. The refusal comes from the preparation, before a sample is read.
TEST(StepLists, StateOfTheInputForbidsSteps) {
    Records r;
    struct Case { std::vector<uint32_t> codes; int rawCorrection, defects, interpolated; };
    const Case cases[] = {{{1}, 2, 0, 0}, {{3}, 1, 0, 0}, {{1, 5}, 0, 1, 0}, {{7}, 0, 0, 1}, {{32}, 0, 0, 1}};
    for (const Case& c : cases) {
        OwnedImage in = OwnedImage::Grey(kW, kH, 14);
        OwnedImage out = OwnedImage::Colour(kW, kH, 14);
        in.rec.RawCorrection = c.rawCorrection;
        in.rec.DefectsCorrected = c.defects;
        in.rec.Interpolated = c.interpolated;
        PROCESS_PARA_INTERN p = r.params(c.codes);
        CImageProcessing ip;
        EXPECT_EQ(ip.ProcessImage0(&in.rec, &p, &r.lut, &out.rec, 0, 0, 0), 2) << Join(c.codes);
    }
}

TEST(StepLists, ColourFactorsBelowOneFailAtRunTime) {
    OwnedImage in = OwnedImage::Grey(kW, kH, 14);
    pipeline_test::FillRaw(in);
    OwnedImage out = OwnedImage::Colour(kW, kH, 14);
    PROCESS_PARA_INTERN p = Params({7, 10}, kW, kH);
    p.ColorGain[0] = 0.9;
    CImageProcessing ip;
    EXPECT_EQ(ip.ProcessImage(in.rec, p, nullptr, out.rec), 2);
    // The limit itself is allowed: 0.9 gives 2 and 1.0 gives 0. The same object is used again, so
    // a failed call must not block the next one.
    p.ColorGain[0] = 1.0;
    EXPECT_EQ(ip.ProcessImage(in.rec, p, nullptr, out.rec), 0);
}

TEST(StepLists, HighFrameModeAbove14Gives1) {
    OwnedImage in = OwnedImage::Grey(kW, kH, 14);
    OwnedImage out = OwnedImage::Colour(kW, kH, 14);
    PROCESS_PARA_INTERN p = Params({7}, kW, kH);
    CImageProcessing ip;
    // No LUT is passed, which is fine as long as the list has no table step.
    ASSERT_EQ(ip.ProcessImage0(&in.rec, &p, nullptr, &out.rec, 0, 0, 0), 0);
    EXPECT_EQ(ip.ProcessImage1(&in.rec, &out.rec, 0, 15, 0, 0), 1);
    // No second preparation is made, so the failed run with mode 15 must leave the prepared state
    // usable.
    EXPECT_EQ(ip.ProcessImage1(&in.rec, &out.rec, 0, 0, 0, 0), 0);
}

TEST(StepLists, EmptyListCopiesWithUnitFactors) {
    OwnedImage in = OwnedImage::Grey(kW, kH, 14, 2);
    pipeline_test::FillRaw(in);
    OwnedImage out = OwnedImage::Grey(kW, kH, 14);
    PROCESS_PARA_INTERN p = Params({}, kW, kH);
    for (double& f : p.RawFactor) f = 3.0;  // replaced by 1.0
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage(in.rec, p, nullptr, out.rec), 0);
    // A sample of 100 has to stay 100; had the factors of 3.0 been kept, it would have become 300.
    EXPECT_EQ(out.grey, in.grey);
}

TEST(StepLists, ColourInputFactorsRunInTheOutput) {
    OwnedImage in = OwnedImage::Colour(kW, kH, 12);
    // The 192 samples run from 100 to 291, and twice 291 is 582, far below the 12-bit limit of
    // 4095, so no value is clipped.
    for (size_t i = 0; i < in.red.size(); ++i) in.red[i] = in.green[i] = in.blue[i] = uint16_t(100 + i);
    OwnedImage out = OwnedImage::Colour(kW, kH, 12);
    PROCESS_PARA_INTERN p = Params({10}, kW, kH);
    p.ColorGain[0] = 2.0;
    p.ColorGain[2] = 1.5;
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage(in.rec, p, nullptr, out.rec), 0);
    for (size_t i = 0; i < in.red.size(); ++i) {
        ASSERT_EQ(out.red[i], uint16_t(in.red[i] * 2)) << i;
        ASSERT_EQ(out.green[i], in.green[i]) << i;
        // Halves round up: 101 * 1.5 = 151.5 becomes 152.
        ASSERT_EQ(out.blue[i], uint16_t(std::floor(in.blue[i] * 1.5 + 0.5))) << i;
    }
}

// [28, 1] applies the LUT and the raw factors in one pass; [1, 28] would reset the factors to 1.0.
TEST(StepLists, LutStepCarriesTheRawFactors) {
    Records r;
    // Each table has its own offset of 10 * c, so that reading the table of another site gives a
    // different value.
    for (int c = 0; c < 4; ++c)
        for (int v = 0; v < 16384; ++v) r.lutValues[size_t(c) * 16384 + size_t(v)] = v / 2.0 + 10 * c;
    OwnedImage in = OwnedImage::Grey(kW, kH, 14, 1);
    pipeline_test::FillRaw(in);
    OwnedImage out = OwnedImage::Grey(kW, kH, 14);
    PROCESS_PARA_INTERN p = Params({28, 1}, kW, kH);
    const double f[4] = {1.0, 1.25, 1.5, 2.0};
    std::copy(f, f + 4, p.RawFactor);
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage(in.rec, p, &r.lut, out.rec), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The row parity counts twice and the column parity once, so row 1, column 0 is site
            // 2. The same index picks the table and the raw factor.
            const int c = 2 * (y & 1) + (x & 1);
            const uint16_t raw = in.grey[size_t(y) * kW + size_t(x)];
            // The table comes first and the factor multiplies its value. At site 1 a raw value of
            // 1001 gives 500.5 + 10 = 510.5, times 1.25 is 638.125, and adding 0.5 before the cut
            // to an integer gives 638.
            const double v = f[c] * r.lutValues[size_t(c) * 16384 + raw] + 0.5;
            // A raw value of 16383 at site 3 would give 8221.5 * 2 = 16443, which still fits 16
            // bits but not the 14 bits of the image; hence the limit of 16383.
            ASSERT_EQ(out.grey[size_t(y) * kW + size_t(x)], uint16_t(std::min(v, 16383.0))) << y << "," << x;
        }
}

TEST(StepTable, CodesAndHighFrameModes) {
    EXPECT_EQ(step_spec(5).exec, StepExec::Defects);
    // Code 9 has no step behind it, yet the lookup must return a usable entry; the list {1, 9, 7}
    // in the table above is refused.
    EXPECT_EQ(step_spec(9).exec, StepExec::Nothing);
    EXPECT_EQ(step_spec(9).cls, StepClass::None);
    EXPECT_EQ(step_spec(41).cls, StepClass::ColourNoise);
    EXPECT_EQ(step_spec(515).cls, StepClass::ColourDib);
    EXPECT_EQ(high_frame_mode(2).columnStep, 3);
    EXPECT_EQ(high_frame_mode(2).rowFactor, 2);
    EXPECT_EQ(high_frame_mode(2).border[3], 7);
    EXPECT_FALSE(high_frame_mode(9).hasBorder);
    EXPECT_EQ(high_frame_mode(99).method, 3014);
    EXPECT_EQ(bayer_type(0), 1);
    EXPECT_EQ(bayer_type(4), 3);
}

// A shortcut from 100 on stands for a whole list and must be alone, so {100, 7} gives 2. Other
// lists get a raw step in front unless they begin with 1 or 28, and the field mode chooses its
// code: {5, 7} becomes {2, 5, 7} in mode 1 and {1, 5, 7} in mode 4.
TEST(Ergaenz, ShortcutsAndLeadingRawStep) {
    CImageProcessing ip;
    struct Case { std::vector<uint32_t> codes; int fieldMode; int result; std::vector<uint32_t> expect; };
    const Case cases[] = {
        {{100}, 0, 0, {1, 5}},       {{101}, 0, 0, {1, 5, 7}},   {{102}, 0, 0, {3, 5}},
        {{103}, 2, 0, {4, 5, 7}},    {{100}, 2, 0, {2, 5}},      {{100, 7}, 0, 2, {}},
        {{104}, 0, 0, {1}},          {{5, 7}, 1, 0, {2, 5, 7}},  {{5, 7}, 4, 0, {1, 5, 7}},
        {{28, 7}, 0, 0, {28, 7}},    {{}, 0, 0, {1}},
    };
    for (const Case& c : cases) {
        // The call rewrites the list in place, so each case starts from fresh parameters.
        PROCESS_PARA_INTERN p = Params({}, kW, kH);
        for (size_t k = 0; k < c.codes.size(); ++k) p.ProcessList[k] = c.codes[k];
        // A marker: it can only read 1.0 afterwards if the call has reset the factors.
        p.RawFactor[1] = 2.0;
        ASSERT_EQ(ip.ergaenz_aufnahme(&p, c.fieldMode), c.result) << Join(c.codes);
        if (c.result != 0) continue;
        int n = 0;
        while (n < 20 && p.ProcessList[n] != 0) ++n;
        EXPECT_EQ(Join(p.ProcessList, n), Join(c.expect)) << Join(c.codes);
        // True when the raw step was put in by the call and not by the caller. An inserted step
        // must change nothing, so its factors have to be 1.0.
        const bool inserted = c.codes.empty() || (c.codes[0] != 28 && c.codes[0] < 100 && c.codes[0] != 1);
        if (inserted) {
            EXPECT_EQ(p.RawFactor[1], 1.0);
        }
    }
    // With no free place left the call still succeeds: place 0 becomes 1 and the last one still
    // holds 13, so one of the twenty given codes is lost.
    PROCESS_PARA_INTERN full = Params({}, kW, kH);
    for (int k = 0; k < 20; ++k) full.ProcessList[k] = 13;
    ASSERT_EQ(ip.ergaenz_aufnahme(&full, 0), 0);
    EXPECT_EQ(full.ProcessList[0], 1u);
    EXPECT_EQ(full.ProcessList[19], 13u);
    EXPECT_EQ(ip.ergaenz_aufnahme(nullptr, 0), 2);
}

TEST(WorkImages, AllocatedOncePerPreparationAndSized) {
    OwnedImage in = OwnedImage::Grey(kW, kH, 8);
    OwnedImage out = OwnedImage::Colour(kW, kH, 8);
    PROCESS_PARA_INTERN p = Params({1, 7}, kW, kH);
    CImageProcessing ip;
    // The samples are filled in only after this call, so the preparation may depend on the records
    // but not on the image content.
    ASSERT_EQ(ip.ProcessImage0(&in.rec, &p, nullptr, &out.rec, 0, 0, 0), 0);
    // 8-bit records still get 16-bit planes: every step writes 16-bit samples.
    pipeline_test::FillRaw(in);
    EXPECT_EQ(ip.ProcessImage1(&in.rec, &out.rec, 0, 0, 0, 0), 0);
    // An image too large to allocate leaves the object unprepared with 1.
    OwnedImage huge = OwnedImage::Grey(1, 1, 14);
    // 2^30 by 2^30 is 2^60 samples. In 32 bits that product would come out as 0, so the size has
    // to be worked out in a wider type for the allocation to fail. The vector itself holds a
    // single sample.
    huge.rec.Width = 1 << 30;
    huge.rec.Height = 1 << 30;
    OwnedImage hugeOut = huge;
    hugeOut.rec.Type = QLET_IMAGE_GRAY;
    EXPECT_EQ(ip.ProcessImage0(&huge.rec, &p, nullptr, &hugeOut.rec, 0, 0, 0), 1);
    // The same object was prepared a moment ago; a failed preparation has to take that state away
    // too.
    EXPECT_FALSE(ip.prepared());
}

}  // namespace

namespace {

// A colour image straight into a DIB: the input is copied into a work image, never into the DIB it becomes.
TEST(SoundForms, ColourImageIntoDib) {
    OwnedImage in = OwnedImage::Colour(kW, kH, 8, 1);
    // The three planes differ, so exchanged channels would show: sample 100 is 100 in red, 300 -
    // 256 = 44 in green and 700 - 512 = 188 in blue.
    for (size_t i = 0; i < in.red.size(); ++i) {
        in.red[i] = uint16_t(i % 256);
        in.green[i] = uint16_t((i * 3) % 256);
        in.blue[i] = uint16_t((i * 7) % 256);
    }
    OwnedImage dib = OwnedImage::Dib(kW, kH);
    PROCESS_PARA_INTERN p = Params({34}, kW, kH);
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage(in.rec, p, nullptr, dib.rec), 0);
    CDibLuts luts;
    // One entry for each value of an 8-bit sample, 2^8 = 256.
    luts.init(256);
    OwnedImage expect = OwnedImage::Dib(kW, kH);
    ASSERT_EQ(berechdib(&luts, &in.rec, &expect.rec), 0);
    EXPECT_EQ(dib.dib, expect.dib);
}

TEST(SoundForms, DibIntoARecordTooSmallIsRefused) {
    OwnedImage in = OwnedImage::Grey(kW, kH, 8);
    OwnedImage grey = OwnedImage::Grey(kW, kH, 8);  // 2 bytes a pixel, a DIB needs 3 and padding
    PROCESS_PARA_INTERN p = Params({1, 34}, kW, kH);
    CImageProcessing ip;
    // A DIB row needs 16 * 3 = 48 bytes and the plane has 32, which makes 576 bytes against 384
    // for the 12 rows.
    EXPECT_EQ(ip.ProcessImage(in.rec, p, nullptr, grey.rec), 2);
}

TEST(SoundForms, RawMatrixReadsTheInputsOwnSize) {
    OwnedImage in = OwnedImage::Grey(kW, kH, 12, 1);
    pipeline_test::FillRaw(in);
    OwnedImage out = OwnedImage::Grey(kW + 4, kH + 2, 12);
    const double unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    PROCESS_PARA_INTERN p = Params({32}, kW, kH);
    // The field takes a plain pointer, but unit is const, so the run must not write through it.
    p.pColorMatrix = const_cast<double*>(unit);
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage(in.rec, p, nullptr, out.rec), 0);
    // Red and blue sites keep their values under the unit matrix.
    EXPECT_EQ(out.grey[1], in.grey[1]);
    // Index 16 is row 1, column 0 only when rows are 16 samples long, so the result is laid out
    // with the input's width and not with the output record's 20.
    EXPECT_EQ(out.grey[kW], in.grey[kW]);
}

TEST(SoundForms, CopyKeepsTheOutputsRowLength) {
    OwnedImage in = OwnedImage::Grey(4, 3, 12);
    // The values start at 1, so that a copied sample can be told from a place left at 0.
    for (size_t i = 0; i < in.grey.size(); ++i) in.grey[i] = uint16_t(i + 1);
    OwnedImage out = OwnedImage::Grey(6, 3, 12);
    ASSERT_EQ(CImageProcessing::bildkopieren(&in.rec, &out.rec), 0);
    EXPECT_EQ(out.grey[6], 5);  // row 1 starts at the output's row length
    EXPECT_EQ(out.grey[4], 0);
    OwnedImage small = OwnedImage::Grey(3, 3, 12);
    EXPECT_EQ(CImageProcessing::bildkopieren(&in.rec, &small.rec), 2);
    OwnedImage colour = OwnedImage::Colour(4, 3, 12);
    EXPECT_EQ(CImageProcessing::bildkopieren(&in.rec, &colour.rec), 2);
}

}  // namespace

namespace {

// [7, 15, 34] on a 12-bit mosaic: the DIB holds the display tables' values of the matrix result, as [7, 15]
// followed by the colour DIB conversion gives them (the fused form is for 8-bit images).
TEST(SoundForms, MatrixIntoDibOfADeepImageUsesTheWholeTables) {
    constexpr int w = 24, h = 20;
    OwnedImage raw = OwnedImage::Grey(w, h, 12, 1);
    pipeline_test::FillRaw(raw);
    // Each row adds up to 1. The first and last rows mix the channels, so the result differs from
    // a plain interpolation.
    const double m[9] = {1.1, -0.05, -0.05, 0, 1, 0, -0.1, 0, 1.1};
    PROCESS_PARA_INTERN p = Params({7, 15, 34}, w, h);
    p.pColorMatrix = const_cast<double*>(m);
    OwnedImage dib = OwnedImage::Dib(w, h);
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage(raw.rec, p, nullptr, dib.rec), 0);
    EXPECT_EQ(Join(ip.parameters().ProcessList, ip.stepCount()), "7,515");

    OwnedImage colour = OwnedImage::Colour(w, h, 12, 1);
    PROCESS_PARA_INTERN q = Params({7, 15}, w, h);
    q.pColorMatrix = const_cast<double*>(m);
    CImageProcessing ref;
    ASSERT_EQ(ref.ProcessImage(raw.rec, q, nullptr, colour.rec), 0);
    // Set after the run and just before the conversion, so the reference does not depend on what
    // the run left in this field.
    colour.rec.BayerCode = 1;
    CDibLuts luts;
    // A 12-bit sample needs 2^12 = 4096 entries; tables for 8 bits would cover only its lowest 256
    // values.
    luts.init(4096);
    OwnedImage expect = OwnedImage::Dib(w, h);
    ASSERT_EQ(berechdib(&luts, &colour.rec, &expect.rec), 0);
    EXPECT_EQ(dib.dib, expect.dib);
}

}  // namespace
