// Caller planes and regions of any shape through the band-pass anti-moire filters (whole-image and ring-buffer
// smoothing): any region, output planes of any size, any parameters and pixel values. A call either finishes,
// refuses with 8 or throws 7 before anything is written; it never reaches outside its planes.
#include "dravolinex/filters/BPMoireFilter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
    int Word() { return Byte() | (Byte() << 8); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const bool ring = (r.Byte() & 1) != 0;
    const int inRows = r.Byte() % 40, inCols = r.Byte() % 40;
    CBereich_Offset g;
    g.firstRow = r.Byte() % 44 - 2;
    g.firstColumn = r.Byte() % 44 - 2;
    g.lastRow = g.firstRow + r.Byte() % 42 - 1;
    g.lastColumn = g.firstColumn + r.Byte() % 42 - 1;
    const bool exact = (r.Byte() & 3) != 0; // mostly outputs of the region's size
    const int outRows = exact ? int(g.height() > 0 ? g.height() : 0) : r.Byte() % 40;
    const int outCols = exact ? int(g.width() > 0 ? g.width() : 0) : r.Byte() % 40;
    int params[4] = {r.Byte() % 6 - 1, r.Byte() % 24 - 2, r.Word() - 100, r.Word()};

    std::vector<uint16_t> px[6];
    CI2Matrix planes[6];
    for (int k = 0; k < 6; ++k) {
        const int rows = k < 3 ? inRows : outRows, cols = k < 3 ? inCols : outCols;
        px[k].resize(size_t(rows) * cols);
        for (auto& v : px[k])
            v = uint16_t((r.Byte() & 0x80) ? r.Word() : 4000 + r.Byte() * 16);
        planes[k].Init(rows, cols, px[k].empty() ? nullptr : px[k].data());
    }
    std::unique_ptr<BPMoireFilter011> f;
    if (ring)
        f = std::make_unique<BPMoireFilter013>();
    else
        f = std::make_unique<BPMoireFilter011>();
    f->SetParameter(params, nullptr);
    const std::vector<uint16_t> before[3] = {px[3], px[4], px[5]};
    int result = 0;
    try {
        result = f->Korrektur(&g, &planes[0], &planes[1], &planes[2], &planes[3], &planes[4], &planes[5]);
    } catch (int e) {
        if (e != 7)
            std::abort();
        result = e;
    }
    if (result != 0)
        for (int k = 0; k < 3; ++k)
            if (px[3 + k] != before[k])
                std::abort(); // a refusal wrote
    return 0;
}
