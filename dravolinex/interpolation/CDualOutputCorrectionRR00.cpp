#include "dravolinex/interpolation/CDualOutputCorrectionRR00.h"

#include "dravolinex/foundation/Errors.h"

#include <algorithm>
#include <cstring>
#include <new>

int CDualOutputCorrectionRR00::SetParameter(int* ints, double* doubles) {
    if (ints) {
        BandWidth = ints[0];
        ReferenceWidth = ints[1];
        Mode = ints[2];
    }
    if (doubles)
        Factor = doubles[0];
    return 1;
}

int CDualOutputCorrectionRR00::GetParameter(int* ints, double* doubles) {
    if (ints) {
        ints[0] = BandWidth;
        ints[1] = ReferenceWidth;
        ints[2] = Mode;
    }
    if (doubles)
        doubles[0] = Factor;
    return 1;
}

bool CDualOutputCorrectionRR00::BandFits(long long start, int w, int extent) const {
    return w >= 2 && w >= ReferenceWidth && start >= 0 && start + w <= extent;
}

namespace {

void EnsureSamples(std::vector<unsigned short>& samples, int w) {
    try {
        if (samples.size() < size_t(w / 2 / 8) + 1)
            samples.resize(size_t(w / 2 / 8) + 1);
    } catch (const std::bad_alloc&) {
        throw dlx::kErrNoMemory;
    }
}

} // namespace

int CDualOutputCorrectionRR00::Destitch(CI2Matrix* image) {
    if (!image || !image->data || image->rows <= 0 || image->columns <= 0)
        return 0;
    CI2Matrix& img = *image;
    const int R = img.rows, C = img.columns;
    const int w = std::min(R, BandWidth);
    const long long seams[2] = {C / 3 - 8, (2LL * C) / 3 + 8};
    bool vertical[2] = {false, false};
    if (Mode & 1)
        for (int i = 0; i < 2; ++i)
            vertical[i] = BandFits(seams[i] - w / 2, w, C);
    const bool horizontal = (Mode & 2) && BandFits(R / 2 - w / 2, w, R);
    // Everything the call needs is allocated before the first pixel changes.
    if (vertical[0] || vertical[1])
        bandWork_.Ensure(R, w);
    if (horizontal)
        transposed_.Ensure(C, w);
    if (vertical[0] || vertical[1] || horizontal)
        EnsureSamples(samples_, w);

    const float factor = static_cast<float>(Factor);
    for (int i = 0; i < 2; ++i) {
        if (!vertical[i])
            continue;
        const long long x0 = seams[i] - w / 2;
        CI2Matrix& work = *bandWork_;
        for (int r = 0; r < R; ++r)
            std::memcpy(work.row(r), img.row(r) + x0, sizeof(uint16_t) * size_t(w));
        DualOutputCorrection01(w, R, work.data, ReferenceWidth, factor);
        for (int r = 0; r < R; ++r)
            std::memcpy(img.row(r) + x0, work.row(r), sizeof(uint16_t) * size_t(w));
    }
    if (horizontal)
        HorizontalSeam(img, true);
    return 0;
}

void CDualOutputCorrectionRR00::HorizontalSeam(CI2Matrix& img, bool distanceBands) {
    const int R = img.rows, C = img.columns;
    const int w = std::min(R, BandWidth);
    const int y0 = R / 2 - w / 2;
    if (!BandFits(y0, w, R))
        return;
    transposed_.Ensure(C, w);
    EnsureSamples(samples_, w);
    CI2Matrix& work = *transposed_;
    // Work row c holds image column c across the band, so the seam runs between work columns w / 2 - 1 and w / 2.
    for (int i = 0; i < w; ++i) {
        const uint16_t* src = img.row(y0 + i);
        for (int c = 0; c < C; ++c)
            work.data[ptrdiff_t(c) * w + i] = src[c];
    }
    Kernel(w, C, work.data, ReferenceWidth, static_cast<float>(Factor), distanceBands);
    for (int i = 0; i < w; ++i) {
        uint16_t* dst = img.row(y0 + i);
        for (int c = 0; c < C; ++c)
            dst[c] = work.data[ptrdiff_t(c) * w + i];
    }
}

void CDualOutputCorrectionRR00::DualOutputCorrection01(int width, int lines, unsigned short* data, int referenceWidth,
                                                       float factor) {
    Kernel(width, lines, data, referenceWidth, factor, true);
}

void CDualOutputCorrectionRR00::DualOutputCorrection02(int width, int lines, unsigned short* data, int referenceWidth,
                                                       float factor) {
    Kernel(width, lines, data, referenceWidth, factor, false);
}

void CDualOutputCorrectionRR00::Kernel(int width, int lines, unsigned short* data, int n, float factor,
                                       bool distanceBands) {
    if (!data || width < 2 || lines < 2)
        return;
    const int half = width / 2, q = half / 8;
    const int e1 = width / 8, e2 = half / 2, e3 = 3 * (width / 8);
    // The reference window starts on a column of the parity of the seam's first right column, so that each class
    // measures the colour of its own samples; with (width - n) / 2 of the other parity it would measure the other
    // colour of the line (this happens when width - n is not a multiple of 4, or the width is 2 modulo 4).
    int m0 = (width - n) / 2;
    if (((m0 ^ half) & 1) != 0)
        m0 += m0 > 0 ? -1 : 1;
    const int g = n / 2;
    // The reference window must lie inside the band, and two normal samples need at least two samples per side.
    if (g < 1 || width < n || m0 + 1 + 2 * (g - 1) >= width || q < 2)
        return;
    try {
        if (samples_.size() < size_t(q))
            samples_.resize(size_t(q));
    } catch (const std::bad_alloc&) {
        return;
    }
    const float t2 = factor * factor;
    unsigned short* rightCopy = samples_.data();

    // Replacements wanted after the first one, by distance from the seam and line of the pair.
    const auto needed = [&](int d, int r) {
        if (!distanceBands)
            return 2;
        if (d < e1)
            return 2;
        if (d < e2)
            return r == 0 ? 2 : 3;
        if (d < e3)
            return r == 0 ? 3 : 5;
        return r == 0 ? 3 : 7;
    };

    for (int pair = 0; pair + 1 < lines; pair += 2) {
        for (int r = 0; r < 2; ++r) {
            unsigned short* line = data + ptrdiff_t(pair + r) * width;
            for (int p = 0; p < 2; ++p) {
                long long sum = 0;
                for (int j = 0; j < g; ++j)
                    sum += line[m0 + p + 2 * j];
                const long long mean = sum / g;
                const float limitF = static_cast<float>(mean) * t2;
                const long long limit = limitF >= 9.2e18f ? (1LL << 62) : (limitF > -9.2e18f ? (long long)limitF : -1);
                const auto normal = [&](int v) {
                    const long long dv = v - mean;
                    return dv * dv <= limit;
                };
                // Left samples A_k = column half - 2 + p - 2k, right samples B_k = half + p + 2k.
                const int leftBase = half - 2 + p, rightBase = half + p;
                int normalLeft = 0, normalRight = 0;
                for (int k = 0; k < q; ++k) {
                    rightCopy[k] = line[rightBase + 2 * k];
                    normalLeft += normal(line[leftBase - 2 * k]) ? 1 : 0;
                    normalRight += normal(rightCopy[k]) ? 1 : 0;
                }
                if (normalLeft < 2 || normalRight < 2)
                    continue;

                // One side: walk outward from the seam over the class's columns; stop at the k-th normal pixel
                // since the start or the last replacement and put there the next normal sample of the other side.
                const auto walk = [&](int start, int direction, const auto& sample) {
                    int next = 0, count = 0;
                    bool first = true;
                    for (int d = 0; d < half; d += 2) {
                        const int col = start + direction * d;
                        if (col < 0 || col >= width)
                            break;
                        if (!normal(line[col]))
                            continue;
                        if (++count < (first ? 1 : needed(d, r)))
                            continue;
                        int k = next;
                        while (!normal(sample(k)))
                            k = k + 1 == q ? 0 : k + 1;
                        line[col] = sample(k);
                        next = k + 1 == q ? 0 : k + 1;
                        first = false;
                        count = 0;
                    }
                };
                // The right walk changes only the right side, so the left samples can be read in place.
                walk(rightBase, +1, [&](int k) { return int(line[leftBase - 2 * k]); });
                walk(leftBase, -1, [&](int k) { return int(rightCopy[k]); });
            }
        }
    }
}
