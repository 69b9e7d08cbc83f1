// A caller's region, readout mode and plane sizes through the high-frame interpolations on buffers of exactly
// the planes' size: the first bytes choose the variant, mode, sizes and region; the rest fill the raw frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dravolinex/interpolation/HFFarbinterpolationA003.h"
#include "dravolinex/interpolation/HFFarbinterpolationB008.h"
#include "dravolinex/interpolation/HFFarbinterpolationD002.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const int variant = data[0] % 4;
    const int mode = int(int8_t(data[1])) % 20;
    const int rawRows = 1 + data[2] % 40, rawCols = 1 + data[3] % 120;
    const int outRows = 1 + data[4] % 90, outCols = 1 + data[5] % 70;
    CBereich_Offset region;
    region.Init(int8_t(data[6]), int8_t(data[7]), int8_t(data[8]) + 60, int8_t(data[9]) + 20);
    region.phase = data[10];
    std::vector<uint16_t> raw(size_t(rawRows) * rawCols);
    const size_t n = std::min(raw.size() * 2, size - 12);
    std::memcpy(raw.data(), data + 12, n);
    std::vector<uint16_t> r(size_t(outRows) * outCols), g(r.size()), b(r.size());
    CI2Matrix mraw, mr, mg, mb;
    mraw.Init(rawRows, rawCols, raw.data());
    mr.Init(outRows, outCols, r.data());
    mg.Init(outRows, outCols, g.data());
    mb.Init(outRows, outCols, b.data());
    if (variant == 0) {
        HFFarbinterpolationA003 a(mode);
        a.Interpolate(&region, &mraw, &mr, &mg, &mb);
        a.RandSpiegelung(data[11] % 4, data[11] / 4 % 4, data[11] / 16 % 4, data[11] / 64);
    } else if (variant == 1) {
        HFFarbinterpolationB008 bb(mode);
        bb.Interpolate(&region, &mraw, &mr, &mg, &mb);
    } else if (variant == 2) {
        HFFarbinterpolationB008 bb(mode);
        bb.InterpolateGrau(&region, &mraw, &mg);
    } else {
        HFFarbinterpolationD002 d(mode);
        d.Interpolate(&region, &mraw, &mr, &mg, &mb);
    }
    return 0;
}
