// Caller buffers of any shape through the mask anti-moire filter: interleaved rows with any pixel count and
// strides, and planar planes with a mask of any size. Every shape the filter accepts must stay inside the buffers
// it was given; the others are refused.
#include "dravolinex/filters/MaskMoireFilter000.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    int Byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const int rows = r.Byte() % 24;
    const int n = r.Byte() % 24;
    const int inStride = r.Byte() % 80;
    const int outStride = r.Byte() % 80;
    const int maskStride = r.Byte() % 30;
    const int maskRows = r.Byte() % 24;
    int params[2] = {r.Byte() % 16 - 2, r.Byte() - 10};
    std::vector<uint8_t> in(size_t(rows) * inStride), out(size_t(rows) * outStride), mask(size_t(maskRows) * maskStride);
    for (auto& v : in)
        v = uint8_t(r.Byte());
    for (auto& v : mask)
        v = uint8_t(r.Byte());
    CI1Matrix rgbIn, rgbOut, mk;
    rgbIn.Init(rows, inStride, in.empty() ? nullptr : in.data());
    rgbOut.Init(rows, outStride, out.empty() ? nullptr : out.data());
    mk.Init(maskRows, maskStride, mask.empty() ? nullptr : mask.data());
    MaskMoireFilter000 f;
    f.SetParameter(params, nullptr);
    f.Korrektur(n, &mk, &rgbIn, &rgbOut);

    // Planar 8-bit planes of rows x n with the same mask buffer read as maskRows x maskStride.
    std::vector<uint8_t> planes[6];
    CI1Matrix pm[6];
    for (int k = 0; k < 6; ++k) {
        planes[k].resize(size_t(rows) * n);
        for (auto& v : planes[k])
            v = uint8_t(r.Byte());
        pm[k].Init(rows, n, planes[k].empty() ? nullptr : planes[k].data());
    }
    f.Korrektur(&mk, &pm[0], &pm[1], &pm[2], &pm[3], &pm[4], &pm[5]);
    return 0;
}
