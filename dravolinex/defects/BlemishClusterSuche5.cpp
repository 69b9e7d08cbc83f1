/*
 * Marks pixels that deviate from a brightness level predicted along the row, using exponential
 * smoothing with a trend. Alternate pixels form two channels with separate state. An Init method
 * fits a straight line to the first usable 20 pixels and sets walkPos_, and the marking or
 * histogram walk continues from there, so the fit has to come first and run in the same direction.
 * Level, trend, thresholds and out-of-band count pass between the two through members. The exact
 * class runs an inline loop, while subclasses get the same sequence through virtual steps.
 */
#include "dravolinex/defects/BlemishClusterSuche5.h"

#include "dravolinex/defects/BlemishClusterSucheKernels.h"

#include <typeinfo>

using namespace dlx::defects::cluster;

namespace {

// Level, trend, run of consecutive out-of-band samples and thresholds of one channel.
struct TrendChannel {
    double level;
    double trend;
    int k;
    // Order: mark above, update above, mark below, update below. The lower two are negated when
    // compared.
    double t[4];
};

// Damping factor of a sample deviating by d (marking forms set *marked for the mark bands). The first three
// consecutive out-of-band samples enter the update scaled by threshold / d, later ones undamped.
inline double damping(TrendChannel& ch, double d, bool useMarkBands, bool& marked) noexcept {
    // Scaling by threshold / d makes an outlier count as if it deviated by just the update
    // threshold. With level 100, trend 0, threshold 40, sample 180 and an update weight of 0.1, f
    // is 0.5 and the level moves to 104 instead of 108. From the fourth outlier in a row f is 1,
    // so a lasting change in brightness is followed.
    marked = false;
    if (useMarkBands && d > ch.t[0]) {
        marked = true;
        const double f = ch.k < 3 ? ch.t[1] / d : 1.0;
        ++ch.k;
        return f;
    }
    if (useMarkBands && d < -ch.t[2]) {
        marked = true;
        const double f = ch.k < 3 ? -ch.t[3] / d : 1.0;
        ++ch.k;
        return f;
    }
    if (d > ch.t[1]) {
        const double f = ch.k < 3 ? ch.t[1] / d : 1.0;
        ++ch.k;
        return f;
    }
    if (d < -ch.t[3]) {
        const double f = ch.k < 3 ? -ch.t[3] / d : 1.0;
        ++ch.k;
        return f;
    }
    // One sample inside the bands ends the run, so the next outlier is damped again.
    ch.k = 0;
    return 1.0;
}

inline void updateState(TrendChannel& ch, double v, double a) noexcept {
    // next is kept apart because the trend needs the difference from the old level.
    const double next = (ch.level + ch.trend) * a + v * (1 - a);
    ch.trend = (1 - a) * (next - ch.level) + ch.trend * a;
    ch.level = next;
}

inline void updateThresholds(TrendChannel& ch, const Bands& b, const double constant[4], double floor) noexcept {
    // At a level of 100 both branches give the same values, because the constants are the band
    // factors times 100, so the thresholds do not jump there.
    if (ch.level > floor)
        for (int i = 0; i < 4; ++i)
            ch.t[i] = b.f[i] * ch.level;
    else
        for (int i = 0; i < 4; ++i)
            ch.t[i] = constant[i];
}

} // namespace

BlemishClusterSuche5::BlemishClusterSuche5(AblaufUeberwachung* m) : BlemishClusterSuche4(m) {}

int BlemishClusterSuche5::ParameterInitUndCheck() {
    BlemishClusterSuche4::ParameterInitUndCheck();
    levelFloor_ = 100.0;
    // Recomputed on a run, so changed bands take effect with the next search. The factor has to
    // match levelFloor_ for the two threshold formulas to meet.
    constantThresholds_[0] = 100 * bands.markAbove;
    constantThresholds_[1] = 100 * bands.updateAbove;
    constantThresholds_[2] = 100 * bands.markBelow;
    constantThresholds_[3] = 100 * bands.updateBelow;
    return 1;
}

// Least-squares line through the 10 samples x = 1..10 of each channel in a 20-pixel window; the level is the
// line's value for the next sample. Restarts after the last pair holding a sample outside the update bands
// around the line.
template <int Dir> int BlemishClusterSuche5::initTrend(const uint16_t* origin) {
    // The first window is read without a check against n, so a row needs at least 20 pixels.
    const int n = processedColumns_;
    const double f[4] = {bands.markAbove, bands.updateAbove, bands.markBelow, bands.updateBelow};
    int s = 0;
    for (;;) {
        long long sy[2] = {0, 0}, sxy[2] = {0, 0};
        for (int k = 0; k < 20; ++k) {
            const long long v = origin[Dir * (s + k)];
            sy[k & 1] += v;
            sxy[k & 1] += (k / 2 + 1) * v;
        }
        double slope[2], intercept[2];
        for (int i = 0; i < 2; ++i) {
            // For x = 1..10 the sum of x is 55 and that of the squares is 385, so the denominator
            // is 10 * 385 - 55 * 55 = 825. Sample 11 is the next one of the channel, hence the 11
            // in the level.
            slope[i] = static_cast<double>(10 * sxy[i] - 55 * sy[i]) / 825;
            intercept[i] = static_cast<double>(385 * sy[i] - 55 * sxy[i]) / 825;
            trend_[i] = slope[i];
            mean_[i] = intercept[i] + 11 * slope[i];
            for (int t = 0; t < 4; ++t)
                thresholds_[i][t] = f[t] * mean_[i];
            outOfBand_[i] = 0;
        }
        int last = -1;
        for (int k = 0; k < 20; ++k) {
            const int i = k & 1;
            const double p = intercept[i] + slope[i] * (k / 2 + 1);
            const double d = origin[Dir * (s + k)] - p;
            if (d > bands.updateAbove * p || d < -(bands.updateBelow * p))
                last = k;
        }
        if (last < 0)
            break;
        // Moves past the whole pair, so s stays even and the channels keep their pixels: an
        // outlier at k = 6 or 7 moves the window by 8.
        s += (last | 1) + 1;
        // If no further window fits, the last fit stays, but walkPos_ is then at or beyond n and
        // the walk judges no pixel.
        if (!(s + 20 < n))
            break;
    }
    walkPos_ = s + 20;
    return s + 20;
}

template <int Dir, bool Histogram> void BlemishClusterSuche5::walk(const uint16_t* origin, uint8_t* marks) {
    const Bands b{{bands.markAbove, bands.updateAbove, bands.markBelow, bands.updateBelow}};
    const double w1 = 1 - weight;
    TrendChannel ch[2];
    for (int i = 0; i < 2; ++i) {
        // The state is worked on in local copies and written back after the loop.
        ch[i] = TrendChannel{mean_[i], trend_[i], outOfBand_[i], {}};
        for (int t = 0; t < 4; ++t)
            ch[i].t[t] = thresholds_[i][t];
    }
    const int n = processedColumns_;
    for (int k = walkPos_; k < n; ++k) {
        // walkPos_ must stay unchanged during the loop, as the channel is counted from it.
        TrendChannel& c = ch[(k - walkPos_) & 1];
        const double v = origin[Dir * k];
        // The sample is judged against the level before its own update, so a defect does not hide
        // itself.
        const double d = v - c.level;
        if constexpr (Histogram)
            ++histogramCounts_[histogramBin(d, c.level, histogramLength_)];
        bool marked;
        const double f = damping(c, d, !Histogram, marked);
        // marks may be null in the histogram form: without the mark bands, marked stays false.
        if (marked)
            marks[Dir * k] = 1;
        updateState(c, v, 1 - w1 * f);
        updateThresholds(c, b, constantThresholds_, levelFloor_);
    }
    for (int i = 0; i < 2; ++i) {
        mean_[i] = ch[i].level;
        trend_[i] = ch[i].trend;
        outOfBand_[i] = ch[i].k;
        for (int t = 0; t < 4; ++t)
            thresholds_[i][t] = ch[i].t[t];
    }
    walkPos_ = n;
}

bool BlemishClusterSuche5::ownTrendSteps() const noexcept {
    return typeid(*this) == typeid(BlemishClusterSuche5);
}

// The inherited test compares with the base type and would be false here, sending the passes
// through the virtual tests for no different result.
bool BlemishClusterSuche5::ownDirectionTests() const noexcept {
    return typeid(*this) == typeid(BlemishClusterSuche5);
}

double BlemishClusterSuche5::markStep(int i, double d) {
    TrendChannel ch{mean_[i], trend_[i], outOfBand_[i], {}};
    for (int t = 0; t < 4; ++t)
        ch.t[t] = thresholds_[i][t];
    bool marked;
    const double f = damping(ch, d, true, marked);
    // Only the run count is written back, as damping() leaves level and trend alone.
    outOfBand_[i] = ch.k;
    if (marked && markPixel_)
        *markPixel_ = 1;
    return f;
}

void BlemishClusterSuche5::thresholdStep(int i, double level) {
    const double f[4] = {bands.markAbove, bands.updateAbove, bands.markBelow, bands.updateBelow};
    for (int t = 0; t < 4; ++t)
        thresholds_[i][t] = level > levelFloor_ ? f[t] * level : constantThresholds_[t];
}

double BlemishClusterSuche5::UpdateMarkierung0(double d) {
    return markStep(0, d);
}
double BlemishClusterSuche5::UpdateMarkierung1(double d) {
    return markStep(1, d);
}
int BlemishClusterSuche5::UpdateZustand(double value, double& level, double& trend, double a) {
    const double next = (level + trend) * a + value * (1 - a);
    trend = (1 - a) * (next - level) + trend * a;
    level = next;
    return 1;
}
int BlemishClusterSuche5::UpdateSchwellen0(double level) {
    thresholdStep(0, level);
    return 1;
}
int BlemishClusterSuche5::UpdateSchwellen1(double level) {
    thresholdStep(1, level);
    return 1;
}

// The walk of a subclass: the same order of operations through the virtual steps; the histogram form takes the
// damping of the update bands itself (it marks nothing) and then the same state and threshold steps.
template <int Dir, bool Histogram> void BlemishClusterSuche5::walkSteps(const uint16_t* origin, uint8_t* marks) {
    const double w1 = 1 - weight;
    const int n = processedColumns_;
    for (int k = walkPos_; k < n; ++k) {
        const int i = (k - walkPos_) & 1;
        const double v = origin[Dir * k];
        const double d = v - mean_[i];
        double f;
        // The histogram form bypasses UpdateMarkierung0/1, so overrides of those do not affect it,
        // while overrides of the state and threshold steps do.
        if constexpr (Histogram) {
            ++histogramCounts_[histogramBin(d, mean_[i], histogramLength_)];
            TrendChannel ch{mean_[i], trend_[i], outOfBand_[i], {}};
            for (int t = 0; t < 4; ++t)
                ch.t[t] = thresholds_[i][t];
            bool marked;
            f = damping(ch, d, false, marked);
            outOfBand_[i] = ch.k;
        } else {
            markPixel_ = marks + Dir * k;
            f = i == 0 ? UpdateMarkierung0(d) : UpdateMarkierung1(d);
        }
        // Level and trend are updated in place through references, and the threshold step after it
        // needs the new level.
        UpdateZustand(v, mean_[i], trend_[i], 1 - w1 * f);
        if (i == 0)
            UpdateSchwellen0(mean_[i]);
        else
            UpdateSchwellen1(mean_[i]);
    }
    // Cleared so that a later call of the marking steps outside this walk does not write to an old
    // pixel.
    markPixel_ = nullptr;
    walkPos_ = n;
}

int BlemishClusterSuche5::InitMittelwerte() {
    return initTrend<1>(rowPixels_);
}

int BlemishClusterSuche5::InitMittelwerteInvers() {
    // Sample 0 is the last pixel of the row and the walk runs left. BlemishMarkierungInvers() has
    // to use the same origin, for pixels and marks alike, because walkPos_ counts from it.
    return initTrend<-1>(rowPixels_ + processedColumns_ - 1);
}

int BlemishClusterSuche5::BlemishMarkierung() {
    if (ownTrendSteps())
        walk<1, false>(rowPixels_, rowMarks_);
    else
        walkSteps<1, false>(rowPixels_, rowMarks_);
    return 1;
}

int BlemishClusterSuche5::BlemishMarkierungInvers() {
    const int last = processedColumns_ - 1;
    if (ownTrendSteps())
        walk<-1, false>(rowPixels_ + last, rowMarks_ + last);
    else
        walkSteps<-1, false>(rowPixels_ + last, rowMarks_ + last);
    return 1;
}

int BlemishClusterSuche5::BlemishSwlHistogramm() {
    if (ownTrendSteps())
        walk<1, true>(rowPixels_, nullptr);
    else
        walkSteps<1, true>(rowPixels_, nullptr);
    return 1;
}
