/*
 * Plain functions over raw pixel planes: they measure a plane, transform it, thin it out, and plan
 * which image buffer a list of processing steps writes to. The measuring routines build a
 * histogram first and read limits and means from the bins, so the pixels are visited once for
 * several results. Thinning comes in pairs, a size routine and a copy routine, which must be given
 * the same factors. The two test writers at the end join these pieces and share one file counter,
 * so raw output has to run before processed output for their numbers to match.
 */
#include "quillet/pipeline/ImageStats.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quillet/pipeline/Bild.h"

namespace {

// Depths of 8 and below share 256 bins, so a byte can index them without a clamp. Above that the
// count is 2^bits, 1024 for 10 bits, and stops at 65536 because a sample has no more than 16 bits.
inline int binsFor(int bits) { return bits <= 8 ? 256 : (1 << std::min(bits, 16)); }

// Histogram of a whole plane, bytes for bits <= 8, words otherwise.
std::vector<uint64_t> histogram(const void* image, long long count, int bits) {
    const int nb = binsFor(bits);
    std::vector<uint64_t> bins(static_cast<size_t>(nb));
    const uint32_t top = static_cast<uint32_t>(nb - 1);
    if (bits <= 8) {
        const uint8_t* p = static_cast<const uint8_t*>(image);
        for (long long i = 0; i < count; ++i) ++bins[p[i]];
    } else {
        const uint16_t* p = static_cast<const uint16_t*>(image);
        // A 10-bit plane has 1024 bins, so a stray word of 5000 is counted in bin 1023 instead of
        // indexing past the vector.
        for (long long i = 0; i < count; ++i) ++bins[std::min<uint32_t>(p[i], top)];
    }
    return bins;
}

// The index counts samples, not bytes. Any sample size other than 1 is read as 16-bit words.
inline uint32_t sampleAt(const void* image, int bytes, size_t index) {
    return bytes == 1 ? static_cast<const uint8_t*>(image)[index] : static_cast<const uint16_t*>(image)[index];
}

// Number of positions 0, b, 2b, ... that lie below a: ceilDiv(5, 2) is 3, for 0, 2 and 4. An empty
// range gives 0; b must be positive.
inline long long ceilDiv(long long a, long long b) { return a <= 0 ? 0 : (a + b - 1) / b; }

}  // namespace

// With bins {0, 5, 3} and threshold 6 the running sums are 0, 5, 8, giving index 2 and cumulated
// 8. The test is >=, so a threshold of 0 is met at bin 0 even if that bin is empty. Either output
// may be null.
void suchu_hist(uint64_t threshold, const uint64_t* bins, int n, int* index, uint64_t* cumulated) {
    uint64_t sum = 0;
    for (int j = 0; j < n; ++j) {
        sum += bins[j];
        if (sum >= threshold) {
            if (index) *index = j;
            if (cumulated) *cumulated = sum;
            return;
        }
    }
    if (index) *index = n;
    if (cumulated) *cumulated = sum;
}

// The mirror of suchu_hist: bins {0, 5, 3} with threshold 6 sum to 3, then 8, giving index 1. A
// threshold of 0 gives n - 1 whatever the bins hold.
void sucho_hist(uint64_t threshold, const uint64_t* bins, int n, int* index, uint64_t* cumulated) {
    uint64_t sum = 0;
    for (int j = n - 1; j >= 0; --j) {
        sum += bins[j];
        if (sum >= threshold) {
            if (index) *index = j;
            if (cumulated) *cumulated = sum;
            return;
        }
    }
    if (index) *index = -1;
    if (cumulated) *cumulated = sum;
}

// The bin index serves as the sample value. The caller supplies the number of samples, which is
// not checked against the bins; a total of 0 gives 0 instead of a division by zero.
double mw_hist(const uint64_t* bins, int n, double total) {
    double s = 0;
    for (int j = 0; j < n; ++j) s += static_cast<double>(j) * static_cast<double>(bins[j]);
    return total > 0 ? s / total : 0.0;
}

// Bin 0 is left out because it has no reciprocal, but its samples still count if the caller's
// total includes them: bins {2, 1, 2} with total 5 give (1/1 + 2/2) / 5 = 0.4.
double mw_1_hist(const uint64_t* bins, int n, double total) {
    double s = 0;
    for (int j = 1; j < n; ++j) s += static_cast<double>(bins[j]) / j;
    return total > 0 ? s / total : 0.0;
}

void wert1_99_mw(const void* image, int w, int h, int bits, int* lower, int* upper, double* mean, int* upperFraction,
                 double x) {
    if (!lower && !upper && !mean && !upperFraction) return;
    // An empty plane leaves the outputs unwritten, so callers should set them beforehand.
    if (w <= 0 || h <= 0) return;
    const long long N = static_cast<long long>(w) * h;
    const std::vector<uint64_t> bins = histogram(image, N, bits);
    const int nb = static_cast<int>(bins.size());
    // The count is cut to a whole number: 640 x 480 pixels give 3072. Below 100 pixels it becomes
    // 0, and the searches then return the first and the last bin.
    const uint64_t threshold = static_cast<uint64_t>(static_cast<double>(N) * 0.01);
    if (lower) suchu_hist(threshold, bins.data(), nb, lower, nullptr);
    if (upper) sucho_hist(threshold, bins.data(), nb, upper, nullptr);
    if (mean) *mean = mw_hist(bins.data(), nb, static_cast<double>(N));
    if (upperFraction && x > 0 && x <= 1) {
        // The search from the top stops once a share of 1 - x has been gathered: x = 0.75 on 1000
        // pixels looks for 250. x = 1 gives threshold 0 and therefore the top bin.
        sucho_hist(static_cast<uint64_t>((1.0 - x) * static_cast<double>(N)), bins.data(), nb, upperFraction, nullptr);
    }
}

void wert99_kanaele(const void* image, int w, int h, int bits, int upper[4], double mean[4], double meanRecip[4]) {
    if (w <= 0 || h <= 0) return;
    const int nb = binsFor(bits);
    const int bytes = bits <= 8 ? 1 : 2;
    const uint32_t top = static_cast<uint32_t>(nb - 1);
    // Four histograms lie back to back in one block, channel c starting at c * nb.
    std::vector<uint64_t> bins(4 * static_cast<size_t>(nb));
    for (int y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        // Row parity picks the pair of histograms, 0 and 1 for even rows, 2 and 3 for odd ones;
        // column parity then picks within the pair.
        uint64_t* b0 = bins.data() + static_cast<size_t>(2 * (y & 1)) * static_cast<size_t>(nb);
        uint64_t* b1 = b0 + nb;
        for (int x = 0; x < w; ++x) {
            const uint32_t v = std::min(sampleAt(image, bytes, row + static_cast<size_t>(x)), top);
            ++((x & 1) ? b1 : b0)[v];
        }
    }
    for (int c = 0; c < 4; ++c) {
        const long long cp = c & 1, rp = c >> 1;
        // Samples of this channel, allowing for odd sizes: a width of 5 has 3 even columns and 2
        // odd ones. The threshold and both means must use this count, not the whole plane's.
        const long long Nc = ((w + 1 - cp) / 2) * ((h + 1 - rp) / 2);
        const uint64_t* b = bins.data() + static_cast<size_t>(c) * static_cast<size_t>(nb);
        sucho_hist(static_cast<uint64_t>(static_cast<double>(Nc) * 0.01), b, nb, &upper[c], nullptr);
        mean[c] = mw_hist(b, nb, static_cast<double>(Nc));
        meanRecip[c] = mw_1_hist(b, nb, static_cast<double>(Nc));
    }
}

void histogramm_nk(const void* image, int rowLength, int rowEnd, int bytes, int x0, int y0, int sx, int sy,
                   uint64_t* bins, int binCount, long long* samples) {
    // Without a bin there is no top bin to clamp to, so nothing is written, not even the sample
    // count.
    if (binCount <= 0) return;
    std::fill(bins, bins + binCount, uint64_t{0});
    // A step of 0 would keep the loops below from advancing and would divide by zero in ceilDiv.
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    const uint32_t top = static_cast<uint32_t>(binCount - 1);
    // The 64-bit position lets a large step pass the end without overflowing an int.
    for (long long y = std::max(y0, 0); y < rowEnd; y += sy) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(rowLength);
        for (long long x = std::max(x0, 0); x < rowLength; x += sx) {
            ++bins[std::min(sampleAt(image, bytes, row + static_cast<size_t>(x)), top)];
        }
    }
    // The count is computed instead of tallied in the loop: row length 10, first column 1 and step
    // 4 visit columns 1, 5 and 9, and ceilDiv(9, 4) is 3.
    if (samples) *samples = ceilDiv(rowLength - x0, sx) * ceilDiv(rowEnd - y0, sy);
}

// Samples the same kind of grid as histogramm_nk, but the column end is separate from the row
// length, which serves only as the stride. xEnd must not exceed rowLength, or the reads run on
// into the next row.
void summe_nk(const void* image, int rowLength, int bytes, int x0, int y0, int xEnd, int yEnd, int sx, int sy,
              double* sum, long long* samples) {
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    double s = 0;
    for (long long y = std::max(y0, 0); y < yEnd; y += sy) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(rowLength);
        for (long long x = std::max(x0, 0); x < xEnd; x += sx) s += sampleAt(image, bytes, row + static_cast<size_t>(x));
    }
    if (sum) *sum = s;
    if (samples) *samples = ceilDiv(xEnd - x0, sx) * ceilDiv(yEnd - y0, sy);
}

void anwendung_lut(const void* image, int w, int h, int bits, int channel, const uint16_t* table, void* output) {
    if (w <= 0 || h <= 0) return;
    // Bit 1 of the channel is the row parity and bit 0 the column parity: channel 2 covers odd
    // rows and even columns. Other pixels of the output are left untouched, so a full mosaic takes
    // four calls.
    const int rp = (channel >> 1) & 1, cp = channel & 1;
    const uint32_t top = static_cast<uint32_t>(binsFor(bits) - 1);
    for (int y = rp; y < h; y += 2) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        if (bits <= 8) {
            const uint8_t* in = static_cast<const uint8_t*>(image) + row;
            uint8_t* out = static_cast<uint8_t*>(output) + row;
            for (int x = cp; x < w; x += 2) out[x] = static_cast<uint8_t>(table[in[x]]);
        } else {
            const uint16_t* in = static_cast<const uint16_t*>(image) + row;
            uint16_t* out = static_cast<uint16_t*>(output) + row;
            // The clamp keeps the index inside the table: at 12 bits a word of 5000 reads entry
            // 4095.
            for (int x = cp; x < w; x += 2) out[x] = table[std::min<uint32_t>(in[x], top)];
        }
    }
}

void img8_img16(const uint8_t* image, int w, int h, const uint16_t table[256], uint16_t* output) {
    // Each side is clamped before multiplying, since two negative sides would otherwise give a
    // positive count. The product is formed in 64 bits.
    const long long n = static_cast<long long>(std::max(w, 0)) * std::max(h, 0);
    for (long long i = 0; i < n; ++i) output[i] = table[image[i]];
}

void wandel16_8(const uint16_t* image, int w, int h, int shift, uint8_t* output) {
    const long long n = static_cast<long long>(std::max(w, 0)) * std::max(h, 0);
    // Shifts outside 0 to 15 are handled apart: 16 or more leaves no bits, so the output is zero,
    // while a negative shift copies the low byte unshifted.
    if (shift < 0 || shift >= 16) {
        std::memset(output, 0, static_cast<size_t>(n));
        if (shift < 0) {
            for (long long i = 0; i < n; ++i) output[i] = static_cast<uint8_t>(image[i]);
        }
        return;
    }
    // Only the low byte of the shifted word is kept. With shift 4, 4095 becomes 255, but 0x1234
    // becomes 0x123 and is stored as 0x23.
    for (long long i = 0; i < n; ++i) output[i] = static_cast<uint8_t>(image[i] >> shift);
}

void spalten_mittelwert(const uint16_t* image, int w, int rows, uint16_t* output) {
    if (w <= 0 || rows <= 0) return;
    std::vector<uint64_t> sums(static_cast<size_t>(w));
    for (int y = 0; y < rows; ++y) {
        const uint16_t* row = image + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x) sums[static_cast<size_t>(x)] += row[x];
    }
    const uint64_t r = static_cast<uint64_t>(rows);
    // Adding half the divisor rounds to nearest: a sum of 7 over 2 rows gives (7 + 1) / 2 = 4.
    // Output is written only after all rows are read.
    for (int x = 0; x < w; ++x) output[x] = static_cast<uint16_t>((sums[static_cast<size_t>(x)] + r / 2) / r);
}

void kopieren(const uint16_t* source, int w, int h, uint16_t* output) {
    if (w <= 0 || h <= 0 || source == output) return;
    // memmove allows source and output to overlap.
    std::memmove(output, source, static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(uint16_t));
}

void kopieren_h(int field, const uint16_t* fieldFrame, int rowLength, int fullHeight, uint16_t* output) {
    if (rowLength <= 0) return;
    // Field 1 fills the even rows and any other value the odd ones; the rows between keep their
    // contents, so two calls weave a full frame. The field's own rows are packed: output row 3
    // comes from field row 1. The two buffers must not overlap, because of memcpy.
    for (int y = field == 1 ? 0 : 1; y < fullHeight; y += 2) {
        std::memcpy(output + static_cast<size_t>(y) * static_cast<size_t>(rowLength),
                    fieldFrame + static_cast<size_t>(y / 2) * static_cast<size_t>(rowLength),
                    static_cast<size_t>(rowLength) * sizeof(uint16_t));
    }
}

void byteswap(const uint16_t* source, int w, int h, uint16_t* output) {
    const long long n = static_cast<long long>(std::max(w, 0)) * std::max(h, 0);
    // The left shift works on an int, and the cast drops what rises above 16 bits: 0x1234 becomes
    // 0x3412. Source and output may be the same plane.
    for (long long i = 0; i < n; ++i) output[i] = static_cast<uint16_t>((source[i] >> 8) | (source[i] << 8));
}

void bild_summ(uint32_t* sums, int* counter, const uint16_t* image, int w, int h) {
    const long long n = static_cast<long long>(std::max(w, 0)) * std::max(h, 0);
    // A counter of 0 starts a new accumulation by overwriting the sums, so they need no clearing.
    // The size must stay the same until the next start. A 32-bit sum holds up to 65537 frames of
    // value 65535.
    if (*counter == 0) {
        for (long long i = 0; i < n; ++i) sums[i] = image[i];
    } else {
        for (long long i = 0; i < n; ++i) sums[i] += image[i];
    }
    ++*counter;
}

void bild_mw(const uint32_t* sums, int counter, uint8_t* image, int w, int h) {
    if (counter <= 0) return;
    const long long n = static_cast<long long>(std::max(w, 0)) * std::max(h, 0);
    const uint32_t c = static_cast<uint32_t>(counter);
    // The mean is truncated and its low 8 bits are stored: means up to 255 pass unchanged, 300
    // becomes 44.
    for (long long i = 0; i < n; ++i) image[i] = static_cast<uint8_t>((sums[i] / c) & 255u);
}

// Incomplete cells at the right and bottom are dropped: 1000 columns with factor 3 give 333.
// decimate divides the same way, so a buffer sized here fits its output.
void teilbilddim(int w, int h, int fx, int fy, int* ow, int* oh) {
    fx = std::max(fx, 1);
    fy = std::max(fy, 1);
    if (ow) *ow = w / fx;
    if (oh) *oh = h / fy;
}

namespace {

// Keeps the top left pixel of each fx x fy cell. The output rows are packed at the clamped width,
// so a maxW below w / fx shortens the stride too. Both factors must be at least 1.
template <typename S>
void decimate(const S* image, int w, int h, int fx, int fy, S* out, int maxW, int maxH) {
    const int ow = std::min(w / fx, maxW);
    const int oh = std::min(h / fy, maxH);
    for (int j = 0; j < oh; ++j) {
        const S* src = image + static_cast<size_t>(j) * static_cast<size_t>(fy) * static_cast<size_t>(w);
        S* dst = out + static_cast<size_t>(j) * static_cast<size_t>(ow);
        for (int k = 0; k < ow; ++k) dst[k] = src[static_cast<size_t>(k) * static_cast<size_t>(fx)];
    }
}

// Keeps the top left 2 x 2 block of each cell, so the result is still a Bayer mosaic: with fx = 4,
// output columns 0, 1, 2, 3 come from 0, 1, 4, 5. The factors must be even, or the blocks would
// start on a different colour from cell to cell.
template <typename S>
void decimateRaw(const S* image, int w, int h, int fx, int fy, S* out, int maxW, int maxH) {
    const int ow = std::min(w / fx * 2, maxW);
    const int oh = std::min(h / fy * 2, maxH);
    for (int oy = 0; oy < oh; ++oy) {
        const int y = (oy >> 1) * fy + (oy & 1);
        if (y >= h) continue;
        const S* src = image + static_cast<size_t>(y) * static_cast<size_t>(w);
        S* dst = out + static_cast<size_t>(oy) * static_cast<size_t>(ow);
        for (int ox = 0; ox < ow; ++ox) {
            const int x = (ox >> 1) * fx + (ox & 1);
            if (x < w) dst[ox] = src[x];
        }
    }
}

// 3 becomes 4, and anything below 2 becomes 2, the size of one mosaic cell.
inline int evenUp(int f) { return f < 2 ? 2 : f + (f & 1); }

}  // namespace

void teilbild(const uint16_t* image, int w, int h, int fx, int fy, uint16_t* out, int maxW, int maxH) {
    decimate(image, w, h, std::max(fx, 1), std::max(fy, 1), out, maxW, maxH);
}

// The factors are rounded in place, so the caller sees those really used; both pointers must be
// valid. A width of 100 with factor 3 uses 4 and gives 100 / 4 * 2 = 50.
void rohteilbilddim(int w, int h, int* fx, int* fy, int* ow, int* oh) {
    *fx = evenUp(*fx);
    *fy = evenUp(*fy);
    if (ow) *ow = w / *fx * 2;
    if (oh) *oh = h / *fy * 2;
}

void rohteilbild(const void* image, int w, int h, int bytes, int fx, int fy, void* out, int maxW, int maxH) {
    // The same rounding as in rohteilbilddim. Factors already rounded there pass through
    // unchanged.
    fx = evenUp(fx);
    fy = evenUp(fy);
    if (bytes == 1) {
        decimateRaw(static_cast<const uint8_t*>(image), w, h, fx, fy, static_cast<uint8_t*>(out), maxW, maxH);
    } else {
        decimateRaw(static_cast<const uint16_t*>(image), w, h, fx, fy, static_cast<uint16_t*>(out), maxW, maxH);
    }
}

namespace {

enum { kIn = 1, kOut = 2, kA = 3, kB = 4, kC = 5, kD = 6 };

// plan[0 .. r] for the r raw steps at the head of the list: grey work images (a raw noise step switches to the
// other one, it cannot work in place); without an interpolation the last ones write the output (in place: all
// but the first). 0, or 1 when in place with fewer than two raw steps.
int planRawSteps(const int* classes, int r, int interpolations, int inPlace, int* plan) {
    plan[0] = kIn;
    auto rawEntries = [&]() {
        int cur = kA;
        for (int k = 1; k <= r; ++k) {
            // classes[k - 1] belongs to step k. The first step needs no switch, because it reads
            // the input image and not a work image. Classes 1, 8, 2 give 3, 4, 4.
            if (k > 1 && classes[k - 1] == 8) cur = cur == kA ? kB : kA;
            plan[k] = cur;
        }
    };
    // With an interpolation to follow, the raw result must stay in a grey work image for it to
    // read.
    if (interpolations == 1 || r == 0) {
        rawEntries();
    } else if (inPlace) {
        if (r < 2) return 1;
        plan[1] = kA;
        for (int k = 2; k <= r; ++k) plan[k] = kOut;
    } else {
        rawEntries();
        // Going backwards, steps are redirected to the output up to and including the last raw
        // noise step, which still reads the work image before it. Classes 1, 8, 2 change from 3,
        // 4, 4 to 3, 2, 2.
        for (int k = r; k >= 1; --k) {
            plan[k] = kOut;
            if (classes[k - 1] == 8) break;
        }
    }
    return 0;
}

}  // namespace

int bild_speicher0(const int* classes, int nRaw, int nInterpolations, int inPlace, int* plan) {
    // The plan needs nRaw + 1 entries, because entry 0 stands for the image the first step reads.
    if (nRaw < 0 || nRaw > 20 || nInterpolations < 0 || nInterpolations > 1 || !plan || (nRaw > 0 && !classes))
        return 1;
    return planRawSteps(classes, nRaw, nInterpolations, inPlace, plan);
}

int bild_speicher(const int* classes, int n, int inPlace, int* plan) {
    if (n < 0 || n > 20) return 1;
    auto isRaw = [](int c) { return c == 1 || c == 2 || c == 3 || c == 8; };
    int interpolations = 0;
    for (int k = 0; k < n; ++k) interpolations += classes[k] == 4;
    if (interpolations > 1) return 1;
    int r = 0;
    while (r < n && isRaw(classes[r])) ++r;
    // Step k (1-based) writes plan[k].
    for (int k = 1; k <= n; ++k) plan[k] = kC;
    // Replaces entries 0 to r only; the later steps keep the colour work image set above until the
    // next loop.
    if (planRawSteps(classes, r, interpolations, inPlace, plan) != 0) return 1;
    // Everything after the last colour noise step runs in place in the output image.
    const int firstAfterRaw = (r == 0 && interpolations == 0) ? 0 : r + 1;
    // Classes 1, 4, 5, 9, 5 give 1, 3, 5, 5, 2, 2: the noise step reads image 5 and writes the
    // output, and the last step continues there. Without raw steps or an interpolation the loop
    // can reach entry 0, so the first step then also works on the output image.
    for (int k = n; k >= firstAfterRaw && k >= 0; --k) {
        plan[k] = kOut;
        if (k >= 1 && classes[k - 1] == 9) break;
    }
    // A final display step must not read the image it writes, so the run of steps before it that
    // write the output is moved to a work image.
    if (n >= 1 && (classes[n - 1] == 6 || classes[n - 1] == 7)) {
        int start = n - 1;
        while (start > 1 && plan[start - 1] == kOut) --start;
        if (start >= 1 && plan[start] == kOut) {
            const int before = plan[start - 1];
            // The run's first step must not be given the image it reads, hence the choice of the
            // other one of the pair. Classes 1, 4, 9, 7 first give 1, 3, 5, 2, 2; before is 5, so
            // step 3 moves to 6 and the display step reads 6 and writes 2.
            const int work = classes[n - 1] == 6 ? (before == kA ? kB : kA) : (before == kC ? kD : kC);
            for (int k = start; k <= n - 1 && plan[k] == kOut; ++k) plan[k] = work;
        }
    }
    return 0;
}

namespace {
// Advanced by testausgaberoh and only read by testausgabebild, so a processed image gets the
// number of the latest automatically numbered raw one.
std::atomic<int> gTestCounter{0};
}  // namespace

int testausgaberoh(const void* raw, int w, int h, int bytes, int fx, int fy, int fileNumber) {
    // Copies, because rohteilbilddim writes the rounded factors back; the same values then go to
    // rohteilbild.
    int ox = fx, oy = fy, ow = 0, oh = 0;
    rohteilbilddim(w, h, &ox, &oy, &ow, &oh);
    g_testbildbw.speicher(ow, oh, bytes == 1 ? 8 : 16);
    if (!g_testbildbw.pData || ow <= 0 || oh <= 0) return 1;
    rohteilbild(raw, w, h, bytes, ox, oy, g_testbildbw.pData, ow, oh);
    char path[64];
    // A positive number names the file directly, 12 giving tst_roh00012.bia; otherwise the counter
    // is advanced first, so the first such file is testroh0001.bia.
    if (fileNumber <= 0) {
        std::snprintf(path, sizeof path, "./Quillet_Testfiles/testroh%04d.bia", ++gTestCounter);
    } else {
        std::snprintf(path, sizeof path, "./Quillet_Testfiles/tst_roh%05d.bia", fileNumber);
    }
    return g_testbildbw.testfile(path);
}

int testausgabebild(const QLET_IMAGE* image, int fx, int fy, int fileNumber) {
    if (!image) return 1;
    // Clamped here because decimate divides by the factors without checking them.
    fx = std::max(fx, 1);
    fy = std::max(fy, 1);
    int ow = 0, oh = 0;
    teilbilddim(image->Width, image->Height, fx, fy, &ow, &oh);
    const bool colour = image->Type == QLET_IMAGE_COLOR;
    if (!colour && image->Type != QLET_IMAGE_GRAY) return 1;
    g_testbild.speicher(ow, oh, image->Bits, colour ? QLET_IMAGE_COLOR : QLET_IMAGE_GRAY);
    const bool bytes = image->Bits <= 8;
    // Returns false for a missing plane on either side, which makes the whole call return 1 before
    // a file is written.
    auto copyPlane = [&](const void* src, void* dst) {
        if (!src || !dst) return false;
        if (bytes) {
            decimate(static_cast<const uint8_t*>(src), image->Width, image->Height, fx, fy, static_cast<uint8_t*>(dst), ow, oh);
        } else {
            decimate(static_cast<const uint16_t*>(src), image->Width, image->Height, fx, fy, static_cast<uint16_t*>(dst), ow, oh);
        }
        return true;
    };
    const bool ok = colour ? copyPlane(image->pRed, g_testbild.pRed) && copyPlane(image->pGreen, g_testbild.pGreen) &&
                                 copyPlane(image->pBlue, g_testbild.pBlue)
                           : copyPlane(image->pData, g_testbild.pData);
    if (!ok) return 1;
    char path[64];
    if (fileNumber <= 0) {
        // The counter is read without advancing it: after testroh0003.bia this writes
        // testbearb0003.bia.
        std::snprintf(path, sizeof path, "./Quillet_Testfiles/testbearb%04d.bia", gTestCounter.load());
    } else {
        std::snprintf(path, sizeof path, "./Quillet_Testfiles/tst_erg%05d.bia", fileNumber);
    }
    return g_testbild.testfile(path);
}
