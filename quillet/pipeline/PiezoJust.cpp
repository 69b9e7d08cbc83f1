// The piezo calibration step of the pipeline object over the piezo scan adapter, and its adjustment state.

#include "quillet/pipeline/PiezoJust.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/SafeMath.h"
#include "dravolinex/interfaces/piezo/CQSC_Piezo.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/ImageStats.h"

int CPiezoJust::speicher(int newNx, int newNy) {
    if (newNx < 0 || newNy < 0) return 1;
    const long long n = static_cast<long long>(newNx) * newNy;
    try {
        // Sized into copies first, so that a failed allocation leaves every array as it was.
        auto grow = [n](auto v) {
            // The lambda works on a copy of the member, so leading entries survive and new ones
            // are zero or null.
            v.resize(static_cast<size_t>(n));
            return v;
        };
        auto px = grow(piezoX), py = grow(piezoY), npx = grow(newPiezoX), npy = grow(newPiezoY);
        auto im = grow(images);
        auto qx = grow(pixelX), qy = grow(pixelY), nqx = grow(newPixelX), nqy = grow(newPixelY);
        // All nine copies exist by now and swapping vectors does not throw, so the arrays change
        // together or not at all.
        piezoX.swap(px), piezoY.swap(py), newPiezoX.swap(npx), newPiezoY.swap(npy);
        images.swap(im);
        pixelX.swap(qx), pixelY.swap(qy), newPixelX.swap(nqx), newPixelY.swap(nqy);
    } catch (const std::bad_alloc&) {
        return 1;
    } catch (const std::length_error&) {
        return 1;
    }
    nx = newNx;
    ny = newNy;
    return 0;
}

void CPiezoJust::setsensortype(int type) {
    layout = bayer_phase(type);
}

// Counts and arrays are public and can drift apart, so both steps below test this before they use
// the arrays. Negative counts are refused first, because -2 x -3 would pass as 6. A fresh 0 x 0
// object counts as sized.
bool CPiezoJust::sized() const {
    if (nx < 0 || ny < 0) return false;
    const size_t n = static_cast<size_t>(static_cast<long long>(nx) * ny);
    return piezoX.size() == n && piezoY.size() == n && newPiezoX.size() == n && newPiezoY.size() == n &&
           images.size() == n && pixelX.size() == n && pixelY.size() == n && newPixelX.size() == n &&
           newPixelY.size() == n;
}

void CPiezoJust::berech_mw() {
    std::fill(std::begin(means), std::end(means), 0.0);
    if (!sized() || width <= 0 || height <= 0) return;
    // An even start ties bit 0 of c to the column parity and bit 1 to the row parity. With x = 3
    // and x1 = 101, x0 is 4 and xEnd is 104, or width if that is smaller.
    const long long x0 = (static_cast<long long>(std::max(x, 0)) + 1) & ~1LL;
    const long long y0 = (static_cast<long long>(std::max(y, 0)) + 1) & ~1LL;
    const long long xEnd = std::min<long long>(x0 + (std::max(x1, 0) & ~1), width);
    const long long yEnd = std::min<long long>(y0 + (std::max(y1, 0) & ~1), height);
    double sums[4] = {};
    long long counts[4] = {};
    for (uint16_t* image : images) {
        if (image == nullptr) continue;
        for (int c = 0; c < 4; ++c) {
            const long long cx = x0 + (c & 1), cy = y0 + (c >> 1);
            // Past this test both starts lie below width and height, so the narrowing casts lose
            // nothing.
            if (cx >= xEnd || cy >= yEnd) continue;
            double s = 0;
            long long k = 0;
            summe_nk(image, width, 2, static_cast<int>(cx), static_cast<int>(cy), static_cast<int>(xEnd),
                     static_cast<int>(yEnd), 2, 2, &s, &k);
            sums[c] += s;
            counts[c] += k;
        }
    }
    for (int c = 0; c < 4; ++c)
        if (counts[c] > 0) means[c] = sums[c] / static_cast<double>(counts[c]);
}

// One calibration step: the channel means, then the adapter's step with the actuator bounds and, for a reversal
// type, the x and y actuator arrays exchanged. The step's result; -1 for a missing or unsized state.
int CImageProcessing::piezojust_schritt(CPiezoJust* p) {
    if (p == nullptr || !p->sized() || bv_ == nullptr) return -1;
    p->berech_mw();
    CQSC_Piezo adapter(bv_);
    if (p->progressFn != nullptr)
        adapter.SetProgressFunction_mC(p->progressFn, p->progressInterval, p->progressContext);
    adapter.doubles[1] = p->boundX;
    adapter.doubles[3] = p->boundY;
    CBereich_Offset region;
    // Gives the last index relative to the start: start 0 and value 100 give 99. The 64-bit
    // subtraction is clamped because a negative start with a large value can leave the int range.
    auto last = [](int start, int value) {
        return dlx::ClampTo<int>(static_cast<long long>(value) - start - 1, INT32_MIN, INT32_MAX);
    };
    region.Init(p->x, p->y, last(p->x, p->x1), last(p->y, p->y1));
    region.phase = p->layout;
    // Given and new actuator arrays are exchanged alike and by pointer only, so each result lands
    // beside its own input. Pixel positions and bounds keep their order.
    const bool swap = p->reversal != 0;
    int* givenX = swap ? p->piezoY.data() : p->piezoX.data();
    int* givenY = swap ? p->piezoX.data() : p->piezoY.data();
    int* newX = swap ? p->newPiezoY.data() : p->newPiezoX.data();
    int* newY = swap ? p->newPiezoX.data() : p->newPiezoY.data();
    // The adapter holds raw pointers into the vectors of p during the step, so a progress function
    // must not call speicher on p, which would free them.
    return adapter.CalibrationStep(&region, p->nx, p->ny, p->width, p->height, p->images.data(), givenX, givenY,
                                   p->pixelX.data(), p->pixelY.data(), newX, newY, p->newPixelX.data(),
                                   p->newPixelY.data());
}
