/*
 * Interleaves the pixels of n x n shots of one sensor window into a larger image: three colour
 * planes, one grey plane or one raw mosaic. The sensor type must be set before setscanparam, which
 * reads it to choose layout and size; then the caller hands over row tables, adds the frames and
 * finishes with verkaemmung_ende. A shot's number gives its grid position, which decides both its
 * target pixels and the slot holding its mean levels. The end step uses those levels to even out
 * the shots, then fills edges no shot reaches and averages the two greens. The caller's rows must
 * stay valid until then.
 */
#include "quillet/pipeline/CImageScan.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Shared by the whole process, not held per scan; atomic so that one thread can replace it while
// another is reporting.
std::atomic<ScanDebugCallback> debugCallback{nullptr};

// Shots per axis of the scan types 0..4; 0 for an unknown type.
int shotsPerAxis(int type) {
    // A scan takes the square of this number: type 3 gives 4 per axis, so 16 shots.
    static constexpr int kN[] = {1, 2, 3, 4, 6};
    return type >= 0 && type <= 4 ? kN[type] : 0;
}

// Planes are reached through one pointer per row, so code here must not assume that consecutive
// rows are adjacent in memory.
inline uint16_t* row16(void** table, int r) {
    return static_cast<uint16_t*>(table[r]);
}

} // namespace

void setdebugcallback(ScanDebugCallback callback) {
    debugCallback.store(callback);
}

int debugausgabe(int a, int b, int c) {
    // Loaded once into a local, so the null test and the call see the same pointer even if the
    // callback is replaced in between.
    ScanDebugCallback cb = debugCallback.load();
    if (cb == nullptr)
        return 0;
    // The array lives on the stack, so a callback that wants the values later has to copy them.
    int32_t values[4] = {a, b, c, 0};
    cb(values);
    return 1;
}

// Turns shot s into a grid position, row * n + column. Orders 0 to 3 run along the rows and 4 to 7
// along the columns, with the other orders of each group as mirrored walks. For n = 3 and s = 5, q
// is 1 and r is 2: order 0 gives 5, order 1 gives 3, order 4 gives 7. For s from 0 to n * n - 1
// each order visits every position once.
int scanbildfolge(int n, int s, int o) {
    if (n <= 0)
        return s;
    const int q = s / n, r = s % n;
    switch (o) {
    case 0: return s;
    case 1: return n * (n - q) - r - 1;
    case 2: return n * (q + 1) - r - 1;
    case 3: return n * (n - q - 1) + r;
    case 4: return n * r + q;
    case 5: return n * (n - r) - q - 1;
    case 6: return n * (r + 1) - q - 1;
    case 7: return n * (n - r - 1) + q;
    default: return s;
    }
}

// Compares the spread over all slots and all four cell positions with a share of the largest
// level. With a maximum of 1000, a minimum of 940 and a tolerance of 0.05, the spread of 60
// exceeds 50 and the result is 1. A tolerance of 1 cannot be exceeded by non-negative levels.
MittelwertTest testmittelwert(const double (*levels)[4], int count, double tolerance) {
    const double t = tolerance < 0 ? 0.0 : std::min(tolerance, 1.0);
    if (levels == nullptr || count <= 0)
        return {0, 0.0};
    double mx = levels[0][0], mn = levels[0][0];
    for (int k = 0; k < count; ++k) {
        for (int c = 0; c < 4; ++c) {
            mx = std::max(mx, levels[k][c]);
            mn = std::min(mn, levels[k][c]);
        }
    }
    return {mx - mn > mx * t ? 1 : 0, mx - mn};
}

// ---- free forms of the placement and level computations

int rohgroesse(int* x, int* w) {
    // Start and end are both rounded down to even, so the window covers whole 2 x 2 cells and
    // cannot grow past its old end: x = 3, w = 6 becomes x = 2, w = 6, while x = 2, w = 3 becomes
    // x = 2, w = 2.
    const int x0 = *x & ~1;
    const int end = (*x + *w) & ~1;
    *x = x0;
    *w = end - x0;
    return x0;
}

// A plane gets one sample per 2 x 2 cell from a shot, so w / 2 cells times n shots per axis: w =
// 100 and n = 4 give 200 columns. The formula needs an even n.
void verkaemmung_prm_color(int n, int w, int h, int* width, int* height) {
    *width = w * (n / 2);
    *height = h * (n / 2);
}

void verkaemmung_prm_bw(int n, int w, int h, int* width, int* height) {
    *width = w * n;
    *height = h * n;
}

void verkaemmung_prm_roh(int w, int h, int* width, int* height) {
    *width = 3 * w;
    *height = 3 * h;
}

// Cell position (jr, jc) of the window: the sensor pixel (y + jr + 2i, x + jc + 2l) goes to row
// jr * n/2 + ro + i * n, column jc * n/2 + co + l * n of that position's plane.
void verkaemmung_add_color16(const uint16_t* frame, int frameWidth, int x, int y, int w, int h, int n, int ro,
                             int co, void** const position[4], int width, int height) {
    // One sensor cell spans n plane pixels, so neighbouring sensor pixels, half a cell apart, lie
    // n / 2 apart in the result.
    const int e = n / 2;
    for (int jr = 0; jr < 2; ++jr) {
        for (int jc = 0; jc < 2; ++jc) {
            void** plane = position[2 * jr + jc];
            if (plane == nullptr)
                continue;
            const int c0 = jc * e + co;
            // Rounded up count of columns c0, c0 + n, ... that are still below width. For w = 8, n
            // = 4, width = 16, jc = 1 and co = 3, c0 is 5 and the count is 3; the fourth source
            // sample would land on column 17 and is dropped.
            int cols = c0 < width ? (width - c0 + n - 1) / n : 0;
            cols = std::min(cols, (w - jc + 1) / 2);
            for (int i = 0;; ++i) {
                const int r = jr * e + ro + i * n;
                const int sr = jr + 2 * i;
                if (r >= height || sr >= h)
                    break;
                // The offset is computed in size_t because row times frame width can exceed int.
                // The restrict qualifiers require that frame and plane do not overlap.
                const uint16_t* __restrict src = frame + size_t(y + sr) * size_t(frameWidth) + size_t(x + jc);
                uint16_t* __restrict dst = row16(plane, r) + c0;
                for (int l = 0; l < cols; ++l)
                    dst[size_t(l) * size_t(n)] = src[2 * l];
            }
        }
    }
}

void verkaemmung_add_bw16(const uint16_t* frame, int frameWidth, int x, int y, int w, int h, int n, int ro, int co,
                          void** grey, int width, int height) {
    if (grey == nullptr)
        return;
    int cols = co < width ? (width - co + n - 1) / n : 0;
    cols = std::min(cols, w);
    for (int i = 0; i < h; ++i) {
        // Samples of one shot lie n apart, and the shots' different ro and co fill the gaps, so a
        // full set of n x n shots covers the grey plane without holes.
        const int r = ro + i * n;
        if (r >= height)
            break;
        const uint16_t* __restrict src = frame + size_t(y + i) * size_t(frameWidth) + size_t(x);
        uint16_t* __restrict dst = row16(grey, r) + co;
        for (int l = 0; l < cols; ++l)
            dst[size_t(l) * size_t(n)] = src[l];
    }
}

void verkaemmung_add_roh16(const uint16_t* frame, int frameWidth, int x, int y, int w, int h, int pr, int pc,
                           void** raw, int width, int height) {
    if (raw == nullptr)
        return;
    // Offsets are 4, 2 or 0 and samples lie 3 apart. As the offsets are even and the step is odd,
    // a target row or column has the same parity as its source within the window, which keeps the
    // mosaic pattern intact. Offset 4 starts beyond index 1, so row 1 and column 1 stay unfilled.
    const int r0 = 2 * (2 - pr), c0 = 2 * (2 - pc);
    int cols = c0 < width ? (width - c0 + 2) / 3 : 0;
    cols = std::min(cols, w);
    for (int i = 0; i < h; ++i) {
        const int r = r0 + 3 * i;
        if (r >= height)
            break;
        const uint16_t* __restrict src = frame + size_t(y + i) * size_t(frameWidth) + size_t(x);
        uint16_t* __restrict dst = row16(raw, r) + c0;
        for (int l = 0; l < cols; ++l)
            dst[size_t(l) * 3] = src[l];
    }
}

void mittelwert16(const uint16_t* frame, int width, int height, double levels[4]) {
    uint64_t sums[4] = {};
    for (int r = 0; r < height; ++r) {
        const uint16_t* __restrict row = frame + size_t(r) * size_t(width);
        // The row's parity is constant, so two running sums per row are enough; they are added to
        // the pair for that parity afterwards.
        uint64_t even = 0, odd = 0;
        int l = 0;
        for (; l + 1 < width; l += 2) {
            even += row[l];
            odd += row[l + 1];
        }
        if (l < width)
            even += row[l];
        sums[2 * (r & 1)] += even;
        sums[2 * (r & 1) + 1] += odd;
    }
    // A cell position owns a quarter of the pixels, hence the factor 4; this is exact when width
    // and height are both even. An empty frame gives levels of 0 instead of a division by zero.
    const double pixels = double(width) * double(height);
    for (int c = 0; c < 4; ++c)
        levels[c] = pixels > 0 ? double(sums[c]) * 4.0 / pixels : 0.0;
}

void verkaemmung_mw(const double (*levels)[4], int slots, double mean[4]) {
    for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int k = 0; k < slots; ++k)
            sum += levels[k][c];
        mean[c] = slots > 0 ? sum / slots : 0.0;
    }
}

// Each cell position is raised to g times its mean, g the largest max / mean ratio of the four, so that no
// position loses level; a slot with no level keeps its values.
void verkaemmung_faktor(const double (*levels)[4], int slots, double (*factors)[4]) {
    double mean[4], target[4];
    verkaemmung_mw(levels, slots, mean);
    // Example with two slots: levels 80 and 120 have mean 100 and ratio 1.2. If that is the
    // largest ratio, the target is 120 and the factors are 1.5 and 1.0. Another position with 50
    // and 50 gets target 60 and factor 1.2 twice, so the balance between the colours is kept.
    double g = 0;
    for (int c = 0; c < 4; ++c) {
        double mx = slots > 0 ? levels[0][c] : 0.0;
        for (int k = 1; k < slots; ++k)
            mx = std::max(mx, levels[k][c]);
        const double ratio = mean[c] > 0 ? mx / mean[c] : 0.0;
        g = std::max(g, ratio);
    }
    for (int c = 0; c < 4; ++c)
        target[c] = g * mean[c];
    for (int k = 0; k < slots; ++k) {
        for (int c = 0; c < 4; ++c)
            factors[k][c] = levels[k][c] > 0 ? target[c] / levels[k][c] : 1.0;
    }
}

void verkaemmung_gruen(void** green, void** green2, int width, int height) {
    for (int r = 0; r < height; ++r) {
        uint16_t* __restrict g = row16(green, r);
        const uint16_t* __restrict g2 = row16(green2, r);
        // The sum is formed in 32 bits because two 16-bit values can overflow 16. The half is
        // rounded down, so 5 and 8 give 6; the result replaces green, and green2 is left as it
        // was.
        for (int l = 0; l < width; ++l)
            g[l] = uint16_t((uint32_t(g[l]) + uint32_t(g2[l])) >> 1);
    }
}

void verkaemmung_gruen16(void** green, void** green2, int width, int height) {
    verkaemmung_gruen(green, green2, width, height);
}

// ---- CImageScan

void CImageScan::setsensortype(int type) {
    // Types 1 to 4 select Bayer phases 0 to 3; any other value means a monochrome sensor.
    if (type >= 1 && type <= 4) {
        sensorType_ = type - 1;
        mono_ = 0;
    } else {
        sensorType_ = 0;
        mono_ = 1;
    }
}

// Returns 1 for a window that cannot be used. The sum is taken in 64 bits so that a huge offset
// plus length cannot wrap round and pass.
int CImageScan::test_teilbild(int size, int offset, int length) {
    return length < 2 || offset < 0 || int64_t(offset) + length > size ? 1 : 0;
}

// The window is checked before the type: a bad window gives 3 whatever the type. 0, or the error state
// (1 single shot, 2 unknown type, 3 bad window or a result too large to address).
int CImageScan::setscanparam(int type, int sensorWidth, int sensorHeight, int bits, int x, int y, int w, int h) {
    error_ = 0;
    if (test_teilbild(sensorWidth, x, w) || test_teilbild(sensorHeight, y, h)) {
        error_ = 3;
        return error_;
    }
    const int n = shotsPerAxis(type);
    if (n == 0)
        error_ = 2;
    else if (n == 1)
        error_ = 1;
    if (error_ != 0)
        return error_;
    // Results beyond the int range cannot be described by the caller's image record.
    if (int64_t(w) * 6 > INT_MAX || int64_t(h) * 6 > INT_MAX) {
        error_ = 3;
        return error_;
    }
    // Stored after the checks, so a refused call leaves the former geometry in place; error_ then
    // keeps the image setters, verkaemmung_add and verkaemmung_ende from using it.
    n_ = n;
    sensorWidth_ = sensorWidth;
    sensorHeight_ = sensorHeight;
    x_ = x;
    y_ = y;
    w_ = w;
    h_ = h;
    bits_ = bits;
    raw_ = 0;
    if (mono_) {
        planes_ = 1;
        verkaemmung_prm_bw(n, w, h, &width_, &height_);
    } else if (n == 3) {
        // The raw result is one plane, so its rows are handed over with setgrayimage, not
        // setcolorimage.
        raw_ = 1;
        planes_ = 1;
        verkaemmung_prm_roh(w, h, &width_, &height_);
    } else {
        // The even start also makes the cell positions of the window agree with those of
        // mittelwert16, which counts from the corner of the whole frame.
        rohgroesse(&x_, &w_);
        rohgroesse(&y_, &h_);
        planes_ = 3;
        verkaemmung_prm_color(n, w_, h_, &width_, &height_);
        phase_ = sensorType_;
    }
    return error_;
}

void CImageScan::setznachbearbeitung(int always, double tolerance) {
    tolerance_ = tolerance;
    // Mode 1 matches the shots in every case, 2 if their levels differ by more than the tolerance,
    // 0 not at all. It has to be chosen before the first shot, because verkaemmung_add measures no
    // levels in mode 0.
    mode_ = always != 0 ? 1 : tolerance < 1.0 ? 2 : 0;
}

int CImageScan::getimageinfo(int* width, int* height, int* planes) const {
    if (error_ == 0) {
        if (width != nullptr)
            *width = width_;
        if (height != nullptr)
            *height = height_;
        if (planes != nullptr)
            *planes = planes_;
    }
    return error_;
}

void CImageScan::getschrittnr(int* shot, int* total) const {
    *shot = shots_;
    *total = n_ * n_;
}

// verkaemmung_add receives a bare pointer without a size, so a frame of other dimensions or depth
// has to be caught with this test beforehand; 1 means it does not fit.
int CImageScan::testimagesize(int sensorWidth, int sensorHeight, int bits) const {
    return sensorWidth != sensorWidth_ || sensorHeight != sensorHeight_ || bits != bits_ ? 1 : 0;
}

int CImageScan::korrdim(int* width, int* height) const {
    // Bit 0 reports a raised width and bit 1 a raised height, so 3 means both; larger values are
    // left alone.
    int raised = 0;
    if (*width < width_) {
        *width = width_;
        raised |= 1;
    }
    if (*height < height_) {
        *height = height_;
        raised |= 2;
    }
    return raised;
}

int CImageScan::setcolorimage(void** red, void** green, void** blue, int width, int height) {
    if (width < width_ || height < height_ || error_ != 0 || red == nullptr || green == nullptr || blue == nullptr)
        return 1;
    const size_t bytes = size_t(width_) * size_t(height_) * 2;
    if (green2_plane_.Alloc((unsigned long)bytes) != 0 && bytes > 0)
        return 1;
    if (bytes > 0)
        std::memset(green2_plane_.Buffer(), 0, bytes);
    green2Table_.setzbild(green2_plane_.Buffer(), width_, height_, 2);
    // The row tables are kept by pointer and written by later calls, so the caller must not
    // release them before verkaemmung_ende has run.
    red_ = red;
    green_ = green;
    blue_ = blue;
    green2_ = green2Table_.table();
    grey_ = nullptr;
    // Positions (0,0), (0,1), (1,0), (1,1) of the 2 x 2 cell per Bayer phase.
    void** const byPhase[4][4] = {{green_, red_, blue_, green2_},
                                  {red_, green_, green2_, blue_},
                                  {green_, blue_, red_, green2_},
                                  {blue_, green_, green2_, red_}};
    // The phase is resolved once here; from now on the code works by cell position and need not
    // know which colour it handles. Position 0 of phase 1, for instance, is red.
    for (int c = 0; c < 4; ++c)
        position_[c] = byPhase[phase_ & 3][c];
    return 0;
}

int CImageScan::setgrayimage(void** rows, int width, int height) {
    if (width < width_ || height < height_ || error_ != 0 || rows == nullptr)
        return 1;
    // Dropping the second green also switches off the colour path, which both verkaemmung_add and
    // verkaemmung_ende enter only when green2_ is set.
    speichfrei();
    red_ = green_ = green2_ = blue_ = nullptr;
    for (auto& p : position_)
        p = nullptr;
    grey_ = rows;
    return 0;
}

void CImageScan::speichfrei() {
    green2_plane_.Free();
    green2Table_.speichfrei();
    green2_ = nullptr;
}

void CImageScan::verkaemmung_add(const void* frame) {
    if (frame == nullptr || n_ <= 0 || error_ != 0)
        return;
    // The second limit guards the fixed-size level arrays, which hold kMaxScanShots slots.
    if (shots_ >= n_ * n_ || shots_ >= kMaxScanShots)
        return;
    // The first shot clears the levels of an earlier scan, so slots not yet filled read as 0.
    if (shots_ == 0)
        std::memset(levels_, 0, sizeof levels_);
    // The shot is counted even when no target image has been set, so the image must be handed over
    // before the first frame or that frame's pixels are lost.
    const int s = shots_++;
    const int p = scanbildfolge(n_, s, order_);
    // An order outside 0..7 walks like order 0; a position outside the grid would write outside the planes.
    if (p < 0 || p >= n_ * n_)
        return;
    const int pr = p / n_, pc = p % n_;
    // The grid position is mirrored to get the offset in the result. With n = 3 and order 0, shot
    // 5 has pr = 1 and pc = 2, hence ro = 1, co = 0 and slot 3; shot 0 goes to the last offset,
    // slot 8.
    const int ro = n_ - 1 - pr, co = n_ - 1 - pc;
    const auto* f = static_cast<const uint16_t*>(frame);
    if (mono_)
        verkaemmung_add_bw16(f, sensorWidth_, x_, y_, w_, h_, n_, ro, co, grey_, width_, height_);
    else if (raw_)
        verkaemmung_add_roh16(f, sensorWidth_, x_, y_, w_, h_, pr, pc, grey_, width_, height_);
    else if (green2_ != nullptr)
        verkaemmung_add_color16(f, sensorWidth_, x_, y_, w_, h_, n_, ro, co, position_, width_, height_);
    // The slot is indexed by the offset in the result, not by shot number, because applyTables
    // later picks its table from the pixel's row and column modulo n.
    if (mode_ != 0)
        mittelwert16(f, sensorWidth_, sensorHeight_, levels_[n_ * ro + co]);
}

bool CImageScan::matchingOn() const {
    // This looks at the full grid, so a slot without a shot counts as level 0 and makes the spread
    // as large as the maximum.
    return mode_ == 1 || (mode_ == 2 && testmittelwert(levels_, n_ * n_, tolerance_).exceeded);
}

void CImageScan::factorTable(double factor, uint16_t* table) const {
    const uint32_t top = (uint32_t(1) << std::clamp(bits_, 1, 16)) - 1;
    for (uint32_t v = 0; v <= top; ++v) {
        // Fractions are cut off and results are capped at the top: with 12 bits and a factor of
        // 1.5, 2001 becomes 3001 and 2731 becomes 4095.
        const double x = double(v) * factor;
        table[v] = x >= double(top) ? uint16_t(top) : x <= 0 ? uint16_t(0) : uint16_t(x);
    }
    // Pixels above the top read the top entry and come out as the top value.
    table[top] = uint16_t(top);
}

void CImageScan::applyTables(void** plane, int row0, int col0, int period, const uint16_t* const* tables) {
    if (plane == nullptr)
        return;
    // Indexes are limited to the top value because a table has just 2^bits entries, while a 16-bit
    // pixel may hold more.
    const uint32_t top = (uint32_t(1) << std::clamp(bits_, 1, 16)) - 1;
    for (int r = row0; r < height_; ++r) {
        uint16_t* row = row16(plane, r);
        // The phase counts from row0 and col0, the place where slot 0 starts in this plane. Pixels
        // before them are skipped, as they hold no shot data yet.
        const int rp = (r - row0) % period;
        for (int cp = 0; cp < period; ++cp) {
            const uint16_t* t = tables[rp * period + cp];
            if (t == nullptr)
                continue;
            for (int c = col0 + cp; c < width_; c += period)
                row[c] = t[std::min<uint32_t>(row[c], top)];
        }
    }
}

namespace {

// n x n tables of 2^bits entries, one per grid slot, in one block.
struct SlotTables {
    // The entries of table point into block, so a copy of this struct would still refer to the
    // block of the original.
    std::vector<uint16_t> block;
    std::vector<const uint16_t*> table;
    SlotTables(int slots, int entries) : block(size_t(slots) * size_t(entries)), table(size_t(slots)) {
        for (int k = 0; k < slots; ++k)
            table[size_t(k)] = block.data() + size_t(k) * size_t(entries);
    }
    uint16_t* at(int k) { return const_cast<uint16_t*>(table[size_t(k)]); }
};

} // namespace

void CImageScan::matchGrey() {
    const int slots = n_ * n_;
    double sum[kMaxScanShots], mx = 0;
    for (int k = 0; k < slots; ++k) {
        // The sum of the four levels serves as well as their mean, since just the ratio to the
        // brightest slot matters: sums of 4000 and 3200 give factors 1.0 and 1.25.
        sum[k] = levels_[k][0] + levels_[k][1] + levels_[k][2] + levels_[k][3];
        mx = std::max(mx, sum[k]);
    }
    const int entries = 1 << std::clamp(bits_, 1, 16);
    SlotTables t(slots, entries);
    for (int k = 0; k < slots; ++k)
        factorTable(sum[k] > 0 ? mx / sum[k] : 1.0, t.at(k));
    applyTables(grey_, 0, 0, n_, t.table.data());
}

void CImageScan::matchColour() {
    const int slots = n_ * n_, e = n_ / 2;
    double factors[kMaxScanShots][4];
    verkaemmung_faktor(levels_, slots, factors);
    const int entries = 1 << std::clamp(bits_, 1, 16);
    SlotTables t(slots, entries);
    for (int c = 0; c < 4; ++c) {
        // The same tables are refilled for each cell position, so they must be applied before the
        // next round overwrites them.
        for (int k = 0; k < slots; ++k)
            factorTable(factors[k][c], t.at(k));
        applyTables(position_[c], (c >> 1) * e, (c & 1) * e, n_, t.table.data());
    }
}

// Slot (d, e) and cell position (jr, jc) own the pixels at rows 2d + 3jr + 6k and columns 2e + 3jc + 6l: a
// period of 6 whose 36 phases are the 9 slots times the 4 positions (row and column 1 are overwritten after).
void CImageScan::matchRaw() {
    double factors[9][4];
    verkaemmung_faktor(levels_, 9, factors);
    const int entries = 1 << std::clamp(bits_, 1, 16);
    SlotTables t(36, entries);
    std::vector<const uint16_t*> byPhase(36, nullptr);
    for (int d = 0; d < 3; ++d)
        for (int jr = 0; jr < 2; ++jr)
            for (int e = 0; e < 3; ++e)
                for (int jc = 0; jc < 2; ++jc) {
                    const int k = (3 * d + e) * 4 + 2 * jr + jc;
                    factorTable(factors[3 * d + e][2 * jr + jc], t.at(k));
                    // Slot row 2 with jr = 1 gives 4 + 3 = 7, which is phase 1 modulo 6: its
                    // pixels are rows 7, 13 and so on. The 36 combinations land on different
                    // phases, so no entry stays null.
                    byPhase[size_t(((2 * d + 3 * jr) % 6) * 6 + (2 * e + 3 * jc) % 6)] = t.table[size_t(k)];
                }
    applyTables(grey_, 0, 0, 6, byPhase.data());
}

void CImageScan::verkaemmung_ende() {
    if (error_ != 0 || n_ <= 1)
        return;
    // Matching comes before the edge filling, so the copied edge pixels already carry the matched
    // values. Call this once per scan, since a second run would apply the factors and the green
    // average again.
    const bool on = matchingOn();
    if (mono_) {
        if (on && grey_ != nullptr)
            matchGrey();
        return;
    }
    if (raw_) {
        if (grey_ == nullptr)
            return;
        if (on)
            matchRaw();
        // Column 1 and row 1 receive no shot.
        if (width_ > 3) {
            // Column 3 is the nearest column with the same parity, hence the same colour in the
            // mosaic. Columns are filled before row 1 is copied, so row 3 is complete by then.
            for (int r = 0; r < height_; ++r)
                row16(grey_, r)[1] = row16(grey_, r)[3];
        }
        if (height_ > 3)
            std::memcpy(row16(grey_, 1), row16(grey_, 3), size_t(width_) * 2);
        return;
    }
    if (green2_ == nullptr)
        return;
    if (on)
        matchColour();
    // The first n/2 columns of the right-hand positions and rows of the lower ones receive no shot.
    const int e = n_ / 2;
    if (e < width_) {
        // Positions 1 and 3 are the right-hand ones; their first e columns repeat column e, the
        // first one with data.
        for (int c : {1, 3}) {
            for (int r = 0; r < height_; ++r) {
                uint16_t* row = row16(position_[c], r);
                for (int l = 0; l < e; ++l)
                    row[l] = row[e];
            }
        }
    }
    if (e < height_) {
        // Rows follow the columns so that the corner of position 3 is copied from a row whose left
        // edge is already filled.
        for (int c : {2, 3}) {
            for (int r = 0; r < e; ++r)
                std::memcpy(row16(position_[c], r), row16(position_[c], e), size_t(width_) * 2);
        }
    }
    // Comes last because both greens must be matched and free of gaps before they are averaged.
    verkaemmung_gruen(green_, green2_, width_, height_);
}

MittelwertTest CImageScan::test_mittelwert() const {
    if (mode_ == 0)
        return {0, 0.0};
    // The slots of the shots added so far.
    double taken[kMaxScanShots][4];
    // Unlike matchingOn, this leaves out slots still waiting for a shot, so it can be asked in the
    // middle of a scan.
    const int count = std::min({shots_, n_ * n_, kMaxScanShots});
    for (int s = 0; s < count; ++s) {
        const int p = scanbildfolge(n_, s, order_);
        // Repeats the mirroring of verkaemmung_add; the two must change together, or levels are
        // read from the wrong slots.
        const int slot = (p >= 0 && p < n_ * n_) ? n_ * (n_ - 1 - p / n_) + (n_ - 1 - p % n_) : 0;
        std::memcpy(taken[s], levels_[slot], sizeof taken[s]);
    }
    return testmittelwert(taken, count, tolerance_);
}

void CImageScan::get_kanalmw(double levels[4]) const {
    // Nothing was measured in this mode, so the full-scale value stands in, 4095 for 12 bits.
    if (mode_ == 0) {
        const double top = double((uint64_t(1) << std::clamp(bits_, 0, 32)) - 1);
        for (int c = 0; c < 4; ++c)
            levels[c] = top;
        return;
    }
    verkaemmung_mw(levels_, n_ * n_, levels);
}

namespace {

bool hasShadingEntry(const PROCESS_PARA_INTERN& p) {
    return p.pShadingData != nullptr && (p.pShadingData->pGain != nullptr || p.pShadingData->pOffset != nullptr);
}

} // namespace

int CImageScan::setprocesspara(const PROCESS_PARA_INTERN* all, PROCESS_PARA_INTERN* perShot,
                               PROCESS_PARA_INTERN* afterAssembly) const {
    if (all == nullptr || perShot == nullptr || afterAssembly == nullptr)
        return 2;
    // Working from a copy lets either output be the same structure as the input.
    const PROCESS_PARA_INTERN in = *all;
    *perShot = in;
    *afterAssembly = in;
    uint32_t shot[kMaxSteps] = {}, after[kMaxSteps] = {};
    int ns = 0, na = 0, result = 0;
    auto take = [&](uint32_t* list, int& count, uint32_t code, bool ok) {
        if (!ok) {
            result = 2;
            return;
        }
        // The last element stays free, so both lists keep the zero that ends them. A step refused
        // for lack of data sets the result to 2, but the remaining steps are still sorted.
        if (count < kMaxSteps - 1)
            list[count++] = code;
    };
    for (int k = 0; k < kMaxSteps && in.ProcessList[k] != 0; ++k) {
        const uint32_t code = in.ProcessList[k];
        switch (code) {
        case 1:
        case 2: take(shot, ns, code, true); break;
        case 3:
        case 4: take(shot, ns, code, hasShadingEntry(in)); break;
        case 5:
        case 6: take(shot, ns, code, in.pBlemishData != nullptr); break;
        case 7:
        case 8:
        case 30:
        case 31:
            // These steps are kept for a raw result, where they wait until the mosaic is
            // assembled; for other results they are dropped without an error.
            if (raw_)
                take(after, na, code, true);
            break;
        case 10: take(after, na, code, true); break;
        case 11:
            if (in.pTable1 == nullptr)
                result = 2;
            break;
        case 12: take(after, na, code, in.pTable2 != nullptr); break;
        case 13: take(after, na, code, in.pTable3 != nullptr); break;
        case 14: take(after, na, code, in.pMatrix18 != nullptr); break;
        case 15: take(after, na, code, in.pColorMatrix != nullptr); break;
        case 32:
        case 33: take(shot, ns, code, in.pColorMatrix != nullptr); break;
        default: break;
        }
    }
    // The per-shot list is left with at least one step. Factors of 1.0 replace the caller's in
    // this copy alone; afterAssembly keeps the originals.
    if (ns == 0) {
        shot[ns++] = 1;
        for (double& f : perShot->RawFactor)
            f = 1.0;
    }
    std::memcpy(perShot->ProcessList, shot, sizeof shot);
    std::memcpy(afterAssembly->ProcessList, after, sizeof after);
    return result;
}

int CImageScan::testoneshot(const PROCESS_PARA_INTERN* prm) const {
    // Reports whether the list holds one of the steps that setprocesspara moves behind the
    // assembly of a raw result.
    if (prm == nullptr || !raw_)
        return 0;
    for (int k = 0; k < kMaxSteps && prm->ProcessList[k] != 0; ++k) {
        const uint32_t c = prm->ProcessList[k];
        if (c == 7 || c == 8 || c == 30 || c == 31)
            return 1;
    }
    return 0;
}

// ---- CImageScanM

void CImageScanM::speichfrei() {
    // The qualified name is needed: a plain speichfrei() would call this method again without end.
    CImageScan::speichfrei();
    red.speichfrei();
    green.speichfrei();
    blue.speichfrei();
    grey.speichfrei();
    key = nullptr;
    started = false;
    stepParameter = 0;
}
