/*
 * Maps channel values in place through affine, contrast, exponential and spline curves. The base
 * maps a whole colour by calling the virtual per-channel form three times, so a class that
 * overrides only that form still handles colours through a base reference. The enabled flag gates
 * the forward mappings but not the inverses. Setting a balance or gain and copying parameters take
 * functionLock while mapping does not, so parameters must stay unchanged while another thread
 * maps.
 */
#include "capture/ImgLib/Types/ImgColorFunc.h"

#include <cmath>

namespace {

// The halves mirror each other about (0.5, 0.5). With k = 2, 0.25 gives 0.5 × 0.5^2 = 0.125 and
// 0.75 gives 1 - 0.125 = 0.875. The range tests come first and keep the base of pow from going
// negative.
inline double contrast(double v, double k) {
    if (v < 0.0)
        return 0.0;
    if (v > 1.0)
        return 1.0;
    if (v < 0.5)
        return 0.5 * std::pow(2.0 * v, k);
    return 1.0 - 0.5 * std::pow(2.0 - 2.0 * v, k);
}

// Channels beyond blue fall back to blue's parameter rather than reading outside the triple.
inline double param(const ImgColor& c, unsigned long channel) {
    return channel == 0 ? c.red : channel == 1 ? c.green : c.blue;
}
inline double& param(ImgColor& c, unsigned long channel) {
    return channel == 0 ? c.red : channel == 1 ? c.green : c.blue;
}

} // namespace

// ------------------------------------------------------------------------------------ ImgColorFunc

ImgColorFunc ImgColorFunc::unity(false);
ImgInvColorFunc ImgInvColorFunc::unity(false);

ImgColorFunc::ImgColorFunc(bool flag) : ImgColorFunc(0, flag) {}

ImgColorFunc::ImgColorFunc(unsigned long inputs, bool flag) : TKLink(inputs, flag) {
    SetClassName("ImgColorFunc");
}

ImgColorFunc::~ImgColorFunc() = default;

void ImgColorFunc::operator()(ImgColor& c) const {
    if (!enabled)
        return;
    (*this)(c.red, 0);
    (*this)(c.green, 1);
    (*this)(c.blue, 2);
}

void ImgColorFunc::operator()(double&, unsigned long) const {}

ImgColorFunc* ImgColorFunc::Clone() const {
    return new ImgColorFunc(true);
}

// functionLock stays held on return, whereas countLock covers only the counter, so GetLockCount
// need not wait for the holder. Each call needs its own Unlock on the same thread.
void ImgColorFunc::Lock() {
    functionLock.Enter();
    TKCriticalSectionAutoBlock block(countLock);
    ++lockCount;
}

// The count drops while functionLock is still held, so it never mixes the locks of two threads.
void ImgColorFunc::Unlock() {
    {
        TKCriticalSectionAutoBlock block(countLock);
        --lockCount;
    }
    functionLock.Leave();
}

int ImgColorFunc::GetLockCount() const {
    TKCriticalSectionAutoBlock block(countLock);
    return lockCount;
}

// --------------------------------------------------------------------------------- ImgInvColorFunc

ImgInvColorFunc::ImgInvColorFunc(bool flag) : ImgColorFunc(flag) {
    SetClassName("ImgInvColorFunc");
}

ImgInvColorFunc* ImgInvColorFunc::Clone() const {
    return new ImgInvColorFunc(true);
}

void ImgInvColorFunc::Inv(ImgColor& c) const {
    Inv(c.red, 0);
    Inv(c.green, 1);
    Inv(c.blue, 2);
}

void ImgInvColorFunc::Inv(double&, unsigned long) const {}

// ---------------------------------------------------------------------------------- ImgAffineFunc

ImgAffineFunc::ImgAffineFunc(double g, double o) : ImgBalFunc(false), offset(o), gain(g) {
    SetClassName("ImgAffineFunc");
}

ImgAffineFunc::ImgAffineFunc(const ImgAffineFunc& other, bool flag) : ImgBalFunc(flag) {
    SetClassName("ImgAffineFunc");
    // Held over both copies, so a SetBalance on another thread cannot pair a new gain with an old
    // offset. The enabled flag is not copied; the new function starts enabled.
    TKCriticalSectionAutoBlock block(other.functionLock);
    offset = other.offset;
    gain = other.gain;
}

void ImgAffineFunc::operator()(ImgColor& c) const {
    if (!enabled)
        return;
    c *= gain;
    c += offset;
}

void ImgAffineFunc::operator()(double& v, unsigned long channel) const {
    if (enabled)
        v = v * param(gain, channel) + param(offset, channel);
}

ImgAffineFunc* ImgAffineFunc::Clone() const {
    return new ImgAffineFunc(*this, true);
}

void ImgAffineFunc::Inv(ImgColor& c) const {
    c -= offset;
    c /= gain;
}

void ImgAffineFunc::Inv(double& v, unsigned long channel) const {
    // Plain division: a gain of 0 gives an infinity, or not-a-number when v equals the offset,
    // where the triple form gives not-a-number in both cases.
    v = (v - param(offset, channel)) / param(gain, channel);
}

// Solves the line through (c, d) and (a, b) per channel. With a = 0.8, b = 1, c = 0.3, d = 0 the
// gain is 1 / 0.5 = 2 and the offset 0 - 2 × 0.3 = -0.6. A channel where a equals c ends with
// not-a-number in both.
void ImgAffineFunc::SetBalance(const ImgColor& a, const ImgColor& b, const ImgColor& c, const ImgColor& d) {
    TKCriticalSectionAutoBlock block(functionLock);
    ImgColor g = b;
    g -= d;
    ImgColor span = a;
    span -= c;
    g /= span;
    gain = g;
    ImgColor o = d;
    ImgColor gc = gain;
    gc *= c;
    o -= gc;
    offset = o;
}

// The offset stays, so the two points given to SetBalance may no longer be met.
void ImgAffineFunc::SetGain(const ImgColor& g) {
    TKCriticalSectionAutoBlock block(functionLock);
    gain = g;
}

// Gain and offset are locked separately; a caller that needs a matching pair must hold Lock around
// both getters.
ImgColor ImgAffineFunc::GetGain() const {
    TKCriticalSectionAutoBlock block(functionLock);
    return gain;
}

ImgColor ImgAffineFunc::GetOffset() const {
    TKCriticalSectionAutoBlock block(functionLock);
    return offset;
}

// -------------------------------------------------------------------------------- ImgContrastFunc

ImgContrastFunc::ImgContrastFunc(double k) : ImgInvColorFunc(false), exponent(k) {
    SetClassName("ImgContrastFunc");
}

void ImgContrastFunc::operator()(ImgColor& c) const {
    if (!enabled)
        return;
    c.red = contrast(c.red, exponent.red);
    c.green = contrast(c.green, exponent.green);
    c.blue = contrast(c.blue, exponent.blue);
}

void ImgContrastFunc::operator()(double& v, unsigned long channel) const {
    if (enabled)
        v = contrast(v, param(exponent, channel));
}

ImgContrastFunc* ImgContrastFunc::Clone() const {
    TKCriticalSectionAutoBlock block(functionLock);
    // The constructor takes one exponent for all channels and passes a false link flag, so the
    // stored triple and the destroy flag are set afterwards.
    auto* f = new ImgContrastFunc(0.0);
    f->SetFlags(kDestroyWhenReleased);
    f->exponent = exponent;
    return f;
}

// Undoes the curve only within 0..1: for k = 2, 0.125 returns to 0.5 × 0.25^0.5 = 0.25, but a
// value that was clipped comes back as 0 or 1.
void ImgContrastFunc::Inv(ImgColor& c) const {
    c.red = contrast(c.red, 1.0 / exponent.red);
    c.green = contrast(c.green, 1.0 / exponent.green);
    c.blue = contrast(c.blue, 1.0 / exponent.blue);
}

void ImgContrastFunc::Inv(double& v, unsigned long channel) const {
    v = contrast(v, 1.0 / param(exponent, channel));
}

// ------------------------------------------------------------------------------------- ImgExpFunc

ImgExpFunc::ImgExpFunc(double g) : ImgInvColorFunc(false) {
    SetClassName("ImgExpFunc");
    // Solved for red only and then copied to green and blue, so the iteration runs once.
    CalcParam(g, 0);
    scale = ImgColor(scale.red);
    divisor = ImgColor(divisor.red);
    exponent = ImgColor(exponent.red);
}

void ImgExpFunc::operator()(double& v, unsigned long channel) const {
    if (!enabled)
        return;
    if (v <= 0.0) {
        v = 0.0;
        return;
    }
    v = (std::exp(param(exponent, channel) * std::log(param(scale, channel) * v + 1.0)) - 1.0) /
        param(divisor, channel);
}

// Solves the forward formula for v. With g = 0.5, an input of 1 gives (15^2 - 1) / 224 = 1.
void ImgExpFunc::Inv(double& v, unsigned long channel) const {
    if (v <= 0.0) {
        v = 0.0;
        return;
    }
    v = (std::exp(std::log(param(divisor, channel) * v + 1.0) / param(exponent, channel)) - 1.0) /
        param(scale, channel);
}

ImgExpFunc* ImgExpFunc::Clone() const {
    TKCriticalSectionAutoBlock block(functionLock);
    // An argument of 1 takes CalcParam's short path, so no iteration is spent on values that are
    // replaced below.
    auto* f = new ImgExpFunc(1.0);
    f->SetFlags(kDestroyWhenReleased);
    f->scale = scale;
    f->divisor = divisor;
    f->exponent = exponent;
    return f;
}

// The curve's slope at 0 is g^-3: t = min(g, 1 / g) solves (1 + x)^t = 1 + t^4 x by ten steps of a
// fixed-point iteration; scale and divisor are x and (1 + x)^t - 1, swapped for g above 1.
void ImgExpFunc::CalcParam(double g, unsigned long channel) {
    double& s = param(scale, channel);
    double& d = param(divisor, channel);
    double& a = param(exponent, channel);
    // Must come before q, whose divisor 1 - t would be 0. With all three at 1 the curve is v + 1 -
    // 1, the identity.
    if (g == 1.0) {
        s = d = a = 1.0;
        return;
    }
    const double t = g < 1.0 ? g : 1.0 / g;
    const double t4 = t * t * t * t;
    const double q = 1.0 / (1.0 - t);
    // x = 0 also solves the equation and the iteration would stay there, so it starts near the
    // other root: for g = 0.5 at 2 × (0.5 - 16) + 256 = 225, where the root is 224.
    double x = q * (t - 1.0 / t4) + std::exp(4.0 * std::log(t) / (t - 1.0));
    for (int i = 0; i < 10; ++i)
        x = q * ((std::exp(t * std::log(x + 1.0)) - 1.0) / t4 - x) + x;
    // For g = 0.5, y = 225^0.5 - 1 = 14, so scale is 224, divisor 14 and the slope at 0 is 0.5 ×
    // 224 / 14 = 8. For g = 2 they swap, and the slope is 2 × 14 / 224 = 0.125.
    const double y = std::exp(t * std::log(x + 1.0)) - 1.0;
    if (g < 1.0) {
        s = x;
        d = y;
        a = t;
    } else {
        s = y;
        d = x;
        a = g;
    }
}

ImgColor ImgExpFunc::GetScale() const {
    return scale;
}
ImgColor ImgExpFunc::GetDivisor() const {
    return divisor;
}
ImgColor ImgExpFunc::GetExponent() const {
    return exponent;
}

// ------------------------------------------------------------------------- ImgBrightnessCurveFunc

ImgBrightnessCurveFunc::ImgBrightnessCurveFunc(const ImgColor& b, bool flag) : ImgColorFunc(flag), brightness(b) {
    SetClassName("ImgBrightnessCurveFunc");
    for (int c = 0; c < 3; ++c) {
        curves[c] = std::make_unique<ImgCurve>(3, ImgCurve::kSpline, false);
        // Inserting at 1 pushes the end point (1, 1) to index 2. SetPt then moves the middle and
        // clips it: a brightness of 1.2 gives 0.6, and anything above 2 stays at 1.
        curves[c]->AddPt(1, 0.5, 0.5);
        curves[c]->SetPt(1, 0.5, 0.5 * b[c]);
    }
}

ImgBrightnessCurveFunc::~ImgBrightnessCurveFunc() = default;

void ImgBrightnessCurveFunc::operator()(double& v, unsigned long channel) const {
    // There are three curves, so channels from 3 up use blue's.
    if (enabled)
        v = (*curves[channel < 3 ? channel : 2])(v);
}
