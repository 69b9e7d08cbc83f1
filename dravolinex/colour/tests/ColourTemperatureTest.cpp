/*
 * Checks Planck and daylight spectra, their tristimulus sums, the searches that turn a tristimulus
 * back into a temperature, and the Robertson conversions. Expected values are recomputed from
 * formulas in the tests, read from a D65 table on disk, or taken from Little CMS. The search tests
 * make a body colour from a known temperature, hand it to a search and expect that temperature
 * back. Return codes are checked next to outputs preset with marker values, because a refused call
 * must leave its outputs as they were.
 */
#include "dravolinex/colour/ColourTemperature.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drops the range that InitXYZSpektrum reports, so callers pass 300, 790 and 10 themselves. These
// must stay equal to what ObserverTable expects, or spectrum samples and table entries no longer
// pair up.
FarbTripelVektor Observer() {
    FarbTripelVektor cmf(0);
    int first = 0, last = 0, step = 0;
    InitXYZSpektrum(&cmf, first, last, step);
    return cmf;
}

// A file that cannot be opened gives an empty vector rather than an error, so the caller has to
// check the row count. Lines that do not start with two numbers are skipped.
std::vector<std::pair<double, double>> PublishedD65() {
    std::ifstream in(std::string(ORV_SOURCE_DIR) + "/dravolinex/colour/tests/data/cie_d65_10nm.txt");
    std::vector<std::pair<double, double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        double nm, v;
        if (s >> nm >> v)
            rows.push_back({nm, v});
    }
    return rows;
}

} // namespace

TEST(ColourTemperatureTest, ObserverTable) {
    FarbTripelVektor cmf(0);
    int first = 0, last = 0, step = 0;
    EXPECT_EQ(InitXYZSpektrum(&cmf, first, last, step), 0);
    EXPECT_EQ(first, 300);
    EXPECT_EQ(last, 790);
    EXPECT_EQ(step, 10);
    // Both ends count: (790 - 300) / 10 + 1 = 50.
    ASSERT_EQ(cmf.count, 50);
    // The index is (nm - 300) / 10, so 560 nm is entry 26 and 360 nm is entry 6.
    EXPECT_EQ(cmf[26]->v[0], 0.594); // 560 nm
    EXPECT_EQ(cmf[26]->v[1], 0.995);
    EXPECT_EQ(cmf[26]->v[2], 0.004);
    EXPECT_EQ(cmf[6]->v[2], 0.001); // 360 nm
    EXPECT_EQ(cmf[49]->v[0], 0.0);
}

TEST(ColourTemperatureTest, PlanckSpectrum) {
    DVektor out(0);
    ASSERT_EQ(PlanckStrahlungsSpektrum(5000, 300, 790, 10, &out), 0);
    ASSERT_EQ(out.n, 50);
    // Constants of Planck's law for wavelengths in nanometres, so 300.0 and 790.0 enter the
    // formula without conversion.
    const double c1 = 3.7417713721929587e17, c2 = 14387752.339950355;
    EXPECT_DOUBLE_EQ(out.data[0], c1 / ((std::exp(c2 / (300.0 * 5000.0)) - 1.0) * std::pow(300.0, 5)));
    EXPECT_NEAR(out.data[0], 10.515, 0.001);
    EXPECT_DOUBLE_EQ(out.data[49], c1 / ((std::exp(c2 / (790.0 * 5000.0)) - 1.0) * std::pow(790.0, 5)));
    // A reversed range only recreates the vector; a step of 0 or below is refused with nothing written.
    EXPECT_EQ(PlanckStrahlungsSpektrum(5000, 500, 400, 10, &out), 0);
    EXPECT_EQ(out.n, 0);
    DVektor kept(3);
    EXPECT_EQ(PlanckStrahlungsSpektrum(5000, 300, 790, 0, &kept), -3);
    EXPECT_EQ(PlanckStrahlungsSpektrum(5000, 300, 790, -10, &kept), -3);
    // The range asks for about 1e15 samples, more than an int can count, so it must be refused
    // before allocation.
    EXPECT_EQ(PlanckStrahlungsSpektrum(5000, 0, 1e12, 1e-3, &kept), -3); // far too many samples
    EXPECT_EQ(kept.n, 3);
    FarbTripelVektor cmf = Observer();
    FarbTripel t(1, 2, 3);
    EXPECT_EQ(PlanckStrahlungsTripel(5000, 300, 790, 0, &cmf, &t), -3);
    EXPECT_EQ(t.v[1], 2.0);
    double T = 42;
    EXPECT_EQ(PlanckStrahlungsTemperatur(T, 300, 790, 0, &cmf, &t), -3);
    // NaN compares false with everything, so a check for step <= 0 alone would let it pass.
    EXPECT_EQ(TageslichtStrahlungsTemperatur2(T, 300, 790, NAN, &cmf, &t), -3);
    EXPECT_EQ(T, 42.0);
}

TEST(ColourTemperatureTest, DaylightIs100At560) {
    for (double T : {4000.0, 5003.0, 6504.0, 7000.0, 12000.0, 25000.0}) {
        DVektor out(0);
        // First and last wavelength are equal, which yields one sample whatever the step is.
        ASSERT_EQ(TageslichtStrahlungsSpektrum(T, 560, 560, 5, &out), 0) << T;
        ASSERT_EQ(out.n, 1);
        EXPECT_NEAR(out.data[0], 100.0, 1e-12) << T;
    }
}

TEST(ColourTemperatureTest, DaylightAt6504MatchesPublishedD65) {
    const auto d65 = PublishedD65();
    // (780 - 380) / 10 + 1 = 41 rows. This also catches a data file that was not found.
    ASSERT_EQ(d65.size(), 41u);
    DVektor out(0);
    ASSERT_EQ(TageslichtStrahlungsSpektrum(6504, 380, 780, 10, &out), 0);
    ASSERT_EQ(out.n, 41);
    // The tolerance is relative, half a percent of the table value: 0.5 at a value of 100, and
    // tighter where the spectrum is low.
    for (int i = 0; i < 41; ++i)
        EXPECT_NEAR(out.data[i], d65[i].second, 0.005 * d65[i].second) << d65[i].first << " nm";
    // 5 nm samples in between lie on the line of their neighbours.
    DVektor fine(0);
    TageslichtStrahlungsSpektrum(6504, 380, 390, 5, &fine);
    ASSERT_EQ(fine.n, 3);
    EXPECT_NEAR(fine.data[1], (fine.data[0] + fine.data[2]) / 2, 1e-12);
}

TEST(ColourTemperatureTest, DaylightRangeIsRefused) {
    FarbTripelVektor cmf = Observer();
    FarbTripel t(1, 2, 3);
    // The two sides have their own codes, -1 below 4000 and -2 above 25000. NaN is reported as -1,
    // and both limits themselves are accepted further down.
    EXPECT_EQ(TageslichtStrahlungsTripel(3999, 300, 790, 10, &cmf, &t), -1);
    EXPECT_EQ(TageslichtStrahlungsTripel(25001, 300, 790, 10, &cmf, &t), -2);
    EXPECT_EQ(t.v[0], 1.0);
    EXPECT_EQ(t.v[2], 3.0);
    DVektor v(2);
    EXPECT_EQ(TageslichtStrahlungsSpektrum(NAN, 300, 790, 10, &v), -1);
    EXPECT_EQ(v.n, 2);
    EXPECT_EQ(TageslichtStrahlungsTripel(4000, 300, 790, 10, &cmf, &t), 0);
    EXPECT_EQ(TageslichtStrahlungsTripel(25000, 300, 790, 10, &cmf, &t), 0);
}

TEST(ColourTemperatureTest, DaylightLocusAgreesWithLcms) {
    // Multiples of 250 are exact in a double, so the loop does reach 25000, and it passes 7000,
    // where the polynomial changes.
    for (double T = 4000; T <= 25000; T += 250) {
        double x, y;
        dlx::DaylightChromaticity(T, x, y);
        cmsCIExyY wp;
        ASSERT_TRUE(cmsWhitePointFromTemp(&wp, T));
        EXPECT_NEAR(x, wp.x, 1e-5) << T;
        EXPECT_NEAR(y, wp.y, 1e-5) << T;
    }
    // 7000 K itself takes the high-temperature polynomial.
    double x, y;
    dlx::DaylightChromaticity(7000, x, y);
    // Exact equality is needed here: the two daylight polynomials differ by only about 5e-7 at
    // 7000, far less than the 1e-5 allowed in the loop above.
    const double T = 7000, high = -2.0064e9 / (T * T * T) + 1.9018e6 / (T * T) + 0.24748e3 / T + 0.23704;
    EXPECT_EQ(x, high);
    dlx::DaylightChromaticity(6504, x, y);
    EXPECT_NEAR(x, 0.3127, 1e-4);
    EXPECT_NEAR(y, 0.3291, 1e-4);
}

TEST(ColourTemperatureTest, TristimulusIsTheWeightedSum) {
    FarbTripelVektor cmf = Observer();
    FarbTripel t;
    ASSERT_EQ(PlanckStrahlungsTripel(5000, 300, 790, 10, &cmf, &t), 0);
    DVektor s(0);
    PlanckStrahlungsSpektrum(5000, 300, 790, 10, &s);
    double want[3] = {0, 0, 0};
    for (int j = 0; j < 50; ++j)
        for (int c = 0; c < 3; ++c)
            want[c] += s.data[j] * cmf[j]->v[c];
    // The sum carries neither the step width nor a normalising factor, so a tristimulus made with
    // another step has another magnitude.
    for (int c = 0; c < 3; ++c)
        EXPECT_DOUBLE_EQ(t.v[c], want[c]);
}

TEST(ColourTemperatureTest, SearchesApproachTheBodyFromBelow) {
    FarbTripelVektor cmf = Observer();
    FarbTripel body;
    PlanckStrahlungsTripel(5121, 300, 790, 10, &cmf, &body);
    double T = 0;
    ASSERT_EQ(PlanckStrahlungsTemperatur(T, 300, 790, 10, &cmf, &body), 0);
    // The searches stop near the body, not on it: 0.75 K below 5121 here and 0.25 K below with the
    // second search. The exact figures fix the point where each search ends.
    EXPECT_DOUBLE_EQ(T, 5120.25);
    ASSERT_EQ(PlanckStrahlungsTemperatur2(T, 300, 790, 10, &cmf, &body), 0);
    EXPECT_DOUBLE_EQ(T, 5120.75);

    // Other bodies are found within a kelvin by both searches, daylight too.
    for (double want : {2300.0, 3200.0, 6500.0, 9000.0}) {
        // T still holds the result of the search before, so these checks also fail if a search
        // lets its incoming value influence the result.
        PlanckStrahlungsTripel(want, 300, 790, 10, &cmf, &body);
        PlanckStrahlungsTemperatur(T, 300, 790, 10, &cmf, &body);
        EXPECT_NEAR(T, want, 1.0) << want;
        PlanckStrahlungsTemperatur2(T, 300, 790, 10, &cmf, &body);
        EXPECT_NEAR(T, want, 1.0) << want;
    }
    for (double want : {5003.0, 6504.0, 15000.0}) {
        TageslichtStrahlungsTripel(want, 300, 790, 10, &cmf, &body);
        TageslichtStrahlungsTemperatur(T, 300, 790, 10, &cmf, &body);
        EXPECT_NEAR(T, want, 1.0) << want;
        TageslichtStrahlungsTemperatur2(T, 300, 790, 10, &cmf, &body);
        EXPECT_NEAR(T, want, 1.0) << want;
    }
}

TEST(ColourTemperatureTest, SearchesStopAtTheirLimits) {
    FarbTripelVektor cmf = Observer();
    FarbTripel hot, cold;
    // 40000 and 800 lie outside the searched ranges, so no exact match exists and the search has
    // to end at its limit.
    PlanckStrahlungsTripel(40000, 300, 790, 10, &cmf, &hot);
    PlanckStrahlungsTripel(800, 300, 790, 10, &cmf, &cold);
    double T = 0;
    PlanckStrahlungsTemperatur2(T, 300, 790, 10, &cmf, &hot);
    EXPECT_LE(T, 25000.0);
    EXPECT_GT(T, 24800.0); // the low end of the last bracket
    PlanckStrahlungsTemperatur2(T, 300, 790, 10, &cmf, &cold);
    EXPECT_GE(T, 1024.0); // the high end of the last bracket
    EXPECT_LT(T, 1200.0);
    PlanckStrahlungsTemperatur(T, 300, 790, 10, &cmf, &cold);
    EXPECT_GE(T, 1024.0);
    EXPECT_LT(T, 1200.0);
    // The daylight search ends at a higher floor than the Planck searches, 4096 instead of 1024,
    // for the same cold body.
    TageslichtStrahlungsTemperatur(T, 300, 790, 10, &cmf, &cold);
    EXPECT_GE(T, 4096.0);
    EXPECT_LT(T, 4300.0);
    // A target with no colour still ends the searches.
    FarbTripel black(0, 0, 0);
    EXPECT_EQ(PlanckStrahlungsTemperatur(T, 300, 790, 10, &cmf, &black), 0);
    EXPECT_TRUE(std::isfinite(T));
    EXPECT_EQ(PlanckStrahlungsTemperatur2(T, 300, 790, 10, &cmf, &black), 0);
    EXPECT_TRUE(std::isfinite(T));
}

TEST(ColourTemperatureTest, RobertsonRoundTrips) {
    CIE_XYZ xy;
    ASSERT_EQ(PlanckStrahlungsXYZTripelRobertson(5000, 0, &xy), 0);
    EXPECT_NEAR(xy.X, 0.3451, 5e-5);
    EXPECT_NEAR(xy.Y, 0.3516, 5e-5);
    // The three fields hold chromaticity shares that add up to 1, not tristimulus values.
    EXPECT_DOUBLE_EQ(xy.Z, 1.0 - xy.X - xy.Y);
    // The tint starts at 99 so that the expected 0 proves it was written.
    double T = 0, tint = 99;
    ASSERT_EQ(PlanckStrahlungsTemperaturRobertson(T, tint, &xy), 0);
    EXPECT_NEAR(T, 5000.0, 1e-6);
    EXPECT_NEAR(tint, 0.0, 1e-6);

    PlanckStrahlungsXYZTripelRobertson(6500, 10, &xy);
    PlanckStrahlungsTemperaturRobertson(T, tint, &xy);
    // With a tint the way back is slightly inexact, about 0.01 K off, hence the wider tolerances
    // than for tint 0.
    EXPECT_NEAR(T, 6500.01, 0.05);
    EXPECT_NEAR(tint, 10.0, 0.01);

    CIE_XYZ black(0, 0, 0);
    EXPECT_EQ(PlanckStrahlungsTemperaturRobertson(T, tint, &black), 0);
    EXPECT_TRUE(std::isfinite(T));
    CIE_XYZ kept(1, 2, 3);
    EXPECT_EQ(PlanckStrahlungsXYZTripelRobertson(0, 0, &kept), -1);
    EXPECT_EQ(kept.Y, 2.0);
}

TEST(ColourTemperatureTest, RobertsonAgreesWithLcms) {
    const cmsCIExyY whites[] = {{0.3127, 0.3290, 1.0}, {0.3457, 0.3585, 1.0}, {0.44757, 0.40745, 1.0}};
    for (const cmsCIExyY& w : whites) {
        double ours = 0, tint = 0, theirs = 0;
        // The third share is filled in as the remainder, the same form that
        // PlanckStrahlungsXYZTripelRobertson produces.
        CIE_XYZ c(w.x, w.y, 1.0 - w.x - w.y);
        PlanckStrahlungsTemperaturRobertson(ours, tint, &c);
        ASSERT_TRUE(cmsTempFromWhitePoint(&theirs, &w));
        EXPECT_NEAR(ours, theirs, 2.0) << w.x;
    }
}

TEST(ColourTemperatureTest, Chromaticities) {
    FarbTripel t(2, 6, -4);
    // Negative components count as 0: 2 / (2 + 6 + 0) = 0.25. Taking -4 into the sum would give
    // 0.5.
    EXPECT_DOUBLE_EQ(NormiertesXYZ_x(&t), 0.25);
    EXPECT_DOUBLE_EQ(NormiertesXYZ_y(&t), 0.75);
    FarbTripel zero(-1, 0, -2);
    EXPECT_EQ(NormiertesXYZ_x(&zero), 0.0);
    EXPECT_EQ(NormiertesXYZ_y(&zero), 0.0); // a zero sum: no share, not 0 / 0
    EXPECT_EQ(NormierungXYZ_xyz(&t), 0);
    EXPECT_DOUBLE_EQ(t.v[0], 0.25);
    EXPECT_EQ(t.v[2], 0.0);
    NormierungXYZ_xyz(&zero);
    EXPECT_EQ(zero.v[0], 0.0);

    FarbTripel a(1, 1, 1), b(2, 1, 1), c(1, 2, 1), d(1, 1, 1);
    EXPECT_EQ(NormiertesSkalarprodukt2D(&a, &d, &c), 0.0); // b = a: the bare dot product 0
    const double cosine = NormiertesSkalarprodukt2D(&a, &b, &c);
    // Points (1/2, 1/4) and (1/4, 1/2) seen from (1/3, 1/3).
    const double px = 0.5 - 1.0 / 3, py = 0.25 - 1.0 / 3, qx = 0.25 - 1.0 / 3, qy = 0.5 - 1.0 / 3;
    // Seen from the white point the vectors are (1/6, -1/12) and (-1/12, 1/6). Their dot product
    // is -1/36 and the product of their lengths 5/144, so the cosine is -0.8.
    EXPECT_NEAR(cosine, (px * qx + py * qy) / (std::hypot(px, py) * std::hypot(qx, qy)), 1e-12);
}
