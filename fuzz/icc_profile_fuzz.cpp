// Profile bytes of any content through the ICC transform: added from memory as the input of a chain that ends in
// sRGB and as both ends on its own, started, and applied to a colour and to small planes.
#include "dravolinex/colour/ICCProfileFarbtransformationsInterface.h"

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

std::vector<unsigned char> SRgb() {
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    std::vector<unsigned char> b(n);
    cmsSaveProfileToMem(h, b.data(), &n);
    cmsCloseProfile(h);
    return b;
}

void Run(std::vector<unsigned char>& profile, std::vector<unsigned char>* second) {
    std::unique_ptr<ICCProfileFarbtransformationsInterface> t(CreateICCProfileFarbtransformationsInterface(16383));
    t->AddProfile(profile.data(), static_cast<unsigned long>(profile.size()), icUnknownIntent, icInterpTetrahedral,
                  icXformLutColor, true);
    if (second != nullptr)
        t->AddProfile(second->data(), static_cast<unsigned long>(second->size()), icRelativeColorimetric,
                      icInterpLinear, icXformLutColor, false);
    t->InitTransformation();
    double o0 = 0, o1 = 0, o2 = 0;
    t->Transformation(0.25, 0.5, 0.75, o0, o1, o2);
    uint16_t a[6] = {0, 100, 16383, 5000, 9000, 65535}, b[6] = {1, 2, 3, 4, 5, 6}, c[6] = {9, 8, 7, 6, 5, 4};
    CI2Matrix p0, p1, p2;
    p0.Init(2, 3, a);
    p1.Init(2, 3, b);
    p2.Init(2, 3, c);
    t->Transformation(&p0, &p1, &p2, 16383);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<unsigned char> srgb = SRgb();
    // A copy of exactly the input's size, so that any read past the end is caught.
    std::vector<unsigned char> profile(data, data + size);
    Run(profile, &srgb);
    Run(profile, &profile);
    Run(profile, nullptr);
    return 0;
}
