// Spectra, product spectra, normalisations, colour temperature and the chart computed from spectra in the colour
// management interface.
#include "dravolinex/colour/ColourTemperature.h"
#include "dravolinex/colour/TolunFarbmanagementInterface1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Peak the normalisations scale to: 16383 = 2^14 - 1, the largest 14-bit value.
constexpr double M = 16383.0;

// A spectrum of 50 distinct triples over 300 .. 790 nm.
CIE_XYZVektor XyzRamp() {
    CIE_XYZVektor v(0);
    // Entry k stands for 300 + 10 k nm, so 420 nm is k = 12 with the triple (13, 25, 88). The
    // channels have different slopes, so a swapped channel or a shifted index shows up in the
    // tests.
    for (int k = 0; k < 50; ++k)
        v.AddXYZ(k + 1.0, 2.0 * k + 1.0, 100.0 - k);
    return v;
}

TEST(TolunFarbmanagementSpektren, ValuesAtAWavelength) {
    TolunFarbmanagementInterface1 f;
    CIE_XYZVektor v = XyzRamp();
    // On success this setter returns the number of entries the range needs, (790 - 300) / 10 + 1 =
    // 50. The light and filter setters return 0 instead.
    ASSERT_EQ(f.SetXYZSpektrum(&v, 300, 790, 10), 50);
    double X, Y, Z;
    // Below the first wavelength the first entry is returned as it is; nothing is extrapolated.
    f.GetXYZSpektrumWert(299, X, Y, Z);
    EXPECT_EQ(X, 1.0);
    EXPECT_EQ(Z, 100.0);
    // 790 hits the last entry exactly, where no right-hand neighbour exists to interpolate with,
    // and 1000 lies beyond it. Both must give entry 49, which is (50, 99, 51).
    for (int l : {790, 1000}) {
        f.GetXYZSpektrumWert(l, X, Y, Z);
        EXPECT_EQ(X, 50.0);
        EXPECT_EQ(Y, 99.0);
        EXPECT_EQ(Z, 51.0);
    }
    // Halfway between (1, 1, 100) at 300 nm and (2, 3, 99) at 310 nm, which gives (1.5, 2, 99.5).
    f.GetXYZSpektrumWert(305, X, Y, Z);
    EXPECT_DOUBLE_EQ(X, 1.5);
    EXPECT_DOUBLE_EQ(Y, 2.0);
    EXPECT_DOUBLE_EQ(Z, 99.5);
    f.GetXYZSpektrumWert(427, X, Y, Z); // 420 + 0.7 of the step to 430
    EXPECT_DOUBLE_EQ(X, 13.0 + 0.7);

    // The default table: the 300 nm triple below, the 790 nm triple above, means in between.
    TolunFarbmanagementInterface1 d;
    double a[3], b[3], m[3];
    d.GetRGBSpektrumWert(560, a[0], a[1], a[2]);
    d.GetRGBSpektrumWert(570, b[0], b[1], b[2]);
    d.GetRGBSpektrumWert(565, m[0], m[1], m[2]);
    for (int c = 0; c < 3; ++c)
        EXPECT_DOUBLE_EQ(m[c], a[c] + 0.5 * (b[c] - a[c]));
    EXPECT_DOUBLE_EQ(a[1], 0.995);

    DVektor light(3);
    light.data[0] = 10;
    light.data[1] = 20;
    light.data[2] = 40;
    // Three values for 400, 450 and 500 nm. 475 nm lies midway between 20 and 40 and so reads 30,
    // while wavelengths outside the range take the nearest end value.
    ASSERT_EQ(f.SetLichtSpektrum(&light, 400, 500, 50), 0);
    double L;
    f.GetLichtSpektrumWert(100, L);
    EXPECT_EQ(L, 10.0);
    f.GetLichtSpektrumWert(475, L);
    EXPECT_EQ(L, 30.0);
    f.GetLichtSpektrumWert(900, L);
    EXPECT_EQ(L, 40.0);
}

TEST(TolunFarbmanagementSpektren, BadRangesAreRefusedAndChangeNothing) {
    TolunFarbmanagementInterface1 f;
    CIE_XYZVektor v = XyzRamp();
    EXPECT_EQ(f.SetXYZSpektrum(&v, 300, 790, 0), -1);
    EXPECT_EQ(f.SetXYZSpektrum(&v, 300, 800, 10), -1); // 51 entries needed
    // A range of a single wavelength still needs one entry, so an empty vector is refused.
    Sensor_RGBVektor rgb(0);
    EXPECT_EQ(f.SetRGBSpektrum(&rgb, 300, 300, 10), -1);
    DVektor shortLight(2);
    // 400, 500, 600 and 700 nm need four values, but the vector holds two.
    EXPECT_EQ(f.SetLichtSpektrum(&shortLight, 400, 700, 100), -1);
    EXPECT_EQ(f.SetFilterSpektrum(&shortLight, 400, 500, -5), -1);
    CIE_XYZVektor out(0);
    int a, b, c;
    EXPECT_EQ(f.GetXYZSpektrum(&out, a, b, c), 50);
    // Packs first, last and step into one number so that a single comparison checks all three:
    // 300, 790 and 10 become 300790010. This works because last and step stay below 1000.
    EXPECT_EQ(a * 1000000 + b * 1000 + c, 300790010);
    EXPECT_DOUBLE_EQ((*out[25])[1], 0.995); // still the colour-matching table at 550 nm
    DVektor l(0);
    f.GetLichtSpektrum(&l, a, b, c);
    // The untouched light is one value over the range 0 .. 0 with step 1, which the packed form
    // shows as 1.
    EXPECT_EQ(l.n, 1);
    EXPECT_EQ(a * 1000000 + b * 1000 + c, 1);

    // A refused daylight temperature keeps the old light range and spectrum.
    ASSERT_EQ(f.CreatePlanckSpektrum(5000, 380, 780, 20), 0);
    // The codes tell the reasons apart: -1 for a temperature that is too low, -2 for one that is
    // too high. A step of 0 also gives -1, even though 6500 K itself is accepted below.
    EXPECT_EQ(f.CreateTageslichtSpektrum(3000, 400, 700, 10), -1);
    EXPECT_EQ(f.CreateTageslichtSpektrum(30000, 400, 700, 10), -2);
    EXPECT_EQ(f.CreateTageslichtSpektrum(6500, 400, 700, 0), -1);
    f.GetLichtSpektrum(&l, a, b, c);
    // Still the Planck spectrum: (780 - 380) / 20 + 1 = 21 values. The accepted daylight call
    // below replaces range and values together, giving 31.
    EXPECT_EQ(l.n, 21);
    EXPECT_EQ(a * 1000000 + b * 1000 + c, 380780020);
    ASSERT_EQ(f.CreateTageslichtSpektrum(6500, 400, 700, 10), 0);
    f.GetLichtSpektrum(&l, a, b, c);
    EXPECT_EQ(l.n, 31);
    EXPECT_EQ(a * 1000000 + b * 1000 + c, 400700010);
}

TEST(TolunFarbmanagementSpektren, ChartSpectraKeepTagAndWhite) {
    TolunFarbmanagementInterface1 f;
    CI2Matrix m;
    ASSERT_EQ(m.Create(2, 3), 0);
    for (int i = 0; i < 6; ++i)
        m.data[i] = static_cast<uint16_t>(4000 + i);
    // Without a third argument the white index takes the value of the tag, so both read back as 5.
    EXPECT_EQ(f.SetFarbtafelSpektrum(&m, 5), 0);
    m.data[0] = 1; // the interface holds its own copy
    // Starts without dimensions; the getter has to give it the 2 x 3 shape of the stored matrix.
    CI2Matrix out;
    int tag = 0, white = 0;
    EXPECT_EQ(f.GetFarbtafelSpektrum(&out, tag, white), 0);
    EXPECT_EQ(tag, 5);
    EXPECT_EQ(white, 5);
    ASSERT_EQ(out.rows, 2);
    ASSERT_EQ(out.columns, 3);
    EXPECT_EQ(out.data[0], 4000);
    EXPECT_EQ(out.data[5], 4005);
    EXPECT_EQ(f.SetFarbtafelSpektrum(&m, 1, 7), 0);
    EXPECT_EQ(f.GetFarbtafelSpektrum(&out, tag, white), 0);
    EXPECT_EQ(tag * 10 + white, 17);
    out.Clear();
    m.Clear();
}

// Light 400 .. 600 nm in steps of 50, RGB spectrum of distinct triples.
void SmallSpectra(TolunFarbmanagementInterface1& f) {
    // The light rises from 1 at 400 nm to 5 at 600 nm. A failing ASSERT in this helper returns
    // only from the helper, so the calling test would carry on with partly set spectra.
    DVektor light(5);
    for (int k = 0; k < 5; ++k)
        light.data[k] = 1.0 + k;
    ASSERT_EQ(f.SetLichtSpektrum(&light, 400, 600, 50), 0);
    Sensor_RGBVektor rgb(0);
    for (int k = 0; k < 50; ++k)
        rgb.AddRGB(10.0 + k, 100.0 - k, 3.0 + 0.5 * k);
    ASSERT_EQ(f.SetRGBSpektrum(&rgb, 300, 790, 10), 50);
    // One value over 0 .. 0 works as a flat filter, because each wavelength beyond the range takes
    // the end value 0.5.
    DVektor filter(1);
    filter.data[0] = 0.5;
    ASSERT_EQ(f.SetFilterSpektrum(&filter, 0, 0, 1), 0);
}

TEST(TolunFarbmanagementSpektren, ProductSpectraAndNormalisations) {
    TolunFarbmanagementInterface1 f;
    SmallSpectra(f);
    Sensor_RGBVektor p(3);
    // The entry put in beforehand must be replaced by the product, not kept in front of it;
    // otherwise the count would not be 5.
    p.AddRGB(1, 1, 1);
    ASSERT_EQ(f.RGBSpektrumMalLichtSpektrum(&p), 5);
    ASSERT_EQ(p.count, 5);
    for (int k = 0; k < 5; ++k) {
        // The product lies on the light's grid, so light entry k meets RGB entry i = 10 + 5 k. For
        // k = 2 that is 500 nm, i = 20 and L = 3, giving R = 3 * 30 = 90 and B = 3 * 13 = 39.
        const double l = 400 + 50 * k, i = (l - 300) / 10, L = 1.0 + k;
        EXPECT_DOUBLE_EQ((*p[k])[0], L * (10.0 + i));
        EXPECT_DOUBLE_EQ((*p[k])[2], L * (3.0 + 0.5 * i));
    }
    Sensor_RGBVektor pf(0);
    ASSERT_EQ(f.RGBSpektrumMalFilterSpektrumMalLichtSpektrum(&pf), 5);
    // At 600 nm green is 5 * 70 = 350 without the filter and 175 with it.
    EXPECT_DOUBLE_EQ((*pf[4])[1], 0.5 * (*p[4])[1]);
    CIE_XYZVektor px(0);
    ASSERT_EQ(f.XYZSpektrumMalLichtSpektrum(&px), 5);
    EXPECT_DOUBLE_EQ((*px[3])[1], 4.0 * 0.995); // 550 nm

    // Equal sums, peak M.
    Sensor_RGBVektor n2(p);
    EXPECT_EQ(f.RGBVektorNormierung2(&n2), 0);
    double sum[3] = {0, 0, 0}, top = 0;
    for (int k = 0; k < 5; ++k)
        for (int c = 0; c < 3; ++c) {
            // The three channel sums are compared with each other, while the peak is taken over
            // all channels together. Equalising the sums needs a factor per channel, so ratios
            // between channels are not kept here, unlike in the form tested next.
            sum[c] += (*n2[k])[c];
            top = std::max(top, (*n2[k])[c]);
        }
    EXPECT_NEAR(sum[0], sum[1], 1e-9 * sum[0]);
    EXPECT_NEAR(sum[0], sum[2], 1e-9 * sum[0]);
    EXPECT_NEAR(top, M, 1e-9);
    // One factor: ratios kept, only the largest value reaches M.
    Sensor_RGBVektor n1(p);
    EXPECT_EQ(f.RGBVektorNormierung1(&n1), 0);
    EXPECT_DOUBLE_EQ((*n1[4])[1], M); // 5 * 70 is the largest entry
    EXPECT_DOUBLE_EQ((*n1[2])[1] / (*n1[2])[0], (*p[2])[1] / (*p[2])[0]);

    Sensor_RGBVektor m1(p), m2(p);
    // The second argument picks the normalisation: 1 applies the single common factor, 0 the equal
    // sums. The flat filter would cancel out in either of them, so these comparisons do not show
    // whether it takes part.
    EXPECT_EQ(f.GetRGBLichtSpektrum(&m1, 1), 5);
    EXPECT_EQ(f.GetRGBLichtSpektrum(&m2, 0), 5);
    EXPECT_DOUBLE_EQ((*m1[1])[2], (*n1[1])[2]);
    EXPECT_DOUBLE_EQ((*m2[1])[2], (*n2[1])[2]);

    Sensor_RGBVektor zero(0);
    zero.AddRGB(0, 0, 0);
    zero.AddRGB(-1, 0, -2);
    // Without a positive value there is no maximum to scale by. The call reports -1 and leaves the
    // entries as they were.
    EXPECT_EQ(f.RGBVektorNormierung1(&zero), -1);
    EXPECT_EQ((*zero[1])[0], -1.0);
}

TEST(TolunFarbmanagementSpektren, ChartNormalisationsScaleValuesAndSpread) {
    TolunFarbmanagementInterface1 f;
    Sensor_RGBVektor chart(0);
    chart.AddRGB(100, 0, 50);
    chart.AddRGB(400, 0, 25);
    f.SetColorCheckerRGBVektor(&chart);
    Sensor_RGBVektor out(0);
    // Green has no positive maximum: its factor stays 1.
    EXPECT_EQ(f.RGBVektorNormierung0(), 0);
    f.GetColorCheckerRGBVektor(&out);
    // Each channel is scaled by its own maximum, red by M / 400 and blue by M / 50. The red value
    // 100 therefore becomes M / 4, and the blue 50 in the first patch becomes M.
    EXPECT_DOUBLE_EQ((*out[1])[0], M);
    EXPECT_DOUBLE_EQ((*out[0])[0], M / 4);
    EXPECT_EQ((*out[0])[1], 0.0);
    EXPECT_DOUBLE_EQ((*out[0])[2], M);

    // The previous call scaled the values held by the interface, so the raw chart has to be set
    // again. The local chart still has its original numbers because the interface does not work on
    // it.
    f.SetColorCheckerRGBVektor(&chart);
    EXPECT_EQ(f.RGBVektorNormierung1(), 0);
    f.GetColorCheckerRGBVektor(&out);
    EXPECT_DOUBLE_EQ((*out[1])[0], M);
    // One factor, M / 400, now applies to all channels, so blue 50 ends at M / 8 instead of M.
    EXPECT_DOUBLE_EQ((*out[0])[2], 50 * M / 400);

    Sensor_RGBVektor dark(0);
    dark.AddRGB(0, -3, 0);
    f.SetColorCheckerRGBVektor(&dark);
    // Zero and negative values alone give neither form a positive maximum, so both refuse and the
    // -3 stays.
    EXPECT_EQ(f.RGBVektorNormierung0(), -1);
    EXPECT_EQ(f.RGBVektorNormierung1(), -1);
    f.GetColorCheckerRGBVektor(&out);
    EXPECT_EQ((*out[0])[1], -3.0);
}

TEST(TolunFarbmanagementSpektren, WhitesFromSpectra) {
    TolunFarbmanagementInterface1 f; // default light: one zero value
    Sensor_RGB w;
    // With a zero light the channel sums are 0 and cannot serve as divisors. The call still
    // returns 0 and yields equal thirds.
    EXPECT_EQ(f.BerechneRGBWeissAusSpektren(&w), 0);
    EXPECT_DOUBLE_EQ(w.R, 1.0 / 3);
    EXPECT_DOUBLE_EQ(w.G, 1.0 / 3);
    EXPECT_DOUBLE_EQ(w.B, 1.0 / 3);
    SmallSpectra(f);
    EXPECT_EQ(f.BerechneRGBWeissAusSpektren(&w), 0);
    Sensor_RGBVektor p(0);
    f.RGBSpektrumMalFilterSpektrumMalLichtSpektrum(&p);
    double s[3] = {0, 0, 0};
    for (int k = 0; k < p.count; ++k)
        for (int c = 0; c < 3; ++c)
            s[c] += (*p[k])[c];
    // The white is the sum of the filtered product divided by its green sum. Here the sums are
    // 250, 575 and 110, so R is about 0.435, G exactly 1 and B about 0.191.
    EXPECT_DOUBLE_EQ(w.R, s[0] / s[1]);
    EXPECT_EQ(w.G, 1.0);
    EXPECT_DOUBLE_EQ(w.B, s[2] / s[1]);
    CIE_XYZ x;
    EXPECT_EQ(f.BerechneXYZWeissAusSpektren(&x), 0);
    EXPECT_EQ(x.Y, 1.0);
}

// The chart, light and expected XYZ written by data/make_chart_xyz_reference.py.
struct SpectraFixture {
    // Chart wavelengths in tenths of a nanometre, one for each column of the chart matrix.
    std::vector<int> tenths;
    // One row per patch with a value for each wavelength; 10000 stands for a reflectance of 1.
    std::vector<std::vector<int>> patches;
    // First wavelength, last wavelength and step of the light, in nanometres.
    int range[3] = {0, 0, 0};
    std::vector<double> light;
    std::vector<std::array<double, 3>> xyz;
};

// Each line is a keyword followed by its numbers, and lines with another keyword are skipped. A
// file that cannot be opened gives an empty fixture, which the size checks in the XYZ test then
// report.
SpectraFixture LoadFixture() {
    SpectraFixture s;
    std::ifstream in(std::string(ORV_SOURCE_DIR) + "/dravolinex/colour/tests/data/chart_xyz_reference.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string key;
        l >> key;
        if (key == "wavelengths") {
            // The loop ends at the first failed extraction, which is normally the end of the line,
            // so the number of values need not be stated in the file.
            for (int v; l >> v;)
                s.tenths.push_back(v);
        } else if (key == "patch") {
            s.patches.emplace_back();
            for (int v; l >> v;)
                s.patches.back().push_back(v);
        } else if (key == "light") {
            l >> s.range[0] >> s.range[1] >> s.range[2];
            for (double v; l >> v;)
                s.light.push_back(v);
        } else if (key == "xyz") {
            std::array<double, 3> t{};
            l >> t[0] >> t[1] >> t[2];
            s.xyz.push_back(t);
        }
    }
    return s;
}

// Builds the matrix layout the interface expects: row 0 holds the wavelengths and row r holds
// patch r - 1, hence one row more than there are patches. Each patch must have at least as many
// values as there are wavelengths, since the columns are read without a length check.
void LoadInto(TolunFarbmanagementInterface1& f, const SpectraFixture& s, int white) {
    CI2Matrix m;
    ASSERT_EQ(m.Create(static_cast<int>(s.patches.size()) + 1, static_cast<int>(s.tenths.size())), 0);
    for (int c = 0; c < m.columns; ++c) {
        m.row(0)[c] = static_cast<uint16_t>(s.tenths[c]);
        for (int r = 1; r < m.rows; ++r)
            m.row(r)[c] = static_cast<uint16_t>(s.patches[r - 1][c]);
    }
    ASSERT_EQ(f.SetFarbtafelSpektrum(&m, 1, white), 0);
    m.Clear();
    DVektor light(static_cast<int>(s.light.size()));
    for (int k = 0; k < light.n; ++k)
        light.data[k] = s.light[k];
    ASSERT_EQ(f.SetLichtSpektrum(&light, s.range[0], s.range[1], s.range[2]), 0);
}

TEST(TolunFarbmanagementSpektren, ChartXYZFromSpectraMatchesTheOfflineFixture) {
    const SpectraFixture s = LoadFixture();
    ASSERT_EQ(s.patches.size(), 6u);
    ASSERT_EQ(s.xyz.size(), 6u);
    TolunFarbmanagementInterface1 f;
    LoadInto(f, s, 2);
    // The result is not returned but stored as the chart's XYZ vector. The white index given with
    // the spectra goes with it, which is why 2 is read back below.
    EXPECT_EQ(f.BerechneColorCheckerXYZVektorAusSpektren(), 0);
    CIE_XYZVektor out(0);
    int type = 0, white = 0;
    ASSERT_EQ(f.GetColorCheckerXYZVektor(&out, type, white), 6);
    EXPECT_EQ(white, 2);
    // The tolerance is relative, so it stays equally strict for dark and bright patches.
    for (int p = 0; p < 6; ++p)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR((*out[p])[c], s.xyz[p][c], 1e-12 * s.xyz[p][c]) << p << " " << c;
}

TEST(TolunFarbmanagementSpektren, ChartSpectraCalibrationClearsExclusions) {
    const SpectraFixture s = LoadFixture();
    TolunFarbmanagementInterface1 f;
    LoadInto(f, s, 0);
    DVektor filter(1);
    // A flat filter of 1 leaves the sensor products unchanged.
    filter.data[0] = 1.0;
    f.SetFilterSpektrum(&filter, 0, 0, 1);
    CIE_LabVektor lab(0);
    // 79 lies just past the last model number, 78. The refusal must come before the exclusions are
    // cleared, so the default range 216 .. 228 is still there.
    EXPECT_EQ(f.FarbtafelSpektrenKalibrierung(79, &lab, nullptr), -1);
    int first = 0, end = 0;
    f.GetCalibrationExcludeRange(first, end);
    EXPECT_EQ(first * 1000 + end, 216228);

    EXPECT_EQ(f.FarbtafelSpektrenKalibrierung(0, &lab, nullptr), 0);
    f.GetCalibrationExcludeRange(first, end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 0);
    IVektor ex(0);
    f.GetCalibrationExcludeRange(&ex);
    // One flag per patch, all zero: the old range belonged to another chart layout and would make
    // no sense for six patches.
    ASSERT_EQ(ex.n, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ex.data[i], 0);
    // The measured side is the sensor's view of the same spectra, scaled so that its peak is M, and nothing
    // else (no illumination correction).
    Sensor_RGBVektor rgb(0);
    ASSERT_EQ(f.GetColorCheckerRGBVektor(&rgb), 6);
    double top = 0;
    for (int p = 0; p < 6; ++p)
        top = std::max({top, (*rgb[p])[0], (*rgb[p])[1], (*rgb[p])[2]});
    EXPECT_DOUBLE_EQ(top, M);
    // The default RGB spectrum is the colour-matching table: the chart RGB is the chart XYZ times one factor.
    CIE_XYZVektor xyz(0);
    int type, white;
    f.GetColorCheckerXYZVektor(&xyz, type, white);
    // The common factor is taken from red and X of the first patch; all other patches and channels
    // must then agree with it.
    const double k = (*rgb[0])[0] / (*xyz[0])[0];
    for (int p = 0; p < 6; ++p)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR((*rgb[p])[c], k * (*xyz[p])[c], 1e-9 * M);
    EXPECT_EQ(lab.count, 6);
}

// A chart of `patches` random reflectances over W columns 400 nm + 50 k, under flat light and filter.
struct SyntheticChart {
    CI2Matrix spectra;
    // The sensitivities the solver should find again, one triple per wavelength column.
    std::vector<std::array<double, 3>> sensor;
    Sensor_RGBVektor rgb{0};
    SyntheticChart(int patches, int W, unsigned seed) {
        std::mt19937 g(seed);
        std::uniform_int_distribution<int> refl(1500, 9500);
        spectra.Create(patches + 1, W);
        for (int k = 0; k < W; ++k) {
            // Wavelengths are stored in tenths of a nanometre: column 1 holds 4500 for 450 nm.
            spectra.row(0)[k] = static_cast<uint16_t>(4000 + 500 * k);
            // Small values keep the fixed regularisation small against the normal matrix.
            sensor.push_back({10.0 + 1.5 * k, 45.0 - 2.0 * k + 0.5 * (k % 3), 5.0 + 7.5 * (k % 4)});
        }
        for (int p = 0; p < patches; ++p) {
            double sum[3] = {0, 0, 0};
            for (int k = 0; k < W; ++k) {
                const int v = refl(g);
                spectra.row(p + 1)[k] = static_cast<uint16_t>(v);
                // The chart RGB is the exact linear response without noise: reflectance v / 10000
                // times sensitivity, summed over the columns. With flat light and filter, the
                // solver can therefore recover the sensor up to its regularisation.
                for (int c = 0; c < 3; ++c)
                    sum[c] += v / 10000.0 * sensor[k][c];
            }
            rgb.AddRGB(sum[0], sum[1], sum[2]);
        }
    }
    ~SyntheticChart() { spectra.Clear(); }
    void Load(TolunFarbmanagementInterface1& f, int lightFirst, int lightLast) {
        ASSERT_EQ(f.SetFarbtafelSpektrum(&spectra, 1, 0), 0);
        f.SetColorCheckerRGBVektor(&rgb);
        // The same single 1.0 serves as light and filter. Both callers pass 0 and 0 as light
        // range, for which one value is enough.
        DVektor one(1);
        one.data[0] = 1.0;
        f.SetLichtSpektrum(&one, lightFirst, lightLast, 1000);
        f.SetFilterSpektrum(&one, 0, 0, 1);
    }
};

TEST(TolunFarbmanagementSpektren, SensorSpectraFromTheChart) {
    {
        // 30 patches give 30 equations per channel for 6 unknown sensitivities, so the system is
        // well overdetermined.
        SyntheticChart c(30, 6, 3);
        TolunFarbmanagementInterface1 f;
        c.Load(f, 0, 0);
        ASSERT_EQ(f.BerechneRGBSpektrenAusFarbtafel(), 0);
        Sensor_RGBVektor out(0);
        int first, last, step;
        // The result replaces the stored 50-entry spectrum and takes over the chart's own grid,
        // 400 .. 650 nm in steps of 50.
        ASSERT_EQ(f.GetRGBSpektrum(&out, first, last, step), 6);
        EXPECT_EQ(first, 400);
        EXPECT_EQ(last, 650);
        EXPECT_EQ(step, 50);
        for (int k = 0; k < 6; ++k)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR((*out[k])[ch], c.sensor[k][ch], 0.01 * c.sensor[k][ch]) << k << " " << ch;
    }
    // Refusals leave the RGB spectrum alone.
    auto unchanged = [](TolunFarbmanagementInterface1& f) {
        Sensor_RGBVektor out(0);
        int first, last, step;
        EXPECT_EQ(f.GetRGBSpektrum(&out, first, last, step), 50);
        EXPECT_EQ(first * 1000 + step, 300010);
    };
    {
        // 24 patches cannot determine 31 unknowns per channel, and the call answers with -2.
        SyntheticChart c(24, 31, 4);
        TolunFarbmanagementInterface1 f;
        c.Load(f, 0, 0);
        EXPECT_EQ(f.BerechneRGBSpektrenAusFarbtafel(), -2);
        unchanged(f);
        // 23 RGB values face 24 patch rows. Rows and values are paired by index, so a differing
        // count is refused with -1.
        Sensor_RGBVektor fewer(0);
        for (int p = 0; p < 23; ++p)
            fewer.AddRGB(1000, 1000, 1000);
        f.SetColorCheckerRGBVektor(&fewer);
        EXPECT_EQ(f.BerechneRGBSpektrenAusFarbtafel(), -1);
        unchanged(f);
    }
}

TEST(TolunFarbmanagementSpektren, TemperaturesRoundTrip) {
    TolunFarbmanagementInterface1 f;
    for (double T : {3000.0, 5000.0, 9000.0}) {
        CIE_XYZ w;
        ASSERT_EQ(f.SetPlanckTemperatur(&w, T, 0.0, 0.0), 0);
        EXPECT_NEAR(w.X + w.Y + w.Z, 1.0, 1e-12);
        // The offsets start at 9, far from the expected 0, so a call that forgets to write them
        // fails the checks.
        double t = 0, a = 9, b = 9;
        ASSERT_EQ(f.GetPlanckTemperatur(&w, t, a, b), 0);
        EXPECT_NEAR(t, T, 0.01 * T);
        EXPECT_NEAR(a, 0.0, 0.2);
        EXPECT_NEAR(b, 0.0, 0.2);
        // The radiator's own white: y of the round trip lies on the locus.
        ASSERT_EQ(f.SetPlanckTemperatur2(&w, T, 0.0), 0);
        double dy = 9;
        ASSERT_EQ(f.GetPlanckTemperatur2(&w, t, dy), 0);
        EXPECT_NEAR(t, T, 0.01 * T);
        EXPECT_NEAR(dy, 0.0, 1e-3);
    }
    for (double T : {5000.0, 6500.0, 12000.0}) {
        CIE_XYZ w;
        ASSERT_EQ(f.SetTageslichtTemperatur(&w, T, 0.0, 0.0), 0);
        double t = 0, a = 9, b = 9;
        ASSERT_EQ(f.GetTageslichtTemperatur(&w, t, a, b), 0);
        EXPECT_NEAR(t, T, 0.01 * T);
        EXPECT_NEAR(a, 0.0, 0.2);
        // The form with a single offset must return the 0.002 it was given, not just a zero, which
        // shows that the offset enters the colour and is separated from the temperature again.
        ASSERT_EQ(f.SetTageslichtTemperatur(&w, T, 0.002), 0);
        double dy = 0;
        ASSERT_EQ(f.GetTageslichtTemperatur(&w, t, dy), 0);
        EXPECT_NEAR(t, T, 0.01 * T);
        EXPECT_NEAR(dy, 0.002, 2e-4);
    }
    // Robertson's forms are the plain functions.
    CIE_XYZ xy;
    // This form writes chromaticity: X and Y carry x and y, whereas the form with two offsets
    // above yields a triple whose sum is 1.
    ASSERT_EQ(f.SetPlanckTemperatur(&xy, 5000.0, 0.0), 0);
    EXPECT_NEAR(xy.X, 0.3451, 5e-5);
    EXPECT_NEAR(xy.Y, 0.3516, 5e-5);
    double T = 0, d = 1;
    ASSERT_EQ(f.GetPlanckTemperatur(&xy, T, d), 0);
    EXPECT_NEAR(T, 5000.0, 1e-6);
    EXPECT_NEAR(d, 0.0, 1e-6);
    // y limited to 1 - x.
    CIE_XYZ w;
    // An offset of 5 pushes y far beyond any real colour. It stops at 1 - x, where z would become
    // negative, and an offset of -5 stops at 0.
    ASSERT_EQ(f.SetPlanckTemperatur2(&w, 4000.0, 5.0), 0);
    EXPECT_DOUBLE_EQ(w.Y, 1.0 - w.X);
    EXPECT_EQ(w.Z, 0.0);
    ASSERT_EQ(f.SetPlanckTemperatur2(&w, 4000.0, -5.0), 0);
    EXPECT_EQ(w.Y, 0.0);
    // Daylight outside its range passes the function's refusal on and leaves the output.
    CIE_XYZ kept(1, 2, 3);
    EXPECT_EQ(f.SetTageslichtTemperatur(&kept, 3000.0, 0.0), -1);
    EXPECT_EQ(f.SetTageslichtTemperatur(&kept, 26000.0, 0.0, 0.0), -2);
    EXPECT_EQ(kept.Y, 2.0);
}

TEST(TolunFarbmanagementSpektren, SpectralCalibration) {
    TolunFarbmanagementInterface1 f;
    CIE_LabVektor lab(0);
    // The spectral calibration takes a smaller set of model numbers than the chart calibration: 3
    // is refused here, although it selects a term set elsewhere.
    EXPECT_EQ(f.SpektrenKalibrierung(3, &lab), -1);
    EXPECT_EQ(f.SpektrenKalibrierung(-1, &lab), -1);
    // A calibration with a larger model leaves 3 x 11 matrices and model 8 behind.
    Sensor_RGBVektor rgb(0);
    CIE_XYZVektor xyz(0);
    std::mt19937 g(5);
    std::uniform_real_distribution<double> u(500, 15000);
    for (int i = 0; i < 24; ++i) {
        const double r = u(g), gg = u(g), b = u(g);
        rgb.AddRGB(r, gg, b);
        // XYZ is an exact linear mix of RGB, so the preparatory calibration gets consistent data.
        xyz.AddXYZ(0.004 * r + 0.002 * gg, 0.002 * r + 0.005 * gg, 0.006 * b);
    }
    f.SetColorCheckerXYZVektor(&xyz, 3, 3);
    IVektor ex(24);
    f.SetCalibrationExcludeRange(&ex);
    ASSERT_EQ(f.Kalibrierung(8, &rgb, &lab, nullptr), 0);
    int model = -1;
    DMatrix m;
    f.GetTransformationsMatrixXYZk(model, &m);
    ASSERT_EQ(model, 8);

    // The default light is a single zero, which would make all product spectra zero and leave
    // nothing to fit.
    ASSERT_EQ(f.CreateTageslichtSpektrum(6500, 380, 780, 10), 0);
    ASSERT_EQ(f.SpektrenKalibrierung(0, &lab), 0);
    f.GetTransformationsMatrixXYZk(model, &m);
    EXPECT_EQ(model, 0);
    // Rows and columns packed into one number, 33 for 3 x 3. The matrices must shrink from the 3 x
    // 11 left by model 8, or model 0 would be paired with the wrong width.
    EXPECT_EQ(m.rows * 10 + m.columns, 33);
    f.GetTransformationsMatrixXYZPur(model, &m);
    EXPECT_EQ(model, 0);
    // The RGB spectrum is the colour-matching table: the fitted matrix maps the normalised channels back.
    DMatrix t;
    CIE_XYZ cw;
    Sensor_RGB sw;
    f.GetTransformationsMatrix(model, &t, &cw, &sw);
    EXPECT_EQ(t.rows * 10 + t.columns, 33);
    // Without this check the loop below would pass on an empty vector.
    EXPECT_GT(lab.count, 0);
    for (int i = 0; i < lab.count; ++i)
        EXPECT_NEAR(std::hypot((*lab[i])[0], (*lab[i])[1], (*lab[i])[2]), 0.0, 1e-3);
    // The spectral form: once set, it reads back as it was set (Set takes the whites of the spectra).
    ASSERT_EQ(f.SpektrenKalibrierung(2, &lab), 0);
    DMatrix a;
    EXPECT_EQ(f.GetSpektrenTransformationsMatrix(&a), 0);
    EXPECT_EQ(a.rows * 10 + a.columns, 33);
    // Changing one element makes the matrix differ from the fitted one, so the read-back can only
    // match if the setter took effect.
    a.data[1] += 0.25;
    EXPECT_EQ(f.SetSpektrenTransformationsMatrix(&a), 0);
    DMatrix back;
    EXPECT_EQ(f.GetSpektrenTransformationsMatrix(&back), 0);
    // The added 1 keeps the tolerance usable for elements near zero.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.data[i], a.data[i], 1e-9 * (1 + std::abs(a.data[i])));
}

} // namespace
