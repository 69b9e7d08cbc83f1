// Caller arrays and areas of any content through the processing interface's parameter protocol, its border and
// unit count queries, the SUSAN, edge-adaptive mask, low-pass blending and curvature-smoothing noise forms, the
// sharpening operation and the sieve and band-pass anti-moire operations with the settings and region the bytes give
// (on inputs larger than the output, which are cut to the region, and on inputs of the output's size), and the
// desaturation routines over that region.
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    int id = 0;
    std::memcpy(&id, data, sizeof id);
    data += sizeof id;
    size -= sizeof id;
    int ints[40] = {};
    double doubles[11] = {};
    const size_t ni = std::min(size, sizeof ints);
    std::memcpy(ints, data, ni);
    std::memcpy(doubles, data + ni, std::min(size - ni, sizeof doubles));

    std::unique_ptr<TolunInterpolationsInterface> base(CreateTolunInterpolationsInterface(16383));
    auto& iface = static_cast<TolunInterpolationsInterface1&>(*base);
    iface.SetParameter(id, ints, doubles);
    iface.GetParameter(id, ints, doubles);
    int a = 0, b = 0;
    iface.GetParameterLen(id, a, b);
    CBereich_Offset area;
    area.Init(ints[0], ints[1], ints[2], ints[3]);
    area.phase = ints[4] & 3;
    CI2Matrix image; // sizes only
    image.rows = ints[5];
    image.columns = ints[6];
    iface.GetMaxBMIRand(ints[7]);
    iface.GetMaxSendCountMitRand(ints[7], &area, &image);

    // The diffusion filter's iteration count is its own bound; the SUSAN, blending and curvature forms run here.
    uint16_t inPixels[3][16 * 16] = {};
    uint16_t outPixels[3][8 * 8] = {};
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 16 * 16; ++p)
            inPixels[k][p] = static_cast<uint16_t>((p * 37 + k * 1000 + ints[9]) & 0x3FFF);
    CI2Matrix in[3], out[3];
    const bool direct = (ints[9] & 1) != 0;
    for (int k = 0; k < 3; ++k) {
        in[k].Init(direct ? 8 : 16, direct ? 8 : 16, inPixels[k]);
        out[k].Init(8, 8, outPixels[k]);
    }
    static const int kMethods[] = {6003, 6004, 6005, 6007, 6008, 6009, 6010, 6011,
                                   6016, 6017, 6018, 6002, 6005, 6009, 6016, 6002};
    const int method = kMethods[ints[8] & 15];
    if (method >= 6016) {
        // The curvature filters run as many passes as the block asks; a few are enough here.
        int noiseInts[40] = {};
        double noiseDoubles[11] = {};
        iface.GetParameter(6001, noiseInts, noiseDoubles);
        for (int i = 31; i <= 33; ++i)
            noiseInts[i] %= 4;
        iface.SetParameter(6001, noiseInts, noiseDoubles);
    }
    iface.RauschFilter(method, &area, &in[0], &out[0]);
    iface.RauschFilterBM(method, &area, &in[0], &out[0]);
    iface.RauschFilter(method, &area, &in[0], &in[1], &in[2], &out[0], &out[1], &out[2]);

    // Sharpening and edge smoothing (block 11001 as the bytes set it) on the region and on whole planes.
    static const int kSharpening[] = {0,     11001, 11002, 11003, 11004, 11005, 11006, 11007,
                                      11008, 11009, 11010, 11011, 11005, 11009, 11011, 11003};
    const int sharpening = kSharpening[ints[11] & 15];
    uint16_t sharpPixels[3][8 * 8] = {};
    CI2Matrix sharp[3];
    for (int k = 0; k < 3; ++k)
        sharp[k].Init(8, 8, sharpPixels[k]);
    iface.SchaerfeFilter(sharpening, &area, &in[0], &in[1], &in[2], &sharp[0], &sharp[1], &sharp[2]);
    iface.SchaerfeFilter(sharpening, &out[0], &out[1], &out[2], &sharp[0], &sharp[1], &sharp[2]);

    // Sieve and band-pass anti-moire with the region and phase the bytes give.
    static const int kMoire[] = {4003, 4004, 4005, 4006, 4007, 4008, 7002, 7003};
    const int moire = kMoire[ints[12] & 7];
    if (moire < 7000)
        iface.SiebMoireFilter(moire, &area, &in[0], &in[1], &in[2], &out[0], &out[1], &out[2]);
    else
        iface.BandpassMoireFilter(moire, &area, &in[0], &in[1], &in[2], &out[0], &out[1], &out[2]);

    // Desaturation in place with the block the bytes set (id 12001) over the region the bytes give.
    iface.FarbEntsaettigung(12001 + (ints[10] & 15), &area, &in[0], &in[1], &in[2]);
    return 0;
}
