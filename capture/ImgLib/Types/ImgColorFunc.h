#pragma once

// Per-channel colour functions: each maps one channel value (nominally 0..1) in place, or a whole
// ImgColor, and most have an inverse. The image buffer builds them on its stack for each table
// rebuild and uses each from one thread; the mapping operations take no lock. functionLock is
// recursive: it is held by SetGain, SetBalance and Clone, and by a caller between Lock and Unlock.

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"
#include "capture/ImgLib/Types/ImgColor.h"
#include "capture/ImgLib/Types/ImgCurve.h"
#include "capture/framework/toolkit/TKLink.h"

#include <cstdint>
#include <memory>

class ImgColorFunc : public TKLink {
public:
    explicit ImgColorFunc(bool flag);
    ImgColorFunc(unsigned long inputs, bool flag);
    ~ImgColorFunc() override;

    // The three channels in turn through the per-channel mapping.
    virtual void operator()(ImgColor& c) const;
    // The base leaves the value as it is.
    virtual void operator()(double& v, unsigned long channel) const;
    // A new function of the same class with the same parameters (link flag set); the caller owns it.
    virtual ImgColorFunc* Clone() const;
    virtual void Lock();
    virtual void Unlock();

    int GetLockCount() const;

    static ImgColorFunc unity;

protected:
    int32_t enabled = 1;
    int32_t lockCount = 0;
    mutable TKCriticalSection countLock;
    mutable TKCriticalSection functionLock;
};

class ImgInvColorFunc : public ImgColorFunc {
public:
    explicit ImgInvColorFunc(bool flag);
    ImgInvColorFunc* Clone() const override;
    virtual void Inv(ImgColor& c) const;
    // The base leaves the value as it is.
    virtual void Inv(double& v, unsigned long channel) const;

    static ImgInvColorFunc unity;
};

// The two-point balance: after SetBalance(a, b, c, d) the function maps a to b and c to d.
class ImgBalFunc : public ImgInvColorFunc {
public:
    explicit ImgBalFunc(bool flag) : ImgInvColorFunc(flag) {}
    virtual void SetBalance(const ImgColor& a, const ImgColor& b, const ImgColor& c, const ImgColor& d) = 0;
};

// v · gain + offset per channel.
class ImgAffineFunc : public ImgBalFunc {
public:
    ImgAffineFunc(double gain, double offset);
    ImgAffineFunc(const ImgAffineFunc& other, bool flag);

    void operator()(ImgColor& c) const override;
    void operator()(double& v, unsigned long channel) const override;
    ImgAffineFunc* Clone() const override;
    void Inv(ImgColor& c) const override;
    void Inv(double& v, unsigned long channel) const override;
    // gain = (b - d) / (a - c) with the ImgColor division, offset = d - gain · c.
    void SetBalance(const ImgColor& a, const ImgColor& b, const ImgColor& c, const ImgColor& d) override;
    void SetGain(const ImgColor& gain);

    ImgColor GetGain() const;
    ImgColor GetOffset() const;

protected:
    ImgColor offset;
    ImgColor gain;
};

// The S-shaped contrast curve of exponent k: 0.5 (2v)^k below the middle, 1 - 0.5 (2 - 2v)^k from it,
// clipped to 0..1; the inverse is the same curve of exponent 1 / k.
class ImgContrastFunc : public ImgInvColorFunc {
public:
    explicit ImgContrastFunc(double k);

    void operator()(ImgColor& c) const override;
    void operator()(double& v, unsigned long channel) const override;
    ImgContrastFunc* Clone() const override;
    void Inv(ImgColor& c) const override;
    void Inv(double& v, unsigned long channel) const override;

protected:
    ImgColor exponent;
};

// ((s v + 1)^a - 1) / d through (0, 0) and (1, 1) with the slope g^-3 at 0; g and 1 / g are inverses.
class ImgExpFunc : public ImgInvColorFunc {
public:
    // g must be above 0.
    explicit ImgExpFunc(double g);

    void operator()(double& v, unsigned long channel) const override;
    ImgExpFunc* Clone() const override;
    void Inv(double& v, unsigned long channel) const override;
    // The three parameters of one channel for g.
    void CalcParam(double g, unsigned long channel);

    ImgColor GetScale() const;
    ImgColor GetDivisor() const;
    ImgColor GetExponent() const;

protected:
    ImgColor scale;
    ImgColor divisor;
    ImgColor exponent;
};

// Per channel the natural spline through (0, 0), (0.5, 0.5 · brightness), (1, 1), clipped to 0..1.
// It clones as an identity.
class ImgBrightnessCurveFunc : public ImgColorFunc {
public:
    ImgBrightnessCurveFunc(const ImgColor& brightness, bool flag);
    ~ImgBrightnessCurveFunc() override;

    void operator()(double& v, unsigned long channel) const override;

protected:
    ImgColor brightness;
    std::unique_ptr<ImgCurve> curves[3];
};
