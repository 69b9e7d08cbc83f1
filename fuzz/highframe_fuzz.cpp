// A caller's region, readout mode and plane sizes through the high-frame interpolations on buffers of exactly
// the planes' size: the first bytes choose the variant, mode, sizes and region; the rest fill the raw frame.
// Variants: A003, B008 (colour and grey), D002, the four ten-column forms, the fixed mode-12 classes, and the
// processing interface's readout operations with their border strips.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interpolation/HFFarbinterpolation001.h"
#include "dravolinex/interpolation/HFFarbinterpolation007.h"
#include "dravolinex/interpolation/HFFarbinterpolationA003.h"
#include "dravolinex/interpolation/HFFarbinterpolationB008.h"
#include "dravolinex/interpolation/HFFarbinterpolationC000.h"
#include "dravolinex/interpolation/HFFarbinterpolationD002.h"

namespace {

// One interface for the whole run: it is large, and every readout operation writes the geometry it reads.
TolunInterpolationsInterface* Interface() {
    static std::unique_ptr<TolunInterpolationsInterface> iface(CreateTolunInterpolationsInterface(16383));
    return iface.get();
}

using Entry = int (TolunInterpolationsInterface::*)(int, CBereich_Offset*, CI2Matrix*, CI2Matrix*, CI2Matrix*,
                                                    CI2Matrix*);
using I = TolunInterpolationsInterface;
// All entries share one signature, so an input byte can pick any of them by index. The id is
// picked separately and need not belong to the entry.
const Entry kEntries[] = {
    &I::HighframeInterpolation1,               &I::HighframeInterpolation2,
    &I::HighframeInterpolation1_ICX282AQ_8s,   &I::HighframeInterpolation2_ICX282AQ_8s,
    &I::HighframeInterpolation1_ICX282AQ_2s,   &I::HighframeInterpolation2_ICX282AQ_2s,
    &I::HighframeInterpolation1_ICX285AQ_4s,   &I::HighframeInterpolation2_ICX285AQ_4s,
    &I::HighframeInterpolation1_ICX629CQZ_2_10, &I::HighframeInterpolation2_ICX629CQZ_2_10,
    &I::HighframeInterpolation1_ICX629CQZ_4_10, &I::HighframeInterpolation2_ICX629CQZ_4_10,
    &I::HighframeInterpolation1_ICX629CQZ_4_20, &I::HighframeInterpolation2_ICX629CQZ_4_20,
};
const int kIds[] = {3002, 3003, 3004, 3008, 3009, 3010, 3011, 3012, 3013, 3014, 3015, 0};

} // namespace

// The first twelve bytes are settings and the rest is pixel data. Bytes 1 and 11 change their
// meaning with the variant.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    // Values 0 to 6 build a class directly; 7 and 8 both go to the shared interface.
    const int variant = data[0] % 9;
    // The remainder keeps the sign, so the mode runs from -19 to 19 and includes negative modes.
    const int mode = int(int8_t(data[1])) % 20;
    // Raw and output sizes are chosen independently and are at least 1, so the planes often do not
    // match the raw frame or the region.
    const int rawRows = 1 + data[2] % 40, rawCols = 1 + data[3] % 120;
    const int outRows = 1 + data[4] % 90, outCols = 1 + data[5] % 70;
    CBereich_Offset region;
    // The first two values run from -128 to 127, the third from -68 to 187 and the fourth from
    // -108 to 147, so the region may lie partly or wholly outside the raw frame.
    region.Init(int8_t(data[6]), int8_t(data[7]), int8_t(data[8]) + 60, int8_t(data[9]) + 20);
    region.phase = data[10];
    std::vector<uint16_t> raw(size_t(rawRows) * rawCols);
    // The smaller of the two byte counts bounds the copy on both sides. A short input leaves the
    // remaining raw pixels at zero, and surplus bytes are ignored.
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
        // Byte 11 splits into four values of 0 to 3, lowest bits first: 228 gives 0, 1, 2, 3. The
        // call takes no planes, so it follows Interpolate on the same object.
        a.RandSpiegelung(data[11] % 4, data[11] / 4 % 4, data[11] / 16 % 4, data[11] / 64);
    } else if (variant == 1) {
        HFFarbinterpolationB008 bb(mode);
        bb.Interpolate(&region, &mraw, &mr, &mg, &mb);
    } else if (variant == 2) {
        HFFarbinterpolationB008 bb(mode);
        bb.InterpolateGrau(&region, &mraw, &mg);
    } else if (variant == 3) {
        HFFarbinterpolationD002 d(mode);
        d.Interpolate(&region, &mraw, &mr, &mg, &mb);
    } else if (variant == 4) {
        HFFarbinterpolationC000 c;
        // Bit 0 is the fill setting and the next two bits choose the form: 5 sets fill to 1 and
        // takes case 2.
        int fill[1] = {data[11] & 1};
        c.SetParameter(fill, nullptr);
        // Byte 1 serves here as the maximum, from -76800 to 76200, so zero, negative values and
        // values above the 16-bit range all occur.
        int maximum[1] = {int(int8_t(data[1])) * 600};
        c.SetParameterA(maximum, nullptr);
        switch (data[11] / 2 % 4) {
        case 0: c.Interpolate_10_4__1_1(&region, &mraw, &mr, &mg, &mb); break;
        case 1: c.Interpolate_10_8__1_2(&region, &mraw, &mr, &mg, &mb); break;
        case 2: c.Interpolate_10_2__1_1(&region, &mraw, &mr, &mg, &mb); break;
        default: c.Interpolate_10_4__1_2(&region, &mraw, &mr, &mg, &mb); break;
        }
    } else if (variant == 5) {
        HFFarbinterpolation001 a;
        a.Interpolate(&region, &mraw, &mr, &mg, &mb);
        a.RandSpiegelung(data[11] % 4, data[11] / 4 % 4, data[11] / 16 % 4, data[11] / 64);
    } else if (variant == 6) {
        HFFarbinterpolation007 bb;
        bb.Interpolate(&region, &mraw, &mr, &mg, &mb);
    } else {
        // The interface, with the high-frame border value 0 (zeros) or 1 (strips).
        TolunInterpolationsInterface* iface = Interface();
        // The interface outlives the input, so the border value is set before every operation;
        // otherwise the one from an earlier input could still apply.
        int ints[40] = {data[11] & 1};
        double doubles[11] = {};
        iface->SetParameter(3001, ints, doubles);
        // Bit 0 already holds the border value, so the id comes from the upper seven bits: 25
        // becomes 12, which wraps to index 0 and id 3002.
        const int id = kIds[(data[11] >> 1) % (sizeof kIds / sizeof kIds[0])];
        // Variant 7 calls a colour entry with three output planes; variant 8 calls the grey
        // operation, which receives only the green one.
        if (variant == 7)
            (iface->*kEntries[data[1] % (sizeof kEntries / sizeof kEntries[0])])(id, &region, &mraw, &mr, &mg, &mb);
        else
            iface->HighframeInterpolationGrau2_ICX285AQ_4s(id, &region, &mraw, &mg);
    }
    return 0;
}
