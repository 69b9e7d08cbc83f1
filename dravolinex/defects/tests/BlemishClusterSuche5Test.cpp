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
