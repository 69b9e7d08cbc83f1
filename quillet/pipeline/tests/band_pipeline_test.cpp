// The pipeline on bands of the frame: the same bytes as on one band for every step list, Bayer phase, number of
// workers and uneven heights; cancels that end every worker; no allocation in the steady state.

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "quillet/pipeline/BandWorkers.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/tests/allocation_counter.h"
#include "quillet/pipeline/tests/pipeline_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using pipeline_test::DefectBuffer;
using pipeline_test::OwnedImage;
using pipeline_test::Params;

constexpr int kW = 50;
constexpr int kBits = 14;
constexpr int kMinRows = 6;
// 74 rows divide evenly by none of the workers' numbers but 1 and 2 (and then into bands of odd height); 11 rows
// are fewer than two bands.
constexpr int kHeights[] = {74, 11};
constexpr int kWorkers[] = {1, 2, 3, 7, 8};

enum class In { Grey, Colour, GreyInPlace };
enum class Out { Colour, Dib, Grey };
// Camera-less; a camera frame through the first step and the rest; a monochrome frame read with horizontal
// subsampling into a buffer of twice its rows (line doubling).
enum class Road { List, Camera, Doubling };

struct BandCase {
    const char* name;
    std::vector<uint32_t> codes;
    In in;
    Out out;
    Road road = Road::List;
    int hfrMode = 0, binningA = 0, binningB = 0;
    int width = kW;
    int shadingMode = 1;
    int shortHeight = kHeights[1];
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name;
}

// Everything a step may need, with values that make every step change the pixels.
struct Records {
    int w, h;
    std::vector<uint16_t> gain;
    std::vector<int16_t> offset;
    QLET_SHADING_DATA shading{};
    DefectBuffer defects;
    Matrix m18{18, {1.1, -0.05, 0, 0, 0.95, 0.05, 0.02, -0.1, 1.05, 0.01, 0, 0, 0, 0.02, 0, 0, 0, 0.01}};
    double m9[9] = {1.2, -0.1, -0.1, -0.05, 1.1, -0.05, 0.0, -0.2, 1.2};
    int table = 0;
    std::vector<double> lutValues = std::vector<double>(4 * 16384, 0.0);
    QLET_LUT lut{4, 16384, nullptr};

    Records(int width, int height, int shadingMode)
        : w(width), h(height), gain(size_t(w) * h), offset(size_t(w) * h), defects(w, h, 12, 5, false) {
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> g(3600, 4600), o(-30, 30);
        for (auto& v : gain)
            v = uint16_t(g(rng));
        for (auto& v : offset)
            v = int16_t(o(rng));
        shading.pGain = gain.data();
        shading.pOffset = offset.data();
        shading.Width = w;
        shading.Height = h;
        shading.ShadingMode = shadingMode;
        // Without the gain map the raw factors follow the offsets.
        shading.RawFactor = 1;
        const double factors[4] = {1.1, 0.9, 1.2, 1.05};
        std::copy(factors, factors + 4, shading.Factor);
        for (int c = 0; c < 4; ++c)
            for (int v = 0; v < 16384; ++v)
                lutValues[size_t(c) * 16384 + size_t(v)] = v * (0.9 + 0.03 * c);
        lut.pValues = lutValues.data();
    }
    PROCESS_PARA_INTERN params(const std::vector<uint32_t>& codes) {
        PROCESS_PARA_INTERN p = Params({}, w, h);
        for (size_t k = 0; k < codes.size() && k < 20; ++k)
            p.ProcessList[k] = codes[k];
        p.pShadingData = &shading;
        p.pBlemishData = &defects.data;
        p.pMatrix18 = &m18;
        p.pColorMatrix = m9;
        p.pTable1 = &table;
        p.pTable2 = &table;
        p.RawFactor[0] = 1.1;
        p.RawFactor[3] = 1.25;
        p.ColorGain[0] = 1.5;
        p.ColorGain[2] = 1.2;
        return p;
    }
};

// A textured mosaic (or colour image) with sharp edges, so that band seams would show.
OwnedImage Input(In in, int w, int h, int bayerCode) {
    OwnedImage im =
        in == In::Colour ? OwnedImage::Colour(w, h, kBits, bayerCode) : OwnedImage::Grey(w, h, kBits, bayerCode);
    std::mt19937 rng(unsigned(w * 131 + h * 7 + bayerCode));
    std::uniform_int_distribution<int> noise(0, 2000);
    auto value = [&](int x, int y) {
        const int edge = ((x / 7 + y / 5) & 1) ? 9000 : 2000;
        return uint16_t(std::min(16383, edge + (x * 37 + y * 53) % 3000 + noise(rng)));
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + size_t(x);
            if (in == In::Colour) {
                im.red[i] = value(x, y);
                im.green[i] = value(x + 3, y);
                im.blue[i] = value(x, y + 2);
            } else {
                im.grey[i] = value(x, y);
            }
        }
    return im;
}

OwnedImage Output(Out out, int w, int h) {
    return out == Out::Colour ? OwnedImage::Colour(w, h, kBits)
           : out == Out::Dib  ? OwnedImage::Dib(w, h)
                              : OwnedImage::Grey(w, h, kBits);
}

// Runs the list camera-less on an object with `workers` workers; the output image and the result.
struct ListRun {
    OwnedImage out;
    int result = -1;
};

ListRun RunList(CImageProcessing& ip, const BandCase& c, int h, int bayerCode, const OwnedImage* given = nullptr,
                uint16_t outputFill = 0) {
    const int w = c.width;
    Records r(w, h, c.shadingMode);
    OwnedImage in = given != nullptr ? *given : Input(c.in, w, h, bayerCode);
    // The binned form with sub-sampling narrows the output; high-frame-rate readouts and line doubling give
    // twice the rows.
    const int outW = c.binningA ? (w / c.binningA) & ~1 : w;
    const int outH = c.hfrMode > 0 || c.road == Road::Doubling ? 2 * h : h;
    ListRun run;
    run.out = c.in == In::GreyInPlace ? in : Output(c.out, outW, outH);
    if (c.in != In::GreyInPlace)
        for (auto* plane : {&run.out.grey, &run.out.red, &run.out.green, &run.out.blue})
            std::fill(plane->begin(), plane->end(), outputFill);
    QLET_IMAGE outRecord = run.out.rec;
    QLET_IMAGE inRecord = c.in == In::GreyInPlace ? run.out.rec : in.rec;
    PROCESS_PARA_INTERN prm = r.params(c.codes);
    if (c.road == Road::List && c.hfrMode == 0 && c.binningA == 0 && c.binningB == 0) {
        run.result = ip.ProcessImage(inRecord, prm, &r.lut, outRecord);
        return run;
    }
    ip.setzmaxwert((1 << kBits) - 1);
    run.result = ip.ProcessImage0(&inRecord, &prm, &r.lut, &outRecord, 0, 0, 0);
    if (run.result != 0)
        return run;
    if (c.road == Road::List) {
        run.result = ip.ProcessImage1(&inRecord, &outRecord, 0, c.hfrMode, c.binningA, c.binningB);
        return run;
    }
    const bool doubling = c.road == Road::Doubling;
    std::vector<uint16_t> frame = in.grey;
    ip.schritt1(2, frame.data(), 0, 0, w, h, kBits, kBits, doubling ? 2 : 1, 1, &outRecord, 0, doubling ? 1 : 0);
    run.result = ip.ProcessImage1(&outRecord, &outRecord, 1, c.hfrMode, c.binningA, c.binningB);
    return run;
}

// The first differing sample of two images, or an empty text.
std::string FirstDifference(const OwnedImage& a, const OwnedImage& b, int w) {
    const std::vector<uint16_t>* planes[4][2] = {
        {&a.grey, &b.grey}, {&a.red, &b.red}, {&a.green, &b.green}, {&a.blue, &b.blue}};
    const char* names[4] = {"grey", "red", "green", "blue"};
    for (int p = 0; p < 4; ++p) {
        const auto& x = *planes[p][0];
        const auto& y = *planes[p][1];
        if (x.size() != y.size())
            return std::string(names[p]) + " size";
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != y[i])
                return std::string(names[p]) + " at row " + std::to_string(i / size_t(w)) + " column " +
                       std::to_string(i % size_t(w)) + ": " + std::to_string(x[i]) + " for " + std::to_string(y[i]);
    }
    if (a.dib != b.dib) {
        for (size_t i = 0; i < a.dib.size() && i < b.dib.size(); ++i)
            if (a.dib[i] != b.dib[i])
                return "display byte " + std::to_string(i);
        return "display size";
    }
    return {};
}

// One object per number of workers, shared by the cases: a pool is made once, as for a camera.
class BandedLists : public ::testing::TestWithParam<BandCase> {
protected:
    static void SetUpTestSuite() {
        one_ = new CImageProcessing;
        one_->setBandWorkers(1);
        for (size_t k = 0; k < std::size(kWorkers); ++k) {
            banded_[k] = new CImageProcessing;
            banded_[k]->setBandWorkers(kWorkers[k]);
            banded_[k]->setMinBandRows(kMinRows);
        }
    }
    static void TearDownTestSuite() {
        delete one_;
        for (CImageProcessing*& ip : banded_) {
            delete ip;
            ip = nullptr;
        }
    }
    static CImageProcessing* one_;
    static CImageProcessing* banded_[std::size(kWorkers)];
};
CImageProcessing* BandedLists::one_ = nullptr;
CImageProcessing* BandedLists::banded_[std::size(kWorkers)] = {};

TEST_P(BandedLists, EqualOneBandForEveryPhaseWorkersAndHeight) {
    const BandCase& c = GetParam();
    for (int h : {kHeights[0], c.shortHeight})
        for (int bayerCode = 1; bayerCode <= 4; ++bayerCode) {
            const ListRun want = RunList(*one_, c, h, bayerCode);
            ASSERT_EQ(want.result, 0) << "height " << h;
            for (size_t k = 0; k < std::size(kWorkers); ++k) {
                const ListRun got = RunList(*banded_[k], c, h, bayerCode);
                ASSERT_EQ(got.result, want.result);
                EXPECT_EQ(got.out.rec.Type, want.out.rec.Type);
                EXPECT_EQ(FirstDifference(got.out, want.out, c.width), "")
                    << kWorkers[k] << " workers, height " << h << ", Bayer code " << bayerCode;
            }
        }
    for (size_t k = 0; k < std::size(kWorkers); ++k) {
        EXPECT_EQ(banded_[k]->bandsFor(74), std::min(kWorkers[k], 74 / kMinRows));
        EXPECT_EQ(banded_[k]->bandsFor(11), 1);
    }
}

// clang-format off
const BandCase kBandCases[] = {
    {"Empty",                {},                 In::Grey,        Out::Grey},
    {"ShadingFoldedIntoLut", {28, 3, 7},         In::Grey,        Out::Colour},
    {"ShadingThenLut",       {3, 28, 7},         In::Grey,        Out::Colour},
    {"RawFactorsIntoLut",    {28, 1},            In::Grey,        Out::Grey},
    {"FactorsIntoMatrixDib", {7, 15, 10, 34},    In::Grey,        Out::Dib},
    {"Matrix18",             {7, 14, 34},        In::Grey,        Out::Colour},
    {"ColourInFactors",      {10},               In::Colour,      Out::Colour},
    {"GreyInPlaceRawDefect", {1, 5},             In::GreyInPlace, Out::Grey},
    {"NoiseBetween",         {5, 7, 41, 10, 34}, In::Grey,        Out::Dib},
    {"MainRoad",             {1, 5, 8, 15},      In::Grey,        Out::Colour},
    {"MainRoadDib",          {1, 5, 8, 15, 34},  In::Grey,        Out::Dib},
    {"RawNoiseSwitchesAB",   {1, 35, 5, 7},      In::Grey,        Out::Colour},
    {"GreyDib",              {1, 5, 34},         In::Grey,        Out::Dib},
    {"FactorsFoldedTwice",   {7, 10, 10},        In::Grey,        Out::Colour},
    {"EndAt46",              {1, 46, 7},         In::Grey,        Out::Grey},
    {"ColourDibOfColourInput", {34},             In::Colour,      Out::Dib},
    {"RawThenDefects",       {1, 5},             In::Grey,        Out::Grey},
    {"Bayer2018",            {1, 7, 15},         In::Grey,        Out::Colour},
    {"Bayer2019And2020",     {1, 44},            In::Grey,        Out::Colour},
    {"Bayer2020",            {1, 45, 10},        In::Grey,        Out::Colour},
    // Raw factors and shading in their field forms, through the LUT step, and shading without the gain map
    // followed by the raw factors.
    {"RawFactorFields",      {2, 5, 7},          In::Grey,        Out::Colour},
    {"ShadingFields",        {4, 7, 15},         In::Grey,        Out::Colour},
    {"ShadingFieldsIntoLut", {29, 4, 7},         In::Grey,        Out::Colour},
    {"RawFactorFieldsIntoLut", {29, 2},          In::Grey,        Out::Grey},
    {"FieldsInPlace",        {5, 4, 7},          In::Grey,        Out::Colour},
    {"ShadingInPlace",       {3, 5},             In::GreyInPlace, Out::Grey},
    {"ShadingOffsetsThenFactors", {3, 5, 7, 15}, In::Grey,        Out::Colour, Road::List, 0, 0, 0, kW, 3},
    {"ShadingGainOnly",      {3, 34},            In::Grey,        Out::Dib,    Road::List, 0, 0, 0, kW, 0},
    // The first step on camera frames: raw factors, shading, the shading LUT.
    {"CameraShading",        {3, 5, 7, 15},      In::Grey,        Out::Colour, Road::Camera},
    {"CameraShadingOffsets", {3, 5, 7, 34},      In::Grey,        Out::Dib,    Road::Camera, 0, 0, 0, kW, 4},
    {"CameraShadingLut",     {28, 3, 7},         In::Grey,        Out::Colour, Road::Camera},
    {"CameraRawFactorsLut",  {28, 1, 5, 7, 10},  In::Grey,        Out::Colour, Road::Camera},
    // Binned frames (binning A with sub-sampling, B at full width; A wins over B).
    {"BinningA",             {1, 7},             In::Grey,        Out::Colour, Road::List, 0, 3, 0, 48},
    {"BinningA8",            {1, 8, 15},         In::Grey,        Out::Colour, Road::List, 0, 3, 0, 48},
    {"BinningA31",           {1, 5, 31},         In::Grey,        Out::Colour, Road::List, 0, 5, 0, 48},
    {"BinningB",             {1, 7, 10},         In::Grey,        Out::Colour, Road::List, 0, 0, 3, 48},
    {"BinningB30",           {1, 30},            In::Grey,        Out::Colour, Road::List, 0, 0, 5, 48},
    {"BinningAOverB",        {1, 5, 7, 15},      In::Grey,        Out::Colour, Road::List, 0, 3, 5, 48},
    {"BinningCamera",        {1, 5, 7, 15, 34},  In::Grey,        Out::Dib,    Road::Camera, 0, 3, 0, 48},
    // High-frame-rate readouts: the interface's operations, the own line interpolation.
    {"HighFrameCamera",      {1, 7},             In::Grey,        Out::Colour, Road::Camera, 2, 0, 0, 48},
    {"HighFrameMode1",       {1, 5, 8, 15},      In::Grey,        Out::Colour, Road::List, 1, 0, 0, 48},
    {"HighFrameMode8",       {1, 7, 15},         In::Grey,        Out::Colour,    Road::List, 8, 0, 0, 48},
    {"HighFrameMode8Dib",    {1, 7, 15, 34},     In::Grey,        Out::Dib,    Road::List, 8, 0, 0, 48},
    {"HighFrameOwn",         {3, 31, 10},        In::Grey,        Out::Colour, Road::List, 2, 0, 0, 48},
    // Line doubling of monochrome frames, after raw factors and after shading.
    {"LineDoubling",         {1},                In::Grey,        Out::Grey,   Road::Doubling},
    {"LineDoublingShading",  {3},                In::Grey,        Out::Grey,   Road::Doubling},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Pipeline, BandedLists, ::testing::ValuesIn(kBandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- field frames: every row of the frame written, also of an odd height and in place, whatever the work planes
// held before

bool FieldCode(uint32_t code) {
    return code == 2 || code == 4 || code == 29;
}

// The sensor frame a field frame stands for: field 0 (the odd rows) fills the upper half of the buffer, field 1
// (the even rows) the rest from row height / 2.
OwnedImage SensorRows(const OwnedImage& fields, int w, int h) {
    OwnedImage frame = fields;
    const int half = h / 2;
    for (int y = 0; y < h; ++y) {
        const int from = (y & 1) ? y / 2 : half + y / 2;
        std::copy_n(fields.grey.begin() + ptrdiff_t(from) * w, w, frame.grey.begin() + ptrdiff_t(y) * w);
    }
    return frame;
}

// The list on the sensor frame: the steps before the field step on the field frame, then the whole-frame forms
// of the rest on its rows in sensor order.
ListRun SensorOrderRun(CImageProcessing& ip, const BandCase& c, int h, int bayerCode) {
    const auto field = std::find_if(c.codes.begin(), c.codes.end(), FieldCode);
    BandCase before = c, after = c;
    before.codes.assign(c.codes.begin(), field);
    before.in = In::Grey;
    before.out = Out::Grey;
    after.codes.clear();
    for (auto k = field; k != c.codes.end(); ++k)
        after.codes.push_back(*k == 2 ? 1 : *k == 4 ? 3 : *k == 29 ? 28 : *k);
    after.in = In::Grey;
    OwnedImage fields = Input(In::Grey, c.width, h, bayerCode);
    if (!before.codes.empty()) {
        ListRun first = RunList(ip, before, h, bayerCode, &fields);
        if (first.result != 0)
            return first;
        // The output record is passed by value and keeps its own fields: the frame takes the state the steps before
        // gave it.
        fields = std::move(first.out);
        fields.rec.BayerCode = bayerCode;
        fields.rec.DefectsCorrected = 1;
    }
    const OwnedImage frame = SensorRows(fields, c.width, h);
    return RunList(ip, after, h, bayerCode, &frame);
}

TEST(FieldFrames, EveryRowFromItsSensorRowWhateverThePoisonTheBandsAndTheRowOrder) {
    // clang-format off
    const BandCase cases[] = {
        {"RawFactors",        {2, 5, 7},  In::Grey,        Out::Colour},
        {"Shading",           {4, 7, 15}, In::Grey,        Out::Colour},
        {"ShadingIntoLut",    {29, 4, 7}, In::Grey,        Out::Colour},
        {"RawFactorsIntoLut", {29, 2},    In::Grey,        Out::Grey},
        // After the defects the field step runs in place on the work image.
        {"ShadingInPlace",    {5, 4, 7},  In::Grey,        Out::Colour},
        {"RawFactorsInPlace", {5, 2, 7},  In::Grey,        Out::Colour},
        {"IntoLutInPlace",    {5, 29, 2, 7}, In::Grey,     Out::Colour},
    };
    // clang-format on
    // Each height differs from the one before, so its first frame takes newly allocated (poisoned) work planes;
    // its second runs on the leftovers of the first.
    const int heights[] = {11, 75, 74};
    const int bayerCodes[] = {1, 2};
    for (const BandCase& c : cases) {
        CImageProcessing reference;
        reference.setBandWorkers(1);
        ListRun want[std::size(heights)][std::size(bayerCodes)];
        for (size_t i = 0; i < std::size(heights); ++i)
            for (size_t j = 0; j < std::size(bayerCodes); ++j) {
                want[i][j] = SensorOrderRun(reference, c, heights[i], bayerCodes[j]);
                ASSERT_EQ(want[i][j].result, 0) << c.name;
            }
        for (int workers : {1, 3})
            for (unsigned char poison : {0x00, 0xff}) {
                pipeline_test::PoisonAllocations poisoned(poison);
                CImageProcessing ip;
                ip.setBandWorkers(workers);
                ip.setMinBandRows(kMinRows);
                for (size_t i = 0; i < std::size(heights); ++i)
                    for (size_t j = 0; j < std::size(bayerCodes); ++j) {
                        const int h = heights[i];
                        const ListRun got = RunList(ip, c, h, bayerCodes[j]);
                        ASSERT_EQ(got.result, 0) << c.name << ", height " << h;
                        EXPECT_EQ(FirstDifference(got.out, want[i][j].out, c.width), "")
                            << c.name << ", height " << h << ", Bayer code " << bayerCodes[j] << ", " << workers
                            << " workers, poison " << int(poison);
                    }
            }
    }
}

// ---- high-frame readouts into work images: the readout fills part of the planes; the rest is black

TEST(HighFrameDisplay, AsTheColourPlanesOfTheReadoutShownWhateverThePoisonAndTheBands) {
    // clang-format off
    const BandCase cases[] = {
        {"Mode8",    {1, 7, 34},  In::Grey, Out::Dib, Road::List, 8, 0, 0, 48},
        {"Mode2",    {1, 7, 34},  In::Grey, Out::Dib, Road::List, 2, 0, 0, 48},
        {"Mode1Own", {1, 31, 34}, In::Grey, Out::Dib, Road::List, 1, 0, 0, 48},
    };
    // clang-format on
    for (const BandCase& c : cases)
        for (int h : {11, 40}) {
            // The readout into a caller's cleared colour planes, then those shown.
            BandCase colour = c, shown = c;
            colour.codes.pop_back();
            colour.out = Out::Colour;
            shown.codes = {34};
            shown.in = In::Colour;
            shown.hfrMode = 0;
            CImageProcessing plain;
            plain.setBandWorkers(1);
            ListRun planes = RunList(plain, colour, h, 2);
            ASSERT_EQ(planes.result, 0);
            planes.out.rec.BayerCode = 2;
            planes.out.rec.Interpolated = 1;
            const ListRun want = RunList(plain, shown, 2 * h, 2, &planes.out);
            ASSERT_EQ(want.result, 0);
            for (int workers : {1, 3})
                for (unsigned char poison : {0x00, 0xa5, 0xff}) {
                    pipeline_test::PoisonAllocations poisoned(poison);
                    CImageProcessing ip;
                    ip.setBandWorkers(workers);
                    ip.setMinBandRows(kMinRows);
                    const ListRun got = RunList(ip, c, h, 2);
                    ASSERT_EQ(got.result, 0) << c.name;
                    EXPECT_EQ(FirstDifference(got.out, want.out, c.width), "")
                        << c.name << ", height " << h << ", " << workers << " workers, poison " << int(poison);
                }
        }
}

// Into a caller's planes the readout writes its part alone: the rest keeps what the caller had there.
TEST(HighFrameDisplay, ACallersPlanesKeepWhatTheReadoutLeaves) {
    const BandCase c{"Mode8", {1, 7}, In::Grey, Out::Colour, Road::List, 8, 0, 0, 48};
    CImageProcessing ip;
    ip.setBandWorkers(1);
    const ListRun run = RunList(ip, c, 11, 2, nullptr, 0xffff);
    ASSERT_EQ(run.result, 0);
    for (const auto* plane : {&run.out.red, &run.out.green, &run.out.blue}) {
        const auto kept = std::count(plane->begin(), plane->end(), uint16_t(0xffff));
        EXPECT_GT(kept, 0);
        EXPECT_LT(kept, std::ptrdiff_t(plane->size()));
    }
}

// ---- camera frames: the first step on the frame, then the rest, over several frames

struct CameraRoad {
    int w, h;
    OwnedImage raw, target;
    DefectBuffer defects;
    PROCESS_PARA_INTERN prm;
    std::vector<uint16_t> frame;
    CImageProcessing ip;
    const double m9[9] = {1.2, -0.1, -0.1, -0.05, 1.1, -0.05, 0.0, -0.2, 1.2};

    CameraRoad(int width, int height, int workers, std::initializer_list<uint32_t> codes, bool dib = false)
        : w(width), h(height), raw(Input(In::Grey, width, height, 2)),
          target(dib ? OwnedImage::Dib(width, height) : OwnedImage::Colour(width, height, kBits)),
          defects(width, height, 40, 3), prm(Params(codes, width, height)), frame(raw.grey) {
        prm.RawFactor[0] = 1.1;
        prm.pBlemishData = &defects.data;
        prm.pColorMatrix = const_cast<double*>(m9);
        ip.setBandWorkers(workers);
        ip.setMinBandRows(kMinRows);
        ip.setzmaxwert((1 << kBits) - 1);
        QLET_IMAGE frameRecord = raw.rec;
        frameRecord.pData = nullptr;
        EXPECT_EQ(ip.ProcessImage0(&frameRecord, &prm, nullptr, &target.rec, 0, 0, 0), 0);
    }
    void oneFrame() {
        std::copy(raw.grey.begin(), raw.grey.end(), frame.begin());
        ip.schritt1(2, frame.data(), 0, 0, w, h, kBits, kBits, 1, 1, &target.rec, 0, 0);
        ip.schritt2(&target.rec, 0, 0, 0);
    }
};

TEST(BandedFrames, CameraRoadEqualsOneBand) {
    for (bool dib : {false, true}) {
        CameraRoad one(64, 53, 1, {1, 5, 8, 15}, dib);
        one.oneFrame();
        for (int workers : {3, 8}) {
            CameraRoad banded(64, 53, workers, {1, 5, 8, 15}, dib);
            banded.oneFrame();
            banded.oneFrame();
            EXPECT_EQ(FirstDifference(banded.target, one.target, 64), "") << workers << " workers, dib " << dib;
        }
    }
}

TEST(BandedFrames, NoAllocationOverFiftyFramesWithEightWorkers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kFrames = 5;
#else
    constexpr int kFrames = 50;
#endif
    CameraRoad road(96, 80, 8, {1, 5, 8, 15, 34}, true);
    ASSERT_EQ(road.ip.bandsFor(80), 8);
    road.oneFrame();
    road.oneFrame();
    const std::vector<uint8_t> first = road.target.dib;
    pipeline_test::AllocationCount count;
    for (int i = 0; i < kFrames; ++i)
        road.oneFrame();
    EXPECT_EQ(count.Count(), 0);
    EXPECT_EQ(road.target.dib, first);
}

// ---- progress and cancel

// The caller's progress function: cancels at its `cancelAt`-th report (0: never) and notes any report after it.
struct Progress {
    std::atomic<int> calls{0};
    std::atomic<int> afterCancel{0};
    std::atomic<bool> cancelled{false};
    std::atomic<int> lastCount{0}, lastMax{0};
    std::atomic<bool> decreased{false};
    int cancelAt = 0;
};

int ProgressFn(int count, int max, void* context) {
    auto* p = static_cast<Progress*>(context);
    if (p->cancelled.load()) {
        p->afterCancel.fetch_add(1);
        return 1;
    }
    if (count < p->lastCount.load())
        p->decreased = true;
    p->lastCount = count;
    p->lastMax = max;
    const int n = p->calls.fetch_add(1) + 1;
    if (p->cancelAt > 0 && n >= p->cancelAt) {
        p->cancelled = true;
        return 1;
    }
    return 0;
}

void InstallProgress(CImageProcessing& ip, Progress* p) {
    void* fn = reinterpret_cast<void*>(&ProgressFn);
    void* context = p;
    ip.interface()->SetParameter(1005, &context);
    ip.interface()->SetParameter(1004, &fn);
    int interval[1] = {1};
    ip.interface()->SetParameter(1003, interval, nullptr);
}

TEST(BandedFrames, MonitorCountsEveryBandAndCancelStopsEveryWorker) {
    constexpr int W = kW, H = 120;
    const BandCase c{"MainRoad", {1, 5, 8, 15}, In::Grey, Out::Colour};
    CImageProcessing one;
    one.setBandWorkers(1);
    const ListRun want = RunList(one, c, H, 1);
    ASSERT_EQ(want.result, 0);

    // The one-band result of a cancel is the frame's result on bands too.
    Progress oneCancel;
    oneCancel.cancelAt = 3;
    InstallProgress(one, &oneCancel);
    const int cancelResult = RunList(one, c, H, 1).result;
    EXPECT_NE(cancelResult, 0);

    CImageProcessing banded;
    banded.setBandWorkers(8);
    banded.setMinBandRows(kMinRows);
    {
        Progress p;
        InstallProgress(banded, &p);
        const ListRun got = RunList(banded, c, H, 1);
        ASSERT_EQ(got.result, 0);
        EXPECT_EQ(FirstDifference(got.out, want.out, W), "");
        EXPECT_GT(p.calls.load(), 8);
        EXPECT_FALSE(p.decreased.load());
        EXPECT_EQ(p.lastCount.load(), p.lastMax.load()) << "every band's units, all of them done";
    }
    for (int cancelAt : {1, 5, 20}) {
        Progress p;
        p.cancelAt = cancelAt;
        InstallProgress(banded, &p);
        EXPECT_EQ(RunList(banded, c, H, 1).result, cancelResult) << cancelAt;
        EXPECT_TRUE(p.cancelled.load());
        EXPECT_EQ(p.afterCancel.load(), 0) << "no band reports on after the cancel";
    }
    // The next frame runs normally.
    Progress quiet;
    InstallProgress(banded, &quiet);
    const ListRun again = RunList(banded, c, H, 1);
    ASSERT_EQ(again.result, 0);
    EXPECT_EQ(FirstDifference(again.out, want.out, W), "");
}

// ---- the number of workers

TEST(BandWorkers, EnvironmentOverridesTheHardwareConcurrency) {
    const char* saved = std::getenv("ORVANTA_THREADS");
    const std::string keep = saved ? saved : "";
    const int hardware = std::max(1, std::min<int>(kMaxBandWorkers, int(std::thread::hardware_concurrency())));
    struct Case {
        const char* value;
        int workers;
    };
    for (Case c : {Case{"1", 1}, Case{"3", 3}, Case{"1000", kMaxBandWorkers}, Case{"0", hardware},
                   Case{"two", hardware}, Case{"-4", hardware}}) {
        setenv("ORVANTA_THREADS", c.value, 1);
        EXPECT_EQ(band_worker_count(), c.workers) << c.value;
    }
    if (saved)
        setenv("ORVANTA_THREADS", keep.c_str(), 1);
    else
        unsetenv("ORVANTA_THREADS");
}

// A job that notes which thread ran each band and fails the bands it is told to.
class NotingJob final : public BandJob {
public:
    std::vector<int> codes;
    std::thread::id threads[8];
    std::atomic<int> runs[8] = {};
    int runBand(int band, int, BandSlot& slot) noexcept override {
        threads[band] = std::this_thread::get_id();
        runs[band].fetch_add(1);
        return slot.index == band ? codes[size_t(band)] : -1;
    }
};

TEST(BandWorkers, EveryBandOnceOnItsWorkerAndTheFirstFailureByBandOrder) {
    BandPool pool(4);
    NotingJob job;
    job.codes = {0, 0, 0, 0};
    EXPECT_EQ(pool.run(job, 4), 0);
    EXPECT_EQ(job.threads[0], std::this_thread::get_id()) << "band 0 runs on the calling thread";
    for (int k = 1; k < 4; ++k) {
        EXPECT_NE(job.threads[k], std::this_thread::get_id());
        for (int j = 1; j < k; ++j)
            EXPECT_NE(job.threads[k], job.threads[j]);
    }
    job.codes = {0, 0, 7, 3};
    EXPECT_EQ(pool.run(job, 4), 7);
    job.codes = {0, 5, 0, 2};
    EXPECT_EQ(pool.run(job, 2), 5) << "bands beyond the count do not run";
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(job.runs[k].load(), k < 2 ? 3 : 2) << k;
}

TEST(BandWorkers, BandsCoverTheFrameOnEvenRows) {
    for (int h : {11, 45, 70, 2672})
        for (int n = 1; n <= 8; ++n) {
            int next = 0;
            for (int k = 0; k < n; ++k) {
                int y0 = 0, y1 = 0;
                band_rows(k, n, h, &y0, &y1);
                EXPECT_EQ(y0, next);
                EXPECT_EQ(y0 % 2, 0);
                EXPECT_LE(y0, y1);
                next = y1;
            }
            EXPECT_EQ(next, h);
        }
}

} // namespace
