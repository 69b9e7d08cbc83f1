// Caller planes, shots, method ids and parameter blocks of any size and content through the piezo scan object and
// its buffer adapters: every id must reach a routine that checks what it is given against exactly sized buffers,
// no thrown integer may leave an operation, and the processing interface must have its progress function back.
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/piezo/CQSC_Assemble.h"
#include "dravolinex/interfaces/piezo/CQSC_Piezo.h"
#include "dravolinex/interfaces/piezo/TolunPiezoScanKalibrierungsInterface.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Reads past the end give 0 and leave p where it is, so the code below never has to check how much
// input is left.
struct Reader {
    const uint8_t* p;
    size_t n;
    int Byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    int Small(int limit) { return limit > 0 ? (Byte() | (Byte() << 8)) % limit : 0; }
};

struct Image {
    std::vector<uint16_t> pixels;
    CI2Matrix m;
    Image(int rows, int cols, Reader& r) : pixels(size_t(rows) * size_t(cols)) {
        // Two bytes give a 12-bit value: 255 and 255 make 4080 | 15 = 4095.
        for (auto& v : pixels)
            v = uint16_t(r.Byte() << 4 | r.Byte() >> 4);
        m.Init(rows, cols, pixels.empty() ? nullptr : pixels.data());
    }
};

// Does nothing as a progress function; its address is what the check at the end looks for.
int Quiet(int, int) {
    return 0;
}

// Created on the first call and owned here until the program ends, so callers must not delete it.
// Settings made on it carry over from one input to the next.
TolunInterpolationsInterface* SharedIp() {
    static std::unique_ptr<TolunInterpolationsInterface> ip(CreateTolunInterpolationsInterface(16383));
    return ip.get();
}

// The id is drawn apart from the operation, so an operation also meets ids meant for others, as
// well as 0 and -1.
constexpr int kIds[] = {0, 11001, 11002, 11003, 11004, 15001, 15002, 15003, 15004, 15005, 15006, 15007, -1};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    TolunInterpolationsInterface* ip = SharedIp();
    // The function's address travels as a void*, and the parameter call takes the address of that
    // variable. It is set for every input because the shared interface outlives the call.
    void* own = reinterpret_cast<void*>(&Quiet);
    ip->SetParameter(dlx::ids::kParamProgressFn, &own);
    std::unique_ptr<TolunPiezoScanKalibrierungsInterface> o(CreateTolunPiezoScanKalibrierungsInterface(ip));

    const int id = kIds[r.Small(sizeof kIds / sizeof kIds[0])];
    // Braces evaluate their entries from left to right, so the draws fill the block in this order.
    // The ranges include negative values, for instance -10 to 389 for the first entry.
    int block[7] = {r.Small(400) - 10, r.Small(300), r.Small(20) - 2, 80, r.Small(5), r.Small(210) - 5, r.Small(3)};
    // The four values are drawn independently from -20 to 279, so no order among them can be
    // relied on.
    double bounds[4] = {r.Small(300) - 20.0, r.Small(300) - 20.0, r.Small(300) - 20.0, r.Small(300) - 20.0};
    o->SetParameter(11001, block, bounds);
    int filter[2] = {r.Small(80) - 10, r.Small(40) - 10};
    o->SetParameter(15001, filter, nullptr);
    int maxGrey[1] = {r.Small(70000) - 100};
    o->SetParameter(dlx::ids::kParamMaxGrey, maxGrey, nullptr);
    int interval[1] = {r.Small(5) - 1};
    o->SetParameter(dlx::ids::kParamReportInterval, interval, nullptr);

    const int rows = r.Small(20), cols = r.Small(24), rawRows = r.Small(24), rawCols = r.Small(28);
    const int phase = r.Small(6) - 1;
    RGBScanPosition pos(r.Small(8) - 1, r.Small(8) - 1, r.Small(9) - 1, r.Small(9) - 1);
    RGBRotPosition rot(pos.xOffset, pos.yOffset, pos.xStep, pos.yStep);
    CBereich_Offset region;
    region.Init(r.Small(30) - 3, r.Small(30) - 3, r.Small(30) - 3, r.Small(30) - 3);
    // The region's own phase stays within 0 to 3, while the separate phase argument may be -1 or
    // 4.
    region.phase = r.Small(4);
    const int black = r.Small(3000) - 100, maximum = r.Small(70000) - 100, classes = r.Small(45) - 2;
    Image raw(rawRows, rawCols, r), raw2(rawRows, rawCols, r), counts(rawRows, rawCols, r);
    Image P1(rows, cols, r), P2(rows, cols, r), P3(rows, cols, r), P4(rows, cols, r);
    // Rows and columns decide separately whether to follow the region, so an output can fit in one
    // direction only.
    const int oRows = r.Small(2) ? int(region.height()) : r.Small(20);
    const int oCols = r.Small(2) ? int(region.width()) : r.Small(24);
    Image O1(oRows > 0 ? oRows : 0, oCols > 0 ? oCols : 0, r), O2(O1.m.rows, O1.m.columns, r),
        O3(O1.m.rows, O1.m.columns, r);
    // Each row holds 64 entries and classes is at most 44 - 2 = 42, so a class count drawn here
    // fits.
    double S[4][64] = {}, dx = 0, dy = 0;
    const int op = r.Small(12);
    // Nothing here catches exceptions, so an integer thrown out of an operation ends the run.
    switch (op) {
    case 0: {
        // The two numbers drawn for the call are at most 3 and 2, and their product 6 is the
        // length of each array passed. Only the second shot differs from the others.
        std::vector<CI2Matrix> shots(6, raw.m);
        shots[1] = raw2.m;
        std::vector<PiezoPxlPos> target(6, PiezoPxlPos(100, 100, 0, 0)), measured(6);
        double means[6] = {};
        o->PositionsKorrektur(id, &region, r.Small(4), r.Small(3), shots.data(), target.data(), measured.data(), means);
        break;
    }
    case 1:
        o->DistanceMeasure(id, &region, &raw.m, &raw2.m, dx, dy);
        break;
    case 2:
        o->AssembleStep(id, phase, &rot, &raw.m, &P1.m, &P2.m, &P4.m);
        o->AssembleStep(id, phase, &pos, &raw.m, &P1.m, &P2.m, &P4.m);
        o->AssembleStep(id, phase, &pos, &raw.m, &P1.m, &P2.m, &P3.m, &P4.m);
        o->AssembleStep(id, phase, &pos, &raw.m, &P1.m, &P2.m, &P3.m, &P4.m, maximum, &counts.m);
        break;
    case 3:
        o->CompleteAssemble(id, phase, &pos, &P1.m, &P2.m, &P3.m, &P4.m);
        break;
    case 4:
        o->EvaluateScanStatistik(id, &pos, &region, &P1.m, &P2.m, &P3.m, &P4.m, black, maximum, classes, S[0], S[1],
                                 S[2], S[3]);
        break;
    case 5:
        o->ScanBalance(id, &pos, black, maximum, &P1.m, &P2.m, &P3.m, &P4.m);
        break;
    case 6:
        o->ScanFilter(id, &region, maximum, &P1.m, &P2.m, &P3.m, &P4.m, &O1.m, &O2.m, &O3.m);
        o->ScanOut(id, &region, maximum, &P1.m, &P2.m, &P3.m, &P4.m, &O1.m, &O2.m, &O3.m);
        break;
    case 7:
        o->ScanFilter(id, &region, maximum, &P1.m, &P2.m, &P3.m, &P4.m);
        o->ScanOut(id, &region, maximum, &P1.m, &P2.m, &P3.m, &P4.m);
        break;
    case 8: {
        CQSC_Assemble a(ip);
        // Bare pointers carry no length, so the sizes given must be true; columns come before rows
        // here, unlike in Image. The counts buffer has the raw frame's size and is used only when
        // its pixel count equals that of the planes. Otherwise P1's buffer is passed a second
        // time, which is large enough.
        a.SetAssembleMatrizen(cols, rows, P1.pixels.data(), P2.pixels.data(), P3.pixels.data(), P4.pixels.data(),
                              counts.pixels.size() == P1.pixels.size() ? counts.pixels.data() : P1.pixels.data());
        a.scanFilter[0] = filter[0];
        a.scanFilter[1] = filter[1];
        a.placementOffset = r.Small(6) - 1;
        a.outputOffset = r.Small(6) - 1;
        a.filteredOffset = r.Small(6) - 1;
        // From here one object goes through a whole scan: start, two shots at the same position,
        // balance, statistics and output, each step working on what the earlier ones left in it.
        a.InitAssemble(phase);
        a.AssembleStep3(&pos, rawCols, rawRows, raw.pixels.data());
        a.AssembleStep2i(&pos, rawCols, rawRows, raw2.pixels.data());
        a.ScanBalance();
        a.EvaluateScanStatistik(classes, S[0], S[1], S[2], S[3]);
        if (r.Small(2))
            a.ScanOutput(&region, O1.m.columns, O1.m.rows, O1.pixels.data(), O2.pixels.data(), O3.pixels.data());
        else
            a.ScanOutputWithFilter(&region);
        break;
    }
    case 9: {
        CQSC_Piezo p(ip);
        // At most 3 by 2 positions, while every array below has 12 entries, all of them filled.
        const int nx = r.Small(4), ny = r.Small(3);
        uint16_t* images[12] = {};
        // Both candidates have rawRows * rawCols pixels, so the single size passed below holds for
        // every image.
        for (auto& im : images)
            im = r.Small(2) ? raw.pixels.data() : raw2.pixels.data();
        int px[12] = {}, py[12] = {}, nxp[12] = {}, nyp[12] = {};
        double pxx[12] = {}, pyy[12] = {}, npx[12] = {}, npy[12] = {};
        for (int k = 0; k < 12; ++k)
            px[k] = r.Small(300) - 20, py[k] = r.Small(300) - 20;
        p.CalibrationStep(&region, nx, ny, rawCols, rawRows, images, px, py, pxx, pyy, nxp, nyp, npx, npy);
        p.MeasureImageDistance(&region, rawCols, rawRows, raw.pixels.data(), raw2.pixels.data(), dx, dy);
        break;
    }
    default:
        o->GetZeittabelle(id);
        o->LoeseTolunIP();
        break;
    }
    // Starts as null, so a query that writes nothing fails the comparison too. The check runs
    // while o still exists, so it covers what the operations did and not o's destructor.
    void* back = nullptr;
    ip->GetParameter(dlx::ids::kParamProgressFn, &back);
    if (back != own)
        std::abort();
    return 0;
}
