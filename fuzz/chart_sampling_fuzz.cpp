// A raw chart image and both chart grid records of any content through the patch sampling and the histogram
// range search.
#include "dravolinex/colour/ChartSampling.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Layout: rows, columns (one byte each), 9 ints of the rectangular grid, 8 + 2 doubles and 3 ints of the
    // corner grid, a fraction, then the pixels.
    if (size < 2)
        return 0;
    const int rows = data[0] % 64, cols = data[1] % 64;
    size_t at = 2;
    auto take = [&](void* dst, size_t n) {
        if (n == 0)
            return;
        std::memset(dst, 0, n);
        const size_t k = std::min(n, size - std::min(size, at));
        if (k > 0)
            std::memcpy(dst, data + at, k);
        at += n;
    };
    int grid[9];
    take(grid, sizeof grid);
    double corners[10];
    take(corners, sizeof corners);
    int counts[3];
    take(counts, sizeof counts);
    double fraction;
    take(&fraction, sizeof fraction);

    std::vector<uint16_t> pixels(static_cast<size_t>(rows) * cols);
    take(pixels.data(), pixels.size() * sizeof(uint16_t));
    CI2Matrix image;
    image.Init(rows, cols, pixels.empty() ? nullptr : pixels.data());

    ColorCheckerTafelsuche_Prm rect;
    int* f[9] = {&rect.patchTop,   &rect.patchBottom,   &rect.nextPatchTop,  &rect.patchesDown, &rect.patchLeft,
                 &rect.patchRight, &rect.nextPatchLeft, &rect.patchesAcross, &rect.bayerPhase};
    for (int i = 0; i < 9; ++i)
        *f[i] = grid[i];
    // Patch counts stay small so that a run stays short; the geometry may be anything.
    rect.patchesDown %= 6;
    rect.patchesAcross %= 6;
    FarbTripelVektor means(0), sigmas(0);
    ColorCheckerTafelsuche(&rect, &image, &means, &sigmas);

    ColorTableSearch_Prm quad;
    double* d[10] = {&quad.corner0Row, &quad.corner0Col, &quad.corner1Row, &quad.corner1Col, &quad.corner2Row,
                     &quad.corner2Col, &quad.corner3Row, &quad.corner3Col, &quad.halfRows,   &quad.halfCols};
    for (int i = 0; i < 10; ++i)
        *d[i] = corners[i];
    quad.lineCount = counts[0] % 6;
    quad.patchesPerLine = counts[1] % 6;
    quad.bayerPhase = counts[2];
    ColorTableSearch(&quad, &image, &means, &sigmas);
    ColorTableSearch(&quad, &image, &image, &image, &means, &sigmas);

    std::vector<int> bins(16386), hist(16386);
    const int n = Bild2ByteHistogramm2(&image, 0, rows, 0, cols, 16386, bins.data(), hist.data(), 0, 16383, 1);
    int low = 0, high = 0;
    HistogrammBereich2(n, hist.data(), fraction, low, high);
    return 0;
}
