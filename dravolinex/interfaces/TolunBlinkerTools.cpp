// Blinking-pixel tools of the processing interface: single-image blinker removal in place, extraction of marks
// into a defect list, the four-shot search made for each call, and the noise-blinker marking and correction with
// a bit mask.

#include "dravolinex/defects/Blemish4ShotBlinkerSuche000.h"
#include "dravolinex/defects/BlemishOffsetKorrektur000.h"
#include "dravolinex/defects/BlemishOffsetKorrektur001.h"
#include "dravolinex/defects/BlinkerFilter4Shot.h"
#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

using namespace dlx::ifc;
namespace ids = dlx::ids;
namespace dd = dlx::defects;
using I1 = TolunInterpolationsInterface1;

namespace {

// The marking object starts with these before the interface's maximum and second value replace them.
constexpr int kMarkOffsetStart = 50;
// The removal takes its sides as 16-bit values.
constexpr int kLargestBlinkerSide = 65535;

CBereich WholeImage(const CI2Matrix* image) noexcept {
    CBereich a;
    a.Init(0, 0, image->columns - 1, image->rows - 1);
    return a;
}

bool FitsBlinkerSides(const CI2Matrix* image) noexcept {
    return image->rows >= 0 && image->columns >= 0 && image->rows <= kLargestBlinkerSide &&
           image->columns <= kLargestBlinkerSide;
}

} // namespace

// In place with the member removal: the type is blinker int 15, the factor double 0. The id is not used.
// Returns 0 (also when the removal refuses its settings, leaving the image); 8 with nothing changed for a side
// the removal cannot take (above 65535); thrown ints pass.
int I1::BlinkerSuchenUndKorrigieren(int, CI2Matrix* image) {
    if (!image || !image->data)
        return 0;
    if (!FitsBlinkerSides(image))
        return dlx::kErrSizeMismatch;
    const BlockStore& b = Store(Block::Blinker);
    algorithmTable_->Reset();
    stepTable_->Reset();
    AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", image->rows, image->columns, 0, 0);
    lastRan_ = "CSinBlinkerPixel";
    sinBlinker_->RemoveBlinkerPixelOnBayerImage(
        static_cast<unsigned short>(image->columns), static_cast<unsigned short>(image->rows), image->data,
        static_cast<blinkertype>(b.ints[dd::kBlkBlinkerType]), static_cast<float>(b.doubles[0]));
    AddStep(stepTable_.get(), 1, "BlinkerSucheUndKorrektur : %d %d %d %d", image->rows, image->columns, 0, 0);
    return 0;
}

// The median form from the image into the second: blinker ints 17 and 16 (16 bits) with doubles 2 and 1. The id
// is not used. Returns 0; 8 with nothing changed for a second image of another size or a side above 65535;
// thrown ints pass.
int I1::BlinkerSuchenUndKorrigieren(int, CI2Matrix* image, CI2Matrix* second) {
    if (!image || !image->data || !second || !second->data)
        return 0;
    if (!FitsBlinkerSides(image) || !image->sameSize(*second))
        return dlx::kErrSizeMismatch;
    const BlockStore& b = Store(Block::Blinker);
    algorithmTable_->Reset();
    stepTable_->Reset();
    AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", image->rows, image->columns, 0, 0);
    lastRan_ = "CSinBlinkerPixel";
    sinBlinker_->RemoveBlinkerPixelOnBayerImage(
        static_cast<unsigned short>(image->columns), static_cast<unsigned short>(image->rows), image->data,
        second->data, static_cast<unsigned short>(b.ints[dd::kBlkTwoImageQ1]), static_cast<float>(b.doubles[2]),
        static_cast<unsigned short>(b.ints[dd::kBlkTwoImageQ2]), static_cast<float>(b.doubles[1]));
    AddStep(stepTable_.get(), 1, "BlinkerSucheUndKorrektur : %d %d %d %d", image->rows, image->columns, 0, 0);
    return 0;
}

// Every mark above the threshold (the first argument, not a method id) as a point at (row + b, column + a).
// Returns 0; a missing map or list leaves the list as it was.
int I1::BlinkerExtraktion(int threshold, CI2Matrix* marks, CBlemishPixel2* list, int a, int b) {
    lastRan_ = "ExtractBlinkerPixel";
    ExtractBlinkerPixel(threshold, marks, list, a, b);
    return 0;
}

int I1::BlinkerSuchen4Shot(int id, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list) {
    if (!R)
        return 0;
    CBereich whole = WholeImage(R);
    return BlinkerSuchen4Shot(id, &whole, R, G, B, list);
}

int I1::BlinkerSuchen4Shot(int id, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* marks) {
    if (!R)
        return 0;
    CBereich whole = WholeImage(R);
    return BlinkerSuchen4Shot(id, &whole, R, G, B, marks);
}

// A four-shot search made for the call with ints 18 to 20 of the blinker block, over the area of the three planes,
// whatever the id. The algorithm table receives the search's own timing lines. Returns 0; thrown ints pass (8 for
// missing or unequal planes or an output smaller than the area, 7 for an area outside the planes, 2 without
// memory, also for the search itself; nothing written in each case).
template <class Out> int I1::FourShotSearch(CBereich* area, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, Out* out) {
    if (!area)
        return 0;
    algorithmTable_->Reset();
    stepTable_->Reset();
    AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", area->height(), area->width(), 0, 0);
    lastRan_ = "Blemish4ShotBlinkerSuche000";
    return NoMemoryAsInt([&] {
        Blemish4ShotBlinkerSuche000 search;
        BlockStore& b = Store(Block::Blinker);
        search.SetParameter(b.ints, b.doubles);
        search.Suchen(area, R, G, B, out);
        AddStep(stepTable_.get(), 1, "BlinkerSuche : %d %d %d %d", area->height(), area->width(), 0, 0);
        algorithmTable_->AddTimeTable(search.GetTimeTable());
        return 0;
    });
}

int I1::BlinkerSuchen4Shot(int, CBereich* area, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list) {
    return FourShotSearch(area, R, G, B, list);
}

int I1::BlinkerSuchen4Shot(int, CBereich* area, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* marks) {
    return FourShotSearch(area, R, G, B, marks);
}

// Noise-blinker marking and correction with a marking object made for the call: threshold the interface's
// maximum grey value, offset its second value. Return 0; thrown ints pass (7 with the mask untouched for a mask
// missing or of another size, 8 for a missing image or a second image of another size).
template <class Work> int I1::NoiseBlinkerStep(const char* endText, CI2Matrix* image, Work&& work) {
    const int rows = image ? image->rows : 0, columns = image ? image->columns : 0;
    stepTable_->Reset();
    AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", rows, columns, 0, 0);
    NoMemoryAsInt([&] {
        work();
        return 0;
    });
    AddStep(stepTable_.get(), 1, endText, rows, columns, 0, 0);
    return 0;
}

int I1::RauschBlinkerMarkieren(int, CI2Matrix* image, CI4Matrix* mask) {
    return NoiseBlinkerStep("RauschBlinkerMarkieren : %d %d %d %d", image, [&] {
        lastRan_ = "BlemishOffsetKorrektur000";
        BlemishOffsetKorrektur000 marking(MaxGrauwert(), kMarkOffsetStart);
        marking.Markierung(image, mask);
    });
}

// 283: the second image's threshold rule (BlemishOffsetKorrektur001); any other id the pair rule (000).
int I1::RauschBlinkerMarkieren(int id, CI2Matrix* first, CI2Matrix* second, CI4Matrix* mask) {
    return NoiseBlinkerStep("RauschBlinkerMarkieren : %d %d %d %d", first, [&] {
        if (id == ids::kNoiseBlinkerSecond) {
            lastRan_ = "BlemishOffsetKorrektur001";
            BlemishOffsetKorrektur001 marking(MaxGrauwert(), MaxGrauwertSecond());
            marking.Markierung2(first, second, mask);
        } else {
            lastRan_ = "BlemishOffsetKorrektur000";
            BlemishOffsetKorrektur000 marking(MaxGrauwert(), MaxGrauwertSecond());
            marking.Markierung2(first, second, mask);
        }
    });
}

int I1::RauschBlinkerKorrigieren(int, CI2Matrix* image, CI4Matrix* mask) {
    return NoiseBlinkerStep("RauschBlinkerKorrigieren : %d %d %d %d", image, [&] {
        lastRan_ = "BlemishOffsetKorrektur000";
        BlemishOffsetKorrektur000 marking(MaxGrauwert(), kMarkOffsetStart);
        marking.Korrektur(image, mask);
    });
}
