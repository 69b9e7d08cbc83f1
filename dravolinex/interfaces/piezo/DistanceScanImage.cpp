/*
 * Measures how far the scene moves between two shots and, over a grid, turns these shifts into
 * pixel positions and a piezo position update. Each raw shot becomes a green plane in a work slot;
 * the first plane sets the gradient threshold, and reference pixels passing it turn brightness
 * differences into displacements. The gradient method collects them by direction and fits one
 * shift, the axis methods average them per axis. Slot indices, threshold, dx and dy are shared
 * members, so planes and threshold must be ready before a measurement.
 */
#include "dravolinex/interfaces/piezo/DistanceScanImage.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/piezo/PixelPosKalibrierung.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

constexpr int kErrNoStructure = 9; // too few edges or a degenerate fit
constexpr int kGreenMethod = 2133;
constexpr double kDiag = 0.707107;

// The four neighbours of an interior pixel and the two means the edge test compares with.
struct Neighbours {
    int p, l, r, u, d;
    int devH() const noexcept { return std::abs(((l + r) >> 1) - p); }
    int devV() const noexcept { return std::abs(((u + d) >> 1) - p); }
};

Neighbours At(const CI2Matrix& g, int row, int col) noexcept {
    // Reads one pixel beyond the position on each side, so row and col must stay off the border;
    // the loops below therefore run from 1 to size - 2.
    const uint16_t* m = g.row(row);
    return {m[col], m[col - 1], m[col + 1], g.row(row - 1)[col], g.row(row + 1)[col]};
}

// Integer form: gx = (R - L) / 2, gy = (D - U) / 2 truncated; g = trunc(sqrt(gx² + gy²)); t = g x factor / 1000.
struct IntGradient {
    // Declared in the order of computation: members are initialised in declaration order, and g
    // needs gx and gy, t needs g.
    int gx, gy, g, t;
    IntGradient(const Neighbours& n, int factor) noexcept
        : gx((n.r - n.l) / 2), gy((n.d - n.u) / 2),
          g(static_cast<int>(std::sqrt(static_cast<double>(gx) * gx + static_cast<double>(gy) * gy))),
          t(static_cast<int>(static_cast<long long>(g) * factor / 1000)) {}
    // The centre must lie closer than t to both neighbour means, which rejects single bright or
    // dark pixels. With factor 30, g = 200 gives t = 6, while g = 33 gives 990 / 1000 = 0 and
    // cannot pass. A passing pixel therefore has g >= 1, which the later divisions by g rely on.
    bool edge(const Neighbours& n) const noexcept { return t > n.devH() && t > n.devV(); }
    long long squared() const noexcept { return static_cast<long long>(gx) * gx + static_cast<long long>(gy) * gy; }
};

// Real form: gx = (R - L) x 0.5, g = trunc(sqrt(gx² + gy²)) as a double, t = factor x g / 1000.
struct RealGradient {
    double gx, gy, g, t;
    RealGradient(const Neighbours& n, int factor) noexcept
        : gx((n.r - n.l) * 0.5), gy((n.d - n.u) * 0.5), g(std::trunc(std::sqrt(gx * gx + gy * gy))),
          t(factor * g / 1000.0) {}
    // t keeps its fraction here: factor 30 and g = 33 give 0.99, which passes where both
    // deviations are 0, unlike in the integer form. g is still truncated, so a passing pixel again
    // has g >= 1.
    bool edge(const Neighbours& n) const noexcept { return t > n.devH() && t > n.devV(); }
    long long squared() const noexcept { return static_cast<long long>(gx * gx + gy * gy); }
};

std::vector<int> Histogram(int bins) {
    try {
        // At least one bin, so size() - 1 stays a valid index even for a maxGrauwert of 0 or less.
        return std::vector<int>(static_cast<size_t>(std::max(1, bins)), 0);
    } catch (const std::bad_alloc&) {
        throw dlx::kErrNoMemory;
    }
}

// Sums a histogram downward from its highest used bin until it holds at least need; n and the bin reached.
void SumDown(const std::vector<int>& h, long long need, long long& n, int& k) {
    // k ends one below the last bin added, so a strict "greater than k" picks the bins counted.
    // For h = {0, 0, 5, 3, 4} and need = 6, n goes 4, 7 and k ends at 2. Bin 0 counts only when
    // nothing higher is used, and k is then -1.
    int top = static_cast<int>(h.size()) - 1;
    while (top > 0 && h[top] == 0)
        --top;
    n = h[top];
    k = top - 1;
    while (k > 0 && n < need)
        n += h[k--];
}

// Walks a grid of shots: shot 0 gives the threshold, every further shot is measured against its left neighbour,
// a row's first shot against the previous row's first. The row start keeps its slot; the rest of a row alternates
// between the two other slots.
template <class Obj, class Measure> void GridWalk(Obj& o, double* means, Measure measure) {
    // Three slots suffice because, besides the two planes being compared, only the row start must
    // survive until the next row begins. A 3 x 2 grid puts shots 0 to 2 into slots 0, 1, 2 and
    // shots 3 to 5 into 1, 2, 0; shot 3 is measured against slot 0.
    const int w = o.shotsPerRow, h = o.rows;
    int startSlot = 0;
    o.rowStartShot = 0;
    o.currentShot = 0;
    // Shot 0 is never measured: its position stays as InitPosAktuell set it and anchors the chain.
    o.BerechneGruenBild(0, 0, means);
    o.currentShot = 1;
    o.thresholdImage = 0;
    o.SchwellenKalibrierung();
    o.UpdateZeitTabelleUndAblaufUeberwachung("SchwellenKalibrierung");
    auto step = [&](int refSlot, int newSlot, int fromShot) {
        const int k = o.currentShot;
        o.referenceImage = refSlot;
        o.newImage = newSlot;
        o.BerechneGruenBild(k, newSlot, means);
        measure();
        // The measured shift runs against the scene's motion, hence the minus: a neighbour at 100
        // and dx = -3.2 give 103.2. Each position builds on an earlier one, so an error in one
        // shift carries on into the shots chained to it.
        o.measured[k].pixelX = o.measured[fromShot].pixelX - o.dx;
        o.measured[k].pixelY = o.measured[fromShot].pixelY - o.dy;
        o.currentShot = k + 1;
    };
    for (int j = 0; j < h; ++j) {
        if (j > 0) {
            const int newStart = (startSlot + 1) % 3;
            const int k = o.currentShot;
            step(startSlot, newStart, o.rowStartShot);
            o.rowStartShot = k;
            startSlot = newStart;
        }
        int prevSlot = (startSlot + 1) % 3;
        step(startSlot, prevSlot, o.currentShot - 1);
        for (int i = 2; i < w; ++i) {
            // The slot numbers add up to 3, so this is the slot holding neither the row start nor
            // the left neighbour: with 0 and 1 taken it is 2.
            const int freeSlot = 3 - startSlot - prevSlot;
            step(prevSlot, freeSlot, o.currentShot - 1);
            prevSlot = freeSlot;
        }
    }
}

} // namespace

DistanceScanImage002::DistanceScanImage002(TolunInterpolationsInterface* ip) : timeTable_(new CTimeTable) {
    // A given interface stays the caller's and must outlive this object; maxGrauwert is copied
    // from its block 2 here, once. Without one, the self-owned interface and maxGrauwert start
    // from the same 16383.
    if (ip) {
        ip_ = ip;
        int ints[64] = {};
        double doubles[16] = {};
        ip->GetParameter(2, ints, doubles);
        maxGrauwert = ints[0];
    } else {
        ownedIp_.reset(CreateTolunInterpolationsInterface(16383));
        ip_ = ownedIp_.get();
        maxGrauwert = 16383;
    }
}

DistanceScanImage002::~DistanceScanImage002() = default;

bool DistanceScanImage002::RegionFits(const CI2Matrix* raw) const noexcept {
    return raw && !raw->empty() && region && !region->isEmpty() && region->firstRow >= 0 && region->firstColumn >= 0 &&
           region->lastRow < raw->rows && region->lastColumn < raw->columns;
}

bool DistanceScanImage002::MeasureArgumentsUsable(CBereich_Offset* r, CI2Matrix* raw1, CI2Matrix* raw2) const noexcept {
    // The measuring loops leave out a one-pixel border, so 3 x 3 is the smallest region with a
    // pixel to test.
    if (!r || !raw1 || !raw2 || r->isEmpty() || r->height() < 3 || r->width() < 3)
        return false;
    auto fits = [r](const CI2Matrix* m) {
        return !m->empty() && r->firstRow >= 0 && r->firstColumn >= 0 && r->lastRow < m->rows &&
               r->lastColumn < m->columns;
    };
    return fits(raw1) && fits(raw2);
}

int DistanceScanImage002::ParameterInitUndCheck() {
    // The three planes take the region's size, so region must be set before this call.
    negativeMaximum = -maxGrauwert;
    const int h = static_cast<int>(region->height()), w = static_cast<int>(region->width());
    for (int k = 0; k < 3; ++k) {
        owned_[k].Ensure(h, w);
        work[k] = *owned_[k].get();
    }
    return 0;
}

int DistanceScanImage002::ParameterExit() {
    for (int k = 0; k < 3; ++k) {
        owned_[k].Release();
        work[k] = CI2Matrix();
    }
    return 0;
}

int DistanceScanImage002::ParameterInitUndCheck1(CI2Matrix* green, CI2Matrix* marks) {
    negativeMaximum = -maxGrauwert;
    work[0] = *green;
    work[1] = *marks;
    return 0;
}

int DistanceScanImage002::ParameterExit1() {
    work[0] = CI2Matrix();
    work[1] = CI2Matrix();
    return 0;
}

int DistanceScanImage002::InitPosAktuell() {
    // Gives shot 0 the pixel position the grid walk builds on but never sets, and carries the
    // piezo positions into measured for the update.
    for (int k = 0; k < shotCount; ++k)
        measured[k] = target[k];
    return 0;
}

int DistanceScanImage002::BerechnePosAbsolut() {
    std::unique_ptr<PixelPosKalibrierung000> update;
    // Runs after the walk has filled measured. A variant outside 1 to 3 falls back to
    // PixelPosKalibrierung000, and each variant gets the same four bounds.
    switch (positionVariant) {
    case 1:
        update.reset(new PixelPosKalibrierung001(bounds[0], bounds[1], bounds[2], bounds[3]));
        break;
    case 2:
        update.reset(new PixelPosKalibrierung002(bounds[0], bounds[1], bounds[2], bounds[3]));
        break;
    case 3:
        update.reset(new PixelPosKalibrierung003(bounds[0], bounds[1], bounds[2], bounds[3]));
        break;
    default:
        update.reset(new PixelPosKalibrierung000(bounds[0], bounds[1], bounds[2], bounds[3]));
        break;
    }
    update->PiezoPosUpdate(shotsPerRow, rows, measured, target);
    UpdateZeitTabelleUndAblaufUeberwachung("BerechnePosAbsolut");
    return 0;
}

void DistanceScanImage002::GreenOf(CI2Matrix* raw, int slot, bool timed) {
    // A non-zero result is thrown as an int and so ends the whole measurement; the callers' guards
    // then release the planes.
    if (const int rc = ip_->BayermaskenInterpolationGruen(kGreenMethod, region, raw, &work[slot]); rc != 0)
        throw rc;
    if (timed)
        UpdateZeitTabelleUndAblaufUeberwachung("BayermaskenInterpolationGruen");
    BildMittelwert(&work[slot], scratchMean[0]);
    // The mean is kept per slot, since in a grid a plane serves first as new image and later as
    // reference, and BrightnessRatio needs both.
    workMean[slot] = scratchMean[0];
    if (timed)
        UpdateZeitTabelleUndAblaufUeberwachung("BildMittelwert");
}

void DistanceScanImage002::BerechneGruenBild(int shot, int slot, double* means, bool timed) {
    GreenOf(&shots[shot], slot, timed);
    if (means)
        means[shot] = workMean[slot];
}

// Factor that brings the new plane to the reference's brightness before they are subtracted, so an
// exposure change does not read as motion: means of 1200 and 1000 give 1.2. Both slots must have
// gone through GreenOf first.
double DistanceScanImage002::BrightnessRatio() const noexcept {
    // a black new image has no brightness to scale; its differences then stand as they are
    return workMean[newImage] > 0.0 ? workMean[referenceImage] / workMean[newImage] : 1.0;
}

int DistanceScanImage002::SchwellenKalibrierung() {
    const CI2Matrix& g = work[thresholdImage];
    // Finds the magnitude above which at least minEdgePixels edge pixels lie. If the bins down to
    // 41 reach that number, k is 40 and the threshold 1600; a gradient of (41, 0) then passes with
    // 1681. Magnitudes beyond the last bin are counted in it.
    std::vector<int> hist = Histogram(maxGrauwert);
    const int top = static_cast<int>(hist.size()) - 1;
    for (int r = 1; r < g.rows - 1; ++r)
        for (int c = 1; c < g.columns - 1; ++c) {
            const Neighbours n = At(g, r, c);
            const IntGradient ig(n, edgeContrast);
            if (ig.edge(n))
                ++hist[std::min(ig.g, top)];
        }
    long long n = 0;
    int k = 0;
    SumDown(hist, minEdgePixels, n, k);
    squaredThreshold = k * k;
    if (n < minEdgePixels)
        throw kErrNoStructure;
    return 0;
}

int DistanceScanImage002::GetGradIndex(double v, int n) {
    // Maps -0.707..0.707 to 0..2n with 0 in the middle: n = 100 and v = 0.35 give 49 + 100 = 149.
    // The clamp matters because callers divide by a truncated g: gx = gy = 1 gives g = 1 and v =
    // 1, which would land at 241.
    const double x = std::trunc(n * v / kDiag) + n;
    return static_cast<int>(std::clamp(x, 0.0, 2.0 * n));
}

int DistanceScanImage002::KantenMarkierung() {
    const CI2Matrix& g = work[referenceImage];
    CI2Matrix& m = work[newImage];
    int marked = 0;
    for (int r = 1; r < m.rows - 1; ++r)
        std::fill(m.row(r) + 1, m.row(r) + m.columns - 1, uint16_t(0));
    for (int r = 1; r < g.rows - 1; ++r)
        for (int c = 1; c < g.columns - 1; ++c) {
            const Neighbours n = At(g, r, c);
            const IntGradient ig(n, edgeContrast);
            if (ig.squared() <= squaredThreshold || !ig.edge(n))
                continue;
            const double ux = double(ig.gx) / ig.g, uy = double(ig.gy) / ig.g;
            // The dominant axis and its sign choose a range of codes, the smaller component the
            // place in it: right from 0, down from 200, left from 400, up from 600. Gradients (30,
            // 0), (0, 30), (-30, 0) and (0, -30) give 100, 300, 500 and 700.
            const int code = std::fabs(uy) <= std::fabs(ux) ? GetGradIndex(uy, 100) + (ux < 0 ? 400 : 0)
                                                            : GetGradIndex(ux, 100) + (uy < 0 ? 600 : 200);
            m.row(r)[c] = static_cast<uint16_t>(code);
            ++marked;
        }
    return marked;
}

int DistanceScanImage002::KantenMarkierung(CBereich_Offset* r, CI2Matrix* raw, CI2Matrix* green, CI2Matrix* marks) {
    // green and marks must be different planes, since clearing the marks would wipe the green
    // values still to be read.
    if (!r || !raw || !green || !marks || r->isEmpty() || green->empty() || marks->empty() ||
        green->rows != r->height() || green->columns != r->width() || !marks->sameSize(*green) || green == marks)
        return -1;
    region = r;
    if (!RegionFits(raw))
        return -1;
    struct Views { // the caller's planes serve for this call only
        DistanceScanImage002& o;
        ~Views() { o.ParameterExit1(); }
    } views{*this};
    ParameterInitUndCheck1(green, marks);
    thresholdImage = 0;
    referenceImage = 0;
    newImage = 1;
    if (const int rc = ip_->BayermaskenInterpolationGruen(kGreenMethod, region, raw, green); rc != 0)
        throw rc;
    SchwellenKalibrierung();
    return KantenMarkierung();
}

int DistanceScanImage002::GetMaxSendCount(int a, int b) {
    // Number of progress reports of one a x b grid run: start 1, shot 0 two, threshold 1, each
    // further shot three, position update 1. For 2 x 2 that is 1 + 2 + 1 + 9 + 1 = 14. Adding or
    // dropping a reported step means changing this formula.
    return 3 * a * b + 2;
}

int DistanceScanImage002::UpdateZeitTabelle(const char* text) {
    const int h = region ? static_cast<int>(region->height()) : 0;
    const int w = region ? static_cast<int>(region->width()) : 0;
    timeTable_->AddMilestone(stepCounter_++, text, h, w, 0, 0);
    return 0;
}

int DistanceScanImage002::UpdateZeitTabelleUndAblaufUeberwachung(const char* text) {
    UpdateZeitTabelle(text);
    dlx::ReportPixels(monitor_, 1);
    return 0;
}

int DistanceScanImage002::InitZeitTabelleUndAblaufUeberwachung(const char* text) {
    dlx::SetPixelsPerUnit(monitor_, 1);
    timeTable_->Reset();
    return UpdateZeitTabelleUndAblaufUeberwachung(text);
}

int DistanceScanImage002::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    monitor_ = monitor;
    return 0;
}

int DistanceScanImage002::SetParameter(int* ints, double* doubles) {
    // A null array leaves its group unchanged. Values are stored unchecked; the smoothing half
    // width is tested when a gradient measurement starts.
    if (ints) {
        edgeContrast = ints[0];
        minEdgePixels = ints[1];
        minSamples = ints[2];
        spareEntry = ints[3];
        positionVariant = ints[4];
        smoothingHalfWidth = ints[5];
        estimator[0] = estimator[1] = ints[6];
    }
    if (doubles)
        for (int k = 0; k < 4; ++k)
            bounds[k] = doubles[k];
    return 1;
}

int DistanceScanImage002::GetParameter(int* ints, double* doubles) {
    if (ints) {
        ints[0] = edgeContrast;
        ints[1] = minEdgePixels;
        ints[2] = minSamples;
        ints[3] = spareEntry;
        ints[4] = positionVariant;
        ints[5] = smoothingHalfWidth;
        ints[6] = estimator[0];
    }
    if (doubles)
        for (int k = 0; k < 4; ++k)
            doubles[k] = bounds[k];
    return 1;
}

// --- Gradient-histogram method.

int DistanceScanImage003::ParameterInitGrad() {
    // Set 1 takes the raw bins and set 2 the smoothed ones, each for four directions; the trailing
    // () zeroes them. A failed allocation drops what was already made before the error code is
    // thrown.
    try {
        counts1.reset(new int[4 * kBins]());
        counts2.reset(new int[4 * kBins]());
        sums1.reset(new double[4 * kBins]());
        sums2.reset(new double[4 * kBins]());
    } catch (const std::bad_alloc&) {
        ParameterExitGrad();
        throw dlx::kErrNoMemory;
    }
    return 0;
}

int DistanceScanImage003::ParameterExitGrad() {
    counts1.reset();
    counts2.reset();
    sums1.reset();
    sums2.reset();
    return 0;
}

int DistanceScanImage003::UpdateGradXY(double v, double d, int* counts, double* sums) {
    // v is the smaller component of the gradient direction, so bin 100 means straight along the
    // axis: 0.6 gives 184, -0.6 gives 16. The clamp catches components above 0.707, which occur
    // because g is truncated.
    const double b = std::clamp(100.0 + std::trunc(100.0 * v / kDiag), 0.0, 200.0);
    const int bin = static_cast<int>(b);
    counts[bin] += 1;
    sums[bin] += d;
    return 0;
}

int DistanceScanImage003::GradientenVermessung() {
    std::fill(counts1.get(), counts1.get() + 4 * kBins, 0);
    std::fill(sums1.get(), sums1.get() + 4 * kBins, 0.0);
    const CI2Matrix& ref = work[referenceImage];
    const CI2Matrix& nw = work[newImage];
    const double ratio = BrightnessRatio();
    for (int r = 1; r < ref.rows - 1; ++r) {
        const uint16_t* b = nw.row(r);
        for (int c = 1; c < ref.columns - 1; ++c) {
            const Neighbours n = At(ref, r, c);
            const RealGradient rg(n, edgeContrast);
            if (rg.squared() <= squaredThreshold || !rg.edge(n))
                continue;
            const double ux = rg.gx / rg.g, uy = rg.gy / rg.g;
            // Brightness change divided by slope: 520 against 500 on a gradient of 40 gives 0.5
            // pixel.
            const double d = (b[c] * ratio - n.p) / rg.g; // displacement along the gradient
            if (std::fabs(uy) <= std::fabs(ux)) {
                const int dir = ux >= 0 ? kRight : kLeft;
                UpdateGradXY(uy, d, Counts(1, dir), Sums(1, dir));
            } else {
                const int dir = uy >= 0 ? kDown : kUp;
                UpdateGradXY(ux, d, Counts(1, dir), Sums(1, dir));
            }
        }
    }
    return 0;
}

int DistanceScanImage003::GradientenZusammenfassungInit() {
    return 0;
}

namespace {

// Moving sum over 2w + 1 bins, continuing into the neighbouring directions of the circle.
template <class T> void CircleSum(const T* prev, const T* cur, const T* next, T* out, int w) {
    constexpr int n = DistanceScanImage003::kBins;
    // Indices past either end are read from the neighbour arrays. The measuring calls admit half
    // widths from 0 to 200 only, so the window never runs past a neighbour. With w = 2, bin 0 adds
    // prev[n - 2], prev[n - 1], cur[0], cur[1] and cur[2].
    auto at = [&](int j) { return j < 0 ? prev[n + j] : j >= n ? next[j - n] : cur[j]; };
    for (int i = 0; i < n; ++i) {
        T s = 0;
        for (int j = i - w; j <= i + w; ++j)
            s += at(j);
        out[i] = s;
    }
}

} // namespace

int DistanceScanImage003::GradientenZusammenfassung(int* prev, int* cur, int* next, int* out) {
    CircleSum(prev, cur, next, out, smoothingHalfWidth);
    return 0;
}

int DistanceScanImage003::GradientenZusammenfassung(double* prev, double* cur, double* next, double* out) {
    CircleSum(prev, cur, next, out, smoothingHalfWidth);
    return 0;
}

int DistanceScanImage003::GradientenZusammenfassung() {
    // circle right, down, left, up
    const int order[4] = {kRight, kDown, kLeft, kUp};
    for (int i = 0; i < 4; ++i) {
        // Adding 3 modulo 4 steps back by one without a negative index.
        const int p = order[(i + 3) % 4], c = order[i], n = order[(i + 1) % 4];
        GradientenZusammenfassung(Counts(1, p), Counts(1, c), Counts(1, n), Counts(2, c));
    }
    // Counts and sums pass the same window, so their quotient stays the mean displacement of the
    // pixels in it.
    for (int i = 0; i < 4; ++i) {
        const int p = order[(i + 3) % 4], c = order[i], n = order[(i + 1) % 4];
        GradientenZusammenfassung(Sums(1, p), Sums(1, c), Sums(1, n), Sums(2, c));
    }
    return 0;
}

int DistanceScanImage003::VerschiebungsRichtungsUeberlagerung() {
    for (const auto& [keep, fold] : {std::pair{int(kRight), int(kLeft)}, std::pair{int(kDown), int(kUp)}}) {
        int* kc = Counts(2, keep);
        int* fc = Counts(2, fold);
        double* ks = Sums(2, keep);
        double* fs = Sums(2, fold);
        for (int i = 0; i < kBins; ++i) {
            // Bin 200 - i of the opposite direction has the reversed normal, along which the same
            // displacement has the opposite sign, so counts add while sums subtract. Right bin 130
            // takes in left bin 70.
            kc[i] += fc[200 - i];
            ks[i] -= fs[200 - i];
            fc[200 - i] = 0;
            fs[200 - i] = 0.0;
        }
    }
    return 0;
}

namespace {

// Unit normal of bin i of a direction: u along the index, s across.
void Normal(int dir, int i, double& nx, double& ny) {
    // Undoes the binning: i = 100 gives u = 0 and s = 1, i = 200 gives about 0.7071 for both.
    const double u = (i - 100) * kDiag / 100, s = std::sqrt(1 - u * u);
    switch (dir) {
    case DistanceScanImage003::kRight:
        nx = s, ny = u;
        break;
    case DistanceScanImage003::kLeft:
        nx = -s, ny = u;
        break;
    case DistanceScanImage003::kDown:
        nx = u, ny = s;
        break;
    default:
        nx = u, ny = -s;
        break;
    }
}

} // namespace

int DistanceScanImage003::VerschiebungsKreisParameterVVS() {
    // Least squares for m = dx x nx + dy x ny over the used bins, solved by determinants. Each
    // used bin weighs the same whatever its count. Normals (1, 0) with m = 0.5 and (0, 1) with m =
    // -0.2 give det = 1, dx = 0.5, dy = -0.2.
    double sxx = 0, syy = 0, sxy = 0, sxm = 0, sym = 0;
    for (int dir = 0; dir < 4; ++dir)
        for (int i = 0; i < kBins; ++i) {
            const int cnt = Counts(2, dir)[i];
            // Sparse bins are left out, which with minSamples of 0 or more also keeps cnt off 0 in
            // the division below.
            if (cnt <= minSamples)
                continue;
            double nx, ny;
            Normal(dir, i, nx, ny);
            const double m = Sums(2, dir)[i] / cnt;
            sxx += nx * nx, syy += ny * ny, sxy += nx * ny, sxm += nx * m, sym += ny * m;
        }
    const double det = sxx * syy - sxy * sxy;
    // Written as a negation so that NaN fails too. Normals all along one line make det 0, as the
    // shift across that line cannot be determined.
    if (!(det > 0))
        throw kErrNoStructure;
    dx = (syy * sxm - sxy * sym) / det;
    dy = (sxx * sym - sxy * sxm) / det;
    return 0;
}

int DistanceScanImage003::VerschiebungsKreisParameterKMS() {
    double sxx = 0, syy = 0, sxy = 0, cx = 0, cy = 0;
    int bins = 0;
    for (int dir = 0; dir < 4; ++dir)
        for (int i = 0; i < kBins; ++i) {
            const int cnt = Counts(2, dir)[i];
            if (cnt <= minSamples)
                continue;
            double nx, ny;
            Normal(dir, i, nx, ny);
            const double m = Sums(2, dir)[i] / cnt;
            // Ideally the points m x n lie on a circle through the origin whose diameter ends at
            // the shift D, so q = D . (x, y); the sums are the normal equations of this. Points
            // (0.5, 0) and (0, -0.2) give det = 0.01 and D = (0.5, -0.2).
            const double x = m * nx, y = m * ny, q = x * x + y * y;
            sxx += x * x, syy += y * y, sxy += x * y, cx += x * q, cy += y * q;
            ++bins;
        }
    // Without this, two identical shots would end at det = 0 and throw. bins > 0 keeps out the
    // case of no usable bin, which does throw.
    if (bins > 0 && sxx == 0.0 && syy == 0.0) { // every displacement 0: the circle shrinks to the origin
        dx = dy = 0.0;
        return 0;
    }
    const double det = sxx * syy - sxy * sxy;
    if (!(det > 0))
        throw kErrNoStructure;
    dx = (syy * cx - sxy * cy) / det;
    dy = (sxx * cy - sxy * cx) / det;
    return 0;
}

int DistanceScanImage003::VerschiebungsKreisParameter() {
    return estimator[0] == 1 ? VerschiebungsKreisParameterVVS() : VerschiebungsKreisParameterKMS();
}

int DistanceScanImage003::BerechneBildAbstand() {
    // The order is fixed: set 1 is measured, smoothed into set 2, folded there and only then
    // fitted, which leaves the shift in dx and dy.
    GradientenVermessung();
    GradientenZusammenfassungInit();
    GradientenZusammenfassung();
    VerschiebungsRichtungsUeberlagerung();
    VerschiebungsKreisParameter();
    VerschiebungsKreisParameter();
    UpdateZeitTabelleUndAblaufUeberwachung("BerechneBildAbstand");
    return 0;
}

// Per-pixel circle fit in integer form; minus the fitted diameter (the opposite sign of DistanceMeasure).
int DistanceScanImage003::VerschiebungsAbstand(double& outX, double& outY) {
    const CI2Matrix& ref = work[referenceImage];
    const CI2Matrix& nw = work[newImage];
    const double ratio = BrightnessRatio();
    double sxx = 0, syy = 0, sxy = 0, cx = 0, cy = 0;
    for (int r = 1; r < ref.rows - 1; ++r)
        for (int c = 1; c < ref.columns - 1; ++c) {
            const Neighbours n = At(ref, r, c);
            const IntGradient ig(n, edgeContrast);
            if (ig.squared() <= squaredThreshold || !ig.edge(n))
                continue;
            const double diff = std::trunc(nw.row(r)[c] * ratio) - n.p;
            // The full square of the gradient replaces the truncated g, which makes (x, y) the
            // displacement as a vector: gradient (40, 0) and diff 20 give (0.5, 0).
            const double q = static_cast<double>(ig.squared());
            const double x = ig.gx * diff / q, y = ig.gy * diff / q, s = x * x + y * y;
            sxx += x * x, syy += y * y, sxy += x * y, cx += x * s, cy += y * s;
        }
    const double det = sxx * syy - sxy * sxy;
    if (!(det > 0))
        throw kErrNoStructure;
    outX = -(syy * cx - sxy * cy) / det;
    outY = -(sxx * cy - sxy * cx) / det;
    return 0;
}

void DistanceScanImage003::MeasurePair() {
    BerechneBildAbstand();
}

int DistanceScanImage003::DistanceMeasure(CBereich_Offset* r, CI2Matrix* raw1, CI2Matrix* raw2, double& outX,
                                          double& outY) {
    if (!MeasureArgumentsUsable(r, raw1, raw2) || smoothingHalfWidth < 0 || smoothingHalfWidth > 200)
        return -1;
    region = r;
    // Declared before the first allocation, so planes and bins are given back on every way out,
    // also when a missing structure is thrown as 9.
    struct Exit {
        DistanceScanImage003& o;
        ~Exit() {
            o.ParameterExitGrad();
            o.ParameterExit();
        }
    } exit{*this};
    ParameterInitUndCheck();
    ParameterInitGrad();
    thresholdImage = 0;
    GreenOf(raw1, 0, false);
    SchwellenKalibrierung();
    referenceImage = 0;
    newImage = 1;
    GreenOf(raw2, 1, false);
    BerechneBildAbstand();
    // Reached only after a successful fit; a throw leaves outX and outY as the caller passed them.
    outX = dx;
    outY = dy;
    return 0;
}

namespace {

bool GridUsable(CBereich_Offset* r, int w, int h, CI2Matrix* shots, PiezoPxlPos* t, PiezoPxlPos* m, double* means) {
    // A width of 1 is refused because GridWalk measures a second shot in each row without asking.
    // The product is taken in 64 bits, so large sides cannot wrap below 4096.
    if (!r || !shots || !t || !m || !means || w < 2 || h < 1 || static_cast<long long>(w) * h > 4096 || r->isEmpty() ||
        r->height() < 3 || r->width() < 3 || r->firstRow < 0 || r->firstColumn < 0)
        return false;
    for (long long k = 0; k < static_cast<long long>(w) * h; ++k)
        if (shots[k].empty() || r->lastRow >= shots[k].rows || r->lastColumn >= shots[k].columns)
            return false;
    return true;
}

} // namespace

int DistanceScanImage003::PositionsKorrektur(CBereich_Offset* r, int w, int h, CI2Matrix* s, PiezoPxlPos* t,
                                             PiezoPxlPos* m, double* means) {
    if (!GridUsable(r, w, h, s, t, m, means) || smoothingHalfWidth < 0 || smoothingHalfWidth > 200)
        return -1;
    region = r;
    shotsPerRow = w;
    rows = h;
    shots = s;
    target = t;
    measured = m;
    shotCount = w * h;
    struct Exit {
        DistanceScanImage003& o;
        ~Exit() {
            o.ParameterExitGrad();
            o.ParameterExit();
        }
    } exit{*this};
    InitZeitTabelleUndAblaufUeberwachung("Start PositionsKorrektur");
    ParameterInitUndCheck();
    ParameterInitGrad();
    // Must come before the walk, which starts from measured[0]. target goes to the update only
    // after the walk, so a measurement that throws leaves it as given, while measured is filled up
    // to that shot.
    InitPosAktuell();
    GridWalk(*this, means, [this] { MeasurePair(); });
    BerechnePosAbsolut();
    return 0;
}

// --- Axis method.

int DistanceScanImage005::AchsenVerschiebung() {
    dx = dy = 0.0;
    const CI2Matrix& ref = work[referenceImage];
    const CI2Matrix& nw = work[newImage];
    const double ratio = BrightnessRatio();
    double sx = 0, sy = 0;
    long long cx = 0, cy = 0;
    for (int r = 1; r < ref.rows - 1; ++r)
        for (int c = 1; c < ref.columns - 1; ++c) {
            const Neighbours n = At(ref, r, c);
            const RealGradient rg(n, edgeContrast);
            if (rg.squared() <= squaredThreshold || !rg.edge(n))
                continue;
            const double diff = nw.row(r)[c] * ratio - n.p;
            // Each pixel speaks for its stronger axis only: diff 20 on gx = 40 adds 0.5 to sx. A
            // tie counts for x. The edge test has ensured a magnitude of at least 1, so the
            // stronger component is not 0.
            if (std::fabs(rg.gy) <= std::fabs(rg.gx))
                sx += diff / rg.gx, ++cx;
            else
                sy += diff / rg.gy, ++cy;
        }
    if (cx <= minSamples)
        throw kErrNoStructure;
    // dx is set before the y count is checked, so a missing y structure throws with dx new and dy
    // 0.
    dx = sx / cx;
    if (cy <= minSamples)
        throw kErrNoStructure;
    dy = sy / cy;
    return 0;
}

int DistanceScanImage005::DistanceMeasure(CBereich_Offset* r, CI2Matrix* raw1, CI2Matrix* raw2, double& outX,
                                          double& outY) {
    if (!MeasureArgumentsUsable(r, raw1, raw2))
        return -1;
    region = r;
    struct Exit {
        DistanceScanImage005& o;
        ~Exit() { o.ParameterExit(); }
    } exit{*this};
    ParameterInitUndCheck();
    thresholdImage = 0;
    GreenOf(raw1, 0, false);
    SchwellenKalibrierung();
    referenceImage = 0;
    newImage = 1;
    GreenOf(raw2, 1, false);
    AchsenVerschiebung();
    outX = dx;
    outY = dy;
    return 0;
}

int DistanceScanImage005::PositionsKorrektur(CBereich_Offset* r, int w, int h, CI2Matrix* s, PiezoPxlPos* t,
                                             PiezoPxlPos* m, double* means) {
    if (!GridUsable(r, w, h, s, t, m, means))
        return -1;
    region = r;
    shotsPerRow = w;
    rows = h;
    shots = s;
    target = t;
    measured = m;
    shotCount = w * h;
    struct Exit {
        DistanceScanImage005& o;
        ~Exit() { o.ParameterExit(); }
    } exit{*this};
    InitZeitTabelleUndAblaufUeberwachung("Start PositionsKorrektur");
    ParameterInitUndCheck();
    InitPosAktuell();
    // AchsenVerschiebung sends no report itself; the one here keeps the three per shot that
    // GetMaxSendCount assumes.
    GridWalk(*this, means, [this] {
        AchsenVerschiebung();
        UpdateZeitTabelleUndAblaufUeberwachung("AchsenVerschiebung");
    });
    BerechnePosAbsolut();
    return 0;
}

// --- Axis method with a threshold per axis.

namespace {

// |gx|, |gy| in integers; the dominant axis is x when |gx| >= |gy|; t from the integer magnitude.
struct AxisGradient {
    int ax, ay, t;
    bool xDominant;
    AxisGradient(int gx, int gy, int factor) noexcept
        : ax(std::abs(gx)), ay(std::abs(gy)),
          t(static_cast<int>(
              static_cast<long long>(std::sqrt(static_cast<double>(ax) * ax + static_cast<double>(ay) * ay)) * factor /
              1000)),
          xDominant(ax >= ay) {}
    // Compares the stronger component alone with its own axis threshold: (50, 45) with thresholds
    // 40 and 60 passes by its x side.
    bool passes(int xThr, int yThr) const noexcept { return xDominant ? ax > xThr : ay > yThr; }
    bool edge(const Neighbours& n) const noexcept { return t > n.devH() && t > n.devV(); }
};

} // namespace

int DistanceScanImage006::SchwellenKalibrierung() {
    const CI2Matrix& g = work[thresholdImage];
    std::vector<int> hx = Histogram(maxGrauwert), hy = Histogram(maxGrauwert);
    const int top = static_cast<int>(hx.size()) - 1;
    for (int r = 1; r < g.rows - 1; ++r)
        for (int c = 1; c < g.columns - 1; ++c) {
            const Neighbours n = At(g, r, c);
            const IntGradient ig(n, edgeContrast);
            if (!ig.edge(n))
                continue;
            // Ties go to hx, matching xDominant, so a pixel is counted for the axis it is later
            // tested on.
            const int ax = std::abs(ig.gx), ay = std::abs(ig.gy);
            if (ay > ax)
                ++hy[std::min(ay, top)];
            else
                ++hx[std::min(ax, top)];
        }
    // Each axis must bring half of the edges: 1000 gives 500 for x and 500 for y. The thresholds
    // are plain magnitudes, not squares, since AxisGradient compares components.
    const long long half = minEdgePixels / 2;
    long long nx = 0, ny = 0;
    SumDown(hx, half, nx, xThreshold);
    SumDown(hy, half, ny, yThreshold);
    if (nx < half || ny < half)
        throw kErrNoStructure;
    return 0;
}

int DistanceScanImage006::KantenMarkierung() {
    const CI2Matrix& g = work[referenceImage];
    CI2Matrix& m = work[newImage];
    int marked = 0;
    for (int r = 1; r < m.rows - 1; ++r)
        std::fill(m.row(r) + 1, m.row(r) + m.columns - 1, uint16_t(0));
    // Held to 16 bits before the cast. With 16383, x edges are marked 16383 and y edges 8191.
    const uint16_t full = static_cast<uint16_t>(std::clamp(maxGrauwert, 0, 65535));
    for (int r = 1; r < g.rows - 1; ++r)
        for (int c = 1; c < g.columns - 1; ++c) {
            const Neighbours n = At(g, r, c);
            const AxisGradient a((n.r - n.l) / 2, (n.d - n.u) / 2, edgeContrast);
            if (!a.passes(xThreshold, yThreshold) || !a.edge(n))
                continue;
            m.row(r)[c] = a.xDominant ? full : static_cast<uint16_t>(full / 2);
            ++marked;
        }
    return marked;
}

int DistanceScanImage006::AchsenVerschiebung() {
    dx = dy = 0.0;
    const CI2Matrix& ref = work[referenceImage];
    const CI2Matrix& nw = work[newImage];
    const double ratio = BrightnessRatio();
    double sx = 0, sy = 0;
    long long cx = 0, cy = 0;
    for (int r = 1; r < ref.rows - 1; ++r)
        for (int c = 1; c < ref.columns - 1; ++c) {
            const Neighbours n = At(ref, r, c);
            const double gx = (n.r - n.l) * 0.5, gy = (n.d - n.u) * 0.5;
            // The thresholds were found on truncated gradients, so the tests use truncated ones,
            // while the division keeps the half steps: gx = 2.5 is tested as 2 and divides as 2.5.
            const AxisGradient a(static_cast<int>(std::trunc(gx)), static_cast<int>(std::trunc(gy)), edgeContrast);
            if (!a.passes(xThreshold, yThreshold) || !a.edge(n))
                continue;
            const double diff = nw.row(r)[c] * ratio - n.p;
            if (a.ay > a.ax) {
                if (gy != 0.0)
                    sy += diff / gy, ++cy;
            } else if (gx != 0.0) { // a component under one step gives no direction
                sx += diff / gx, ++cx;
            }
        }
    if (cx <= minSamples)
        throw kErrNoStructure;
    dx = sx / cx;
    if (cy <= minSamples)
        throw kErrNoStructure;
    dy = sy / cy;
    return 0;
}

// --- Diagnostic images of the gradient method.

namespace {

// Pixel of a displacement point: centre plus the point times a quarter of the image, clipped into it.
uint16_t& PlotPixel(CI2Matrix* out, double px, double py) {
    // One pixel of shift spans a quarter of the image: with 400 columns, px = 0.5 falls on 200 +
    // 50 = 250.
    const double c = std::trunc(out->columns / 2 + px * (out->columns / 4));
    const double r = std::trunc(out->rows / 2 + py * (out->rows / 4));
    // NaN is replaced first because casting it to int is undefined; points too far out land on the
    // image edge.
    const int col = static_cast<int>(std::clamp(std::isnan(c) ? 0.0 : c, 0.0, out->columns - 1.0));
    const int row = static_cast<int>(std::clamp(std::isnan(r) ? 0.0 : r, 0.0, out->rows - 1.0));
    return out->row(row)[col];
}

void Clear(CI2Matrix* out) {
    for (int r = 0; r < out->rows; ++r)
        std::fill(out->row(r), out->row(r) + out->columns, uint16_t(0));
}

struct GradExit {
    DistanceScanImage003& o;
    ~GradExit() {
        o.ParameterExitGrad();
        o.ParameterExit();
    }
};

} // namespace

void DistanceScanImage003::PlotBins(CI2Matrix* out, bool capped) {
    const int cap = std::clamp(maxGrauwert, 0, 65535);
    for (int dir = 0; dir < 4; ++dir)
        for (int i = 0; i < kBins; ++i) {
            const int cnt = Counts(2, dir)[i];
            if (cnt <= minSamples)
                continue;
            double nx, ny;
            Normal(dir, i, nx, ny);
            // The bin's pixel count is added where its mean displacement lies, so the bins of one
            // common shift trace a circle.
            const double m = Sums(2, dir)[i] / cnt;
            uint16_t& px = PlotPixel(out, m * nx, m * ny);
            px = capped ? static_cast<uint16_t>(std::min<long long>(cap, static_cast<long long>(px) + cnt))
                        : static_cast<uint16_t>(px + cnt); // 16-bit wrap, as the plot has always counted
        }
}

// The fitted circle (centre D / 2, radius |D| / 2) and its diameter from the origin to D, drawn with 1000.
void DistanceScanImage003::PlotCircle(CI2Matrix* out, bool overwrite) {
    auto draw = [&](double x, double y) {
        uint16_t& px = PlotPixel(out, x, y);
        // Without overwrite, the curve fills only empty pixels and the plotted counts stay
        // readable.
        if (overwrite || px == 0)
            px = 1000;
    };
    const double radius = std::sqrt(dx * dx + dy * dy) / 2;
    for (int k = 0; k < 360; ++k) {
        const double a = k * 6.28318 / 360;
        draw(dx / 2 + radius * std::cos(a), dy / 2 + radius * std::sin(a));
    }
    for (int k = 0; k <= 20; ++k)
        draw(dx * k / 20, dy * k / 20);
}

int DistanceScanImage003::GradientenVerschiebungsHistogrammAusRichtungsVektoren0(CI2Matrix* out) {
    PlotBins(out, false);
    PlotCircle(out, false);
    return 0;
}

int DistanceScanImage003::VerschiebungsKreis(CI2Matrix* out) {
    PlotBins(out, true);
    PlotCircle(out, false);
    return 0;
}

int DistanceScanImage003::GradientenVerschiebungsHistogrammAusBildern0(CI2Matrix* out) {
    const CI2Matrix& ref = work[referenceImage];
    const CI2Matrix& nw = work[newImage];
    const double ratio = BrightnessRatio();
    double sxx = 0, syy = 0, sxy = 0, cx = 0, cy = 0;
    for (int r = 1; r < ref.rows - 1; ++r)
        for (int c = 1; c < ref.columns - 1; ++c) {
            const Neighbours n = At(ref, r, c);
            const RealGradient rg(n, edgeContrast);
            if (rg.squared() <= squaredThreshold || !rg.edge(n))
                continue;
            const double diff = nw.row(r)[c] * ratio - n.p;
            // Drops differences as low as minus maxGrauwert, and NaN too, before they enter plot
            // and fit.
            if (!(diff > negativeMaximum))
                continue;
            const double q = rg.gx * rg.gx + rg.gy * rg.gy;
            const double x = rg.gx * diff / q, y = rg.gy * diff / q, s = x * x + y * y;
            uint16_t& px = PlotPixel(out, x, y);
            px = static_cast<uint16_t>(px + 1);
            sxx += x * x, syy += y * y, sxy += x * y, cx += x * s, cy += y * s;
        }
    const double det = sxx * syy - sxy * sxy;
    if (!(det > 0))
        throw kErrNoStructure;
    // Same fit as in VerschiebungsAbstand but without the sign change, and stored in the members,
    // from which PlotCircle reads it.
    dx = (syy * cx - sxy * cy) / det;
    dy = (sxx * cy - sxy * cx) / det;
    PlotCircle(out, true);
    return 0;
}

int DistanceScanImage003::GradientenVerschiebungsHistogramm(CI2Matrix* out) {
    GradientenVermessung();
    GradientenZusammenfassungInit();
    GradientenZusammenfassung();
    VerschiebungsRichtungsUeberlagerung();
    if (estimator[0] == 1) {
        VerschiebungsKreisParameterVVS();
        GradientenVerschiebungsHistogrammAusRichtungsVektoren0(out);
    } else {
        VerschiebungsKreisParameterKMS();
        // Estimator 1 plots above and 0 here; other values are fitted but leave out as it came.
        if (estimator[0] == 0)
            GradientenVerschiebungsHistogrammAusRichtungsVektoren0(out);
    }
    UpdateZeitTabelleUndAblaufUeberwachung("BerechneBildAbstand");
    return 0;
}

bool DistanceScanImage003::PrepareTwo(CBereich_Offset* r, CI2Matrix* raw1, CI2Matrix* raw2, CI2Matrix* out) {
    if (!out || out->empty() || !MeasureArgumentsUsable(r, raw1, raw2) || smoothingHalfWidth < 0 ||
        smoothingHalfWidth > 200)
        return false;
    region = r;
    ParameterInitUndCheck();
    ParameterInitGrad();
    thresholdImage = 0;
    GreenOf(raw1, 0, false);
    SchwellenKalibrierung();
    referenceImage = 0;
    newImage = 1;
    GreenOf(raw2, 1, false);
    // Cleared last, so neither refused arguments nor a throw above touches the output image.
    Clear(out);
    return true;
}

int DistanceScanImage003::GradientenVerschiebungsHistogramm(CBereich_Offset* r, CI2Matrix* raw1, CI2Matrix* raw2,
                                                            CI2Matrix* out) {
    // Stands before PrepareTwo, which may throw after allocating planes and bins.
    GradExit exit{*this};
    if (!PrepareTwo(r, raw1, raw2, out))
        return -1;
    return GradientenVerschiebungsHistogramm(out);
}

int DistanceScanImage003::VerschiebungsKreis(CBereich_Offset* r, CI2Matrix* raw1, CI2Matrix* raw2, CI2Matrix* out) {
    GradExit exit{*this};
    if (!PrepareTwo(r, raw1, raw2, out))
        return -1;
    GradientenVermessung();
    VerschiebungsKreisParameter(); // the smoothed set was never filled: throws 9
    return VerschiebungsKreis(out);
}

int DistanceScanImage003::GradientenVerschiebungsHistogramm(CBereich_Offset* r, CI2Matrix* raw, int sx, int sy,
                                                            CI2Matrix* out) {
    if (!r || !raw || !out || out->empty() || sx < -100000 || sx > 100000 || sy < -100000 || sy > 100000)
        return -1;
    // Shrinking by the shift on both sides keeps the moved region inside the original one. Columns
    // 0 to 99 with sx = 5 give 5 to 94, moved 10 to 99; with sx = -5 the moved ones are 0 to 89.
    CBereich_Offset narrowed = *r;
    narrowed.firstColumn += std::abs(sx);
    narrowed.lastColumn -= std::abs(sx);
    narrowed.firstRow += std::abs(sy);
    narrowed.lastRow -= std::abs(sy);
    CBereich_Offset moved = narrowed;
    moved.firstColumn += sx;
    moved.lastColumn += sx;
    moved.firstRow += sy;
    moved.lastRow += sy;
    // Both regions are tested before *r is written, so -1 leaves the caller's region alone.
    if (!MeasureArgumentsUsable(&narrowed, raw, raw) || !MeasureArgumentsUsable(&moved, raw, raw) ||
        smoothingHalfWidth < 0 || smoothingHalfWidth > 200)
        return -1;
    GradExit exit{*this};
    *r = narrowed;
    region = r;
    ParameterInitUndCheck();
    ParameterInitGrad();
    thresholdImage = 0;
    GreenOf(raw, 0, false);
    SchwellenKalibrierung();
    *r = moved;
    // region points at *r, which has just changed, so the next GreenOf takes the moved part of the
    // same raw image. Both parts have the same size and fit the planes made above. The caller's
    // region holds the moved part on return.
    referenceImage = 0;
    newImage = 1;
    GreenOf(raw, 1, false);
    Clear(out);
    return GradientenVerschiebungsHistogramm(out);
}
