/*
 * Checks the object that extends three channel values to a vector of terms and multiplies it by a
 * 3 x n matrix, for single values or whole planes. The model number picks the term set and thus n,
 * so it must be known before a matrix can be accepted. The value form returns raw results, while
 * the plane form overwrites its input, dropping fractions and limiting to 0 and a given maximum.
 * Until a fitting matrix is in place, transformations return 0 and change nothing. Expected values
 * come from simple matrices or from sums computed in the tests.
 */
#include "dravolinex/colour/TolunFarbtransformationsInterface.h"

#include "ColourTestSupport.h"

#include "dravolinex/colour/ColourModelTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// The term set of each model number, written out from the model table.
int ExpectedTermSet(int m) {
    // Three consecutive numbers share a set: 0 .. 2 give 2, 9 gives 2 + 3 = 5 and 35 gives 2 + 11
    // = 13.
    if (m >= 0 && m <= 35)
        return 2 + m / 3;
    if (m >= 54 && m <= 56)
        return 14;
    if (m >= 57 && m <= 59)
        return 15;
    // Here each number has its own set, 2 to 13 in order, so 61 gives 3 just as model 3 does.
    if (m >= 60 && m <= 71)
        return 2 + (m - 60);
    if (m == 77)
        return 14;
    if (m == 78)
        return 15;
    // Gaps in the table and numbers outside it fall back to set 2.
    return 2;
}

std::unique_ptr<TolunFarbtransformationsInterface> MakeTransformations() {
    // The factory hands out a raw pointer; wrapping it at once makes the test its owner.
    return std::unique_ptr<TolunFarbtransformationsInterface>(CreateTolunFarbtransformationsInterface(16383));
}

} // namespace

TEST(TolunFarbtransformationsInterfaceTest, VersionAndLastError) {
    auto t = MakeTransformations();
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(t->GetVersion(a, b, c), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(t->GetLastError(), 0);
}

TEST(TolunFarbtransformationsInterfaceTest, ModelNumbersSelectTheirTermSets) {
    // Runs past both ends of the valid range 0 .. 78 to cover the fallback as well.
    for (int m = -3; m <= 82; ++m) {
        ASSERT_EQ(dlx::ColourModelOf(m).termSet, ExpectedTermSet(m)) << m;
        EXPECT_EQ(dlx::ColourModelOf(m).inRange, m >= 0 && m <= 78) << m;
        // Through the interface: the term count the accepted matrix needs, and the terms themselves.
        auto t = MakeTransformations();
        EXPECT_EQ(t->UpdateRGBErweiterung(m), m);
        auto set = dlx::CreateTermSet(ExpectedTermSet(m));
        const int n = set->Len;
        // One column too many: the matrix must match the term count exactly, not just be large
        // enough.
        DMatrix wrong(3, n + 1);
        EXPECT_EQ(t->Init(&wrong), -1) << m;
        // Rows pick terms 0, n / 2 and n - 1.
        DMatrix pick(3, n);
        // Row r starts at r * n in the flat storage. With n = 3 the ones land at 0, 4 and 8, which
        // is the identity.
        pick.data[0] = 1;
        pick.data[n + n / 2] = 1;
        pick.data[2 * n + n - 1] = 1;
        ASSERT_EQ(t->Init(&pick), 0) << m;
        double o0, o1, o2, terms[kMaxTerme];
        t->Transformation(300, 500, 700, o0, o1, o2);
        set->UpdateVektor(300.0, 500.0, 700.0, terms);
        // Exact comparison is fine, since each row multiplies one term by 1 and the others by 0.
        EXPECT_EQ(o0, terms[0]) << m;
        EXPECT_EQ(o1, terms[n / 2]) << m;
        EXPECT_EQ(o2, terms[n - 1]) << m;
    }
    // The groups named in the table.
    for (int m : {36, 53, 72, 76, 79, -1})
        EXPECT_EQ(dlx::ColourModelOf(m).termSet, 2) << m;
    EXPECT_EQ(dlx::ColourModelOf(61).termSet, dlx::ColourModelOf(3).termSet);
    EXPECT_EQ(dlx::ColourModelOf(77).termSet, dlx::ColourModelOf(54).termSet);
    EXPECT_EQ(dlx::ColourModelOf(78).termSet, dlx::ColourModelOf(57).termSet);
    EXPECT_EQ(dlx::ColourModelOf(1).fit, dlx::ColourFit::LabWeighted);
    EXPECT_EQ(dlx::ColourModelOf(35).fit, dlx::ColourFit::Coupled);
    EXPECT_EQ(dlx::ColourModelOf(66).fit, dlx::ColourFit::LabWeightedRefit);
    EXPECT_EQ(dlx::ColourModelOf(45).fit, dlx::ColourFit::Uniform);
    EXPECT_EQ(dlx::CreateCalibrationModel(dlx::ColourModelOf(9).termSet)->GetErweiterung()->Len, 16);
}

TEST(TolunFarbtransformationsInterfaceTest, IdentityLeavesValuesAndPlanes) {
    auto t = MakeTransformations();
    DMatrix I = MatrixOf(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    ASSERT_EQ(t->Init(0, &I), 0);
    double a, b, c;
    t->Transformation(-5.5, 123.25, 20000.0, a, b, c);
    EXPECT_EQ(a, -5.5); // the value form is unclamped
    EXPECT_EQ(b, 123.25);
    EXPECT_EQ(c, 20000.0);
    ThreePlanes p(3, 5, 0, 8191, 16383);
    // One pixel that differs from its neighbours shows that positions are kept, not only uniform
    // values.
    p.a[4] = 17;
    ASSERT_EQ(t->Transformation(&p.p0, &p.p1, &p.p2, 16383), 0);
    EXPECT_EQ(p.a[4], 17);
    EXPECT_EQ(p.a[0], 0);
    EXPECT_EQ(p.b[7], 8191);
    EXPECT_EQ(p.c[14], 16383);
}

TEST(TolunFarbtransformationsInterfaceTest, PlaneFormTruncatesAndClamps) {
    auto t = MakeTransformations();
    // From a pixel value of 1: outputs 100.9, -0.5 and 16400.
    DMatrix K = MatrixOf(3, 3, {100.9, 0, 0, -0.5, 0, 0, 16400, 0, 0});
    ASSERT_EQ(t->Init(1, &K), 0);
    ThreePlanes p(1, 2, 1, 0, 0);
    ASSERT_EQ(t->Transformation(&p.p0, &p.p1, &p.p2, 16383), 0);
    EXPECT_EQ(p.a[0], 100);
    EXPECT_EQ(p.b[0], 0);
    EXPECT_EQ(p.c[0], 16383);
    // NaN fails every ordinary comparison, and 1e300 does not fit any integer type, so both must
    // be settled before the conversion to 16 bits. The expected results are 0 and the maximum.
    DMatrix nan = MatrixOf(3, 3, {NAN, 0, 0, -3.0, 0, 0, 1e300, 0, 0});
    ASSERT_EQ(t->Init(&nan), 0);
    ThreePlanes q(1, 1, 1, 1, 1);
    t->Transformation(&q.p0, &q.p1, &q.p2, 16383);
    EXPECT_EQ(q.a[0], 0);
    EXPECT_EQ(q.b[0], 0);
    EXPECT_EQ(q.c[0], 16383);
}

TEST(TolunFarbtransformationsInterfaceTest, PlaneFormMatchesAReference) {
    // Model 9 (16 terms) on random pixels against the terms, sums and clamps computed here.
    auto t = MakeTransformations();
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> coef(-0.8, 1.2);
    DMatrix K(3, 16);
    for (int i = 0; i < 48; ++i)
        K.data[i] = coef(rng);
    ASSERT_EQ(t->Init(9, &K), 0);
    ThreePlanes p(7, 9, 0, 0, 0);
    std::uniform_int_distribution<int> px(0, 16383);
    for (size_t i = 0; i < p.a.size(); ++i) {
        p.a[i] = static_cast<uint16_t>(px(rng));
        p.b[i] = static_cast<uint16_t>(px(rng));
        p.c[i] = static_cast<uint16_t>(i == 5 ? 0 : px(rng));
    }
    // The planes are input and output at once, so the reference needs the pixels from before the
    // call.
    const ThreePlanes before = p;
    // A limit below the largest input makes sure that the upper clamp is actually reached.
    ASSERT_EQ(t->Transformation(&p.p0, &p.p1, &p.p2, 12000), 0);
    RGBErweiterung005 terms;
    for (size_t i = 0; i < p.a.size(); ++i) {
        double x[16];
        terms.UpdateVektor(double(before.a[i]), double(before.b[i]), double(before.c[i]), x);
        const uint16_t* got[3] = {&p.a[i], &p.b[i], &p.c[i]};
        for (int r = 0; r < 3; ++r) {
            double s = 0.0;
            for (int j = 0; j < 16; ++j)
                s += K.data[r * 16 + j] * x[j];
            // NaN and negative sums become 0, sums above the limit become 12000 and the rest lose
            // their fraction, so 99.9 gives 99.
            const double want = std::isnan(s) || s < 0 ? 0.0 : (s > 12000 ? 12000.0 : std::trunc(s));
            ASSERT_EQ(*got[r], want) << "pixel " << i << " channel " << r;
        }
    }
}

TEST(TolunFarbtransformationsInterfaceTest, CallsBeforeInitChangeNothing) {
    auto t = MakeTransformations();
    double a = 1, b = 2, c = 3;
    EXPECT_EQ(t->Transformation(10, 20, 30, a, b, c), 0);
    EXPECT_EQ(a, 1.0);
    ThreePlanes p(2, 2, 5, 6, 7);
    EXPECT_EQ(t->Transformation(&p.p0, &p.p1, &p.p2, 16383), 0);
    EXPECT_EQ(p.a[3], 5);
    DMatrix I = MatrixOf(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(t->Init(&I), -1); // no term set yet

    // After UpdateRGBErweiterung without Init(matrix) the object waits for a matrix of the new shape.
    ASSERT_EQ(t->Init(0, &I), 0);
    // Switching the term set drops the accepted matrix, since its 3 columns no longer match the 6
    // terms of model 3.
    t->UpdateRGBErweiterung(3);
    EXPECT_EQ(t->Transformation(10, 20, 30, a, b, c), 0);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(t->Init(&I), -1); // 3 x 3 no longer fits 6 terms
    EXPECT_EQ(t->Transformation(&p.p0, &p.p1, &p.p2, 16383), 0);
    EXPECT_EQ(p.b[0], 6);
}

TEST(TolunFarbtransformationsInterfaceTest, SecondInitResizesAndShortPlanesAreRefused) {
    auto t = MakeTransformations();
    DMatrix I = MatrixOf(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    ASSERT_EQ(t->Init(0, &I), 0);
    DMatrix K(3, 20); // model 12: RGBErweiterung006, 20 terms, the last the constant 1
    // Rows 0 and 1 use only the constant term and give 5 and 6 for any input; row 2 picks the
    // first term, here the input 2.
    K.data[19] = 5;
    K.data[20 + 19] = 6;
    K.data[40 + 0] = 1;
    ASSERT_EQ(t->Init(12, &K), 0);
    double a, b, c;
    t->Transformation(2, 3, 4, a, b, c);
    EXPECT_EQ(a, 5.0);
    EXPECT_EQ(b, 6.0);
    EXPECT_EQ(c, 2.0);

    ThreePlanes p(2, 3, 1, 1, 1);
    ThreePlanes small(2, 2, 9, 9, 9);
    // The second and third planes are each checked against the first: 2 x 2 does not match 2 x 3.
    // The check comes before any pixel is written, so the first plane keeps its 1.
    EXPECT_EQ(t->Transformation(&p.p0, &small.p1, &p.p2, 16383), -1);
    EXPECT_EQ(t->Transformation(&p.p0, &p.p1, &small.p2, 16383), -1);
    EXPECT_EQ(t->Transformation(&p.p0, &p.p1, &p.p2, -1), -1);
    EXPECT_EQ(p.a[0], 1);
    CI2Matrix empty;
    // An empty first plane means there is nothing to do. The call succeeds although the other
    // planes have a different size, and leaves them as they are.
    EXPECT_EQ(t->Transformation(&empty, &small.p1, &small.p2, 16383), 0);
    EXPECT_EQ(small.b[0], 9);
}
