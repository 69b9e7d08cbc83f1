/*
 * Tests the four fitting methods of the calibration models, each in a form that excludes an index
 * range and a form that takes an exclusion vector. A test builds a synthetic chart, sends it
 * through RunFit, and gets result code, matrix, fitted white and Lab errors back as one Fit. That
 * Fit is compared with the map behind the chart, using tolerances, or with the same steps replayed
 * through free functions such as CCGetWeiss and CCLabDifferenz, where matrices and errors must
 * match exactly. The models start with white index 113, so tests on 24 patches mostly set
 * WeissIndex to 3 first.
 */
#include "dravolinex/colour/KalibriereKoeffModell.h"

#include "ChartFixture.h"
#include "dravolinex/colour/CalibrationLeastSquares.h"
#include "dravolinex/colour/SampleWeights.h"
#include "dravolinex/colour/WhiteAndLabError.h"
#include "dravolinex/foundation/ColourVectorFunctions.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Method { SU, SG, SGG, K };
const Method kMethods[] = {Method::SU, Method::SG, Method::SGG, Method::K};

const char* Name(Method m) {
    switch (m) {
    case Method::SU:
        return "_SU";
    case Method::SG:
        return "_SG";
    case Method::SGG:
        return "_SGG";
    case Method::K:
        return "_K";
    }
    // Reached only for a value that is none of the four enumerators; the switch returns in each of
    // its cases.
    return "";
}

// One fit: a range form when ex is null, else the exclusion-vector form.
struct Fit {
    int result = 0;
    DMatrix K;
    CIE_XYZ weiss;
    CIE_LabVektor lab{0};
};

// Calls the member chosen by m and gathers its outputs. With ex set, from and to are ignored, so a
// test can pass the same range to both forms and only the range form reads it.
Fit RunFit(KalibriereKoeffModell000& model, Method m, Chart& chart, int from, int to, IVektor* ex = nullptr) {
    Fit f;
    // A fit that merely appended would report 25 errors on a 24-patch chart, and 1 instead of 0
    // where an empty list is expected.
    f.lab.AddLab(9, 9, 9); // a stale entry that every fit must drop
    auto* rgb = &chart.rgb;
    auto* xyz = &chart.xyz;
    if (ex == nullptr) {
        switch (m) {
        case Method::SU:
            f.result = model.KalibriereKoeffModell_SU(rgb, xyz, &f.weiss, from, to, &f.K, &f.lab);
            break;
        case Method::SG:
            f.result = model.KalibriereKoeffModell_SG(rgb, xyz, &f.weiss, from, to, &f.K, &f.lab);
            break;
        case Method::SGG:
            f.result = model.KalibriereKoeffModell_SGG(rgb, xyz, &f.weiss, from, to, &f.K, &f.lab);
            break;
        case Method::K:
            f.result = model.KalibriereKoeffModell_K(rgb, xyz, &f.weiss, from, to, &f.K, &f.lab);
            break;
        }
    } else {
        switch (m) {
        case Method::SU:
            f.result = model.KalibriereKoeffModell_SU(rgb, xyz, &f.weiss, ex, &f.K, &f.lab);
            break;
        case Method::SG:
            f.result = model.KalibriereKoeffModell_SG(rgb, xyz, &f.weiss, ex, &f.K, &f.lab);
            break;
        case Method::SGG:
            f.result = model.KalibriereKoeffModell_SGG(rgb, xyz, &f.weiss, ex, &f.K, &f.lab);
            break;
        case Method::K:
            f.result = model.KalibriereKoeffModell_K(rgb, xyz, &f.weiss, ex, &f.K, &f.lab);
            break;
        }
    }
    return f;
}

// Euclidean length of a triple. Applied to a Lab difference it is the CIE76 colour difference, so
// (3, 4, 0) gives 5.
double Length(const FarbTripel* t) {
    return std::sqrt(t->v[0] * t->v[0] + t->v[1] * t->v[1] + t->v[2] * t->v[2]);
}

// Scans matrix, Lab errors and white for NaN or infinity. An empty matrix or error list passes
// because its loop never runs, so the tests check sizes separately.
bool Finite(const Fit& f) {
    for (std::size_t i = 0; i < f.K.ElementCount(); ++i)
        if (!std::isfinite(f.K.data[i]))
            return false;
    for (int i = 0; i < f.lab.count; ++i)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(f.lab.GetElement(i)->v[c]))
                return false;
    return std::isfinite(f.weiss.X) && std::isfinite(f.weiss.Y) && std::isfinite(f.weiss.Z);
}

CIE_XYZ Patch(const CIE_XYZVektor& v, int i) {
    const double* p = v.GetElement(i)->v;
    return CIE_XYZ(p[0], p[1], p[2]);
}

// Expands the measured colours with the model's own term list, so that a replay multiplies the
// same terms as the fit under test.
RGBErweiterungVektor TermsOf(KalibriereKoeffModell000& model, Sensor_RGBVektor* rgb) {
    RGBErweiterungVektor t(rgb->count);
    model.InitRGBErweiterungsVektor(rgb, &t);
    return t;
}

// Exact comparison, so a NaN on both sides also fails. The size asserts leave only this helper,
// not the calling test, and keep the loop from reading past the smaller matrix.
void ExpectSameMatrix(const DMatrix& a, const DMatrix& b) {
    ASSERT_EQ(a.rows, b.rows);
    ASSERT_EQ(a.columns, b.columns);
    for (std::size_t i = 0; i < a.ElementCount(); ++i)
        EXPECT_EQ(a.data[i], b.data[i]) << i;
}

// A failure message such as 7/2 means patch 7, component 2 (b).
void ExpectSameLab(const CIE_LabVektor& a, const CIE_LabVektor& b) {
    ASSERT_EQ(a.count, b.count);
    for (int i = 0; i < a.count; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(a.GetElement(i)->v[c], b.GetElement(i)->v[c]) << i << "/" << c;
}

// Marks the half-open range with 1, the value for an excluded patch: Excluding(24, 5, 9) marks 5,
// 6, 7 and 8. There is no bounds check, so to must not exceed n.
IVektor Excluding(int n, int from, int to) {
    IVektor ex(n);
    for (int i = from; i < to; ++i)
        ex.data[i] = 1;
    return ex;
}

} // namespace

// Pairs a factory for each model with its number of expansion terms. That number must come back
// both as Len of the expansion and as the column count of the fitted matrix.
TEST(KalibriereKoeffModellTest, ModelsOwnTheirExpansion) {
    const std::vector<std::pair<std::function<std::unique_ptr<KalibriereKoeffModell000>()>, int>> models = {
        {[] { return std::make_unique<KalibriereKoeffModell002>(); }, 3},
        {[] { return std::make_unique<KalibriereKoeffModell003>(); }, 6},
        {[] { return std::make_unique<KalibriereKoeffModell004>(); }, 9},
        {[] { return std::make_unique<KalibriereKoeffModell005>(); }, 16},
        {[] { return std::make_unique<KalibriereKoeffModell006>(); }, 20},
        {[] { return std::make_unique<KalibriereKoeffModell007>(); }, 6},
        {[] { return std::make_unique<KalibriereKoeffModell008>(); }, 11},
        {[] { return std::make_unique<KalibriereKoeffModell009>(); }, 6},
        {[] { return std::make_unique<KalibriereKoeffModell010>(); }, 9},
        {[] { return std::make_unique<KalibriereKoeffModell011>(); }, 12},
        {[] { return std::make_unique<KalibriereKoeffModell012>(); }, 9},
        {[] { return std::make_unique<KalibriereKoeffModell013>(); }, 12},
        {[] { return std::make_unique<KalibriereKoeffModell014>(); }, 6},
        {[] { return std::make_unique<KalibriereKoeffModell015>(); }, 6},
    };
    Chart chart = MakeChart(240, 113, 77, 0.5);
    // Leaves out 12 patches, 216 to 227. The error list must still have 240 entries, because
    // errors are reported for excluded patches too.
    IVektor ex = Excluding(240, 216, 228);
    for (const auto& [make, len] : models) {
        const std::unique_ptr<KalibriereKoeffModell000> model = make();
        // The default white index matches the white position given to MakeChart above.
        EXPECT_EQ(model->WeissIndex, 113);
        ASSERT_NE(model->GetErweiterung(), nullptr);
        EXPECT_EQ(model->GetErweiterung()->Len, len);
        // Every model fits and reports finite values, also the ill-conditioned polynomial ones on raw 14-bit data.
        for (Method m : kMethods) {
            SCOPED_TRACE(std::to_string(len) + " terms " + Name(m));
            // The result code is not asserted here; this loop only demands the right shape and
            // finite numbers.
            const Fit f = RunFit(*model, m, chart, 0, 0, &ex);
            EXPECT_EQ(f.K.rows, 3);
            EXPECT_EQ(f.K.columns, len);
            EXPECT_EQ(f.lab.count, 240);
            EXPECT_TRUE(Finite(f));
        }
    }
    // The base class used directly must refuse with -1 and still clear the stale Lab entry that
    // RunFit planted.
    KalibriereKoeffModell000 plain;
    Fit f = RunFit(plain, Method::SU, chart, 0, 0);
    EXPECT_EQ(f.result, -1);
    EXPECT_EQ(f.lab.count, 0);
}

// Without noise the three-term model can represent the chart's map exactly, so all methods must
// find it, with errors near zero and a fitted white equal to the white patch within tolerance.
TEST(KalibriereKoeffModellTest, LinearChartsAreRecoveredByEveryMethodAndForm) {
    Chart chart = MakeChart(24, 3, 101);
    KalibriereKoeffModell002 model;
    model.WeissIndex = 3;
    // A vector without marks means the same as the empty range 0, 0: nothing is excluded.
    IVektor none(24);
    for (Method m : kMethods)
        for (bool vectorForm : {false, true}) {
            SCOPED_TRACE(std::string(Name(m)) + (vectorForm ? " exclusion vector" : " range"));
            const Fit f = RunFit(model, m, chart, 0, 0, vectorForm ? &none : nullptr);
            EXPECT_EQ(f.result, 1);
            // Method K is given a bound ten times looser than the other three.
            EXPECT_LT(RelativeErrorOf(ToEigen(f.K), MapMatrix()), m == Method::K ? 1e-4 : 1e-5);
            ASSERT_EQ(f.lab.count, 24);
            for (int i = 0; i < 24; ++i)
                EXPECT_LT(Length(f.lab.GetElement(i)), 1e-3) << i;
            const CIE_XYZ w = Patch(chart.xyz, 3);
            EXPECT_NEAR(f.weiss.X, w.X, 1e-4 * w.X);
            EXPECT_NEAR(f.weiss.Y, w.Y, 1e-4 * w.Y);
            EXPECT_NEAR(f.weiss.Z, w.Z, 1e-4 * w.Z);
        }
}

TEST(KalibriereKoeffModellTest, ExcludedPatchesKeepTheirErrorsAndDoNotMoveTheFit) {
    Chart chart = MakeChart(24, 3, 102);
    // Spoils one component in each of patches 5 to 8: i % 3 picks Z, X, Y and Z in turn. If one of
    // them took part in the fit, the matrix would move away from the map.
    for (int i = 5; i < 9; ++i)
        chart.xyz.GetElement(i)->v[i % 3] *= 1.8;
    KalibriereKoeffModell002 model;
    model.WeissIndex = 3;
    IVektor ex = Excluding(24, 5, 9);
    for (Method m : kMethods)
        for (IVektor* form : {static_cast<IVektor*>(nullptr), &ex}) {
            SCOPED_TRACE(std::string(Name(m)) + (form ? " exclusion vector" : " range"));
            // Both forms describe the same exclusion: the range form reads 5 and 9, the vector
            // form reads the marks in ex.
            const Fit f = RunFit(model, m, chart, 5, 9, form);
            EXPECT_EQ(f.result, 1);
            EXPECT_LT(RelativeErrorOf(ToEigen(f.K), MapMatrix()), 1e-4);
            ASSERT_EQ(f.lab.count, 24);
            for (int i = 0; i < 24; ++i) {
                // Excluded patches must show their large error against the undisturbed fit, and
                // the others must stay near zero. This also proves that errors keep their chart
                // index and are not packed together.
                if (i >= 5 && i < 9)
                    EXPECT_GT(Length(f.lab.GetElement(i)), 3.0) << i;
                else
                    EXPECT_LT(Length(f.lab.GetElement(i)), 1e-3) << i;
            }
        }
}

// The forms differ in the white used for the Lab errors: the range form takes the reference of the
// white patch, the vector form the white that the fit itself produces. The weiss output is the
// fitted white in the range form as well, as the CCGetWeiss check shows.
TEST(KalibriereKoeffModellTest, RangeFormsUseTheChartWhiteAndVectorFormsTheFittedWhite) {
    Chart chart = MakeChart(24, 3, 103, 2.5);
    KalibriereKoeffModell003 model;
    model.WeissIndex = 3;
    IVektor none(24);
    // Reference white of the chart, as opposed to the fitted white in weiss.
    CIE_XYZ W = Patch(chart.xyz, 3);
    RGBErweiterungVektor t = TermsOf(model, &chart.rgb);
    for (Method m : kMethods) {
        SCOPED_TRACE(Name(m));
        const Fit range = RunFit(model, m, chart, 0, 0);
        const Fit vector = RunFit(model, m, chart, 0, 0, &none);
        EXPECT_EQ(range.result, 1);
        EXPECT_EQ(vector.result, 1);
        if (m != Method::SGG) // the refit's outliers depend on the white of the first errors
            ExpectSameMatrix(range.K, vector.K);
        EXPECT_GT(std::fabs(vector.weiss.X - W.X), 1e-6); // a noisy fit: the fitted white is not the chart white

        DMatrix rangeK = range.K, vectorK = vector.K;
        CIE_XYZ rangeWeiss = range.weiss, fitted = vector.weiss;
        CIE_XYZ expectWeiss;
        // CCGetWeiss applies the matrix to the terms of the patch with the given index. Index 3
        // yields the fitted white; the loop further down uses the same call to get the fitted XYZ
        // of each patch.
        CCGetWeiss(3, &t, &rangeK, &expectWeiss);
        EXPECT_EQ(rangeWeiss.Z, expectWeiss.Z);
        CIE_LabVektor againstW(0), againstFit(0);
        CCLabDifferenz(&chart.xyz, &t, &W, &rangeK, &againstW);
        CCLabDifferenz(&chart.xyz, &t, &fitted, &vectorK, &againstFit);
        ExpectSameLab(range.lab, againstW);
        ExpectSameLab(vector.lab, againstFit);

        // Each reported triple's length is the patch's colour difference, as lcms2 computes it from the Lab of
        // reference and fit against the white of the form.
        for (int i = 0; i < 24; ++i) {
            const double* r = chart.xyz.GetElement(i)->v;
            CIE_XYZ p;
            CCGetWeiss(i, &t, &vectorK, &p);
            CIE_Lab lr, lf;
            lr.XYZInit(r[0], r[1], r[2], &fitted);
            lf.XYZInit(p.X, p.Y, p.Z, &fitted);
            const cmsCIELab a = {lr.L, lr.a, lr.b}, b = {lf.L, lf.a, lf.b};
            // lcms2 does its own arithmetic, so this check allows a tiny rounding difference where
            // the replays above demand equality.
            EXPECT_NEAR(Length(vector.lab.GetElement(i)), cmsDeltaE(&a, &b), 1e-12) << i;
        }
    }
}

// Replays the method step by step: weights, first fit, errors, outlier scaling, second fit, final
// errors. Patch 10 gets a Y that is 1.6 times too large so that exactly one outlier exists, and
// patches 20 and 21 are excluded.
TEST(KalibriereKoeffModellTest, SggRefitsOnceWithOutliersWeightedTenTimes) {
    Chart chart = MakeChart(24, 3, 104, 0.3);
    chart.xyz.GetElement(10)->v[1] *= 1.6;
    KalibriereKoeffModell002 model;
    model.WeissIndex = 3;
    const Fit f = RunFit(model, Method::SGG, chart, 20, 22);

    // The same steps by hand.
    CIE_XYZ W = Patch(chart.xyz, 3);
    RGBErweiterungVektor t = TermsOf(model, &chart.rgb);
    XYZGewichtVektor w(24), lab(0);
    CreateGewichtungsvektorLab(&chart.xyz, &W, &w);
    // A copy of the unscaled weight, taken because w is changed in place further down and the
    // factor of 10 is checked against it.
    const XYZGewicht sensitivity = *w.GetElement(10);
    // Zero weights remove patches 20 and 21 from the fit, while w keeps its 24 entries in step
    // with the chart.
    GewichtungsvektorAusblendung(&w, 20, 22);
    DMatrix K(3, 3);
    CCKoeffizientenMatrixMitG(&chart.xyz, &t, &w, &K);
    CIE_LabVektor first(0);
    CCLabDifferenz(&chart.xyz, &t, &W, &K, &first);
    double squares = 0;
    for (int i = 0; i < 24; ++i)
        squares += Length(first.GetElement(i)) * Length(first.GetElement(i));
    // The sum runs over all 24 patches, the excluded ones included, and is divided by 24 - 1 = 23.
    // Twice this value separates outliers from the rest; the next checks make sure that patch 10
    // alone lies above it.
    const double rms = std::sqrt(squares / 23);
    EXPECT_GT(Length(first.GetElement(10)), 2 * rms);
    for (int i = 0; i < 24; ++i)
        EXPECT_TRUE(i == 10 || Length(first.GetElement(i)) < 2 * rms) << i;
    // Takes the errors of the first fit and raises the weights of the outliers in place, so it has
    // to come after the first fit and before the second.
    MultipliziereGewichtungsvektor003(&w, &first, 10.0);
    // Blanking is repeated after the scaling, so patches 20 and 21 enter the refit with weight 0
    // as well.
    GewichtungsvektorAusblendung(&w, 20, 22);
    EXPECT_EQ(w.GetElement(10)->GewichtY, 10 * sensitivity.GewichtY);
    EXPECT_EQ(w.GetElement(20)->GewichtX, 0.0);
    DMatrix refit(3, 3);
    CCKoeffizientenMatrixMitG(&chart.xyz, &t, &w, &refit);
    CIE_LabVektor second(0);
    CCLabDifferenz(&chart.xyz, &t, &W, &refit, &second);

    EXPECT_EQ(f.result, 1);
    ExpectSameMatrix(f.K, refit);
    ExpectSameLab(f.lab, second);
    // A second refit would move the matrix again: the model stops after one.
    CIE_LabVektor third(0);
    // w still carries the first scaling, so a patch that is an outlier again would now reach 100
    // times its original weight.
    MultipliziereGewichtungsvektor003(&w, &second, 10.0);
    DMatrix again(3, 3);
    CCKoeffizientenMatrixMitG(&chart.xyz, &t, &w, &again);
    bool differs = false;
    for (int i = 0; i < 9; ++i)
        differs = differs || again.data[i] != f.K.data[i];
    EXPECT_TRUE(differs);
}

// Method K works on a chart from which the excluded patches have been cut, not on zero weights.
// Both forms must agree with a direct call on the 228 remaining patches, yet report errors for all
// 240.
TEST(KalibriereKoeffModellTest, CoupledFitOnThe240PatchChartUses228PatchesAndReports240Errors) {
    Chart chart = MakeChart(240, 113, 105);
    // Shifts X of the excluded patches only, so the fit must still find the map while their errors
    // become large.
    for (int i = 216; i < 228; ++i)
        chart.xyz.GetElement(i)->v[0] += 40.0;
    KalibriereKoeffModell002 model;
    const Fit range = RunFit(model, Method::K, chart, 216, 228);
    IVektor ex = Excluding(240, 216, 228);
    const Fit vector = RunFit(model, Method::K, chart, 0, 0, &ex);
    EXPECT_EQ(range.result, 1);
    EXPECT_EQ(range.lab.count, 240);
    EXPECT_EQ(vector.lab.count, 240);
    ExpectSameMatrix(range.K, vector.K);

    CIE_XYZVektor kept(0);
    Sensor_RGBVektor keptRgb(0);
    // Cuts the same range out of references and measurements, so the two lists stay paired: 240 -
    // 12 = 228.
    RGBBereichsAusblendung(&chart.xyz, &kept, 216, 228);
    RGBBereichsAusblendung(&chart.rgb, &keptRgb, 216, 228);
    ASSERT_EQ(kept.count, 228);
    RGBErweiterungVektor t = TermsOf(model, &keptRgb);
    // The white is read from the full chart by its own index.
    CIE_XYZ W = Patch(chart.xyz, 113);
    DMatrix K(3, 3);
    ASSERT_EQ(CCKoeffizientenMatrix_Krl(&kept, &t, &W, &K), 1);
    ExpectSameMatrix(range.K, K);
    EXPECT_LT(RelativeErrorOf(ToEigen(range.K), MapMatrix()), 1e-4);
    // Patch 215 is the last one before the excluded range and 220 lies inside it, so a shift in
    // the error indices would show here.
    EXPECT_LT(Length(range.lab.GetElement(215)), 1e-3);
    EXPECT_GT(Length(range.lab.GetElement(220)), 5.0);
}

TEST(KalibriereKoeffModellTest, EmptyAndInvalidRangesExcludeNothing) {
    Chart chart = MakeChart(24, 3, 106, 1.0);
    KalibriereKoeffModell004 model;
    model.WeissIndex = 3;
    for (Method m : kMethods) {
        SCOPED_TRACE(Name(m));
        const Fit all = RunFit(model, m, chart, 0, 0);
        // An empty range, a reversed one and one wholly beyond the 24 patches must each give
        // exactly the result of 0, 0.
        for (auto [from, to] : {std::pair{7, 7}, std::pair{10, 5}, std::pair{30, 40}}) {
            const Fit f = RunFit(model, m, chart, from, to);
            ExpectSameMatrix(f.K, all.K);
            ExpectSameLab(f.lab, all.lab);
        }
    }
}

// The default index 113 does not exist on 24 patches. Patch 0 must then serve both as the fitted
// white and as the reference white of the errors, which is why the chart is built with its white
// at 0.
TEST(KalibriereKoeffModellTest, WhiteIndexOutsideTheChartPicksPatchZero) {
    Chart chart = MakeChart(24, 0, 107, 1.0);
    KalibriereKoeffModell002 model; // 113 on 24 patches
    const Fit f = RunFit(model, Method::SU, chart, 0, 0);
    EXPECT_EQ(f.result, 1);
    RGBErweiterungVektor t = TermsOf(model, &chart.rgb);
    DMatrix K = f.K;
    CIE_XYZ white0;
    CCGetWeiss(0, &t, &K, &white0);
    EXPECT_EQ(f.weiss.X, white0.X);
    CIE_LabVektor lab(0);
    CIE_XYZ W = Patch(chart.xyz, 0);
    CCLabDifferenz(&chart.xyz, &t, &W, &K, &lab);
    ExpectSameLab(f.lab, lab);
}

// Charts that cannot be fitted properly must yield -1 and finite outputs, never NaN or infinity.
// The cases share one model, so a refused fit must not spoil the next.
TEST(KalibriereKoeffModellTest, DegenerateChartsGiveFiniteResultsOrRefuse) {
    KalibriereKoeffModell002 model;
    model.WeissIndex = 3;
    IVektor all = Excluding(24, 0, 24);
    for (Method m : kMethods) {
        SCOPED_TRACE(Name(m));
        // Every patch excluded: no channel has information.
        Chart chart = MakeChart(24, 3, 108);
        for (IVektor* form : {static_cast<IVektor*>(nullptr), &all}) {
            // The range 0, 24 and the vector all both exclude the whole chart. The fit is refused,
            // but 24 errors are still reported.
            const Fit f = RunFit(model, m, chart, 0, 24, form);
            EXPECT_EQ(f.result, -1);
            EXPECT_TRUE(Finite(f));
            EXPECT_EQ(f.lab.count, 24);
        }
        // A black white patch reference: no Lab value exists against it (the range forms, and the weights and
        // the linearised fit of the vector forms, need it).
        Chart black = MakeChart(24, 3, 109);
        *black.xyz.GetElement(3) = FarbTripel(0, 0, 0);
        IVektor none(24);
        const Fit againstChart = RunFit(model, m, black, 0, 0);
        EXPECT_EQ(againstChart.result, -1);
        EXPECT_TRUE(Finite(againstChart));
        const Fit againstFit = RunFit(model, m, black, 0, 0, &none);
        // Only SU needs neither weights nor a linearised fit, so its vector form succeeds against
        // its own fitted white.
        EXPECT_EQ(againstFit.result, m == Method::SU ? 1 : -1);
        EXPECT_TRUE(Finite(againstFit));
        // A white patch the fit makes black: the vector forms fall back to the chart white.
        Chart dark = MakeChart(24, 3, 110);
        *dark.rgb.GetElement(3) = FarbTripel(0, 0, 0);
        // Excluding patch 3 keeps its false measurement out of the fit. The model has only the
        // three linear terms, so RGB 0, 0, 0 gives a fitted white of 0, 0, 0 for any matrix.
        IVektor keepWhite = Excluding(24, 3, 4);
        const Fit f = RunFit(model, m, dark, 0, 0, &keepWhite);
        // The fallback still counts as a failure in the result code, although 24 usable errors
        // against the chart white are returned.
        EXPECT_EQ(f.result, -1);
        EXPECT_TRUE(Finite(f));
        ASSERT_EQ(f.lab.count, 24);
        RGBErweiterungVektor t = TermsOf(model, &dark.rgb);
        CIE_XYZ W = Patch(dark.xyz, 3);
        DMatrix K = f.K;
        CIE_LabVektor againstW(0);
        CCLabDifferenz(&dark.xyz, &t, &W, &K, &againstW);
        ExpectSameLab(f.lab, againstW);
        // Term list and references of different lengths, and an empty chart.
        Chart uneven = MakeChart(24, 3, 111);
        // Shortens only the measured list: 20 colours against 24 references.
        uneven.rgb.count = 20;
        const Fit u = RunFit(model, m, uneven, 0, 0);
        EXPECT_EQ(u.result, -1);
        EXPECT_TRUE(Finite(u));
        Chart empty;
        const Fit e = RunFit(model, m, empty, 0, 0);
        EXPECT_EQ(e.result, -1);
        // The column count comes from the model's terms, not from the patches, so an empty chart
        // still gives three columns.
        EXPECT_EQ(e.K.columns, 3);
        EXPECT_EQ(e.lab.count, 0);
        EXPECT_TRUE(Finite(e));
    }
}
