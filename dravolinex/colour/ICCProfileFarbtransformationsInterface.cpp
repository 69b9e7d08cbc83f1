/*
 * Sends single colours or three 16-bit planes through a chain of ICC profiles held by one IccCmm
 * module. The module is created when the first profile is added and dropped by ResetProfile; in
 * between it keeps the chain and the built transform. Both transformation forms test Begun before
 * touching any colour, so they depend on a successful InitTransformation after the last profile
 * was added. The plane form works run by run through a float buffer that is kept between calls.
 */
#include "dravolinex/colour/ICCProfileFarbtransformationsInterface.h"

#include "dravolinex/colour/IccCmm.h"
#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>

namespace {

// Scales, truncates, then clamps. With maximum 255, 0.5 becomes 127.5 and is stored as 127, while
// 1.2 becomes about 306 and is stored as 255.
inline uint16_t Stored(float v, int maximum) {
    const int t = dlx::SaturateToInt(static_cast<double>(v * static_cast<float>(maximum))); // NaN gives 0
    return static_cast<uint16_t>(t < 0 ? 0 : (t > maximum ? maximum : t));
}

} // namespace

ICCProfileFarbtransformationsInterface1::ICCProfileFarbtransformationsInterface1() = default;
ICCProfileFarbtransformationsInterface1::~ICCProfileFarbtransformationsInterface1() = default;

int ICCProfileFarbtransformationsInterface1::GetVersion(int& major, int& minor, int& build) {
    major = 1;
    minor = 0;
    build = 2;
    return 0;
}

int ICCProfileFarbtransformationsInterface1::GetLastError() {
    return 0;
}

int ICCProfileFarbtransformationsInterface1::ResetProfile() {
    cmm_.reset();
    return 0;
}

int ICCProfileFarbtransformationsInterface1::AddProfile(const char* path, icRenderingIntent intent,
                                                        icXformInterp interpolation, icXformLutType lutType,
                                                        bool useMpeTags) {
    // Unspecified end spaces let the first profile read any space, and true makes that first
    // profile an input.
    if (!cmm_)
        cmm_ = std::make_unique<dlx::IccCmm>(icSigUnknownData, icSigUnknownData, true);
    return cmm_->AddXform(path, intent, interpolation, lutType, useMpeTags);
}

int ICCProfileFarbtransformationsInterface1::AddProfile(unsigned char* data, unsigned long size,
                                                        icRenderingIntent intent, icXformInterp interpolation,
                                                        icXformLutType lutType, bool useMpeTags) {
    if (!cmm_)
        cmm_ = std::make_unique<dlx::IccCmm>(icSigUnknownData, icSigUnknownData, true);
    return cmm_->AddXform(data, static_cast<std::size_t>(size), intent, interpolation, lutType, useMpeTags);
}

int ICCProfileFarbtransformationsInterface1::InitTransformation() {
    if (!cmm_)
        return 0;
    cmm_->Begin();
    cmm_->RemoveAllIO();
    return 0;
}

int ICCProfileFarbtransformationsInterface1::Transformation(double c0, double c1, double c2, double& out0, double& out1,
                                                            double& out2) {
    if (!cmm_ || !cmm_->Begun())
        return 0;
    float buf[3] = {static_cast<float>(c0), static_cast<float>(c1), static_cast<float>(c2)};
    // Works in place. A chain that ends in one channel writes only buf[0], so out1 and out2 then
    // carry c1 and c2 rounded to float.
    cmm_->Apply(buf, buf);
    out0 = buf[0];
    out1 = buf[1];
    out2 = buf[2];
    return 0;
}

int ICCProfileFarbtransformationsInterface1::Transformation(CI2Matrix* plane0, CI2Matrix* plane1, CI2Matrix* plane2,
                                                            int maximum) {
    // A missing or empty plane0 counts as nothing to do and is settled before the other arguments
    // are looked at.
    if (plane0 == nullptr || plane0->pixelCount() == 0)
        return 0;
    const size_t count = plane0->pixelCount();
    // Tested before the module, so unsuitable planes or maximum give -1 even when no transform has
    // been started.
    if (plane1 == nullptr || plane2 == nullptr || plane1->pixelCount() < count || plane2->pixelCount() < count ||
        maximum <= 0)
        return -1;
    if (!cmm_ || !cmm_->Begun())
        return 0;
    const int top = std::min(maximum, 65535);
    const double m = maximum;
    // One chain call per row of plane0's storage; the planes are walked in step in storage order.
    const size_t run = static_cast<size_t>(plane0->columns);
    // Three floats per pixel; the buffer only grows, so later calls with equal or narrower rows do
    // not allocate.
    if (row_.size() < run * 3)
        row_.resize(run * 3);
    uint16_t *p0 = plane0->data, *p1 = plane1->data, *p2 = plane2->data;
    for (size_t start = 0; start < count; start += run) {
        // The last run is cut to what is left: 10 pixels in runs of 4 are handled as 4, 4 and 2.
        const size_t n = std::min(run, count - start);
        float* f = row_.data();
        for (size_t i = 0; i < n; ++i) {
            f[3 * i] = static_cast<float>(p0[start + i] / m);
            f[3 * i + 1] = static_cast<float>(p1[start + i] / m);
            f[3 * i + 2] = static_cast<float>(p2[start + i] / m);
        }
        cmm_->ApplyPixels(f, n);
        for (size_t i = 0; i < n; ++i) {
            p0[start + i] = Stored(f[3 * i], top);
            p1[start + i] = Stored(f[3 * i + 1], top);
            p2[start + i] = Stored(f[3 * i + 2], top);
        }
    }
    return 0;
}

ICCProfileFarbtransformationsInterface* CreateICCProfileFarbtransformationsInterface(int) {
    return new ICCProfileFarbtransformationsInterface1();
}
