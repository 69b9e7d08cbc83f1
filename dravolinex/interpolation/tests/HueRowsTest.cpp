// Each hue row form against the engine's own cell steps on small planes, bit for bit: random 16-bit values,
// the ends of the ranges, and the 14-bit range of the narrow forms with its ends; one site, a few, and rows
// of several chunks with a partial last one; the forms of every target the processor runs.

#include "dravolinex/interpolation/HueRows.h"

#include "WideForms.h"
#include "dravolinex/interpolation/BMFarbinterpolationD031.h"
#include "dravolinex/interpolation/InverseLut.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Self = BMFarbinterpolationD032;

// The cell steps of the variant, on planes the test owns (raw and plane indices coincide: rc = oc).
class CellSteps : public BMFarbinterpolationD032 {
public:
    CellSteps(const uint16_t* raw, uint16_t* w0, uint16_t* w1, uint16_t* w2, int columns, int lo, int hi) {
        rawPixels_ = raw;
        rawColumns_ = outColumns_ = columns;
        w0_ = w0;
        w1_ = w1;
        w2_ = w2;
        limits_ = dlx::hue::Limits{lo, hi};
        inverseLut_ = GetInverseLut();
    }
    void Curvature(ptrdiff_t p) { GruenAufRotInterpolation<Self>(p, p); }
    void RawHue(bool blue, ptrdiff_t p) {
        // the blue step reads its site one row and one column after the cell's red site
        const ptrdiff_t d = blue ? rawColumns_ + 1 : 0;
        blue ? FarbtonAufBlauBerechnung<Self>(p - d, p - d) : FarbtonAufRotBerechnung<Self>(p, p);
    }
    void SelfWeighted(uint16_t* out, ptrdiff_t p) {
        gruenZiel_ = out;
        GruenAufRotInterpolation1<Self>(p, p);
    }
    void Weighting(uint16_t* out, ptrdiff_t p) { GruenWichtung<Self>(p, out); }
};

constexpr ptrdiff_t kColumns = 861; // odd: the rows' sites reach both column parities
constexpr ptrdiff_t kRows = 9;
constexpr ptrdiff_t kStart = 4 * kColumns + 4;             // room for two rows and columns on every side
constexpr ptrdiff_t kCounts[] = {1, 7, 128, 3 * 128 + 37}; // the last: several chunks, a partial last one

// How a plane is filled: uniform below 2^bits, or only from the ends of that range (zero divisors, equal
// neighbours, the largest products).
struct Fill {
    int bits;
    bool edges;
};

std::vector<uint16_t> MakePlane(std::mt19937& rng, Fill f) {
    const int top = (1 << f.bits) - 1;
    const uint16_t edges[] = {0,
                              1,
                              2,
                              static_cast<uint16_t>(top / 2),
                              static_cast<uint16_t>(top / 2 + 1),
                              static_cast<uint16_t>(top - 1),
                              static_cast<uint16_t>(top)};
    std::vector<uint16_t> v(size_t(kRows * kColumns));
    for (uint16_t& x : v)
        x = f.edges ? edges[rng() % std::size(edges)] : static_cast<uint16_t>(rng() & unsigned(top));
    return v;
}

struct Limits {
    int lo, hi;
};
// The 14-bit frame's limits (the narrow forms), the 16-bit frame's, and a narrower pair.
constexpr Limits kLimits[] = {{1, 16383}, {0, 65535}, {1, 65535}, {100, 9000}};

// Samples: 16-bit and 14-bit, uniform and from the ends; plus 15-bit ones (the range of the hues).
constexpr Fill kFills[] = {{16, false}, {16, true}, {14, false}, {14, true}, {15, false}, {15, true}};

struct HueRowCase {
    dlx::cpu::Target target;
    Fill fill;
    Limits lim;
    ptrdiff_t n;
    unsigned seed;
};

std::string Describe(const HueRowCase& c) {
    return std::string("target ") + dlx::cpu::NameOf(c.target) + " bits " + std::to_string(c.fill.bits) + " edges " +
           std::to_string(c.fill.edges) + " lo " + std::to_string(c.lim.lo) + " hi " + std::to_string(c.lim.hi) +
           " n " + std::to_string(c.n) + " seed " + std::to_string(c.seed);
}

// Runs body for every case.
template <class Body> void ForEachCase(Body&& body) {
    for (const dlx::cpu::Target target : RunnableTargets()) {
        const dlx::hue::HueRows& rows = dlx::hue::HueRowsFor(target);
        unsigned seed = 1;
        for (const Fill fill : kFills)
            for (const Limits lim : kLimits)
                for (const ptrdiff_t n : kCounts)
                    for (int round = 0; round < 2; ++round)
                        body(rows, HueRowCase{target, fill, lim, n, seed++});
    }
}

TEST(HueRowForms, CurvatureEqualsTheCellStep) {
    ForEachCase([](const dlx::hue::HueRows& rows, const HueRowCase& c) {
        std::mt19937 rng(c.seed);
        const std::vector<uint16_t> raw = MakePlane(rng, c.fill);
        std::vector<uint16_t> expected = MakePlane(rng, c.fill), actual = expected;
        CellSteps steps(raw.data(), expected.data(), nullptr, nullptr, kColumns, c.lim.lo, c.lim.hi);
        for (ptrdiff_t i = 0; i < c.n; ++i)
            steps.Curvature(kStart + 2 * i);
        rows.curvature(raw.data() + kStart, actual.data() + kStart, c.n, kColumns, c.lim.lo, c.lim.hi);
        ASSERT_EQ(actual, expected) << Describe(c);
    });
    DLX_SKIP_IF_NO_WIDE_FORMS();
}

TEST(HueRowForms, RawHuesEqualTheCellSteps) {
    ForEachCase([](const dlx::hue::HueRows& rows, const HueRowCase& c) {
        for (const bool blue : {false, true}) {
            std::mt19937 rng(c.seed);
            const std::vector<uint16_t> raw = MakePlane(rng, c.fill), w0 = MakePlane(rng, c.fill);
            std::vector<uint16_t> w1 = MakePlane(rng, c.fill), w2 = MakePlane(rng, c.fill);
            std::vector<uint16_t> w1Expected = w1, w2Expected = w2;
            CellSteps steps(raw.data(), const_cast<uint16_t*>(w0.data()), w1Expected.data(), w2Expected.data(),
                            kColumns, c.lim.lo, c.lim.hi);
            for (ptrdiff_t i = 0; i < c.n; ++i)
                steps.RawHue(blue, kStart + 2 * i);
            rows.rawHues[blue](raw.data() + kStart, w0.data() + kStart, w1.data() + kStart, w2.data() + kStart, c.n,
                               kColumns, kColumns, c.lim.lo, c.lim.hi);
            ASSERT_EQ(w1, w1Expected) << "blue " << blue << " " << Describe(c);
            ASSERT_EQ(w2, w2Expected) << "blue " << blue << " " << Describe(c);
        }
    });
    DLX_SKIP_IF_NO_WIDE_FORMS();
}

TEST(HueRowForms, SelfWeightedEqualsTheCellStep) {
    ForEachCase([](const dlx::hue::HueRows& rows, const HueRowCase& c) {
        std::mt19937 rng(c.seed);
        const std::vector<uint16_t> raw = MakePlane(rng, c.fill);
        std::vector<uint16_t> expected = MakePlane(rng, c.fill), actual = expected;
        CellSteps steps(raw.data(), nullptr, nullptr, nullptr, kColumns, c.lim.lo, c.lim.hi);
        for (ptrdiff_t i = 0; i < c.n; ++i)
            steps.SelfWeighted(expected.data(), kStart + 2 * i);
        const std::vector<uint16_t> before = actual;
        rows.selfWeighted(raw.data() + kStart, actual.data() + kStart, nullptr, false, c.n, kColumns, c.lim.lo,
                          c.lim.hi);
        ASSERT_EQ(actual, expected) << Describe(c);
        // The samples after (before) the sites copied from a carry row on the way.
        for (const bool first : {false, true}) {
            std::vector<uint16_t> carried = expected, withCarry = before;
            for (ptrdiff_t i = 0; i < c.n; ++i)
                carried[size_t(kStart + 2 * i + (first ? -1 : 1))] = raw[size_t(kStart + 5 + 2 * i)];
            rows.selfWeighted(raw.data() + kStart, withCarry.data() + kStart, raw.data() + kStart + 5, first, c.n,
                              kColumns, c.lim.lo, c.lim.hi);
            ASSERT_EQ(withCarry, carried) << "carry first " << first << " " << Describe(c);
        }
    });
    DLX_SKIP_IF_NO_WIDE_FORMS();
}

// The greens are filled as the case says, the hues as the greens, below 2^15 as pass 2 writes them (the range
// of the narrow form whenever the greens are 14-bit) or 16-bit, in turn.
TEST(HueRowForms, WeightingEqualsTheCellStep) {
    ForEachCase([](const dlx::hue::HueRows& rows, const HueRowCase& c) {
        std::mt19937 rng(c.seed);
        const int hueBits[] = {c.fill.bits, 15, 16};
        const Fill hues{hueBits[c.seed % 3], c.fill.edges};
        const std::vector<uint16_t> w0 = MakePlane(rng, c.fill), w1 = MakePlane(rng, hues), w2 = MakePlane(rng, hues);
        std::vector<uint16_t> expected = MakePlane(rng, c.fill), actual = expected;
        CellSteps steps(nullptr, const_cast<uint16_t*>(w0.data()), const_cast<uint16_t*>(w1.data()),
                        const_cast<uint16_t*>(w2.data()), kColumns, c.lim.lo, c.lim.hi);
        for (ptrdiff_t i = 0; i < c.n; ++i)
            steps.Weighting(expected.data(), kStart + 2 * i);
        const std::vector<uint16_t> before = actual;
        rows.weighting(w0.data() + kStart, w1.data() + kStart, w2.data() + kStart, actual.data() + kStart, nullptr,
                       false, c.n, kColumns);
        ASSERT_EQ(actual, expected) << "hue bits " << hues.bits << " " << Describe(c);
        for (const bool first : {false, true}) {
            std::vector<uint16_t> carried = expected, withCarry = before;
            for (ptrdiff_t i = 0; i < c.n; ++i)
                carried[size_t(kStart + 2 * i + (first ? -1 : 1))] = w0[size_t(kStart + 3 + 2 * i)];
            rows.weighting(w0.data() + kStart, w1.data() + kStart, w2.data() + kStart, withCarry.data() + kStart,
                           w0.data() + kStart + 3, first, c.n, kColumns);
            ASSERT_EQ(withCarry, carried) << "carry first " << first << " " << Describe(c);
        }
    });
    DLX_SKIP_IF_NO_WIDE_FORMS();
}

} // namespace
