// Caller planes and regions of any shape through the sieve anti-moire filters: input and output planes of their
// own sizes (sometimes one of another shape), a region anywhere (also outside the planes), any Bayer phase, the
// output flag, any limits and pixel values up to 65535. Every call the filters accept must stay inside the
// planes; the others are refused with 8 and write nothing.
#include "dravolinex/filters/RGBMoireFilter.h"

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
    int Signed() { return int(int16_t(uint16_t(Word()))); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const int variant = r.Byte() % 5;
    const int inRows = r.Byte() % 40, inCols = r.Byte() % 40;
    const int outRows = r.Byte() % 40, outCols = r.Byte() % 40;
    const int odd = r.Byte() % 8; // 1: input blue one row taller, 2: output green one column wider
    CBereich_Offset g;
    g.firstRow = r.Byte() % 48 - 4;
    g.firstColumn = r.Byte() % 48 - 4;
    g.lastRow = g.firstRow + r.Byte() % 44 - 2;
    g.lastColumn = g.firstColumn + r.Byte() % 44 - 2;
    g.phase = r.Byte() % 4;
    g.flag = (r.Byte() & 1) != 0;
    int params[8];
    for (int& p : params)
        p = r.Signed() * (1 + r.Byte() % 4);
    const int max = 1 + r.Word();

    std::vector<uint16_t> px[7];
    CI2Matrix planes[7];
    for (int k = 0; k < 7; ++k) {
        const bool isInput = k < 3 || k == 6;
        int rows = isInput ? inRows : outRows, cols = isInput ? inCols : outCols;
        if (k == 6) // spare plane of another shape
            rows += 1;
        px[k].resize(size_t(rows) * cols);
        for (auto& v : px[k])
            v = uint16_t(r.Byte() & 0x80 ? r.Word() : 6000 + r.Byte() * 8);
        planes[k].Init(rows, cols, px[k].empty() ? nullptr : px[k].data());
    }
    std::unique_ptr<RGBMoireFilter002> f;
    switch (variant) {
    case 0: f = std::make_unique<RGBMoireFilter002>(max); break;
    case 1: f = std::make_unique<RGBMoireFilter003>(max); break;
    case 2: f = std::make_unique<RGBMoireFilter005>(max); break;
    case 3: f = std::make_unique<RGBMoireFilter006>(max); break;
    default: f = std::make_unique<RGBMoireFilter007>(max); break;
    }
    f->SetParameter(params, nullptr);
    CI2Matrix* inB = odd == 1 ? &planes[6] : &planes[2];
    const std::vector<uint16_t> before[3] = {px[3], px[4], px[5]};
    const int result = f->Korrektur(&g, &planes[0], &planes[1], inB, &planes[3], &planes[4], &planes[5]);
    if (result != 0)
        for (int k = 0; k < 3; ++k)
            if (px[3 + k] != before[k])
                std::abort(); // a refusal wrote
    f->GetMaxSendCount(&g, &planes[0]);
    return 0;
}
