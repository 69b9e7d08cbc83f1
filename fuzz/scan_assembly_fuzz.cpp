// Caller planes of any size and content with any phase, shot position, region, black level and maximum through
// the scan placement, border, statistics, balance, averaging and output routines: every size, step and region
// check must hold against exactly sized buffers.
#include "dravolinex/interfaces/piezo/ScanAssembly.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Hands out the input as numbers. Once the bytes run out every read gives 0, so a short input
// still runs to the end with zero pixels and the lowest values.
struct Reader {
    const uint8_t* p;
    size_t n;
    int Byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    // Two bytes make 0 to 65535 and the remainder brings that below the limit: 261 with limit 20
    // gives 1. A limit above 65536 is not reached in full, so 70000 yields at most 65535. A limit
    // of 0 or less gives 0 and consumes nothing.
    int Small(int limit) { return limit > 0 ? (Byte() | (Byte() << 8)) % limit : 0; }
};

struct Image {
    std::vector<uint16_t> pixels;
    CI2Matrix m;
    // The vector has exactly rows * cols elements and no slack, so one pixel too far already
    // leaves the allocation. It must not be resized while m is in use.
    Image(int rows, int cols, Reader& r) : pixels(size_t(rows) * size_t(cols)) {
        for (auto& v : pixels)
            v = uint16_t(r.Byte() | (r.Byte() << 8));
        // A plane with no rows or no columns gets a null pointer, whatever data() of an empty
        // vector would return.
        m.Init(rows, cols, pixels.empty() ? nullptr : pixels.data());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    // Zero is a possible size, and the raw frame is drawn independently of the planes, so the two
    // need not fit each other.
    const int rows = r.Small(20), cols = r.Small(24), rawRows = r.Small(24), rawCols = r.Small(28);
    const int phase = r.Small(6) - 1;
    RGBScanPosition pos(r.Small(8) - 1, r.Small(8) - 1, r.Small(9) - 1, r.Small(9) - 1);
    RGBRotPosition rot(pos.xOffset, pos.yOffset, pos.xStep, pos.yStep);
    CBereich_Offset region;
    // Each edge lies in -3 to 26 on its own, so a region can be reversed, empty or reach past the
    // largest plane.
    region.Init(r.Small(30) - 3, r.Small(30) - 3, r.Small(30) - 3, r.Small(30) - 3);
    // The shift runs from -5 to 64, beyond the width of an int on both sides.
    const int black = r.Small(3000) - 100, maximum = r.Small(70000) - 100, shift = r.Small(70) - 5;
    const int classes = r.Small(45) - 2;
    Image raw(rawRows, rawCols, r), counts(rawRows, rawCols, r);
    Image P1(rows, cols, r), P2(rows, cols, r), P3(rows, cols, r), P4(rows, cols, r);
    // One draw in two copies the region's extent, so that size checks pass and the loops behind
    // them run; otherwise the size is unrelated.
    const int oRows = r.Small(2) ? int(region.height()) : r.Small(20);
    const int oCols = r.Small(2) ? int(region.width()) : r.Small(24);
    // A negative extent is raised to 0 first, since as size_t it would ask for a huge vector.
    Image O1(oRows > 0 ? oRows : 0, oCols > 0 ? oCols : 0, r), O2(O1.m.rows, O1.m.columns, r),
        O3(O1.m.rows, O1.m.columns, r);
    double S[4][kMaxScanClasses] = {}, F[4][kMaxScanClasses] = {};
    switch (r.Small(14)) {
    case 0:
        AssembleScanImage000(phase, &rot, &raw.m, &P1.m, &P2.m, &P4.m);
        AssembleScanImage001(phase, &rot, &raw.m, &P1.m, &P2.m, &P4.m);
        AssembleScanImage002(phase, &rot, &raw.m, &P1.m, &P2.m, &P4.m);
        break;
    case 1:
        AssembleScanImage000(phase, &pos, &raw.m, &P1.m, &P2.m, &P4.m);
        AssembleScanImage000(phase, &pos, &raw.m, &P1.m, &P2.m, &P3.m, &P4.m);
        break;
    case 2:
        AssembleScanImage000(phase, &pos, &raw.m, &P1.m, &P2.m, &P3.m, &P4.m, maximum, &counts.m);
        break;
    case 3:
        EvaluateScanBorderMirrow000(phase, &pos, &P1.m, &P2.m, &P3.m, &P4.m);
        break;
    // The three calls form a chain: the sums in S become the factors in F, which are then applied
    // to the same planes.
    case 4:
        EvaluateScanStatistik000(&pos, &region, &P1.m, &P2.m, &P3.m, &P4.m, 2 * black, maximum, classes, S[0], S[1],
                                 S[2], S[3]);
        EvaluateScanBalance000(classes, black, S[0], S[1], S[2], S[3], F[0], F[1], F[2], F[3]);
        ScanBalance002(&pos, black, maximum, classes, F[0], F[1], F[2], F[3], &P1.m, &P2.m, &P3.m, &P4.m);
        break;
    // No statistics run here, so the factors are computed from sums that are all zero, and F[3]
    // stays zero.
    case 5:
        EvaluateScanBalance001(classes, black, S[0], S[1], S[2], S[3], F[0], F[1], F[2]);
        ScanBalance000(&pos, &region, black, maximum, classes, F[0], F[1], F[2], F[3], &P1.m, &P2.m, &P3.m, &P4.m,
                       &O1.m, &O2.m, &O3.m);
        ScanBalance001(&pos, &region, black, maximum, classes, F[0], F[1], F[2], &P1.m, &P2.m, &P3.m, &P4.m, &O1.m,
                       &O2.m, &O3.m);
        break;
    case 6:
        ScanMittelungGruen000(&region, &P2.m, &P3.m, &O1.m, &O2.m);
        ScanMittelungGruen001(&region, &P2.m, &P3.m);
        break;
    case 7:
        ScanMittelungFarbe000(&region, maximum, &P1.m, &O2.m, &O1.m);
        ScanMittelungFarbe001(&region, maximum, &P1.m, &O2.m, &O1.m);
        ScanMittelungFarbe002(&region, maximum, shift, &P1.m, &O2.m, &O1.m);
        ScanMittelungFarbe003(&region, maximum, shift, &P1.m, &P2.m);
        break;
    case 8:
        ScanOut000(&region, &P1.m, &P2.m, &P3.m, &P4.m, &O1.m, &O2.m, &O3.m);
        break;
    case 9:
        ScanFilter000(&region, &P1.m, &P2.m, &P3.m, &P4.m, &O1.m, &O2.m, &O3.m);
        break;
    case 10:
        ScanFilter001(&region, maximum, &P1.m, &P2.m, &P3.m, &P4.m, &O1.m, &O2.m, &O3.m);
        ScanFilter002(&region, maximum, &P1.m, &P2.m, &P3.m, &P4.m, &O1.m, &O2.m, &O3.m);
        break;
    case 11:
        ScanFilter003(&region, maximum, shift, &P1.m, &P2.m, &P3.m, &P4.m, &O1.m, &O2.m, &O3.m);
        ScanFilter004(&region, maximum, shift, shift, &P1.m, &P2.m, &P3.m, &P4.m, &O1.m, &O2.m, &O3.m);
        break;
    case 12:
        ScanFilter004(&region, maximum, shift, shift, &P1.m, &P2.m, &P3.m, &P4.m);
        break;
    default:
        ScanAssembleErgaenzung00(maximum, &P1.m, &P2.m, &P4.m);
        break;
    }
    return 0;
}
