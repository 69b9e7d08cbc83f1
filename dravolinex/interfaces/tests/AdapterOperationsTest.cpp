// The buffer adapters of the remaining families: each operation reaches its interface operation with its method
// id, the block values it pushed and the views of the caller's buffers; the pair conversions of the sieve block;
// the replaced block exchanges.

#include "InterfaceTestSupport.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/adapters/CQAP_Blemishes.h"
#include "dravolinex/interfaces/adapters/CQAP_ColorInterpolation.h"
#include "dravolinex/interfaces/adapters/CQAP_ColourFilters.h"
#include "dravolinex/interfaces/adapters/CQAP_MoireFilters.h"
#include "dravolinex/interfaces/adapters/CQAP_Preview.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ids = dlx::ids;

namespace {

constexpr int kAnswer = 77; // what every recorded operation returns
// Marks block entries an adapter leaves alone: where a case expects it, that entry must not have
// been pushed.
constexpr int kOpSentinel = -7;
constexpr double kSentinelDouble = -7.5;
// The blocks the adapters write; each is filled with sentinels before a case runs.
constexpr int kWatched[] = {251, 501, 2000, 4001, 7001, 8001, 11001, 12001, 14001, 16001, 17001};

// What an operation saw at the moment it was called. The blocks are copied here because a later
// push would overwrite them in the interface.
struct Call {
    std::string op;
    int id = 0;
    std::vector<int> args; // the operation's other int arguments
    int inRows = 0, inColumns = 0, outRows = 0, outColumns = 0;
    std::map<int, std::vector<int>> ints; // every watched block and 1999 at the call
    std::map<int, std::vector<double>> doubles;
    // -1 means that no list was handed over, which keeps that case apart from a list with no
    // defects.
    int listPoints = -1, listColumns = -1, listDoubleColumns = -1; // of a defect list handed over
    // Kept only for comparing identity. The list may belong to the adapter's call and be gone
    // afterwards, so it must not be read through this pointer.
    const void* list = nullptr;
};

// A real interface whose adapter-facing operations record their call and return kAnswer without running.
class Recorder : public TolunInterpolationsInterface1 {
public:
    using I1 = TolunInterpolationsInterface1;
    using I1::BayermaskenInterpolation;
    using I1::BlemishKorrektur;
    using I1::BlinkerSuchen;
    using I1::BlinkerSuchen4Shot;
    using I1::RauschBlinkerMarkieren;
    using I1::RGBBlemishKorrektur;

    // 16383 becomes the maximum in block 1999, which is how a case tells the interface's own value
    // from the 4095 an adapter sets.
    Recorder() { FinishConstruction(16383); }

    std::vector<Call> calls;
    bool forward = false; // run the real operation instead of answering kAnswer

    // The overrides record first, so the blocks are seen as the adapter left them, and then
    // answer. Where the real operation runs, it is called with its class name, as an unqualified
    // call would come back to the override and recurse without end.
    int BayermaskenInterpolation(int id, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                 CI2Matrix* B) override {
        Note("BayermaskenInterpolation", id, {a->firstRow, a->flag ? 1 : 0}, raw, R);
        return forward ? I1::BayermaskenInterpolation(id, a, raw, R, G, B) : kAnswer;
    }
    int GetMaxBMIRand(int method) override {
        Note("GetMaxBMIRand", method, {}, nullptr, nullptr);
        return kAnswer;
    }
    int BlemishKorrektur(int id, CI2Matrix* image, CBlemishPixel2* list) override {
        Note("BlemishKorrektur", id, {}, image, nullptr, list);
        return forward ? I1::BlemishKorrektur(id, image, list) : kAnswer;
    }
    int BlemishKorrekturSpalte(int id, int a, int b, CI2Matrix* image, CBlemishPixel2* list) override {
        Note("BlemishKorrekturSpalte", id, {a, b}, image, nullptr, list);
        return kAnswer;
    }
    int BlemishKorrekturSpalte2(int id, int a, int b, CI2Matrix* image, CBlemishPixel2* list) override {
        Note("BlemishKorrekturSpalte2", id, {a, b}, image, nullptr, list);
        // The columns are read during the call, as the list may not outlive it, and replace those
        // of an earlier call.
        if (list) {
            columnsSeen.clear();
            for (int k = 0; k < list->AnzSpaltenDefekte; ++k)
                columnsSeen.push_back((*list->SpaltenDefektListe)[k].col);
        }
        return forward ? I1::BlemishKorrekturSpalte2(id, a, b, image, list) : kAnswer;
    }
    int BlinkerSuchen(int id, CI2Matrix* image, CI2Matrix* marks) override {
        Note("BlinkerSuchen/marks", id, {}, image, marks);
        return kAnswer;
    }
    // The suffixes after a slash tell overloads apart, since a case compares the recorded name and
    // not the signature.
    int BlinkerSuchen(int id, CBereich* a, CI2Matrix* image, CI2Matrix* marks) override {
        Note("BlinkerSuchen/area/marks", id, {a->firstRow, a->lastColumn}, image, marks);
        return kAnswer;
    }
    // The mask is a CI4Matrix, which Note does not take, so its size travels in the arguments.
    int RauschBlinkerKorrigieren(int id, CI2Matrix* image, CI4Matrix* mask) override {
        Note("RauschBlinkerKorrigieren", id, {mask->rows, mask->columns}, image, nullptr);
        return forward ? I1::RauschBlinkerKorrigieren(id, image, mask) : kAnswer;
    }
    int RauschBlinkerMarkieren(int id, CI2Matrix* image, CI4Matrix* mask) override {
        Note("RauschBlinkerMarkieren", id, {mask->rows, mask->columns}, image, nullptr);
        return forward ? I1::RauschBlinkerMarkieren(id, image, mask) : kAnswer;
    }
    int RauschBlinkerMarkieren(int id, CI2Matrix* first, CI2Matrix* second, CI4Matrix* mask) override {
        Note("RauschBlinkerMarkieren/2", id, {mask->rows, mask->columns}, first, second);
        return kAnswer;
    }
    int RGBBlemishKorrektur(int id, CI2Matrix* R, CI2Matrix*, CI2Matrix*, CBlemishPixel2* list) override {
        Note("RGBBlemishKorrektur", id, {}, R, nullptr, list);
        return kAnswer;
    }
    int RGBBlemishKorrektur(int id, int x, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list) override {
        Note("RGBBlemishKorrektur/k", id, {x}, R, nullptr, list);
        // Points are appended, unlike the columns above, so several calls would add up.
        if (list)
            for (int k = 0; k < list->AnzPunktDefekte; ++k)
                pointsSeen.push_back({(*list->PunktDefektListe)[k].row, (*list->PunktDefektListe)[k].col});
        return forward ? I1::RGBBlemishKorrektur(id, x, R, G, B, list) : kAnswer;
    }
    int BlinkerSuchen4Shot(int id, CI2Matrix* R, CI2Matrix*, CI2Matrix*, CI2Matrix* marks) override {
        Note("BlinkerSuchen4Shot/marks", id, {}, R, marks);
        return kAnswer;
    }
    int BlinkerExtraktion(int threshold, CI2Matrix* marks, CBlemishPixel2* list, int a, int b) override {
        Note("BlinkerExtraktion", threshold, {a, b}, marks, nullptr, list);
        return I1::BlinkerExtraktion(threshold, marks, list, a, b); // the marks must become points
    }
    // The flag is turned into 0 or 1, and the cases expect 0: the adapter hands over the area with
    // its flag unset.
    int SiebMoireFilter(int id, CBereich_Offset* a, CI2Matrix* r, CI2Matrix*, CI2Matrix*, CI2Matrix* ro, CI2Matrix*,
                        CI2Matrix*) override {
        Note("SiebMoireFilter", id, {a->firstRow, a->flag ? 1 : 0}, r, ro);
        return kAnswer;
    }
    int BandpassMoireFilter(int id, CBereich_Offset* a, CI2Matrix* r, CI2Matrix*, CI2Matrix*, CI2Matrix* ro, CI2Matrix*,
                            CI2Matrix*) override {
        Note("BandpassMoireFilter", id, {a->firstRow, a->flag ? 1 : 0}, r, ro);
        return kAnswer;
    }
    int SigmaMoireFilter(int id, CI2Matrix* r, CI2Matrix*, CI2Matrix*, CI2Matrix* ro, CI2Matrix*, CI2Matrix*) override {
        Note("SigmaMoireFilter", id, {}, r, ro);
        return kAnswer;
    }
    int FarbtonGlaettung(int id, CI2Matrix* r, CI2Matrix*, CI2Matrix*, CI2Matrix* ro, CI2Matrix*, CI2Matrix*) override {
        Note("FarbtonGlaettung", id, {}, r, ro);
        return kAnswer;
    }
    int SchaerfeFilter(int id, CBereich_Offset* a, CI2Matrix* r, CI2Matrix*, CI2Matrix*, CI2Matrix* ro, CI2Matrix*,
                       CI2Matrix*) override {
        Note("SchaerfeFilter", id, {a->firstRow, a->flag ? 1 : 0}, r, ro);
        return kAnswer;
    }
    int FarbEntsaettigung(int id, CBereich_Offset* a, CI2Matrix* r, CI2Matrix*, CI2Matrix*) override {
        Note("FarbEntsaettigung", id, {a->firstRow, a->flag ? 1 : 0}, r, nullptr);
        return kAnswer;
    }
    int RGBDynamikanpassung(int id, int level, CI2Matrix* r, CI2Matrix*, CI2Matrix*) override {
        Note("RGBDynamikanpassung", id, {level}, r, nullptr);
        return kAnswer;
    }
    int Destitch(int id, CI2Matrix* image) override {
        Note("Destitch", id, {}, image, nullptr);
        return kAnswer;
    }
    int RGBAbtastung(int id, int phase, CI2Matrix* raw, CI2Matrix* p1, CI2Matrix*, CI2Matrix*) override {
        Note("RGBAbtastung", id, {phase}, raw, p1);
        return kAnswer;
    }
    int TiefpassGlaettung(int id, CI2Matrix* r, CI2Matrix*, CI2Matrix*, CI2Matrix* ro, CI2Matrix*,
                          CI2Matrix*) override {
        Note("TiefpassGlaettung", id, {}, r, ro);
        return kAnswer;
    }
    int UnterAbtastung(int id, CI2Matrix* r, CI2Matrix*, CI2Matrix*, CI2Matrix* ro, CI2Matrix*, CI2Matrix*) override {
        Note("UnterAbtastung", id, {}, r, ro);
        return kAnswer;
    }

    std::vector<int> columnsSeen;
    std::vector<std::pair<int, int>> pointsSeen; // (row, column)

private:
    // Collects one call. Null planes leave their sizes at 0, which the cases expect for operations
    // without an output, and the blocks are read through GetParameter on this same object.
    void Note(const char* op, int id, std::vector<int> args, const CI2Matrix* in, const CI2Matrix* out,
              const CBlemishPixel2* list = nullptr) {
        Call c;
        c.op = op;
        c.id = id;
        c.args = std::move(args);
        if (in) {
            c.inRows = in->rows;
            c.inColumns = in->columns;
        }
        if (out) {
            c.outRows = out->rows;
            c.outColumns = out->columns;
        }
        if (list) {
            c.list = list;
            c.listPoints = list->AnzPunktDefekte;
            c.listColumns = list->AnzSpaltenDefekte;
            c.listDoubleColumns = list->AnzDoppelSpaltenDefekte;
        }
        for (int block : kWatched)
            Snapshot(c, block);
        // Block 1999 is recorded apart because it is not among the watched blocks and so not
        // filled with sentinels, which would destroy the interface's maximum.
        Snapshot(c, ids::kParamMaxGrey);
        calls.push_back(std::move(c));
    }
    void Snapshot(Call& c, int block) {
        std::vector<int> ints(40, 0);
        std::vector<double> doubles(11, 0.0);
        GetParameter(block, ints.data(), doubles.data());
        c.ints[block] = ints;
        c.doubles[block] = doubles;
    }
};

// Runs before the adapter does; whatever still reads -7 or -7.5 at the call was not written by it.
void FillSentinels(TolunInterpolationsInterface& i) {
    std::vector<int> ints(40, kOpSentinel);
    std::vector<double> doubles(11, kSentinelDouble);
    for (int block : kWatched)
        i.SetParameter(block, ints.data(), doubles.data());
}

// Small shared buffers: the recorded operations never touch pixels.
constexpr int kW = 16, kH = 12;
std::vector<uint16_t> gPixels(4 * kW * kH, 1000);
// The starts are only 48 pixels apart while a 16 x 12 view spans 192, so the planes overlap. The
// view from P(3) ends at pixel 336 of the 768, and the overlap does not matter as long as nothing
// is written.
uint16_t* P(int k) {
    return gPixels.data() + k * (kW * kH / 4);
}

struct IntAt {
    int block, index, value;
};
struct DoubleAt {
    int block, index;
    double value;
};

// One row of the case table: run drives an adapter against the recorder, the rest is what the
// recorded call must look like. Entries not listed in ints or doubles are not checked.
struct OpCase {
    const char* name;
    std::function<int(TolunInterpolationsInterface1*)> run;
    const char* op;
    int id;
    std::vector<int> args;
    int inRows, inColumns, outRows, outColumns;
    std::vector<IntAt> ints;
    std::vector<DoubleAt> doubles = {};
};

// GoogleTest finds this overload by its signature and prints the case name on failure instead of
// the raw bytes of the struct.
void PrintTo(const OpCase& c, std::ostream* os) {
    *os << c.name;
}

// Becomes the suffix of the test name, so the names in the table must be unique and consist of
// letters, digits or underscores.
std::string OpCaseName(const ::testing::TestParamInfo<OpCase>& info) {
    return info.param.name;
}

// The operations with an area take (2, 3) to (9, 12): outputs of 8 x 10.
CBereich_Offset gArea = Area(2, 3, 9, 12);

// The adapter lives only for the call. Its maximum of 4095 differs from the recorder's 16383, so
// block 1999 shows whether the operation pushed.
template <class A, class F> int With(TolunInterpolationsInterface1* i, F&& f) {
    A a(i);
    a.maxValue = 4095;
    return f(a);
}

// Entries are {block, index, value}. The eight ints of 4001 are four (low, high) ranges, here 0 to
// 20, 4000 to 5000, 0 to 2 and -50 to 950, which the adapter derives from its centre and width
// pairs.
const std::vector<IntAt> kSievePushed = {{4001, 0, 0}, {4001, 1, 20},  {4001, 2, 4000}, {4001, 3, 5000}, {4001, 4, 0},
                                         {4001, 5, 2}, {4001, 6, -50}, {4001, 7, 950},  {1999, 0, 4095}};

std::vector<IntAt> Interp(int sieve) {
    std::vector<IntAt> v = kSievePushed;
    // Ints 0 to 8 of block 2000. Only the sieve switch varies between the forms; entries 2 and 3
    // keep the sentinel because the interpolation adapter does not write them.
    const int values[] = {sieve, 1, kOpSentinel, kOpSentinel, 2, 8, 100, 1, 1};
    for (int k = 0; k < 9; ++k)
        v.push_back({2000, k, values[k]});
    return v;
}

// The fixed forms share one signature, so a member pointer picks the form. P(0) is the raw image,
// P(1) to P(3) are the colour outputs sized by the area.
int Colour(TolunInterpolationsInterface1* i,
           int (CQAP_ColorInterpolation::*form)(int, int, unsigned short*, CBereich_Offset*, unsigned short*,
                                                unsigned short*, unsigned short*)) {
    CQAP_ColorInterpolation a(i);
    a.maxValue = 4095;
    return (a.*form)(kW, kH, P(0), &gArea, P(1), P(2), P(3));
}

// Int 15 of 251 and int 2 of 501 are listed with the sentinel: the push has to leave them alone.
// Block 1999 shows 16383 although the adapter is given 4095.
const std::vector<IntAt> kBlemishPushed = {
    {251, 9, 256},          {251, 10, 500},  {251, 11, 1}, {251, 12, 1}, {251, 13, 5}, {251, 14, 5},
    {251, 15, kOpSentinel}, {251, 18, 20},   {251, 19, 4}, {251, 20, 2}, {501, 0, 0},  {501, 1, 0},
    {501, 2, kOpSentinel},  {1999, 0, 16383}};
// A hot-spot mark pushes block 1999 only, as the base does.
const std::vector<IntAt> kBaseOnly = {{251, 9, kOpSentinel}, {501, 0, kOpSentinel}, {1999, 0, 4095}};

// The hot-spot buffer is registered as kW x kH words here; as the operations only record, that
// size just has to reach them unchanged.
uint64_t gMarks[kW * kH] = {};

// Attaches both mark buffers before the operation runs: the searches are handed the blinker buffer
// as their marks plane, and the hot-spot operations the 64-bit one as their mask.
template <class F> int Blemishes(TolunInterpolationsInterface1* i, F&& f) {
    CQAP_Blemishes a(i);
    a.maxValue = 4095; // a push takes the interface's maximum instead
    a.SetBlinkerBuffer(kW, kH, P(3));
    a.SetHotSpotMBuffer(kW, kH, gMarks);
    return f(a);
}

// Sizes are listed as rows, columns, so an image is kH, kW. With the area, rows 2 to 9 and columns
// 3 to 12, the outputs are 8 x 10; the {2, 0} in the arguments are the area's first row and its
// flag. A size of 0 means no such plane.
const OpCase kCases[] = {
    // Bayer interpolation: the fixed forms set the sieve switch, the others keep it.
    {"Interpolate",
     [](auto* i) {
         // This form takes the method id from the caller, whereas the fixed forms below bring
         // their own.
         return With<CQAP_ColorInterpolation>(
             i, [](auto& a) { return a.Interpolate(2105, kW, kH, P(0), &gArea, P(1), P(2), P(3)); });
     },
     "BayermaskenInterpolation",
     2105,
     {2, 0},
     kH,
     kW,
     8,
     10,
     Interp(1)},
    {"InterpolatePur",
     [](auto* i) { return Colour(i, &CQAP_ColorInterpolation::InterpolatePur); },
     "BayermaskenInterpolation",
     2133,
     {2, 0},
     kH,
     kW,
     8,
     10,
     Interp(0)},
    {"InterpolatePurMac",
     [](auto* i) { return Colour(i, &CQAP_ColorInterpolation::InterpolatePurMac); },
     "BayermaskenInterpolation",
     2133,
     {2, 0},
     kH,
     kW,
     8,
     10,
     Interp(0)},
    {"InterpolatePurTest",
     [](auto* i) { return Colour(i, &CQAP_ColorInterpolation::InterpolatePurTest); },
     "BayermaskenInterpolation",
     2041,
     {2, 0},
     kH,
     kW,
     8,
     10,
     Interp(0)},
    {"InterpolatePurMacTest",
     [](auto* i) { return Colour(i, &CQAP_ColorInterpolation::InterpolatePurMacTest); },
     "BayermaskenInterpolation",
     2041,
     {2, 0},
     kH,
     kW,
     8,
     10,
     Interp(0)},
    {"InterpolatePurLast",
     [](auto* i) { return Colour(i, &CQAP_ColorInterpolation::InterpolatePurLast); },
     "BayermaskenInterpolation",
     2119,
     {2, 0},
     kH,
     kW,
     8,
     10,
     Interp(0)},
    {"InterpolatePurMacLast",
     [](auto* i) { return Colour(i, &CQAP_ColorInterpolation::InterpolatePurMacLast); },
     "BayermaskenInterpolation",
     2120,
     {2, 0},
     kH,
     kW,
     8,
     10,
     Interp(0)},
    {"InterpolateWithAntiSieveMoire",
     [](auto* i) { return Colour(i, &CQAP_ColorInterpolation::InterpolateWithAntiSieveMoire); },
     "BayermaskenInterpolation",
     2133,
     {2, 0},
     kH,
     kW,
     8,
     10,
     Interp(1)},
    {"InterpolateWithAntiSieveMoireLast",
     [](auto* i) { return Colour(i, &CQAP_ColorInterpolation::InterpolateWithAntiSieveMoireLast); },
     "BayermaskenInterpolation",
     2119,
     {2, 0},
     kH,
     kW,
     8,
     10,
     Interp(1)},
    {"InterpolateFast",
     [](auto* i) { return Colour(i, &CQAP_ColorInterpolation::InterpolateFast); },
     "BayermaskenInterpolation",
     2018,
     {2, 0},
     kH,
     kW,
     8,
     10,
     Interp(1)},
    {"GetMaxRandInterpolateFast",
     [](auto* i) { return With<CQAP_ColorInterpolation>(i, [](auto& a) { return a.GetMaxRandInterpolateFast(); }); },
     "GetMaxBMIRand",
     2018,
     {},
     0,
     0,
     0,
     0,
     {}},
    {"GetMaxRandInterpolatePur",
     [](auto* i) { return With<CQAP_ColorInterpolation>(i, [](auto& a) { return a.GetMaxRandInterpolatePur(); }); },
     "GetMaxBMIRand",
     2133,
     {},
     0,
     0,
     0,
     0,
     {}},
    // Defects.
    {"BlemishCorrect",
     [](auto* i) { return Blemishes(i, [](auto& a) { return a.BlemishCorrect(kW, kH, P(0)); }); },
     "BlemishKorrektur",
     509,
     {},
     kH,
     kW,
     0,
     0,
     kBlemishPushed},
    {"BlemishCorrectColumn",
     [](auto* i) { return Blemishes(i, [](auto& a) { return a.BlemishCorrectColumn(kW, kH, 3, -4, P(0)); }); },
     "BlemishKorrekturSpalte",
     509,
     {3, -4},
     kH,
     kW,
     0,
     0,
     kBlemishPushed},
    {"BlemishCorrectColumn2",
     [](auto* i) { return Blemishes(i, [](auto& a) { return a.BlemishCorrectColumn2(kW, kH, 5, 6, P(0)); }); },
     "BlemishKorrekturSpalte2",
     509,
     {5, 6},
     kH,
     kW,
     0,
     0,
     kBlemishPushed},
    {"ScanBlinkerSearch",
     [](auto* i) { return Blemishes(i, [](auto& a) { return a.ScanBlinkerSearch(kW, kH, P(0)); }); },
     "BlinkerSuchen/marks",
     259,
     {},
     kH,
     kW,
     kH,
     kW,
     kBlemishPushed},
    {"ScanBlinkerSearchArea",
     [](auto* i) { return Blemishes(i, [](auto& a) { return a.ScanBlinkerSearch(kW, kH, P(0), &gArea); }); },
     "BlinkerSuchen/area/marks",
     259,
     {2, 12},
     kH,
     kW,
     kH,
     kW,
     kBlemishPushed},
    {"HotSpotCorrect",
     [](auto* i) { return Blemishes(i, [](auto& a) { return a.HotSpotCorrect(kW, kH, P(0)); }); },
     "RauschBlinkerKorrigieren",
     522,
     {kH, kW},
     kH,
     kW,
     0,
     0,
     {{251, 9, kOpSentinel}, {501, 0, kOpSentinel}, {1999, 0, 16383}}},
    {"HotSpotMark",
     [](auto* i) { return Blemishes(i, [](auto& a) { return a.HotSpotMark(kW, kH, P(0)); }); },
     "RauschBlinkerMarkieren",
     283,
     {kH, kW},
     kH,
     kW,
     0,
     0,
     kBaseOnly},
    {"HotSpotMarkTwo",
     [](auto* i) { return Blemishes(i, [](auto& a) { return a.HotSpotMark(kW, kH, P(0), P(1)); }); },
     "RauschBlinkerMarkieren/2",
     283,
     {kH, kW},
     kH,
     kW,
     kH,
     kW,
     kBaseOnly},
    {"BlemishCorrectRgb",
     [](auto* i) { return Blemishes(i, [](auto& a) { return a.BlemishCorrect(kW, kH, P(0), P(1), P(2)); }); },
     "RGBBlemishKorrektur",
     804,
     {},
     kH,
     kW,
     0,
     0,
     kBlemishPushed},
    {"BlemishCorrect4Shot",
     [](auto* i) { return Blemishes(i, [](auto& a) { return a.BlemishCorrect4Shot(kW, kH, 2, P(0), P(1), P(2)); }); },
     "RGBBlemishKorrektur/k",
     805,
     {2},
     kH,
     kW,
     0,
     0,
     kBlemishPushed},
    {"BlinkerSearch4Shot",
     [](auto* i) { return Blemishes(i, [](auto& a) { return a.BlinkerSearch4Shot(kW, kH, P(0), P(1), P(2)); }); },
     "BlinkerSuchen4Shot/marks",
     252,
     {},
     kH,
     kW,
     kH,
     kW,
     kBlemishPushed},
    // Anti-moire and hue smoothing: the maximum and their own block entries set inside the operation.
    {"FilterAbsolut",
     [](auto* i) {
         // Only ints 0 to 3 of the sieve block belong to this form; int 4 keeps the sentinel. The
         // outputs reuse input buffers, which has no effect as no pixel is computed.
         return With<CQAP_AntiSieveMoire>(
             i, [](auto& a) { return a.FilterAbsolut(kW, kH, P(0), P(1), P(2), &gArea, P(3), P(0), P(1)); });
     },
     "SiebMoireFilter",
     4007,
     {2, 0},
     kH,
     kW,
     8,
     10,
     {{4001, 0, 0}, {4001, 1, 20}, {4001, 2, 4000}, {4001, 3, 5000}, {4001, 4, kOpSentinel}, {1999, 0, 4095}}},
    {"FilterRelativ",
     [](auto* i) {
         // The counterpart writes ints 4 to 7 and leaves int 3 alone, so the two filters can share
         // block 4001 without disturbing each other.
         return With<CQAP_AntiSieveMoire>(
             i, [](auto& a) { return a.FilterRelativ(kW, kH, P(0), P(1), P(2), &gArea, P(3), P(0), P(1)); });
     },
     "SiebMoireFilter",
     4008,
     {2, 0},
     kH,
     kW,
     8,
     10,
     {{4001, 3, kOpSentinel}, {4001, 4, 0}, {4001, 5, 2}, {4001, 6, -50}, {4001, 7, 950}, {1999, 0, 4095}}},
    {"BandpassFilter",
     [](auto* i) {
         return With<CQAP_BandpassAntiMoire>(
             i, [](auto& a) { return a.Filter(kW, kH, P(0), P(1), P(2), &gArea, P(3), P(0), P(1)); });
     },
     "BandpassMoireFilter",
     7003,
     {2, 0},
     kH,
     kW,
     8,
     10,
     {{7001, 0, 1}, {7001, 1, 20}, {7001, 2, 50}, {7001, 3, 400}, {1999, 0, 4095}}},
    {"SigmaFilter",
     [](auto* i) {
         // There is no area here, so the outputs have the size of the inputs.
         return With<CQAP_SigmaMoire>(i, [](auto& a) { return a.Filter(kW, kH, P(0), P(1), P(2), P(3), P(0), P(1)); });
     },
     "SigmaMoireFilter",
     8005,
     {},
     kH,
     kW,
     kH,
     kW,
     {{8001, 0, 10}, {8001, 1, 50}, {1999, 0, 4095}}},
    {"Smoothing",
     [](auto* i) {
         // Writes into block 2000, which the interpolation also uses: ints 4 and 6 are set here,
         // and int 5 has to survive.
         return With<CQAP_ColorSmoothing>(
             i, [](auto& a) { return a.Smoothing(kW, kH, P(0), P(1), P(2), P(3), P(0), P(1)); });
     },
     "FarbtonGlaettung",
     9002,
     {},
     kH,
     kW,
     kH,
     kW,
     {{2000, 4, 10}, {2000, 5, kOpSentinel}, {2000, 6, 100}, {1999, 0, 4095}}},
    {"SmoothingMac",
     [](auto* i) {
         return With<CQAP_ColorSmoothing>(
             i, [](auto& a) { return a.SmoothingMac(kW, kH, P(0), P(1), P(2), P(3), P(0), P(1)); });
     },
     "FarbtonGlaettung",
     9003,
     {},
     kH,
     kW,
     kH,
     kW,
     {{2000, 4, 10}, {2000, 6, 100}, {1999, 0, 4095}}},
    // Finished colour planes.
    {"SharpeningFilter",
     [](auto* i) {
         return With<CQAP_SharpeningFilter>(
             i, [](auto& a) { return a.SharpeningFilter(kW, kH, P(0), P(1), P(2), &gArea, P(3), P(0), P(1)); });
     },
     "SchaerfeFilter",
     11005,
     {2, 0},
     kH,
     kW,
     8,
     10,
     {{11001, 0, 1},
      {11001, 1, 1},
      {11001, 2, 0},
      {11001, 3, 1},
      {11001, 4, 1},
      {11001, 5, 0},
      {11001, 6, 0},
      {11001, 7, 1},
      {11001, 8, 1},
      {11001, 9, 1},
      {1999, 0, 4095}}},
    {"SharpeningFilterWithId",
     [](auto* i) {
         return With<CQAP_SharpeningFilter>(i, [](auto& a) {
             const int r = a.SharpeningFilter(11002, kW, kH, P(0), P(1), P(2), &gArea, P(3), P(0), P(1));
             // -99 cannot equal kAnswer, so a changed methodId fails the common return check
             // without an extra assertion.
             return a.methodId == 11005 ? r : -99; // the given id does not replace the field
         });
     },
     "SchaerfeFilter",
     11002,
     {2, 0},
     kH,
     kW,
     8,
     10,
     {{11001, 0, 1}, {1999, 0, 4095}}},
    {"ColorNoiseDeepValueFilter",
     [](auto* i) {
         // Works in place, hence no output size. Double 8 is not a setting of its own but ratio
         // times double 4, here 1 * 2.0, and double 3 is not written.
         return With<CQAP_ColorNoiseDeepValueFilter>(
             i, [](auto& a) { return a.ColorNoiseDeepValueFilter(kW, kH, P(0), P(1), P(2), &gArea); });
     },
     "FarbEntsaettigung",
     12009,
     {2, 0},
     kH,
     kW,
     0,
     0,
     {{1999, 0, 4095}},
     {{12001, 0, 10.0},
      {12001, 1, 10.0},
      {12001, 2, 10.0},
      {12001, 3, kSentinelDouble},
      {12001, 4, 2.0},
      {12001, 8, 2.0}}},
    {"RGBDynamicAdaption",
     [](auto* i) {
         return With<CQAP_RGBDynamicAdaption>(
             i, [](auto& a) { return a.RGBDynamicAdaption(kW, kH, 900, P(0), P(1), P(2)); });
     },
     "RGBDynamikanpassung",
     14003,
     {900},
     kH,
     kW,
     0,
     0,
     {{1999, 0, 4095}},
     {{14001, 0, 0.125}, {14001, 1, 0.5}, {14001, 2, 0.2989}, {14001, 3, 0.5866}, {14001, 4, 0.1145}}},
    // The OP form uses whatever block 14001 the interface holds.
    {"RGBDynamicAdaptionOP",
     [](auto* i) {
         // Block 14001 still holds sentinels and 1999 the recorder's own 16383 although the
         // adapter was given 4095: nothing is pushed.
         return With<CQAP_RGBDynamicAdaption>(
             i, [](auto& a) { return a.RGBDynamicAdaptionOP(kW, kH, 900, P(0), P(1), P(2)); });
     },
     "RGBDynamikanpassung",
     14003,
     {900},
     kH,
     kW,
     0,
     0,
     {{1999, 0, 16383}},
     {{14001, 0, kSentinelDouble}}},
    {"Destitch",
     [](auto* i) { return With<CQAP_Destitch>(i, [](auto& a) { return a.Destitch(kW, kH, P(0)); }); },
     "Destitch",
     16003,
     {},
     kH,
     kW,
     0,
     0,
     {{16001, 0, 576}, {16001, 1, 40}, {16001, 2, 3}, {1999, 0, 4095}},
     {{16001, 0, 2.6}}},
};

class AdapterOperation : public ::testing::TestWithParam<OpCase> {};

// Drives one table row. The order matters: sentinels go in, the adapter pushes and calls, and the
// snapshot taken during the call is compared.
TEST_P(AdapterOperation, ReachesItsInterfaceOperationWithItsIdAndBlocks) {
    const OpCase& c = GetParam();
    Recorder rec;
    FillSentinels(rec);
    EXPECT_EQ(c.run(&rec), kAnswer);
    // An assertion and not an expectation, because calls[0] is read next. It also rules out a
    // second operation behind the first.
    ASSERT_EQ(rec.calls.size(), 1u);
    const Call& call = rec.calls[0];
    EXPECT_EQ(call.op, c.op);
    EXPECT_EQ(call.id, c.id);
    EXPECT_EQ(call.args, c.args);
    // Rows and columns are packed into one number, so a mismatch prints both: 12 x 16 reads 12016.
    EXPECT_EQ(call.inRows * 1000 + call.inColumns, c.inRows * 1000 + c.inColumns) << "input rows x columns";
    EXPECT_EQ(call.outRows * 1000 + call.outColumns, c.outRows * 1000 + c.outColumns) << "output rows x columns";
    for (const IntAt& e : c.ints)
        EXPECT_EQ(call.ints.at(e.block)[e.index], e.value) << "block " << e.block << " int " << e.index;
    for (const DoubleAt& e : c.doubles)
        EXPECT_DOUBLE_EQ(call.doubles.at(e.block)[e.index], e.value) << "block " << e.block << " double " << e.index;
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterOperation, ::testing::ValuesIn(kCases), OpCaseName);

// One preview and one thumbnail: block 17001 holds the radius and its second value, halved once the planes are
// sampled.
TEST(PreviewAdapter, RadiiFollowTheSampledFlagThroughBothSequences) {
    Recorder rec;
    CQAP_Preview p(&rec);
    // Packs the two ints of block 17001 as first * 100 + second, so 804 stands for 8 and 4.
    auto last17001 = [&] { return rec.calls.back().ints.at(17001)[0] * 100 + rec.calls.back().ints.at(17001)[1]; };
    // Registers planes of half the image size, 8 columns by 6 rows; the sampling call further down
    // receives them as its outputs.
    EXPECT_EQ(p.SetFilterRGBMatrixes(kW / 2, kH / 2, P(0), P(1), P(2), P(3), P(0), P(1)), 0);
    EXPECT_EQ(p.PreviewFilterung(), kAnswer);
    EXPECT_EQ(rec.calls.back().id, 17012);
    EXPECT_EQ(last17001(), 804);
    // Sampling marks the planes as reduced, so the next push halves both values: 8 and 4 become 4
    // and 2.
    EXPECT_EQ(p.RGBAbtastung(kW, kH, P(2), 3), kAnswer);
    EXPECT_EQ(rec.calls.back().op, "RGBAbtastung");
    EXPECT_EQ(rec.calls.back().id, 17002);
    EXPECT_EQ(rec.calls.back().args, std::vector<int>{3});
    EXPECT_EQ(rec.calls.back().outRows * 100 + rec.calls.back().outColumns, 608); // the sampled planes
    EXPECT_EQ(p.PreviewFilterung(), kAnswer);
    EXPECT_EQ(last17001(), 402);
    // The output size is given as columns, rows, so 3 and 2 read back as 203. The values stay at
    // 402: they are halved from the fields at each push and do not shrink further.
    EXPECT_EQ(p.PreviewAbtastung(3, 2, P(0), P(1), P(2)), kAnswer);
    EXPECT_EQ(rec.calls.back().op, "UnterAbtastung");
    EXPECT_EQ(rec.calls.back().id, 17031);
    EXPECT_EQ(rec.calls.back().outRows * 100 + rec.calls.back().outColumns, 203);
    EXPECT_EQ(last17001(), 402);

    // Setting the planes again clears the sampled state, and the thumbnail's full values 16 and 8
    // are pushed.
    EXPECT_EQ(p.SetFilterRGBMatrixes(kW / 2, kH / 2, P(0), P(1), P(2), P(3), P(0), P(1)), 0);
    EXPECT_EQ(p.ThumbnailFilterung(), kAnswer);
    EXPECT_EQ(rec.calls.back().id, 17011);
    EXPECT_EQ(last17001(), 1608);
    // The mode picks the sampling id: 17004 for 2 and 17003 for 1, against 17002 before it was
    // changed.
    p.samplingMode = 2;
    p.RGBAbtastung(kW, kH, P(2), 0);
    EXPECT_EQ(rec.calls.back().id, 17004);
    EXPECT_EQ(p.ThumbnailAbtastung(3, 2, P(0), P(1), P(2)), kAnswer);
    EXPECT_EQ(last17001(), 804);
    p.samplingMode = 1;
    p.RGBAbtastung(kW, kH, P(2), 0);
    EXPECT_EQ(rec.calls.back().id, 17003);

    // Given radii and second values; halving rounds toward minus infinity.
    p.previewRadius = 5;
    // The planes still count as sampled from the call above, so 5 is pushed as 5 >> 1 = 2.
    p.previewSecond = 0;
    EXPECT_EQ(p.UpdateParameterPreviewToInterface(), 1);
    int ints[40] = {};
    double doubles[11] = {};
    rec.GetParameter(ids::kParamSubsampling, ints, doubles);
    EXPECT_EQ(ints[0] * 100 + ints[1], 200);
    // -3 >> 1 is -2, where a division would give -1. Only the radius is set, yet the second value
    // becomes -1: for the thumbnail it comes out as half the pushed radius, as with 16 and 8
    // before.
    p.thumbnailRadius = -3;
    EXPECT_EQ(p.UpdateParameterThumbnailToInterface(), 1);
    rec.GetParameter(ids::kParamSubsampling, ints, doubles);
    EXPECT_EQ(ints[0], -2);
    EXPECT_EQ(ints[1], -1);
    // Without an interface both pushes and the filter step report -1 instead of calling through
    // the null pointer.
    p.iface = nullptr;
    EXPECT_EQ(p.UpdateParameterPreviewToInterface(), -1);
    EXPECT_EQ(p.UpdateParameterThumbnailToInterface(), -1);
    EXPECT_EQ(p.PreviewFilterung(), -1);
}

// The conversions set up the matrix views without running anything. Their answers are not uniform:
// 0 from the preview and destitch adapters, 1 from the other four tried here, and 8 for a missing
// area. Callers have to compare with the value of the adapter at hand.
TEST(ParameterConversions, SetTheViewsAndAnswerAsTheirAdapter) {
    Recorder rec;
    CQAP_Preview preview(&rec);
    EXPECT_EQ(preview.ParameterConversion(kW, kH, P(0)), 0);
    EXPECT_EQ(preview.raw.rows * 100 + preview.raw.columns, kH * 100 + kW);
    EXPECT_EQ(preview.ParameterConversion(3, 2, P(0), P(1), P(2)), 0);
    EXPECT_EQ(preview.out[2].data, P(2));
    CQAP_Destitch destitch(&rec);
    EXPECT_EQ(destitch.ParameterConversion(kW, kH, P(1)), 0);
    EXPECT_EQ(destitch.image.data, P(1));
    CQAP_SharpeningFilter sharp(&rec);
    EXPECT_EQ(sharp.ParameterConversion(kW, kH, P(0), P(1), P(2), &gArea, P(3), P(0), P(1)), 1);
    EXPECT_FALSE(sharp.area.flag);
    EXPECT_EQ(sharp.blueOut.rows * 100 + sharp.blueOut.columns, 810);
    EXPECT_EQ(sharp.ParameterConversion(kW, kH, P(0), P(1), P(2), nullptr, P(3), P(0), P(1)), 8);
    CQAP_SigmaMoire sigma(&rec);
    EXPECT_EQ(sigma.ParameterConversion(kW, kH, P(0), P(1), P(2), P(3), P(0), P(1)), 1);
    CQAP_RGBDynamicAdaption dyn(&rec);
    EXPECT_EQ(dyn.ParameterConversion(kW, kH, P(0), P(1), P(2)), 1);
    CQAP_Blemishes blem(&rec);
    EXPECT_EQ(blem.ParameterConversion(kW, kH, P(0), P(1)), 1);
    EXPECT_EQ(blem.red.data, P(1));
    // Operations without an area refuse before anything is pushed or called.
    CQAP_BandpassAntiMoire band(&rec);
    EXPECT_EQ(band.Filter(kW, kH, P(0), P(1), P(2), nullptr, P(3), P(0), P(1)), 8);
    CQAP_ColorInterpolation colour(&rec);
    EXPECT_EQ(colour.InterpolatePur(kW, kH, P(0), nullptr, P(1), P(2), P(3)), 8);
    // InterpolatePur pushes a sieve switch of 0 when it runs. After the refusal the field reads 1,
    // so the adapter's setting is not lost.
    EXPECT_EQ(colour.sieveSwitch, 1);
    EXPECT_TRUE(rec.calls.empty());
}

// The four (centre, width) pairs and block 4001: pushed as (low, high), pulled back, halvings toward zero.
TEST(SievePairs, DefaultsAndOddWidthsRoundTrip) {
    Recorder rec;
    CQAP_ColorInterpolation a(&rec);
    ASSERT_EQ(a.UpdateParameterToInterface(), 1);
    int ints[40] = {};
    double doubles[11] = {};
    rec.GetParameter(ids::kParamSieve, ints, doubles);
    // The fields hold centre and width, the block holds both ends: the default pair 450 and 1000
    // is pushed as -50 and 950.
    EXPECT_EQ(std::vector<int>(ints, ints + 8), (std::vector<int>{0, 20, 4000, 5000, 0, 2, -50, 950}));
    const std::vector<int> defaults(a.pairs, a.pairs + 8);
    // Clearing the fields first makes sure that the values come back from the interface and are
    // not left over.
    std::fill_n(a.pairs, 8, 0);
    ASSERT_EQ(a.UpdateParameterFromInterface(), 1);
    EXPECT_EQ(std::vector<int>(a.pairs, a.pairs + 8), defaults);

    // Half of 5 is cut to 2, so centre 7 becomes 5 to 9, packed as 509. Pulling gives centre 7 but
    // width 4: an odd width loses one on its first round trip and is stable after that.
    a.pairs[2] = 7;
    a.pairs[3] = 5;
    a.pairs[6] = -7; // a negative centre: -7 - 2, -7 + 2
    a.pairs[7] = 5;
    a.UpdateParameterToInterface();
    rec.GetParameter(ids::kParamSieve, ints, doubles);
    EXPECT_EQ(ints[2] * 100 + ints[3], 509);
    EXPECT_EQ(ints[6], -9);
    EXPECT_EQ(ints[7], -5);
    a.UpdateParameterFromInterface();
    EXPECT_EQ(a.pairs[2] * 100 + a.pairs[3], 704);
    EXPECT_EQ(a.pairs[6], -7);
    EXPECT_EQ(a.pairs[7], 4);

    // Extreme pairs saturate instead of overflowing.
    a.pairs[0] = INT32_MAX;
    a.pairs[1] = 10;
    a.UpdateParameterToInterface();
    rec.GetParameter(ids::kParamSieve, ints, doubles);
    // The lower end, 5 less, still fits; the upper end would be INT32_MAX + 5 and stops at
    // INT32_MAX.
    EXPECT_EQ(ints[0], INT32_MAX - 5);
    EXPECT_EQ(ints[1], INT32_MAX);
}

// The pulls of the adapters that replace the exchanges copy their entries from the interface's blocks.
TEST(AdapterExchanges, PullsReadTheirEntries) {
    Recorder rec;
    int ints[40] = {};
    double doubles[11] = {};
    // Each value names its own place, 10 + k for an int and 0.5 + k for a double, so a field read
    // from the wrong index is recognised.
    for (int k = 0; k < 40; ++k)
        ints[k] = 10 + k;
    for (int k = 0; k < 11; ++k)
        doubles[k] = 0.5 + k;
    for (int block : kWatched)
        rec.SetParameter(block, ints, doubles);

    CQAP_ColorInterpolation colour(&rec);
    colour.UpdateParameterFromInterface();
    // The switch and the variant come from ints 0 and 1, the five fields after them from ints 4 to
    // 8; ints 2 and 3 are passed over, as in the push.
    EXPECT_EQ(colour.sieveSwitch * 100 + colour.sieveVariant, 1011);
    EXPECT_EQ((std::vector<int>{colour.iterations, colour.hueOffset, colour.peakThreshold, colour.secondGreenRuns,
                                colour.borderOn}),
              (std::vector<int>{14, 15, 16, 17, 18}));
    EXPECT_EQ(colour.pairs[0] * 100 + colour.pairs[1], 1001); // (10 + 11) / 2, 11 - 10

    CQAP_SharpeningFilter sharp(&rec);
    sharp.UpdateParameterFromInterface();
    // Field 0 is int 0, fields 1 to 5 are ints 5 to 9 and fields 6 to 9 are ints 1 to 4. Push and
    // pull have to keep the same mapping, or a round trip would shuffle the settings.
    EXPECT_EQ(std::vector<int>(sharp.sharpening, sharp.sharpening + 10),
              (std::vector<int>{10, 15, 16, 17, 18, 19, 11, 12, 13, 14}));

    CQAP_ColorNoiseDeepValueFilter desat(&rec);
    desat.UpdateParameterFromInterface();
    EXPECT_EQ(std::vector<double>(desat.levels, desat.levels + 3), (std::vector<double>{0.5, 1.5, 2.5}));
    EXPECT_DOUBLE_EQ(desat.scale, 4.5);
    // The adapter stores a ratio where the block stores a product, so pulling divides double 8 by
    // double 4.
    EXPECT_DOUBLE_EQ(desat.ratio, 8.5 / 4.5);
    // A zero scale leaves nothing to divide by, and the ratio falls back to 1.
    doubles[4] = 0.0;
    rec.SetParameter(ids::kParamDesaturation, ints, doubles);
    desat.UpdateParameterFromInterface();
    EXPECT_DOUBLE_EQ(desat.ratio, 1.0);

    CQAP_RGBDynamicAdaption dyn(&rec);
    dyn.UpdateParameterFromInterface();
    EXPECT_EQ(std::vector<double>(dyn.dynamics, dyn.dynamics + 5), (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5}));

    CQAP_Destitch seam(&rec);
    seam.UpdateParameterFromInterface();
    EXPECT_EQ(seam.seamInts[0] * 10000 + seam.seamInts[1] * 100 + seam.passes, 101112);
    EXPECT_DOUBLE_EQ(seam.seamDouble, 0.5);

    CQAP_Blemishes blem(&rec);
    blem.UpdateParameterFromInterface();
    // The blinker fields start at int 9 of block 251, so the first is 19 and the sixth, int 14, is
    // 24. The four-shot fields start at int 18, which makes the third 30; the corrections come
    // from block 501.
    EXPECT_EQ(blem.blinkerInts[0] * 100 + blem.blinkerInts[5], 1924);
    EXPECT_EQ(blem.fourShotInts[2], 30);
    EXPECT_EQ(blem.correctionInts[1], 11);

    // A push of the desaturation block writes double 8 as ratio x double 4.
    desat.scale = 2.0;
    desat.ratio = 1.0;
    desat.UpdateParameterToInterface();
    rec.GetParameter(ids::kParamDesaturation, ints, doubles);
    EXPECT_DOUBLE_EQ(doubles[8], 2.0);
    desat.ratio = 1.5;
    desat.UpdateParameterToInterface();
    rec.GetParameter(ids::kParamDesaturation, ints, doubles);
    EXPECT_DOUBLE_EQ(doubles[8], 3.0);

    for (CQAP_Interface* a : std::initializer_list<CQAP_Interface*>{&colour, &sharp, &desat, &dyn, &seam, &blem}) {
        a->iface = nullptr;
        EXPECT_EQ(a->UpdateParameterFromInterface(), -1);
        EXPECT_EQ(a->UpdateParameterToInterface(), -1);
    }
}

// Hot spots marked and corrected through the caller's 64-bit words: rows of the image, 40 / 32 + 1 words each.
TEST(BlemishAdapter, HotSpotsGoThroughTheCallersMarkWords) {
    // Uses the real interface, not the recorder, so the marks and the correction are actually
    // computed.
    std::unique_ptr<TolunInterpolationsInterface> i(CreateTolunInterpolationsInterface(16383));
    constexpr int w = 40, h = 12, words = w / 32 + 1;
    dlx::Plane16 image(h, w);
    image.Fill(1000);
    // Column 35 belongs to word 35 / 32 = 1, bit 3; column 2 to word 0, bit 2. The second pixel
    // equals the threshold of 4000 and still has to be marked.
    image->data[5 * w + 35] = 4095;
    image->data[9 * w + 2] = 4000;
    // Starts with all bits set, so the marking also has to clear the words of unmarked pixels,
    // including the upper halves: each 64-bit word carries 32 columns.
    std::vector<uint64_t> marks(words * h, ~uint64_t{0});
    CQAP_Blemishes a(i.get());
    a.maxValue = 4000; // the marking threshold, pushed as block 1999 int 0
    EXPECT_EQ(a.SetHotSpotMBuffer(words, h, marks.data()), 1);
    EXPECT_EQ(a.HotSpotMark(w, h, image->data), 0);
    std::vector<uint64_t> want(words * h, 0);
    want[5 * words + 1] = uint64_t{1} << 3;
    want[9 * words + 0] = uint64_t{1} << 2;
    EXPECT_EQ(marks, want);
    EXPECT_EQ(a.HotSpotCorrect(w, h, image->data), 0);
    EXPECT_EQ(image->data[5 * w + 35], 1000);
    EXPECT_EQ(image->data[9 * w + 2], 1000);
    // The count shows that the two pixels took the surrounding 1000 and no other pixel changed.
    EXPECT_EQ(std::count(image->data, image->data + w * h, uint16_t{1000}), w * h);
    // A refused buffer must not replace the one already set.
    EXPECT_EQ(a.SetHotSpotMBuffer(-1, h, nullptr), -1);
    EXPECT_EQ(a.hotSpotMarks.data, marks.data());

    // Marks of another size come back as the interface's refusal, with the words and the image untouched.
    std::vector<uint64_t> shortMarks(h, 5);
    // One word per row covers 32 of the 40 columns, so marks and image do not fit together.
    a.SetHotSpotMBuffer(1, h, shortMarks.data());
    image->data[0] = 4095;
    EXPECT_EQ(a.HotSpotMark(w, h, image->data), 7);
    EXPECT_EQ(a.HotSpotCorrect(w, h, image->data), 7);
    EXPECT_EQ(std::count(shortMarks.begin(), shortMarks.end(), uint64_t{5}), h);
    EXPECT_EQ(image->data[0], 4095);
}

// Each double column reaches the column correction as two columns; the result equals a correction with a list
// that holds those two columns.
TEST(BlemishAdapter, DoubleColumnsAreCorrectedAsTwoColumns) {
    constexpr int w = 24, h = 20;
    // A ramp of 10 per column and 3 per row, interrupted in rows 4 to 15 by a bright pair of
    // columns, 9 and 10, and a dark single column 17.
    auto frame = [&] {
        dlx::Plane16 p(h, w);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                p->data[r * w + c] = static_cast<uint16_t>(800 + 10 * c + 3 * r);
        for (int r = 4; r <= 15; ++r) {
            p->data[r * w + 9] = 3000;
            p->data[r * w + 10] = 3100;
            p->data[r * w + 17] = 50;
        }
        return p;
    };
    Recorder rec;
    rec.forward = true;
    CQAP_Blemishes a(&rec);
    a.ownList.Zeilenanzahl = h;
    a.ownList.Spaltenanzahl = w;
    // The double defect is listed under its left column, 9, and implies column 10. The count is a
    // separate field beside the list, so the number returned by the Add call has to be stored
    // there.
    a.ownList.AnzDoppelSpaltenDefekte = a.ownList.DoppelSpaltenDefektListe->AddSpaltenDefekt(9, 4, 15);
    a.ownList.AnzSpaltenDefekte = a.ownList.SpaltenDefektListe->AddSpaltenDefekt(17, 4, 15);
    dlx::Plane16 got = frame();
    EXPECT_EQ(a.BlemishCorrectColumn2(w, h, 1, 1, got->data), 0);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].listDoubleColumns, 0);
    // The split has to happen in another list: the one passed on has no double columns and is not
    // the adapter's own.
    EXPECT_NE(rec.calls[0].list, &a.ownList);
    // Sorted, since the order in which single and split columns are appended is not what this test
    // checks.
    std::vector<int> columns = rec.columnsSeen;
    std::sort(columns.begin(), columns.end());
    EXPECT_EQ(columns, (std::vector<int>{9, 10, 17}));
    EXPECT_EQ(a.ownList.AnzDoppelSpaltenDefekte, 1); // the own list stays as it was

    // The reference runs on a second interface, which needs the same block values first; otherwise
    // the two corrections could differ for their settings alone.
    std::unique_ptr<TolunInterpolationsInterface> direct(CreateTolunInterpolationsInterface(16383));
    CQAP_Blemishes pushed(direct.get()); // the same blocks as the adapter pushed
    pushed.UpdateParameterToInterface();
    CBlemishPixel2 two(10000);
    two.Zeilenanzahl = h;
    two.Spaltenanzahl = w;
    two.SpaltenDefektListe->AddSpaltenDefekt(9, 4, 15);
    two.SpaltenDefektListe->AddSpaltenDefekt(10, 4, 15);
    two.AnzSpaltenDefekte = two.SpaltenDefektListe->AddSpaltenDefekt(17, 4, 15);
    dlx::Plane16 want = frame();
    ASSERT_EQ(direct->BlemishKorrekturSpalte2(509, 1, 1, want.get(), &two), 0);
    EXPECT_EQ(dlxtest::FirstMismatch(got.get(), dlxtest::Pixels(want.get())), "");
    // Equality alone would also hold if neither run changed anything, so the bright columns must
    // have dropped.
    EXPECT_LT(got->data[8 * w + 9], 3000); // the double column was corrected
    EXPECT_LT(got->data[8 * w + 10], 3100);
}

// The blinker buffer's marks become the own list's points, which the four-shot correction (805) receives.
TEST(BlemishAdapter, BufferMarksBecomePointsOfTheFourShotCorrection) {
    constexpr int w = 16, h = 12;
    Recorder rec;
    rec.forward = true;
    CQAP_Blemishes a(&rec);
    std::vector<uint16_t> marks(w * h, 0);
    // Against a threshold of 4 the marks 9 and 5 count and 1 does not. With a column offset of 1
    // they become points (3, 5) and (8, 3).
    marks[3 * w + 4] = 9;
    marks[7 * w + 11] = 1;
    marks[8 * w + 2] = 5;
    a.extractionMethodId = 4; // the threshold: marks above it
    a.extractionInts[0] = 1;  // column offset
    a.extractionInts[1] = 0;  // row offset
    EXPECT_EQ(a.SetBlinkerBuffer(w, h, marks.data()), 0);
    dlx::Plane16 r(h, w), g(h, w), b(h, w);
    r.Fill(900);
    g.Fill(1000);
    b.Fill(1100);
    EXPECT_EQ(a.BlinkerBufferCorrect4Shot(w, h, 1, r->data, g->data, b->data), 0);
    // Extraction has to come first, as it fills the own list that the correction then receives.
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].op, "BlinkerExtraktion");
    EXPECT_EQ(rec.calls[0].id, 4);
    EXPECT_EQ(rec.calls[1].op, "RGBBlemishKorrektur/k");
    EXPECT_EQ(rec.calls[1].id, 805);
    EXPECT_EQ(rec.calls[1].args, std::vector<int>{1});
    EXPECT_EQ(rec.calls[1].list, &a.ownList);
    EXPECT_EQ(rec.pointsSeen, (std::vector<std::pair<int, int>>{{3, 5}, {8, 3}}));
    EXPECT_EQ(a.ownList.AnzPunktDefekte, 2);

    // The buffer is the caller's vector, so clearing it through the adapter shows up in marks.
    EXPECT_EQ(a.InitBlinkerBuffer(), 0);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), uint16_t{0}), w * h);
}

} // namespace
