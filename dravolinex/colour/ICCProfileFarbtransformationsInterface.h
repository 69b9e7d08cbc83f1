#pragma once

#include "dravolinex/colour/IccTypes.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <memory>
#include <vector>

namespace dlx {
class IccCmm;
}

// ICC profile colour transform: a chain of profiles from files or memory applied to colour values and to three
// 16-bit planes. The same shape as the polynomial transform (version, last error, two transformation forms).
// Operations are declared in the order both libraries bind them.
class DLX_API ICCProfileFarbtransformationsInterface {
public:
    virtual ~ICCProfileFarbtransformationsInterface() = default;
    virtual int GetVersion(int& major, int& minor, int& build) = 0;
    virtual int GetLastError() = 0;
    virtual int ResetProfile() = 0;
    virtual int AddProfile(const char* path, icRenderingIntent intent, icXformInterp interpolation,
                           icXformLutType lutType, bool useMpeTags) = 0;
    virtual int AddProfile(unsigned char* data, unsigned long size, icRenderingIntent intent,
                           icXformInterp interpolation, icXformLutType lutType, bool useMpeTags) = 0;
    virtual int InitTransformation() = 0;
    virtual int Transformation(double c0, double c1, double c2, double& out0, double& out1, double& out2) = 0;
    virtual int Transformation(CI2Matrix* plane0, CI2Matrix* plane1, CI2Matrix* plane2, int maximum) = 0;
};

// The one implementation over the module of IccCmm.h (its chain rules, encoding and the documented deviations
// are there). Calling order: AddProfile per profile in chain order, InitTransformation, then transformations;
// ResetProfile starts over. The transformations of an object without a successfully started module change
// nothing and return 0. One object serves one thread at a time.
class DLX_API ICCProfileFarbtransformationsInterface1 : public ICCProfileFarbtransformationsInterface {
public:
    ICCProfileFarbtransformationsInterface1();
    ~ICCProfileFarbtransformationsInterface1() override;

    // 0; version 1.0.2.
    int GetVersion(int& major, int& minor, int& build) override;
    // 0.
    int GetLastError() override;
    // 0; drops the module and every profile added.
    int ResetProfile() override;
    // Creates the module if there is none and returns its status for the profile (0 when added; 1 unreadable,
    // 2 not fitting the chain, 4 bad intent, 6 no transform for its direction, 11 not a colour transform). The
    // memory form copies the block; a block over 4 GiB gives 1.
    int AddProfile(const char* path, icRenderingIntent intent, icXformInterp interpolation, icXformLutType lutType,
                   bool useMpeTags) override;
    int AddProfile(unsigned char* data, unsigned long size, icRenderingIntent intent, icXformInterp interpolation,
                   icXformLutType lutType, bool useMpeTags) override;
    // 0; starts the module (its status is not reported: a failed start leaves the transformations inert).
    int InitTransformation() override;
    // One colour in the module's float encoding, unscaled and unclamped. 0.
    int Transformation(double c0, double c1, double c2, double& out0, double& out1, double& out2) override;
    // Every pixel of plane0 (with plane1 and plane2 at the same index) in place: divided by maximum, through
    // the chain, multiplied by maximum in float, truncated and clamped to [0, maximum] (NaN stores 0). 0; -1
    // (nothing changed) when plane1 or plane2 holds fewer pixels than plane0 or maximum is not positive.
    int Transformation(CI2Matrix* plane0, CI2Matrix* plane1, CI2Matrix* plane2, int maximum) override;

private:
    std::unique_ptr<dlx::IccCmm> cmm_;
    std::vector<float> row_; // one row of three-float pixels, kept between calls
};

// A new ICC profile transform without a module (the argument is not used); the caller deletes it.
DLX_API ICCProfileFarbtransformationsInterface* CreateICCProfileFarbtransformationsInterface(int maximum);
