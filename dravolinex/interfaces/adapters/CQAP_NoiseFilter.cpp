#include "dravolinex/interfaces/adapters/CQAP_NoiseFilter.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/SafeMath.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/adapters/CQAP_Blemishes.h"

#include <algorithm>
#include <iterator>

namespace ids = dlx::ids;

namespace {

constexpr int kNoiseInts = 40, kNoiseDoubles = 6;
// Block positions of the mirrored arrays and the scaled low-pass values.
constexpr int kLowPassFirst = 4, kDiffusionIntsFirst = 22, kCurvatureFirst = 31;
constexpr int kGreenLowPass = 16, kRedLowPass = 17, kBlueLowPass = 18;

// The single mirrored fields and their block positions.
struct IntEntry {
    int CQAP_NoiseFilter::*field;
    int index;
};
struct DoubleEntry {
    double CQAP_NoiseFilter::*field;
    int index;
};
constexpr IntEntry kInts[] = {
    {&CQAP_NoiseFilter::maskSize, 0},   {&CQAP_NoiseFilter::lutSwitch, 1},
    {&CQAP_NoiseFilter::susanMode, 2},  {&CQAP_NoiseFilter::susanRadius, 3},
    {&CQAP_NoiseFilter::lowPass16, 16}, {&CQAP_NoiseFilter::lowPass17, 17},
    {&CQAP_NoiseFilter::lowPass18, 18}, {&CQAP_NoiseFilter::diffusionIterations, 21},
};
constexpr DoubleEntry kDoubles[] = {
    {&CQAP_NoiseFilter::edgeFactor, 0},      {&CQAP_NoiseFilter::lutFactor, 1},  {&CQAP_NoiseFilter::susanThreshold, 2},
    {&CQAP_NoiseFilter::diffusionLambda, 3}, {&CQAP_NoiseFilter::diffusionK, 4}, {&CQAP_NoiseFilter::spareValue, 5},
};

// trunc(value x m / f), saturated to the int range.
int Scaled(int value, double m, double f) noexcept {
    return dlx::SaturateToInt(value * m / f);
}

} // namespace

CQAP_NoiseFilter::CQAP_NoiseFilter(TolunInterpolationsInterface* given) : CQAP_Interface(given) {}

// The base 1999 step (refused by this adapter's vector form, so nothing changes), then block 6001 into the
// mirror. Returns 1, -1 without an interface.
int CQAP_NoiseFilter::UpdateParameterFromInterface() {
    if (!iface)
        return -1;
    CQAP_Interface::UpdateParameterFromInterface();
    ReadBlock(ids::kParamNoise);
    UpdateParameterFromVektoren(kExchangeInts, kExchangeDoubles, scratchInts_, scratchDoubles_);
    return 1;
}

int CQAP_NoiseFilter::UpdateParameterToInterface() {
    return UpdateParameterToInterface(nullptr);
}

// Block 6001 from the mirror (the low-pass values scaled by the factors when given), then block 1999 written back
// as it was. Returns 1, -1 without an interface.
int CQAP_NoiseFilter::UpdateParameterToInterface(double* factors) {
    if (!iface)
        return -1;
    Push(factors);
    return 1;
}

void CQAP_NoiseFilter::Push(double* factors) {
    ReadBlock(ids::kParamNoise);
    UpdateParameterToVektoren(kExchangeInts, kExchangeDoubles, scratchInts_, scratchDoubles_, factors);
    WriteBlock(ids::kParamNoise);
    CQAP_Interface::UpdateParameterToInterface();
}

// The mirrored entries into the fields. Returns 0; -1 for fewer than 40 ints (or none), -2 for fewer than 6
// doubles (or none), with no field changed.
int CQAP_NoiseFilter::UpdateParameterFromVektoren(int nInts, int nDoubles, int* ints, double* doubles) {
    if (nInts < kNoiseInts || !ints)
        return -1;
    if (nDoubles < kNoiseDoubles || !doubles)
        return -2;
    for (const IntEntry& e : kInts)
        this->*e.field = ints[e.index];
    for (const DoubleEntry& e : kDoubles)
        this->*e.field = doubles[e.index];
    std::copy_n(ints + kLowPassFirst, std::size(lowPass), lowPass);
    std::copy_n(ints + kDiffusionIntsFirst, std::size(diffusionInts), diffusionInts);
    std::copy_n(ints + kCurvatureFirst, std::size(curvature), curvature);
    return 0;
}

// The fields into their entries; the others stay. Returns 1; -1 and -2 as the other direction.
int CQAP_NoiseFilter::UpdateParameterToVektoren(int nInts, int nDoubles, int* ints, double* doubles) {
    if (nInts < kNoiseInts || !ints)
        return -1;
    if (nDoubles < kNoiseDoubles || !doubles)
        return -2;
    for (const IntEntry& e : kInts)
        ints[e.index] = this->*e.field;
    for (const DoubleEntry& e : kDoubles)
        doubles[e.index] = this->*e.field;
    std::copy_n(lowPass, std::size(lowPass), ints + kLowPassFirst);
    std::copy_n(diffusionInts, std::size(diffusionInts), ints + kDiffusionIntsFirst);
    std::copy_n(curvature, std::size(curvature), ints + kCurvatureFirst);
    return 1;
}

// As the plain form, with the three low-pass values written as value x (largest factor) / (own factor), cut
// toward zero: red for int 17, green for int 16, blue for int 18. Only when all three factors are above 0 (a
// factor of 0 or below has no quotient); otherwise, and without factors, the plain values. The fields keep
// their values. Returns as the plain form.
int CQAP_NoiseFilter::UpdateParameterToVektoren(int nInts, int nDoubles, int* ints, double* doubles, double* factors) {
    const int result = UpdateParameterToVektoren(nInts, nDoubles, ints, doubles);
    if (result != 1 || !factors || !(factors[0] > 0.0 && factors[1] > 0.0 && factors[2] > 0.0))
        return result;
    const double m = std::max({factors[0], factors[1], factors[2]});
    ints[kRedLowPass] = Scaled(lowPass17, m, factors[0]);
    ints[kGreenLowPass] = Scaled(lowPass16, m, factors[1]);
    ints[kBlueLowPass] = Scaled(lowPass18, m, factors[2]);
    return 1;
}

// The interface's lengths of block 6001. Returns 0, -1 without an interface.
int CQAP_NoiseFilter::GetParameterLenFromInterface(int& nInts, int& nDoubles) {
    if (!iface)
        return -1;
    iface->GetParameterLen(ids::kParamNoise, nInts, nDoubles);
    return 0;
}

// Appends the interface's algorithm table of methodId to the caller's table. Returns 0; -1 without an interface
// or a table.
int CQAP_NoiseFilter::GetTimeTable(CTimeTable* table) {
    if (!iface || !table)
        return -1;
    table->AddTimeTable(iface->GetZeittabelleK(methodId));
    return 0;
}

void CQAP_NoiseFilter::SetImages(int width, int height, unsigned short* in, CBereich_Offset* given,
                                 unsigned short* out) noexcept {
    Wrap(input, width, height, in);
    area = *given;
    area.flag = false;
    // The output has the area's size; an area beyond the int range gives an empty view.
    const long long rows = area.height(), columns = area.width();
    const bool fits = rows > 0 && columns > 0 && rows <= INT32_MAX && columns <= INT32_MAX;
    Wrap(output, fits ? static_cast<int>(columns) : 0, fits ? static_cast<int>(rows) : 0, out);
}

// One plane: push, wrap (input width x height, output of the area's size), filter. Returns the interface's
// result; 8 without an area; -1 without an interface.
int CQAP_NoiseFilter::NoiseFilter(int width, int height, unsigned short* in, CBereich_Offset* given,
                                  unsigned short* out, double* factors) {
    if (!iface)
        return -1;
    if (!given)
        return dlx::kErrSizeMismatch;
    Push(factors);
    SetImages(width, height, in, given, out);
    return iface->RauschFilter(methodId, &area, &input, &output);
}

// Three planes; as the one-plane form.
int CQAP_NoiseFilter::NoiseFilter(int width, int height, unsigned short* inR, unsigned short* inG, unsigned short* inB,
                                  CBereich_Offset* given, unsigned short* outR, unsigned short* outG,
                                  unsigned short* outB, double* factors) {
    if (!iface)
        return -1;
    if (!given)
        return dlx::kErrSizeMismatch;
    Push(factors);
    ParameterConversion(width, height, inR, inG, inB, given, outR, outG, outB);
    return iface->RauschFilter(methodId, &area, &input, &greenInput, &blueInput, &output, &greenOutput, &blueOutput);
}

// A raw mosaic; after a successful diffusion filter (6006) with blinkerPass set, the repeated blinking-pixel
// search and correction runs on the output, whose result cannot change this one. Returns the interface's result.
int CQAP_NoiseFilter::NoiseFilterBayerMask(int width, int height, unsigned short* in, CBereich_Offset* given,
                                           unsigned short* out, double* factors) {
    if (!iface)
        return -1;
    if (!given)
        return dlx::kErrSizeMismatch;
    Push(factors);
    SetImages(width, height, in, given, out);
    const int result = iface->RauschFilterBM(methodId, &area, &input, &output);
    if (result != 0)
        return result;
    if (blinkerPass != 0 && methodId == ids::kNoiseDiffusion) {
        CQAP_Blemishes blinkers(iface);
        blinkers.BlinkerSearchAndCorrect(output.columns, output.rows, out);
    }
    return result;
}

// Only the images and the area. Returns 1 (8 without an area).
int CQAP_NoiseFilter::ParameterConversion(int width, int height, unsigned short* in, CBereich_Offset* given,
                                          unsigned short* out) {
    if (!given)
        return dlx::kErrSizeMismatch;
    SetImages(width, height, in, given, out);
    return 1;
}

int CQAP_NoiseFilter::ParameterConversion(int width, int height, unsigned short* inR, unsigned short* inG,
                                          unsigned short* inB, CBereich_Offset* given, unsigned short* outR,
                                          unsigned short* outG, unsigned short* outB) {
    if (!given)
        return dlx::kErrSizeMismatch;
    SetImages(width, height, inR, given, outR);
    Wrap(greenInput, width, height, inG);
    Wrap(blueInput, width, height, inB);
    Wrap(greenOutput, output.columns, output.rows, outG);
    Wrap(blueOutput, output.columns, output.rows, outB);
    return 1;
}
