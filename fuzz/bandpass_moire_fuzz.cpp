// Caller planes and regions of any shape through the band-pass anti-moire filters (whole-image and ring-buffer
// smoothing) and the earlier classes' filters and views: any region, output planes of any size, any parameters
// and pixel values. A call either finishes, refuses (8, -1 for an unknown extraction mode) or throws 7 before
// anything is written; it never reaches outside its planes. The plane operations take the caller's planes in any
// combination and refuse other sizes without writing.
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
    // Bytes after the pixels choose the class and entry; without them the interface's two filters run.
    const int cls = r.Byte() % 8, entry = r.Byte() % 5, mode = r.Byte() % 8 - 1;
    const int middle = r.Byte() % 24 - 2, markR = r.Byte() % 6 - 1, edgeR = r.Byte() % 6 - 1;
    if (cls == 7) {
        BPMoireFilter011 f;
        f.SetParameter(params, nullptr);
        CI2Matrix* p[8];
        for (auto& q : p)
            q = &planes[r.Byte() % 6];
        const std::vector<uint16_t> before[6] = {px[0], px[1], px[2], px[3], px[4], px[5]};
        int res = 0;
        switch (r.Byte() % 11) {
        case 0: res = f.BPMoireFilter001::BandPassReduktion(p[0], p[1], p[2], p[3], p[4], p[5], p[6]); break;
        case 1: res = f.BPMoireFilter001::BandPassReduktionFaktor(p[0], p[1], p[2], p[3], p[4], p[5]); break;
        case 2: res = f.BandpassExtraktion(p[0], p[1], p[2]); break;
        case 3: res = f.MoireMarkierung(p[0], p[1], p[2], p[3], p[4]); break;
        case 4: res = f.KantenMarkierung(p[0], p[1], p[2], p[3], p[4]); break;
        case 5: res = f.BandPassReduktion(p[0], p[1], p[2], p[3], p[4], p[5]); break;
        case 6: res = f.BPMoireFilter010::MoireMarkierung(p[0], p[1], p[2]); break;
        case 7: res = f.BandPassReduktion(p[0], p[1], p[2], p[3], p[4], p[5], p[6]); break;
        case 8: res = f.BandPassReduktionFaktor(p[0], p[1], p[2], p[3], p[4]); break;
        case 9: res = f.MoireMarkierung(p[0], p[1], p[2]); break;
        default: res = f.BandPassReduktion(p[0], p[1], p[2], p[3], p[4]); break;
        }
        if (res < 0)
            for (int k = 0; k < 6; ++k)
                if (px[k] != before[k])
                    std::abort(); // a refusal wrote
        return 0;
    }
    std::unique_ptr<BPMoireFilter000> f;
    switch (cls) {
    case 1: f = std::make_unique<BPMoireFilter000>(); break;
    case 2: f = std::make_unique<BPMoireFilter001>(); break;
    case 3: f = std::make_unique<BPMoireFilter009>(); break;
    case 4: f = std::make_unique<BPMoireFilter010>(); break;
    case 5: f = std::make_unique<BPMoireFilter011>(); break;
    case 6: f = std::make_unique<BPMoireFilter013>(); break;
    default:
        if (ring)
            f = std::make_unique<BPMoireFilter013>();
        else
            f = std::make_unique<BPMoireFilter011>();
    }
    f->SetParameter(params, nullptr);
    auto* f1 = dynamic_cast<BPMoireFilter001*>(f.get());
    if (f1) {
        f1->GaussLaenge = params[0];
        f1->KastenLaenge = params[1];
        f1->Extraktionsmodus = mode;
    }
    auto* f9 = dynamic_cast<BPMoireFilter009*>(f.get());
    if (f9 && cls != 0) {
        f9->MittelLaenge = middle;
        f9->MarkenRadius = markR;
        f9->KantenRadius = edgeR;
    }
    const std::vector<uint16_t> before[3] = {px[3], px[4], px[5]};
    int result = 0;
    try {
        CI2Matrix* p = planes;
        if (entry == 1 && f1)
            result = f1->KorrekturFaktor(&g, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
        else if (entry == 2 && f1)
            result = f1->Bandpass(&g, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
        else if (entry == 3 && f9)
            result = f9->FilterSchwellen(&g, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
        else if (entry == 4 && f9)
            result = f9->FilterSchwellenGruen(&g, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
        else
            result = f->Korrektur(&g, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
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
