/*
 * Builds tables of row pointers into 16-bit planes that stay the caller's, so a view is valid only
 * while those planes live. The whole-plane setters pass a full-size window to the window setters,
 * which clear the tables, clamp the window, store its size and then fill. That order matters,
 * since filling reads the stored height. Colour uses table 0 for blue, 1 for green and 2 for red.
 */
#include "quillet/pipeline/PlanarView.h"

void CBILD::speichfrei() {
    for (auto& r : rows) std::vector<uint16_t*>().swap(r);
    width = 0;
    height = 0;
}

// The row tables emptied but kept: a view set again to the same size allocates nothing.
void CBILD::empty() {
    for (auto& r : rows) r.clear();
    width = 0;
    height = 0;
}

// Size 100, first 99 and count 10 become first 98 and count 2.
int CBILD::testgrenzen1(int size, int& first, int& count) {
    if (first > size - 2) first = size - 2;
    const long long end = static_cast<long long>(first) + count;
    count = static_cast<int>((end < size ? end : size) - first);
    return count;
}

void CBILD::fill(int plane, uint16_t* base, int rowLength, int firstColumn, int firstRow) {
    rows[plane].resize(static_cast<size_t>(height > 0 ? height : 0));
    for (int j = 0; j < height; ++j) {
        // Rows advance by the full plane's length, not the window's: length 100, column 20, row 10
        // starts at 1020.
        rows[plane][static_cast<size_t>(j)] =
            base + (static_cast<ptrdiff_t>(firstRow) + j) * rowLength + firstColumn;
    }
}

void CBILD::setzgrau(uint16_t* plane, int w, int h, int bits) {
    setzgrau_teil(plane, w, h, bits, 0, 0, w, h);
}

void CBILD::setzrgb(uint16_t* red, uint16_t* green, uint16_t* blue, int w, int h, int bits) {
    setzrgb_teil(red, green, blue, w, h, bits, 0, 0, w, h);
}

void CBILD::setzgrau_teil(uint16_t* plane, int fullWidth, int fullHeight, int bits, int x0, int y0, int ww, int wh) {
    empty();
    // A size of 1 would move the start to -1, so it skips the clamp.
    if (fullWidth >= 2) testgrenzen1(fullWidth, x0, ww);
    if (fullHeight >= 2) testgrenzen1(fullHeight, y0, wh);
    width = ww;
    height = wh;
    bytesPerPixel = static_cast<uint32_t>((bits + 7) / 8);
    fill(0, plane, fullWidth, x0, y0);
}

void CBILD::setzrgb_teil(uint16_t* red, uint16_t* green, uint16_t* blue, int fullWidth, int fullHeight, int bits,
                         int x0, int y0, int ww, int wh) {
    empty();
    if (fullWidth >= 2) testgrenzen1(fullWidth, x0, ww);
    if (fullHeight >= 2) testgrenzen1(fullHeight, y0, wh);
    width = ww;
    height = wh;
    bytesPerPixel = static_cast<uint32_t>(3 * ((bits + 7) / 8));
    fill(2, red, fullWidth, x0, y0);
    fill(1, green, fullWidth, x0, y0);
    fill(0, blue, fullWidth, x0, y0);
}
