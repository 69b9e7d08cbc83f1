/*
 * Tests CNoisefilterSUSAN on single planes (WorkCI) and Bayer mosaics (WorkBM), partly with small
 * images whose result can be worked out by hand and partly against ReferenceSusan. That template
 * holds the weighting rule once; PlaneReference and BayerReference give it a pick function with
 * their own border rule and step. Most tests follow one order: SetParameter or the defaults, a
 * region, an output of the region's size, then the work call. Outputs are filled beforehand with a
 * known value, so a refused call can be shown to have written nothing.
 */
#include "dravolinex/filters/CNoisefilterSUSAN.h"

#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/testing/Region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using dlx::testing::Region;
using dlxtest::FilledPlane;
using dlxtest::FirstMismatch;
using dlxtest::Pixels;
using dlxtest::RandomPlane;

namespace {

// The filter written out pixel by pixel. pick(y, x, a, b) gives the input value of window position (a, b)
// (-r .. r) around region pixel (y, x); masks and table follow their formulas.
template <class Pick>
std::vector<uint16_t> ReferenceSusan(int rows, int cols, int r, double sigma, double t, bool bayer, Pick pick) {
    std::vector<uint16_t> out(size_t(rows) * cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int c = pick(y, x, 0, 0);
            // The sums are float, in contrast to a double-sum reference. The mean is truncated
            // afterwards, so a rounding error just below a whole number costs a full level.
            float sw = 0.0f, swv = 0.0f;
            for (int a = -r; a <= r; ++a)
                for (int b = -r; b <= r; ++b) {
                    const int q = a * a + b * b;
                    // On a mosaic the neighbour (a, b) lies at (2a, 2b), with squared distance 4q;
                    // on a plane it is q. The centre gets no weight in either case.
                    const float m =
                        q == 0 ? 0.0f
                               : float(std::exp(bayer ? -4.0 * q / (sigma * sigma) : -double(q) / (sigma * sigma)));
                    const int v = pick(y, x, a, b);
                    const double dt = (c - v) / t;
                    const float w = m * float(std::exp(-(dt * dt)));
                    sw += w;
                    swv += w * float(v);
                }
            // A total weight of 0 means that no neighbour is near enough in brightness, and the
            // pixel keeps its value.
            out[size_t(y) * cols + x] = sw > 0.0f ? uint16_t(swv / sw) : uint16_t(c);
        }
    return out;
}

// Mirror with the edge repeated: -1 -> 0, -2 -> 1, n -> n - 1.
int Mirror(int k, int n) {
    // This reflects once only, which is right for k from -n to 2n - 1. With n = 2, a k of -3 gives
    // 2, still outside, so smaller images need another check.
    return k < 0 ? -k - 1 : (k >= n ? 2 * n - 1 - k : k);
}

// The nearest same-colour position inside 0 .. n - 1 (n >= 2).
int SameColour(int k, int n) {
    // For a negative k this gives 1 when k is odd and 0 when it is even: -1 becomes 1 and -2
    // becomes 0. Plain mirroring would send -1 to 0 and change the colour.
    if (k < 0)
        return k & 1;
    // With n = 16, position 16 reads 14 and position 17 reads 15.
    if (k >= n)
        return ((n - 1 - k) % 2 == 0) ? n - 1 : n - 2;
    return k;
}

// Neighbours are adjacent pixels, so the window reaches r beyond the region; the region itself may
// also start outside the image.
std::vector<uint16_t> PlaneReference(const CI2Matrix* in, const CBereich_Offset& g, int r, double sigma, double t) {
    return ReferenceSusan(int(g.height()), int(g.width()), r, sigma, t, false, [&](int y, int x, int a, int b) {
        return int(in->row(Mirror(g.firstRow + y + a, in->rows))[Mirror(g.firstColumn + x + b, in->columns)]);
    });
}

// Steps of 2 stay on the centre's colour and make the window reach 2r. No phase number is needed,
// since parity alone keeps the colours apart.
std::vector<uint16_t> BayerReference(const CI2Matrix* in, const CBereich_Offset& g, int r, double sigma, double t) {
    return ReferenceSusan(int(g.height()), int(g.width()), r, sigma, t, true, [&](int y, int x, int a, int b) {
        return int(
            in->row(SameColour(g.firstRow + y + 2 * a, in->rows))[SameColour(g.firstColumn + x + 2 * b, in->columns)]);
    });
}

} // namespace

TEST(CNoisefilterSUSAN, DefaultsAndSigmaTable) {
    CNoisefilterSUSAN f;
    EXPECT_EQ(f.Maximum(), 16383);
    EXPECT_EQ(f.Mode(), 1);
    EXPECT_EQ(f.Threshold(), 350.0);
    EXPECT_EQ(f.Radius(), 3);
    EXPECT_EQ(f.Sigma(), 1.99);
    // Radii 1 to 4 have fixed sigmas; the cases for 5 and 7 expect (r - 1) / 1.5.
    const struct {
        int radius;
        double sigma;
    } cases[] = {{1, 0.67}, {2, 1.32}, {3, 1.99}, {4, 2.65}, {5, 4.0 / 1.5}, {7, 6.0 / 1.5}};
    for (const auto& c : cases) {
        EXPECT_EQ(f.SetParameter(4095, 2, 100.0, c.radius), 0) << c.radius;
        EXPECT_DOUBLE_EQ(f.Sigma(), c.sigma) << c.radius;
        const size_t n = size_t(2 * c.radius + 1);
        ASSERT_EQ(f.PlaneMask().size(), n * n);
        EXPECT_EQ(f.PlaneMask()[n * n / 2], 0.0f);
        EXPECT_EQ(f.BayerMask()[n * n / 2], 0.0f);
        // Entry 0 is the corner (-r, -r), where q = 2r². Entry 1 of the Bayer mask is (-r, -r +
        // 1), with q = r² + (r - 1)²; it would expose a wrong line length or order that the corner
        // cannot.
        EXPECT_EQ(f.PlaneMask()[0], float(std::exp(-2.0 * c.radius * c.radius / (c.sigma * c.sigma))));
        EXPECT_EQ(f.BayerMask()[1], float(std::exp(-4.0 * (c.radius * c.radius + (c.radius - 1) * (c.radius - 1)) /
                                                   (c.sigma * c.sigma))));
    }
    // From here on the settings of the last case hold: radius 7, mode 2, maximum 4095 and
    // threshold 100.
    EXPECT_NEAR(f.Sigma(), 4.0, 1e-15);
    EXPECT_EQ(f.Mode(), 2);
    // The pointer stands in the middle of the table, at difference 0, so indices run from -4095 to
    // 4095. A difference equal to the threshold has the weight exp(-1).
    const float* lut = f.BrightnessAt0();
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut[0], 1.0f);
    EXPECT_EQ(lut[100], float(std::exp(-1.0)));
    EXPECT_EQ(lut[-4095], lut[4095]);
}

TEST(CNoisefilterSUSAN, RefusedSettingsLeaveNoInconsistentTable) {
    CNoisefilterSUSAN f;
    auto in = RandomPlane(6, 6, 1, 1000);
    auto out = FilledPlane(6, 6, 7);
    CBereich_Offset g = Region(0, 0, 5, 5);

    // One object goes through all the refusals in turn. Each must leave it in a state where the
    // work calls return 1, and not with an older table or mask still in use.
    EXPECT_NE(f.SetParameter(0, 1, 350.0, 3), 0); // no table for a zero maximum
    EXPECT_EQ(f.WorkCI(&g, in.get(), out.get()), 1);
    EXPECT_EQ(f.WorkBM(&g, in.get(), out.get()), 1);
    EXPECT_NE(f.SetParameter(1000, 1, 350.0, 0), 0); // no masks for radius 0
    EXPECT_TRUE(f.PlaneMask().empty());
    EXPECT_EQ(f.WorkCI(&g, in.get(), out.get()), 1);
    EXPECT_NE(f.SetParameter(1000, 1, 350.0, CNoisefilterSUSAN::kMaxRadius + 1), 0);
    EXPECT_EQ(f.WorkBM(&g, in.get(), out.get()), 1);
    EXPECT_EQ(Pixels(out.get()), std::vector<uint16_t>(36, 7));

    // A valid setting makes the same object work again, so a refusal is not permanent.
    EXPECT_EQ(f.SetParameter(1000, 1, 350.0, 2), 0);
    EXPECT_EQ(f.WorkCI(&g, in.get(), out.get()), 0);
}

TEST(CNoisefilterSUSAN, SizeMismatchOrEmptyRegionWritesNothing) {
    CNoisefilterSUSAN f;
    auto in = RandomPlane(8, 8, 2, 16383);
    // The first two regions are 5 x 6 and 6 x 5 against a 5 x 5 output, each wrong in one
    // dimension. The third ends before it begins.
    for (auto g : {Region(0, 0, 4, 5), Region(0, 0, 5, 4), Region(3, 3, 2, 2)}) {
        auto out = FilledPlane(5, 5, 9);
        EXPECT_EQ(f.WorkCI(&g, in.get(), out.get()), 1);
        EXPECT_EQ(f.WorkBM(&g, in.get(), out.get()), 1);
        EXPECT_EQ(Pixels(out.get()), std::vector<uint16_t>(25, 9));
    }
    // A region outside the input has nothing to filter.
    CBereich_Offset far = Region(20, 20, 24, 24);
    auto out = FilledPlane(5, 5, 9);
    EXPECT_EQ(f.WorkCI(&far, in.get(), out.get()), 1);
    EXPECT_EQ(f.WorkBM(&far, in.get(), out.get()), 1);
    EXPECT_EQ(Pixels(out.get()), std::vector<uint16_t>(25, 9));
}

TEST(CNoisefilterSUSAN, FlatPlanesStayFlat) {
    CNoisefilterSUSAN f;
    // The values are not arbitrary: the float mean of a flat area can fall just short and be
    // truncated, as 3000 does with these same defaults in BayerPhasesUseOnlyTheirOwnColour.
    for (int v : {0, 1, 100, 1000, 4095, 16383}) {
        auto in = FilledPlane(9, 11, uint16_t(v));
        auto out = FilledPlane(9, 11, 1);
        CBereich_Offset g = Region(0, 0, 8, 10);
        ASSERT_EQ(f.WorkCI(&g, in.get(), out.get()), 0);
        EXPECT_EQ(Pixels(out.get()), std::vector<uint16_t>(99, uint16_t(v))) << v;
        ASSERT_EQ(f.WorkBM(&g, in.get(), out.get()), 0);
        EXPECT_EQ(Pixels(out.get()), std::vector<uint16_t>(99, uint16_t(v))) << v;
    }
}

TEST(CNoisefilterSUSAN, LoneBrightPixelTakesTheMeanOfItsNeighbours) {
    CNoisefilterSUSAN f;
    // Brightness weights of 1 everywhere: the output is the mask-weighted mean of the eight neighbours.
    ASSERT_EQ(f.SetParameter(16383, 1, 1e9, 1), 0);
    auto in = FilledPlane(5, 5, 101);
    for (int y : {1, 3})
        for (int x : {1, 3})
            in->row(y)[x] = 100; // diagonals of the centre
    in->row(2)[2] = 9000;
    auto out = FilledPlane(1, 1, 0);
    CBereich_Offset g = Region(2, 2, 2, 2);
    ASSERT_EQ(f.WorkCI(&g, in.get(), out.get()), 0);
    const double s2 = 0.67 * 0.67, m1 = std::exp(-1.0 / s2), m2 = std::exp(-2.0 / s2);
    const double mean = (4 * m1 * 101 + 4 * m2 * 100) / (4 * m1 + 4 * m2); // 100.90...
    // Makes sure that the example can tell the two apart: 100.90 is 100 when truncated but 101
    // when rounded.
    ASSERT_GT(mean - std::floor(mean), 0.5);
    EXPECT_EQ(out->data[0], uint16_t(std::floor(mean))); // truncated, not rounded

    // Default threshold: the bright pixel carries no weight of its own and falls to its flat surroundings.
    ASSERT_EQ(f.SetParameter(16383, 1, 350.0, 3), 0);
    // All neighbours differ from 900 by the same 400, so they share one brightness weight, about
    // 0.27. It cancels in the division and leaves exactly the surroundings.
    auto flat = FilledPlane(9, 9, 500);
    flat->row(4)[4] = 900;
    auto res = FilledPlane(9, 9, 0);
    CBereich_Offset all = Region(0, 0, 8, 8);
    ASSERT_EQ(f.WorkCI(&all, flat.get(), res.get()), 0);
    EXPECT_EQ(res->row(4)[4], 500);
}

TEST(CNoisefilterSUSAN, FarNeighboursLeaveThePixelAsItIs) {
    CNoisefilterSUSAN f;
    // With every weight 0 the division would be 0 / 0, so this reaches the branch that returns the
    // centre.
    ASSERT_EQ(f.SetParameter(16383, 1, 10.0, 2), 0); // exp(-(1000 / 10)²) underflows to 0
    auto in = FilledPlane(5, 5, 2000);
    in->row(2)[2] = 1000;
    auto out = FilledPlane(1, 1, 0);
    CBereich_Offset g = Region(2, 2, 2, 2);
    ASSERT_EQ(f.WorkCI(&g, in.get(), out.get()), 0);
    EXPECT_EQ(out->data[0], 1000);
}

// Regions inside, at and across the input's edges, against the pixel-by-pixel form with the mirrored border.
TEST(CNoisefilterSUSAN, PlaneMatchesReferenceWithMirroredBorders) {
    // Against the 13 x 15 input these are the whole image, an inner region, pieces at the edges,
    // and one that starts before row 0 and ends past the last row.
    const struct {
        int radius;
        double t;
        CBereich_Offset g;
    } cases[] = {
        {3, 350.0, Region(0, 0, 12, 14)},   {3, 350.0, Region(4, 5, 9, 10)}, {2, 120.0, Region(0, 3, 5, 14)},
        {1, 350.0, Region(10, 11, 12, 14)}, {5, 800.0, Region(2, 0, 12, 4)}, {3, 350.0, Region(-2, -1, 14, 16)},
        {7, 500.0, Region(0, 0, 12, 14)}, // beyond the pair-sharing radii: the plain loops
    };
    auto in = RandomPlane(13, 15, 3, 2000);
    for (const auto& c : cases) {
        CNoisefilterSUSAN f;
        ASSERT_EQ(f.SetParameter(2000, 1, c.t, c.radius), 0);
        CBereich_Offset g = c.g;
        auto out = FilledPlane(int(g.height()), int(g.width()), 0);
        ASSERT_EQ(f.WorkCI(&g, in.get(), out.get()), 0);
        // Sigma is read back from the filter, so a wrong sigma would not show here;
        // DefaultsAndSigmaTable checks it.
        EXPECT_EQ(FirstMismatch(out.get(), PlaneReference(in.get(), g, c.radius, f.Sigma(), c.t)), "")
            << "radius " << c.radius << " region " << g.firstRow << "," << g.firstColumn;
    }
}

TEST(CNoisefilterSUSAN, InputSmallerThanTheMarginIsMirroredAgain) {
    CNoisefilterSUSAN f;
    // Radius 3 reaches row -3, which one reflection turns into row 2 of a two-row image. The
    // Mirror helper has the same limit, so a flat plane with a known result stands in for the
    // reference.
    auto in = FilledPlane(2, 3, 321);
    CBereich_Offset g = Region(0, 0, 1, 2);
    auto out = FilledPlane(2, 3, 0);
    ASSERT_EQ(f.WorkCI(&g, in.get(), out.get()), 0);
    EXPECT_EQ(Pixels(out.get()), std::vector<uint16_t>(6, 321));
}

TEST(CNoisefilterSUSAN, ValuesAboveTheMaximumAreCutToIt) {
    CNoisefilterSUSAN f;
    ASSERT_EQ(f.SetParameter(1000, 1, 350.0, 3), 0);
    // 60000 lies far outside a brightness table built for 1000. Both forms must limit the pixels
    // on the way in, which is why the output is 1000 and not 60000.
    auto in = FilledPlane(7, 7, 60000);
    auto out = FilledPlane(7, 7, 0);
    CBereich_Offset g = Region(0, 0, 6, 6);
    ASSERT_EQ(f.WorkCI(&g, in.get(), out.get()), 0);
    EXPECT_EQ(Pixels(out.get()), std::vector<uint16_t>(49, 1000));
    ASSERT_EQ(f.WorkBM(&g, in.get(), out.get()), 0);
    EXPECT_EQ(Pixels(out.get()), std::vector<uint16_t>(49, 1000));
}

// All four phases, odd and even sizes and offsets, and edges, against the pixel-by-pixel same-colour form.
TEST(CNoisefilterSUSAN, BayerMatchesReferenceOnAllPhases) {
    // The 2 x 2 corner has one pixel of each phase, with nearly all neighbours taken from the
    // border rule. The last region is a single row, so two of its phases have no pixels at all.
    const struct {
        int radius;
        CBereich_Offset g;
    } cases[] = {
        {3, Region(0, 0, 15, 17)}, {3, Region(1, 2, 10, 12)},   {2, Region(3, 1, 13, 16)},
        {1, Region(0, 5, 4, 17)},  {3, Region(14, 16, 15, 17)}, {4, Region(2, 3, 2, 9)},
    };
    auto in = RandomPlane(16, 18, 4, 16383);
    for (const auto& c : cases) {
        CNoisefilterSUSAN f;
        ASSERT_EQ(f.SetParameter(16383, 1, 350.0, c.radius), 0);
        CBereich_Offset g = c.g;
        auto out = FilledPlane(int(g.height()), int(g.width()), 0);
        ASSERT_EQ(f.WorkBM(&g, in.get(), out.get()), 0);
        EXPECT_EQ(FirstMismatch(out.get(), BayerReference(in.get(), g, c.radius, f.Sigma(), 350.0)), "")
            << "radius " << c.radius << " region " << g.firstRow << "," << g.firstColumn;
    }
}

TEST(CNoisefilterSUSAN, BayerPhasesUseOnlyTheirOwnColour) {
    CNoisefilterSUSAN f;
    // Four flat colours in the 2 x 2 cells: every phase is flat on its own, so nothing changes beyond the float
    // mean's truncation (3000 comes back as 2999).
    auto in = FilledPlane(11, 13, 0);
    const uint16_t cell[2][2] = {{100, 3000}, {9000, 16000}};
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x)
            in->row(y)[x] = cell[y & 1][x & 1];
    CBereich_Offset g = Region(1, 2, 9, 12); // starts on an odd row: phase 1 is the (1, 0) colour
    auto out = FilledPlane(9, 11, 0);
    ASSERT_EQ(f.WorkBM(&g, in.get(), out.get()), 0);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x) {
            // Output pixel (y, x) comes from input (y + 1, x + 2), so only the row parity is
            // turned over. The difference is signed: one level lower is allowed, higher is not,
            // and a phase written to the wrong place would be off by thousands.
            const int drop = cell[(y + 1) & 1][x & 1] - out->row(y)[x];
            ASSERT_TRUE(drop == 0 || drop == 1) << y << "," << x;
        }
    EXPECT_EQ(out->row(0)[0], 9000);
    EXPECT_EQ(out->row(1)[1], 2999);
}

TEST(CNoisefilterSUSAN, RepeatedCallsGiveTheSameResult) {
    CNoisefilterSUSAN f;
    auto in = RandomPlane(20, 24, 5, 16383);
    CBereich_Offset g = Region(2, 3, 17, 20);
    auto a = FilledPlane(16, 18, 0);
    auto b = FilledPlane(16, 18, 0);
    ASSERT_EQ(f.WorkBM(&g, in.get(), a.get()), 0);
    // A smaller call of the other kind comes between the two. Whatever it leaves in the object, in
    // size or content, must not reach the second Bayer result.
    CBereich_Offset small = Region(0, 0, 3, 3);
    auto s = FilledPlane(4, 4, 0);
    ASSERT_EQ(f.WorkCI(&small, in.get(), s.get()), 0);
    ASSERT_EQ(f.WorkBM(&g, in.get(), b.get()), 0);
    EXPECT_EQ(Pixels(a.get()), Pixels(b.get()));
}

// A maximum beyond the 16-bit range builds the 16-bit table and filters as the largest 16-bit maximum does.
TEST(CNoisefilterSUSAN, HugeMaximumKeepsTheTableWithinSixteenBits) {
    CNoisefilterSUSAN big, top;
    ASSERT_EQ(big.SetParameter(2147483647, 1, 350.0, 2), 0);
    ASSERT_EQ(top.SetParameter(65535, 1, 350.0, 2), 0);
    // The maximum reads back as it was set; only the table is limited to 65535, the largest value
    // a pixel can have.
    EXPECT_EQ(big.Maximum(), 2147483647);
    EXPECT_EQ(big.TableMaximum(), 65535);
    auto in = RandomPlane(12, 14, 9, 65535);
    CBereich_Offset g = Region(1, 2, 10, 12);
    auto a = FilledPlane(10, 11, 0);
    auto b = FilledPlane(10, 11, 0);
    ASSERT_EQ(big.WorkCI(&g, in.get(), a.get()), 0);
    ASSERT_EQ(top.WorkCI(&g, in.get(), b.get()), 0);
    EXPECT_EQ(Pixels(a.get()), Pixels(b.get()));
    // Both entries are the outermost ones and have underflowed to 0, so this shows more about the
    // reach of the tables than about their values.
    EXPECT_EQ(big.BrightnessAt0()[-65535], top.BrightnessAt0()[-65535]);
}

// A radius past the largest sound window is refused as a radius below 1 is: no masks, and the filter writes
// nothing until a good radius is set. (Found by fuzzing: radius 1024 built two 2049 x 2049 masks per setting.)
TEST(CNoisefilterSUSAN, RadiusAboveTheLargestWindowIsRefused) {
    CNoisefilterSUSAN f;
    // Starts from masks of full size, 2 x 32 + 1 = 65 a side, so the refusals below have something
    // to clear.
    ASSERT_EQ(f.SetParameter(1000, 1, 350.0, CNoisefilterSUSAN::kMaxRadius), 0);
    EXPECT_EQ(f.PlaneMask().size(), size_t(65 * 65));
    auto in = RandomPlane(6, 6, 3, 1000);
    CBereich_Offset g = Region(0, 0, 5, 5);
    // For 1 << 30 the side length 2r + 1 no longer fits an int, so the radius has to be refused
    // before any size is computed from it.
    for (const int radius : {CNoisefilterSUSAN::kMaxRadius + 1, 1024, 1 << 30}) {
        auto out = FilledPlane(6, 6, 7);
        EXPECT_NE(f.SetParameter(1000, 1, 350.0, radius), 0) << radius;
        EXPECT_TRUE(f.PlaneMask().empty()) << radius;
        EXPECT_TRUE(f.BayerMask().empty()) << radius;
        EXPECT_EQ(f.WorkCI(&g, in.get(), out.get()), 1) << radius;
        EXPECT_EQ(f.WorkBM(&g, in.get(), out.get()), 1) << radius;
        EXPECT_EQ(Pixels(out.get()), std::vector<uint16_t>(36, 7)) << radius;
    }
}
