// The marking of the cluster searches on noisy rows, pixel by pixel, against a plain reference of the two
// marking rules written out here: the running mean of the same-parity pixels (BlemishClusterSuche3 and 4) and
// the trend-following level (BlemishClusterSuche5), each walked forward and backward along every row.

#include "ClusterSearchTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace cst;

namespace {

struct Bands {
    double markAbove = 0.1, updateAbove = 0.4, markBelow = 0.1, updateBelow = 0.4;
};
constexpr double kWeight = 0.8;

// ---------------------------------------------------------------------------------------------------------------
// Reference. A walk sees the row in walking order (v[0] is where it starts); channel A is every even, B every
// odd position of the walk. Returns the length of the start window (where the walk begins to mark).

// Start window of the running mean: 5 samples per channel; taken again behind the last pair with an outlier.
int StartMeans(const std::vector<double>& v, const Bands& b, double mean[2]) {
    const int n = int(v.size());
    int s = 0;
    for (;;) {
        double sum[2] = {0, 0};
        for (int j = 0; j < 10; ++j)
            sum[j % 2] += v[size_t(s + j)];
        mean[0] = sum[0] / 5.0;
        mean[1] = sum[1] / 5.0;
        int last = -1;
        for (int j = 0; j < 10; ++j) {
            const double m = mean[j % 2], d = v[size_t(s + j)] - m;
            if (d > b.markAbove * m || d < -(b.markBelow * m))
                last = j;
        }
        if (last < 0)
            return s + 10;
        s += (last & ~1) + 2;
        if (!(s + 10 < n)) // the window must end before the row does
            return s + 10;
    }
}

void WalkRunningMean(const std::vector<double>& v, const Bands& b, std::vector<uint8_t>& marks, int& startLength) {
    double mean[2];
    startLength = StartMeans(v, b, mean);
    for (int i = startLength; i < int(v.size()); ++i) {
        double& m = mean[i % 2];
        const double d = v[size_t(i)] - m;
        if (d > b.markAbove * m || d < -(b.markBelow * m))
            marks[size_t(i)] = 1;
        else if (d < b.updateAbove * m && d > -(b.updateBelow * m))
            m = kWeight * m + (1 - kWeight) * v[size_t(i)];
    }
}

// Start window of the trend: a least-squares line through 10 samples per channel at x = 1..10.
struct Trend {
    double level, trend, thr[4]; // thresholds: mark above, update above, mark below, update below
    int outOfBand = 0;
};
void SetThresholds(Trend& t, const Bands& b, double level) {
    t.thr[0] = b.markAbove * level;
    t.thr[1] = b.updateAbove * level;
    t.thr[2] = b.markBelow * level;
    t.thr[3] = b.updateBelow * level;
}
int StartTrend(const std::vector<double>& v, const Bands& b, Trend t[2]) {
    const int n = int(v.size());
    int s = 0;
    for (;;) {
        double slope[2], intercept[2];
        for (int ch = 0; ch < 2; ++ch) {
            long long sy = 0, sxy = 0;
            for (int x = 1; x <= 10; ++x) {
                const long long y = static_cast<long long>(v[size_t(s + 2 * (x - 1) + ch)]);
                sy += y;
                sxy += x * y;
            }
            slope[ch] = double(10 * sxy - 55 * sy) / 825.0;
            intercept[ch] = double(385 * sy - 55 * sxy) / 825.0;
            t[ch].trend = slope[ch];
            t[ch].level = intercept[ch] + 11 * slope[ch];
            t[ch].outOfBand = 0;
            SetThresholds(t[ch], b, t[ch].level);
        }
        int last = -1;
        for (int j = 0; j < 20; ++j) {
            const int ch = j % 2, x = j / 2 + 1;
            const double p = intercept[ch] + slope[ch] * x, d = v[size_t(s + j)] - p;
            if (d > b.updateAbove * p || d < -(b.updateBelow * p))
                last = j;
        }
        if (last < 0)
            return s + 20;
        s += (last & ~1) + 2;
        if (!(s + 20 < n))
            return s + 20;
    }
}

void WalkTrend(const std::vector<double>& v, const Bands& b, std::vector<uint8_t>& marks, int& startLength) {
    Trend t[2];
    startLength = StartTrend(v, b, t);
    for (int i = startLength; i < int(v.size()); ++i) {
        Trend& c = t[i % 2];
        const double value = v[size_t(i)], d = value - c.level;
        double f = 1.0;
        const auto outside = [&](double thr, bool mark) {
            if (mark)
                marks[size_t(i)] = 1;
            f = c.outOfBand < 3 ? thr / d : 1.0;
            ++c.outOfBand;
        };
        if (d > c.thr[0])
            outside(c.thr[1], true);
        else if (d < -c.thr[2])
            outside(-c.thr[3], true);
        else if (d > c.thr[1])
            outside(c.thr[1], false);
        else if (d < -c.thr[3])
            outside(-c.thr[3], false);
        else
            c.outOfBand = 0;
        const double a = 1 - (1 - kWeight) * f;
        const double level = (c.level + c.trend) * a + value * (1 - a);
        c.trend = (1 - a) * (level - c.level) + c.trend * a;
        c.level = level;
        SetThresholds(c, b, c.level > 100 ? c.level : 100.0);
    }
}

enum class Rule { kRunningMean, kTrend };

// Marks of the whole image (row-major), or "" in `error` when a row's two start windows fit; otherwise the row.
std::vector<uint8_t> ReferenceMarks(const dlx::Plane16& img, Rule rule, const Bands& b, std::string& error) {
    const int rows = img->rows, cols = img->columns;
    std::vector<uint8_t> all(size_t(rows) * size_t(cols), 0);
    for (int r = 0; r < rows; ++r) {
        std::vector<double> v(static_cast<size_t>(cols)), back(static_cast<size_t>(cols));
        for (int c = 0; c < cols; ++c) {
            v[size_t(c)] = img->row(r)[c];
            back[size_t(cols - 1 - c)] = img->row(r)[c];
        }
        std::vector<uint8_t> fm(static_cast<size_t>(cols), 0), bm(static_cast<size_t>(cols), 0);
        int forward = 0, backward = 0;
        (rule == Rule::kTrend ? WalkTrend : WalkRunningMean)(v, b, fm, forward);
        (rule == Rule::kTrend ? WalkTrend : WalkRunningMean)(back, b, bm, backward);
        if (forward + backward > cols)
            error = "row " + std::to_string(r) + " too noisy for its start windows";
        for (int c = 0; c < cols; ++c)
            all[size_t(r) * size_t(cols) + size_t(c)] = fm[size_t(c)] | bm[size_t(cols - 1 - c)];
    }
    return all;
}

// ---------------------------------------------------------------------------------------------------------------
// The searches, with their marks taken right after the marking pass.

// The marks are taken after the marking pass: before the running-mean search grows its first row (its sorting
// clears what it sorts out), before the direction searches classify them in Sortierung.
template <class S> class Marks : public S {
public:
    using S::S;
    std::vector<uint8_t> marks;

protected:
    void Take() {
        marks.assign(size_t(this->rows_) * size_t(this->columns_), 0);
        for (int r = 0; r < this->rows_; ++r)
            for (int c = 0; c < this->columns_; ++c)
                marks[size_t(r) * size_t(this->columns_) + size_t(c)] = this->markRow(r)[c];
    }
};
template <class S, bool kSorts = std::is_base_of_v<BlemishClusterSuche4, S>> class MarksOf;
template <class S> class MarksOf<S, false> : public Marks<S> {
public:
    using Marks<S>::Marks;

protected:
    int BlemishClusterung(int r) override {
        if (this->marks.empty())
            this->Take();
        return S::BlemishClusterung(r);
    }
};
template <class S> class MarksOf<S, true> : public Marks<S> {
public:
    using Marks<S>::Marks;

protected:
    int Sortierung() override {
        this->Take();
        return S::Sortierung();
    }
};

// Noisy rows: two channel levels, per-pixel noise, a slow ramp, and sparse hot and cold pixels.
dlx::Plane16 NoisyFrame(int rows, int cols, unsigned seed, double levelA, double levelB, double noise,
                        double rampPerColumn, int spikeEvery) {
    dlx::Plane16 p(rows, cols);
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double level = ((c % 2) == 0 ? levelA : levelB) * (1.0 + rampPerColumn * c);
            double v = level * (1.0 + noise * n(rng));
            if (spikeEvery > 0 && rng() % unsigned(spikeEvery) == 0)
                v = rng() % 2 ? level * 1.6 : level * 0.5;
            p->row(r)[c] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
        }
    return p;
}

struct FrameCase {
    const char* name;
    int rows, cols;
    double levelA, levelB, noise, ramp;
    int spikeEvery;
};

const FrameCase kFrames[] = {
    {"quiet", 12, 64, 1000, 1400, 0.01, 0.0, 0},      {"noisy_spikes", 16, 61, 1000, 1400, 0.03, 0.0, 25},
    {"near_band", 10, 80, 2000, 900, 0.045, 0.0, 40}, {"ramp", 8, 90, 600, 700, 0.01, 0.004, 30},
    {"low_levels", 10, 70, 60, 90, 0.05, 0.0, 30},    {"wide_odd", 6, 257, 3000, 2500, 0.02, 0.001, 15},
};

template <class S> void ExpectSameMarks(Rule rule, const char* search) {
    int compared = 0, marked = 0;
    for (const FrameCase& f : kFrames)
        for (unsigned seed = 1; seed <= 4; ++seed) {
            dlx::Plane16 img = NoisyFrame(f.rows, f.cols, seed, f.levelA, f.levelB, f.noise, f.ramp, f.spikeEvery);
            std::string error;
            const std::vector<uint8_t> want = ReferenceMarks(img, rule, Bands{}, error);
            MarksOf<S> s(nullptr);
            CBlemishPixel2 list(10000);
            if (!error.empty()) {
                EXPECT_THROW(s.Suchen(img.get(), &list), int)
                    << search << " " << f.name << " seed " << seed << ": " << error;
                continue;
            }
            ASSERT_EQ(s.Suchen(img.get(), &list), 1) << search << " " << f.name << " seed " << seed;
            ASSERT_EQ(s.marks.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(s.marks[i], want[i]) << search << " " << f.name << " seed " << seed << ": first mismatch at "
                                               << i / size_t(f.cols) << "," << i % size_t(f.cols);
                marked += want[i];
            }
            ++compared;
        }
    std::printf("%s: %d frames compared, %d marks\n", search, compared, marked);
    EXPECT_GE(compared, 12) << "most frames are searched, not refused";
    EXPECT_GT(marked, 50) << "the frames mark pixels";
}

TEST(ClusterMarking, RunningMeanSearch3MarksAsTheReference) {
    ExpectSameMarks<BlemishClusterSuche3>(Rule::kRunningMean, "Suche3");
}

TEST(ClusterMarking, RunningMeanSearch4MarksAsTheReference) {
    ExpectSameMarks<BlemishClusterSuche4>(Rule::kRunningMean, "Suche4");
}

TEST(ClusterMarking, TrendSearch5MarksAsTheReference) {
    ExpectSameMarks<BlemishClusterSuche5>(Rule::kTrend, "Suche5");
}

// A bright 3 x 3 block on a flat frame: the running mean marks the block alone; the trend level, bent by the
// first bright samples it lets in damped, marks pixels beside the block too (why the block test leaves the trend
// search out).
TEST(ClusterMarking, TrendSearchMarksBesideABlock) {
    dlx::Plane16 img = frame(40, 60);
    for (int r = 20; r < 23; ++r)
        for (int c = 30; c < 33; ++c)
            set(img, {{r, c}});
    std::string error;
    const std::vector<uint8_t> running = ReferenceMarks(img, Rule::kRunningMean, Bands{}, error);
    const std::vector<uint8_t> trend = ReferenceMarks(img, Rule::kTrend, Bands{}, error);
    ASSERT_EQ(error, "");
    int runningOutside = 0, trendOutside = 0, trendInside = 0;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 60; ++c) {
            const bool inside = r >= 20 && r < 23 && c >= 30 && c < 33;
            const size_t i = size_t(r) * 60 + size_t(c);
            EXPECT_EQ(running[i], inside ? 1 : 0) << r << "," << c;
            runningOutside += !inside && running[i];
            trendOutside += !inside && trend[i];
            trendInside += inside && trend[i];
        }
    EXPECT_EQ(runningOutside, 0);
    EXPECT_EQ(trendInside, 9);
    EXPECT_GT(trendOutside, 0);
    MarksOf<BlemishClusterSuche5> s5(nullptr);
    CBlemishPixel2 list(10000);
    ASSERT_EQ(s5.Suchen(img.get(), &list), 1);
    EXPECT_EQ(s5.marks, trend);
}

} // namespace
