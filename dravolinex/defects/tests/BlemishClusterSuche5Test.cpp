#include "ClusterSearchTestSupport.h"

using namespace cst;

namespace {

// Same-colour step of 5 % of the starting level along every row.
dlx::Plane16 ramp() {
    auto p = frame(6, 80);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 80; ++c)
            p->row(r)[c] = static_cast<uint16_t>(1000 + 25 * c);
    return p;
}

int marked(const CBlemishPixel2& l) {
    return l.AnzPunktDefekte + l.AnzSpaltenDefekte + l.AnzZeilenDefekte + l.AnzDoppelSpaltenDefekte +
           l.AnzClusterDefekte;
}

TEST(BlemishClusterSuche5, RampIsMarkedOnlyByRunningMean) {
    auto img = ramp();
    CBlemishPixel2 a(10000), b(10000);
    BlemishClusterSuche4 s4(nullptr);
    BlemishClusterSuche5 s5(nullptr);
    s4.Suchen(img.get(), &a);
    s5.Suchen(img.get(), &b);
    EXPECT_GT(marked(a), 0);
    EXPECT_EQ(marked(b), 0);
}

// Below a level of 100 the bands are 100 x factor: a +8 step at level 50 stays unmarked, +15 is marked.
TEST(BlemishClusterSuche5, LowLevelUsesConstantThresholds) {
    auto img = frame(6, 80, 50);
    img->row(3)[50] = 58;
    CBlemishPixel2 a(10000), b(10000);
    BlemishClusterSuche4 s4(nullptr);
    BlemishClusterSuche5 s5(nullptr);
    s4.Suchen(img.get(), &a);
    s5.Suchen(img.get(), &b);
    EXPECT_EQ(a.AnzPunktDefekte, 1); // 10 % of 50
    EXPECT_EQ(marked(b), 0);
    img->row(3)[50] = 65; // marked; the level then overshoots and marks a few pixels after it
    s5.Suchen(img.get(), &b);
    EXPECT_GT(marked(b), 0);
}

TEST(BlemishClusterSuche5, HistogramFollowsTheRamp) {
    auto img = ramp();
    std::vector<int> bins(3000), counts(3000);
    BlemishClusterSuche5 s(nullptr);
    s.SwlHistgramm(img.get(), 3000, bins.data(), counts.data());
    long long total = 0, near = 0;
    for (int i = 0; i < 3000; ++i) {
        total += counts[i];
        if (i >= 1000 && i <= 1060)
            near += counts[i];
    }
    EXPECT_EQ(total, 6 * 60);
    EXPECT_EQ(near, total); // within one step (5 %) of the level
}

} // namespace

namespace {

// Channel A's thresholds pinned to 0: every deviation of its samples is marked.
class NoBandA : public BlemishClusterSuche5 {
public:
    using BlemishClusterSuche5::BlemishClusterSuche5;
    int UpdateSchwellen0(double) override {
        for (double& t : thresholds_[0])
            t = 0;
        return 1;
    }
};
// The level update replaced by "the level is the sample": nothing ever deviates after the first sample.
class FollowsSamples : public BlemishClusterSuche5 {
public:
    using BlemishClusterSuche5::BlemishClusterSuche5;
    int UpdateZustand(double value, double& level, double& trend, double) override {
        level = value;
        trend = 0;
        return 1;
    }
};
class Plain5 : public BlemishClusterSuche5 {
public:
    using BlemishClusterSuche5::BlemishClusterSuche5;
};

dlx::Plane16 noisyClusterFrame(int rows, int cols) {
    dlx::Plane16 p(rows, cols);
    uint32_t seed = 4;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            seed = seed * 1664525u + 1013904223u;
            p->row(r)[c] = static_cast<uint16_t>(900 + 3 * c + (seed >> 24) % 60 + ((seed >> 8) % 97 == 0 ? 800 : 0));
        }
    return p;
}

TEST(BlemishClusterSuche5, OverriddenTrendStepsChangeTheMarks) {
    auto img = noisyClusterFrame(12, 90);
    CBlemishPixel2 base(10000), zero(10000), follow(10000), plain(10000);
    BlemishClusterSuche5 s(nullptr);
    s.Suchen(img.get(), &base);
    NoBandA a(nullptr);
    a.Suchen(img.get(), &zero);
    // Every second sample marked: the marks join into one cluster over the image.
    ASSERT_EQ(zero.AnzClusterDefekte, 1);
    EXPECT_GT((*zero.ClusterDefektListe)[0].height * (*zero.ClusterDefektListe)[0].width, 12 * 80);
    FollowsSamples f(nullptr);
    f.Suchen(img.get(), &follow);
    EXPECT_NE(marked(follow), marked(base));

    // A subclass that overrides nothing walks the virtual steps and finds exactly what the class finds.
    Plain5 p(nullptr);
    p.Suchen(img.get(), &plain);
    ASSERT_GT(marked(base), 0);
    ASSERT_EQ(base.AnzPunktDefekte, plain.AnzPunktDefekte);
    ASSERT_EQ(base.AnzClusterDefekte, plain.AnzClusterDefekte);
    ASSERT_EQ(marked(base), marked(plain));
    for (int i = 0; i < base.AnzPunktDefekte; ++i)
        EXPECT_EQ((*base.PunktDefektListe)[i], (*plain.PunktDefektListe)[i]);
    std::vector<int> bins(3000), c1(3000), c2(3000);
    s.SwlHistgramm(img.get(), 3000, bins.data(), c1.data());
    p.SwlHistgramm(img.get(), 3000, bins.data(), c2.data());
    EXPECT_EQ(c1, c2);
}

TEST(BlemishClusterSuche5, UpdateStepsFollowTheirFormulas) {
    struct Open : BlemishClusterSuche5 {
        using BlemishClusterSuche5::BlemishClusterSuche5;
        using BlemishClusterSuche5::UpdateMarkierung0;
        using BlemishClusterSuche5::UpdateSchwellen1;
        using BlemishClusterSuche5::UpdateZustand;
        using BlemishClusterSuche5::constantThresholds_;
        using BlemishClusterSuche5::markPixel_;
        using BlemishClusterSuche5::outOfBand_;
        using BlemishClusterSuche5::thresholds_;
    } s(nullptr);
    double level = 1000, trend = 5;
    s.UpdateZustand(1100, level, trend, 0.8); // L' = 1005 x 0.8 + 1100 x 0.2 = 1024, T = 0.2 x 24 + 5 x 0.8 = 8.8
    EXPECT_DOUBLE_EQ(level, 1005 * 0.8 + 1100 * (1 - 0.8));
    EXPECT_DOUBLE_EQ(trend, (1 - 0.8) * (level - 1000) + 5 * 0.8);

    // Bands: mark above 100, update above 40, mark below 100, update below 40.
    s.thresholds_[0][0] = 100, s.thresholds_[0][1] = 40, s.thresholds_[0][2] = 100, s.thresholds_[0][3] = 40;
    unsigned char mark = 0;
    s.markPixel_ = &mark;
    s.outOfBand_[0] = 0;
    EXPECT_DOUBLE_EQ(s.UpdateMarkierung0(20), 1.0); // in band
    EXPECT_EQ(s.outOfBand_[0], 0);
    EXPECT_DOUBLE_EQ(s.UpdateMarkierung0(50), 40.0 / 50); // update band only: damped, not marked
    EXPECT_EQ(mark, 0);
    EXPECT_DOUBLE_EQ(s.UpdateMarkierung0(-200), -40.0 / -200); // mark band below: marked, damped
    EXPECT_EQ(mark, 1);
    EXPECT_DOUBLE_EQ(s.UpdateMarkierung0(200), 40.0 / 200);
    EXPECT_EQ(s.outOfBand_[0], 3);
    EXPECT_DOUBLE_EQ(s.UpdateMarkierung0(200), 1.0); // the fourth in a row enters undamped
    s.markPixel_ = nullptr;

    s.constantThresholds_[0] = 11, s.constantThresholds_[1] = 12, s.constantThresholds_[2] = 13,
    s.constantThresholds_[3] = 14;
    s.UpdateSchwellen1(80); // below the floor of 100: the constants
    EXPECT_EQ(std::vector<double>(s.thresholds_[1], s.thresholds_[1] + 4), (std::vector<double>{11, 12, 13, 14}));
    s.UpdateSchwellen1(2000); // above: band factor x level
    EXPECT_DOUBLE_EQ(s.thresholds_[1][0], s.bands.markAbove * 2000);
    EXPECT_DOUBLE_EQ(s.thresholds_[1][3], s.bands.updateBelow * 2000);
}

} // namespace
