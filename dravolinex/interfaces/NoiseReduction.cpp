#include "dravolinex/interfaces/NoiseReduction.h"

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/interfaces/ProzessPrmListe.h"
#include "dravolinex/interfaces/adapters/CQAP_NoiseFilter.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kMinInts = 120, kMinDoubles = 40;
constexpr int kSetInts = 50, kSetDoubles = 20;
constexpr int kPassCount = 100;

} // namespace

NoiseReduction::NoiseReduction(CQAP_NoiseFilter* f)
    : methodTable{6003, 6006, 6005, 6009, 6018, 6017, 6005, 6005, 6005, 6005}, filter(f) {}

// Loads parameter set 0 or 1 into the filter's block-6001 mirror; methodId and blinkerPass stay. Returns 0; -1 for
// fewer than 120 ints (or none, or a set other than 0 and 1, or no filter), -2 for fewer than 40 doubles; a refusal
// changes nothing.
int NoiseReduction::UpdateCQAPParameterFromVektoren(int set, int nInts, int nDoubles, int* ints, double* doubles) {
    if (nInts < kMinInts || !ints || set < 0 || set > 1 || !filter)
        return -1;
    if (nDoubles < kMinDoubles || !doubles)
        return -2;
    filter->UpdateParameterFromVektoren(kSetInts, kSetDoubles, ints + kSetInts * set, doubles + kSetDoubles * set);
    return 0;
}

// Runs the set's passes over one or three planes. Only pass codes inside the set's ints count, and codes outside
// 0-19 are skipped; without a pass to run the inputs are copied to the outputs. Returns 0.
int NoiseReduction::run(ProzessPrm* prm, int width, int height, int planes, unsigned short* const* in,
                        unsigned short* const* out) {
    if (width <= 0 || height <= 0)
        return 0;
    for (int k = 0; k < planes; ++k)
        if (!in[k] || !out[k])
            return 0;
    const size_t words = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<int> codes;
    if (prm && prm->ints && prm->nI > kPassCount) {
        const int n = prm->ints[kPassCount];
        for (int p = 1; p <= n && kPassCount + p < prm->nI; ++p) {
            const int c = prm->ints[kPassCount + p];
            if (c >= 0 && c <= 19)
                codes.push_back(c);
        }
    }
    if (codes.empty() || !filter) {
        for (int k = 0; k < planes; ++k)
            std::memmove(out[k], in[k], words * sizeof(unsigned short));
        return 0;
    }
    CBereich_Offset area;
    area.Init(0, 0, width - 1, height - 1);
    area.flag = false;
    area.phase = 0;
    for (size_t p = 0; p < codes.size(); ++p) {
        const int set = codes[p] > 9 ? 1 : 0;
        UpdateCQAPParameterFromVektoren(set, prm->nI, prm->nD, prm->ints.get(), prm->doubles.get());
        filter->methodId = methodTable[codes[p] - 10 * set];
        if (planes == 3)
            filter->NoiseFilter(width, height, in[0], in[1], in[2], &area, out[0], out[1], out[2], nullptr);
        else
            filter->NoiseFilter(width, height, in[0], &area, out[0], nullptr);
        if (p + 1 < codes.size())
            for (int k = 0; k < planes; ++k)
                std::memmove(in[k], out[k], words * sizeof(unsigned short));
    }
    return 0;
}

int NoiseReduction::ProzessFilter(ProzessPrm* prm, int width, int height, unsigned short* r, unsigned short* g,
                                  unsigned short* b, unsigned short* ro, unsigned short* go, unsigned short* bo,
                                  double*) {
    unsigned short* const in[3] = {r, g, b};
    unsigned short* const out[3] = {ro, go, bo};
    return run(prm, width, height, 3, in, out);
}

int NoiseReduction::ProzessFilter(ProzessPrm* prm, int width, int height, unsigned short* in, unsigned short* out,
                                  double*) {
    return run(prm, width, height, 1, &in, &out);
}
