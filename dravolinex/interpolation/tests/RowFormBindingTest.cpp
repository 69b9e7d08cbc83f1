// Row forms stand in only for the steps whose formulas they compute: a variant that asks for them where its own
// steps are other formulas (D012's pass 2 is not D013's, D030's difference interpolation is not D032's) still
// gives exactly what its cell steps give.

#include "dravolinex/interpolation/BMFarbinterpolationD012.h"
#include "dravolinex/interpolation/BMFarbinterpolationD013.h"
#include "dravolinex/interpolation/BMFarbinterpolationD016.h"
#include "dravolinex/interpolation/BMFarbinterpolationD018.h"
#include "dravolinex/interpolation/BMFarbinterpolationD030.h"
#include "dravolinex/interpolation/BMFarbinterpolationD031.h"
#include "dravolinex/interpolation/ColourDifferenceRows.h"
#include "dravolinex/interpolation/HueRows.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace dlx::testing;

// The variant with every row form requested (the narrowest, so that the test means the same everywhere).
template <class Base> class RowsRequested : public Base {
protected:
    void RunPasses() override {
        this->hueRows_ = &dlx::hue::HueRowsFor(dlx::cpu::Target::kBaseline);
        if constexpr (requires { this->differenceRows_; })
            this->differenceRows_ = &dlx::cdiff::DifferenceRowsFor(dlx::cpu::Target::kBaseline);
        Base::RunPasses();
    }
};

struct BindingPlanes {
    Plane r, g, b;
};

template <class V> BindingPlanes Run(const Plane& rawIn, int phase) {
    V v;
    Plane raw = rawIn;
    BindingPlanes out{Plane(raw.rows, raw.columns, 7), Plane(raw.rows, raw.columns, 7),
                      Plane(raw.rows, raw.columns, 7)};
    CBereich_Offset region = Region(0, 0, raw.rows - 1, raw.columns - 1, phase);
    CI2Matrix rm = AsMatrix(raw), R = AsMatrix(out.r), G = AsMatrix(out.g), B = AsMatrix(out.b);
    EXPECT_EQ(v.Interpolate(&region, &rm, &R, &G, &B), 0);
    return out;
}

template <class V> void ExpectRowsChangeNothing(const char* name) {
    for (int phase = 0; phase < 4; ++phase)
        for (const bool noise : {false, true}) {
            Plane raw = Mosaic(MakeScene(Scene::Edges, 67, 71), phase);
            if (noise) {
                std::mt19937 rng(unsigned(phase + 3));
                for (uint16_t& x : raw.values)
                    x = static_cast<uint16_t>(rng() % 16384);
            }
            const BindingPlanes cells = Run<V>(raw, phase), rows = Run<RowsRequested<V>>(raw, phase);
            const std::string what =
                std::string(name) + (noise ? " noise" : " scene") + " phase " + std::to_string(phase);
            EXPECT_TRUE(PlanesEqual(cells.r, rows.r, "red")) << what;
            EXPECT_TRUE(PlanesEqual(cells.g, rows.g, "green")) << what;
            EXPECT_TRUE(PlanesEqual(cells.b, rows.b, "blue")) << what;
        }
}

// Which row forms each class may use: all of them D032 (so that its fast paths stay on), the raw-hue form no
// class before D013, the integer difference form no class but D032.
class Probe : public BMFarbinterpolationD032 {
public:
    template <class V> static constexpr bool kCurvature = CurvatureRowsApply<V>();
    template <class V> static constexpr bool kRawHue = RawHueRowsApply<V>();
    template <class V> static constexpr bool kWeighting = WeightingRowsApply<V>();
    template <class V> static constexpr bool kSelfWeighted = SelfWeightedRowsApply<V>();
    template <class V> static constexpr bool kInteger = IntegerRowsApply<V>();
};
static_assert(Probe::kCurvature<BMFarbinterpolationD032> && Probe::kRawHue<BMFarbinterpolationD032> &&
              Probe::kWeighting<BMFarbinterpolationD032> && Probe::kSelfWeighted<BMFarbinterpolationD032> &&
              Probe::kInteger<BMFarbinterpolationD032>);
static_assert(dlx::hue::kDeclaredIn<BMFarbinterpolationD030, &BMFarbinterpolationD032::FarbDifferenzAnpassung,
                                    &BMFarbinterpolationD032::FarbDifferenzKruemmungsreduktion,
                                    &BMFarbinterpolationD032::FarbAddition>);
static_assert(!Probe::kRawHue<BMFarbinterpolationD001> && !Probe::kRawHue<BMFarbinterpolationD012>);
static_assert(Probe::kCurvature<BMFarbinterpolationD012> && Probe::kWeighting<BMFarbinterpolationD012> &&
              Probe::kSelfWeighted<BMFarbinterpolationD012>);
static_assert(Probe::kRawHue<BMFarbinterpolationD013> && Probe::kRawHue<BMFarbinterpolationD018>);
static_assert(!Probe::kInteger<BMFarbinterpolationD030> && !Probe::kInteger<BMFarbinterpolationD031>);

TEST(RowFormBinding, D012WithRowFormsRequestedEqualsItsCells) {
    ExpectRowsChangeNothing<BMFarbinterpolationD012>("D012");
}

TEST(RowFormBinding, LaterHueVariantsWithRowFormsRequestedEqualTheirCells) {
    ExpectRowsChangeNothing<BMFarbinterpolationD013>("D013");
    ExpectRowsChangeNothing<BMFarbinterpolationD016>("D016");
    ExpectRowsChangeNothing<BMFarbinterpolationD018>("D018");
}

TEST(RowFormBinding, D030WithRowFormsRequestedEqualsItsCells) {
    ExpectRowsChangeNothing<BMFarbinterpolationD030>("D030");
}

} // namespace
