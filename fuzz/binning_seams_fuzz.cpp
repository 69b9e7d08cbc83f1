// Caller frames of any size and content, with any factor, phase, settings and defect columns, through the binning
// reconstructions, the smear forms and the seam corrections: every size check must hold against exactly sized
// buffers.
#include "dravolinex/defects/DefektVektoren.h"
#include "dravolinex/interpolation/BMBinning.h"
#include "dravolinex/interpolation/CDualOutputCorrectionRR01.h"
#include "dravolinex/interpolation/EntSchmierung.h"
#include "dravolinex/interpolation/TRGGBBitmapDestitchHV.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Hands out the input from the front. Once it is used up every further byte is 0, so a short input
// still gives a complete, repeatable set of parameters.
struct Reader {
    const uint8_t* p;
    size_t n;
    int Byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    // Uses two bytes and gives a value from 0 to limit - 1; a limit of zero or less gives 0 and
    // uses none.
    int Small(int limit) { return limit > 0 ? (Byte() | (Byte() << 8)) % limit : 0; }
};

// The vector holds exactly rows * cols pixels with no slack, so a step past the end leaves the
// allocation. An image with no rows or no columns passes a null pointer to Init.
struct Image {
    std::vector<uint16_t> pixels;
    CI2Matrix m;
    Image(int rows, int cols, Reader& r) : pixels(size_t(rows) * size_t(cols)) {
        for (auto& v : pixels)
            v = uint16_t(r.Byte() | (r.Byte() << 8));
        m.Init(rows, cols, pixels.empty() ? nullptr : pixels.data());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    // Output dimensions are drawn separately from the input's, so most runs offer planes whose
    // size does not match the frame. Any of the four can be 0.
    const int rows = r.Small(48), cols = r.Small(300), outRows = r.Small(48), outCols = r.Small(300);
    BMBinning bin;
    // The settings run past both ends of a plausible range: Factor from -3 to 36, MaxGrauwert from
    // -100 to 69899, beyond what a 16-bit pixel can hold, and phase from -1 to 4.
    bin.Factor = r.Small(40) - 3;
    bin.Submode = r.Small(5);
    bin.MaxGrauwert = r.Small(70000) - 100;
    const int phase = r.Small(6) - 1;
    SpaltenDefektVektor list;
    // Up to seven columns from -2 to 297, so some lie left of the frame or beyond its last column.
    for (int i = r.Small(8); i > 0; --i)
        list.AddSpaltenDefekt(r.Small(300) - 2, 0, 1);
    if (r.Byte() & 1)
        bin.SetRowDefect(&list);
    Image in(rows, cols, r);
    Image p1(outRows, outCols, r), p2(outRows, outCols, r), p3(outRows, outCols, r);
    // The calls share one input and the same output planes, so a later call starts from whatever
    // the earlier ones left in them.
    bin.ReconstructionCI1(&in.m, &p1.m, &p2.m, &p3.m, phase);
    bin.ReconstructionCI2(&in.m, &p1.m, &p2.m, &p3.m, phase);
    bin.ReconstructionCI3(&in.m, &p1.m, &p2.m, &p3.m, phase);
    bin.ReconstructionCI4(&in.m, &p1.m, &p2.m, &p3.m, phase);
    bin.ReconstructionCI7(&in.m, &p1.m, &p2.m, &p3.m, phase);
    bin.ReconstructionCI5(&in.m, &p1.m, phase);
    bin.ReconstructionCI6(&in.m, &p1.m, phase);
    bin.Reconstruction(&in.m, &p1.m, phase);
    bin.CreateBinning(&in.m, &p1.m, bin.Factor);
    bin.Thinning(&in.m, &p1.m, r.Small(5), r.Small(5));

    const double d0 = r.Small(400) - 50, d1 = r.Small(400) - 50, d2 = r.Small(100) - 50;
    EntSchmierung005(&in.m, d0, d1, bin.MaxGrauwert);
    BinningEntSchmierung000(&in.m, d0, d1, d2, bin.Factor, bin.MaxGrauwert);
    KodakEntSchmierung000(&in.m, d0, d1, bin.MaxGrauwert);

    CDualOutputCorrectionRR00 seams;
    int ints[3] = {r.Small(80) - 4, r.Small(50) - 4, r.Small(4)};
    double factor[1] = {r.Small(50) / 10.0};
    seams.SetParameter(ints, factor);
    seams.Destitch(&in.m);
    CDualOutputCorrectionRR01().Destitch(&in.m);

    // Width comes before height here, the reverse of the rows and columns order that Image takes.
    TRGGBBitmapDestitchHV tiles(in.pixels.empty() ? nullptr : in.pixels.data(), unsigned(cols), unsigned(rows));
    tiles.mode = r.Small(4);
    tiles.hvDestitch();
    return 0;
}
