// The image buffer's colour pipeline: the colour parameters, their setters, and the colour matrix,
// the float tables and the 8-bit tables built from them.
//
// Tone chain of a channel value v (double), in this order: contrast curve, brightness curve,
// exponent curve, affine gain; then the white balance factor of the channel.
//   float tables  lut[c][i]     = min(wb[c] · chain(i / 4096), 1), i = 0 .. 4096; the levels are the
//                                 input range of the look-up (ApplyLut)
//   8-bit tables  lutLive[c][i] = round(min(wb[c] · chain(levels(i / 4096)), 1) · 255), i = 0 .. 4095,
//                                 the gain per channel: the matrix diagonal over its largest · gain
//   matrix        S × W: S the saturation mix (1 + s on the diagonal, -s / 2 elsewhere), W the balance
//                 gains tan(π (1 + b) / 4); both identities in grey mode
// Everything is built into the scratch tables and swapped in under the tables' region at once.

#include "capture/ImgLib/CImageBuffer.h"
#include "capture/ImgLib/CImageBufferTables.h"
#include "capture/ImgLib/ImgLibThreads.h"
#include "capture/ImgLib/Types/ImgColorFunc.h"
#include "capture/ImgLib/Types/ImgColorMatrix.h"
#include "capture/ImgLib/Types/ImgCurve.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kStep = 0.000244140625f; // 1 / 4096

using Region = ImgLibRegion;

bool isGrey(const CImageBuffer::Parameters& p);

// The four tone functions of one rebuild.
struct ToneChain {
    ImgContrastFunc contrast;
    ImgBrightnessCurveFunc brightness;
    ImgExpFunc exponent;
    ImgAffineFunc affine;

    ToneChain(const CImageBuffer::Parameters& p, double gain)
        : contrast(p.contrast), brightness(ImgColor(double(p.brightness)), false), exponent(p.gamma),
          affine(gain, 0.0) {}

    double operator()(double v, unsigned long channel) const {
        contrast(v, channel);
        brightness(v, channel);
        exponent(v, channel);
        affine(v, channel);
        return v;
    }
};

} // namespace

namespace imagebuffer_colour {

void buildMatrix(const CImageBuffer::Parameters& p, float (&out)[3][3]) {
    ImgColorMatrix s, w;
    if (!p.grayMode) {
        const double sat = p.saturation;
        for (short i = 0; i < 3; ++i)
            for (short j = 0; j < 3; ++j)
                s[i][j] = i == j ? 1.0 + sat : -0.5 * sat;
        for (short c = 0; c < 3; ++c)
            w[c][c] = std::tan((M_PI * double(p.colorBalance[c]) + M_PI) * 0.25);
    }
    const ImgColorMatrix m = s * w;
    for (short i = 0; i < 3; ++i)
        for (short j = 0; j < 3; ++j)
            out[i][j] = float(m[i][j]);
}

void buildLut(const CImageBuffer::Parameters& p, float (&out)[3][CImageBuffer::kLutEntries]) {
    const ToneChain chain(p, p.gain);
    for (unsigned long c = 0; c < 3; ++c)
        for (int i = 0; i < CImageBuffer::kLutEntries; ++i) {
            const float x = float(i) * kStep;
            const double w = double(p.whiteBalanceScale[c]) * chain(x, c);
            out[c][i] = float(w <= 1.0 ? w : 1.0);
        }
}

void buildLutLive(const CImageBuffer::Parameters& p, const float (&matrix)[3][3],
                  uint8_t (&out)[3][CImageBuffer::kLiveLutEntries]) {
    const bool grey = isGrey(p);
    ImgCurve levels(2, ImgCurve::kLinear, false);
    levels.SetPt(0, grey ? p.levelLo + p.blackAdjustment : p.levelLo, 0.0);
    levels.SetPt(1, p.levelHi, 1.0);
    ToneChain chain(p, 1.0);
    // Only the diagonal enters: the saturation mix is no part of the 8-bit road. A largest diagonal
    // that is not above 0 would give not-a-number gains: the channels then share the gain.
    ImgColor gains(double(p.gain));
    if (!grey) {
        ImgColor d(matrix[0][0], matrix[1][1], matrix[2][2]);
        const double largest = d.Max();
        if (largest > 0.0) {
            d /= largest;
            d *= double(p.gain);
            gains = d;
        }
    }
    chain.affine.SetGain(gains);
    for (unsigned long c = 0; c < 3; ++c)
        for (int i = 0; i < CImageBuffer::kLiveLutEntries; ++i) {
            const float x = float(i) * kStep;
            const double w = double(p.whiteBalanceScale[c]) * chain(levels(x), c);
            // Halves away from zero; below 0 (a negative gain) and not-a-number store 0.
            const double scaled = (w < 1.0 ? w : 1.0) * 255.0;
            out[c][i] = scaled > 0.0 ? uint8_t(std::lround(scaled)) : 0;
        }
}

} // namespace imagebuffer_colour

namespace {

bool isGrey(const CImageBuffer::Parameters& p) {
    return p.grayMode || p.grayImage;
}

} // namespace

namespace colour = imagebuffer_colour;

CImageBuffer::Parameters CImageBuffer::Snapshot() const {
    Region t(tablesRegion_);
    Parameters p{};
    p.grayMode = grayMode;
    p.grayImage = grayImage;
    std::memcpy(p.colorBalance, colorBalance, sizeof colorBalance);
    std::memcpy(p.whiteBalanceScale, whiteBalanceScale, sizeof whiteBalanceScale);
    p.blackAdjustment = blackAdjustment;
    p.levelLo = levelLo;
    p.levelHi = levelHi;
    p.contrast = contrast;
    p.brightness = brightness;
    p.gamma = gamma;
    p.saturation = saturation;
    p.gain = gain;
    return p;
}

void CImageBuffer::Publish(const Tables& built, bool matrix, bool floatTables, bool liveTables) {
    Region t(tablesRegion_);
    if (matrix)
        std::memcpy(colorMatrix, built.colorMatrix, sizeof colorMatrix);
    if (floatTables)
        std::memcpy(lut, built.lut, sizeof lut);
    if (liveTables)
        std::memcpy(lutLive, built.lutLive, sizeof lutLive);
}

void CImageBuffer::Rebuild(bool matrix) {
    Region r(rebuildRegion_);
    const Parameters p = Snapshot();
    Tables& built = *scratch_;
    if (matrix) {
        colour::buildMatrix(p, built.colorMatrix);
    } else {
        Region t(tablesRegion_);
        std::memcpy(built.colorMatrix, colorMatrix, sizeof colorMatrix);
    }
    colour::buildLut(p, built.lut);
    colour::buildLutLive(p, built.colorMatrix, built.lutLive);
    Publish(built, matrix, true, true);
}

void CImageBuffer::UpdateMatrix() {
    Region r(rebuildRegion_);
    colour::buildMatrix(Snapshot(), scratch_->colorMatrix);
    Publish(*scratch_, true, false, false);
}

void CImageBuffer::UpdateLut() {
    Region r(rebuildRegion_);
    colour::buildLut(Snapshot(), scratch_->lut);
    Publish(*scratch_, false, true, false);
}

void CImageBuffer::UpdateLut_Live() {
    Region r(rebuildRegion_);
    {
        Region t(tablesRegion_);
        std::memcpy(scratch_->colorMatrix, colorMatrix, sizeof colorMatrix);
    }
    colour::buildLutLive(Snapshot(), scratch_->colorMatrix, scratch_->lutLive);
    Publish(*scratch_, false, false, true);
}

// ---- Setters ----

#define IMAGEBUFFER_SETTER(name, type, field, matrix)                                                                  \
    void CImageBuffer::name(type value) {                                                                              \
        {                                                                                                              \
            Region t(tablesRegion_);                                                                                   \
            field = value;                                                                                             \
        }                                                                                                              \
        Rebuild(matrix);                                                                                               \
    }
IMAGEBUFFER_SETTER(SetGain, float, gain, false)
IMAGEBUFFER_SETTER(SetGamma, float, gamma, false)
IMAGEBUFFER_SETTER(SetBrightness, float, brightness, false)
IMAGEBUFFER_SETTER(SetContrast, float, contrast, false)
IMAGEBUFFER_SETTER(SetBlackAdjustment, float, blackAdjustment, false)
IMAGEBUFFER_SETTER(SetSaturation, float, saturation, true)
IMAGEBUFFER_SETTER(SetGrayMode, unsigned char, grayMode, true)
#undef IMAGEBUFFER_SETTER

void CImageBuffer::SetLevel_Lo(unsigned long level) {
    {
        Region t(tablesRegion_);
        levelLo = float(double(level) / 255.0);
    }
    Rebuild(false);
}

void CImageBuffer::SetLevel_Hi(unsigned long level) {
    {
        Region t(tablesRegion_);
        levelHi = float(double(level) / 255.0);
    }
    Rebuild(false);
}

void CImageBuffer::SetWhiteBalance(const float white[3]) {
    for (int c = 0; c < 3; ++c)
        if (!(white[c] > 0.0f) || !std::isfinite(white[c]))
            return;
    const float m = std::fmax(std::fmax(white[0], white[1]), white[2]);
    {
        Region t(tablesRegion_);
        for (int c = 0; c < 3; ++c)
            whiteBalanceScale[c] = m / white[c];
    }
    Rebuild(false);
}

void CImageBuffer::SetColorBalance(const float balance[3]) {
    {
        Region t(tablesRegion_);
        std::memcpy(colorBalance, balance, sizeof colorBalance);
    }
    Rebuild(true);
}

void CImageBuffer::SetBalanceComponent(int channel, float value) {
    {
        Region t(tablesRegion_);
        colorBalance[channel] = value;
    }
    Rebuild(true);
}

void CImageBuffer::SetColorBalance_Red(float value) {
    SetBalanceComponent(0, value);
}
void CImageBuffer::SetColorBalance_Green(float value) {
    SetBalanceComponent(1, value);
}
void CImageBuffer::SetColorBalance_Blue(float value) {
    SetBalanceComponent(2, value);
}

// ---- Getters ----

unsigned char CImageBuffer::GetGrayMode() const {
    Region t(tablesRegion_);
    return grayMode;
}

unsigned char CImageBuffer::GetGrayImage() const {
    Region t(tablesRegion_);
    return grayImage;
}

float CImageBuffer::GetLut(int channel, int index) const {
    Region t(tablesRegion_);
    return lut[channel][index];
}

uint8_t CImageBuffer::GetLutLive(int channel, int index) const {
    Region t(tablesRegion_);
    return lutLive[channel][index];
}

float CImageBuffer::GetColorMatrix(int row, int column) const {
    Region t(tablesRegion_);
    return colorMatrix[row][column];
}

float CImageBuffer::GetWhiteBalanceScale(int channel) const {
    Region t(tablesRegion_);
    return whiteBalanceScale[channel];
}
