// The whole-image preview operations: Bayer channel extraction, low-pass and subsampling, with their step lines.

#include "InterfaceTestSupport.h"
#include "dravolinex/foundation/GaussFilter000.h"
#include "dravolinex/foundation/KastenFilter000.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <string>
#include <vector>

using dlxtest::FirstMismatch;
using dlxtest::Pixels;
using dlxtest::RandomPlane;

namespace {

// Site k (bit 0 column, bit 1 row) of the mosaic as a half-size plane, as many pixels as the plane's rows and
// columns that the mosaic gives every site (rows / 2, columns / 2).
std::vector<uint16_t> Site(const CI2Matrix* raw, int k, int rows, int cols) {
    std::vector<uint16_t> v(size_t(rows) * cols, 0xBEEF);
    for (int i = 0; i < raw->rows / 2 && i < rows; ++i)
        for (int j = 0; j < raw->columns / 2 && j < cols; ++j)
            v[size_t(i) * cols + j] = raw->row(2 * i + (k >> 1))[2 * j + (k & 1)];
    return v;
}

std::vector<uint16_t> Mean(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    std::vector<uint16_t> m(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        m[i] = static_cast<uint16_t>((a[i] + b[i]) >> 1);
    return m;
}

void SetSubsampling(TolunInterpolationsInterface& i, int factor, int radius) {
    int ints[40] = {factor, radius};
    double doubles[11] = {};
    i.SetParameter(dlx::ids::kParamSubsampling, ints, doubles);
}

struct SamplingSix {
    dlx::Plane16 in[3];
    dlx::Plane16 out[3];
    SamplingSix(int rows, int cols, int outRows, int outCols) {
        for (int k = 0; k < 3; ++k) {
            in[k] = RandomPlane(rows, cols, 40 + k, 4095);
            out[k] = dlx::Plane16(outRows, outCols);
            out[k].Fill(7);
        }
    }
};

} // namespace

// An RGGB mosaic (red at the upper left), position 0. The planes are one pixel wider than a site, so the pixels
// beyond the sites stay as they were.
TEST_F(FreshInterface, ChannelExtractionFillsThePlanesOfItsRow) {
    auto raw = RandomPlane(9, 12, 5, 4095); // odd rows: the last row belongs to no site
    const int rows = 4, cols = 7;
    const auto red = Site(raw.get(), 0, rows, cols), g1 = Site(raw.get(), 1, rows, cols),
               g2 = Site(raw.get(), 2, rows, cols), blue = Site(raw.get(), 3, rows, cols);
    auto keep = [&](std::vector<uint16_t> v) {
        for (int i = 0; i < rows; ++i)
            v[size_t(i) * cols + cols - 1] = 0xBEEF;
        return v;
    };
    const struct {
        int id;
        std::vector<uint16_t> want[3];
    } cases[] = {
        {17002, {red, g1, blue}},
        {0, {red, g1, blue}},
        {17003, {red, g2, blue}},
        {17004, {red, keep(Mean(g1, g2)), blue}},
        {17005, {g1, keep(Mean(g1, g2)), g2}},
    };
    for (const auto& c : cases) {
        dlx::Plane16 p[3];
        for (auto& q : p) {
            q = dlx::Plane16(rows, cols);
            q.Fill(0xBEEF);
        }
        ASSERT_EQ(base_->RGBAbtastung(c.id, 0, raw.get(), p[0].get(), p[1].get(), p[2].get()), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(FirstMismatch(p[k].get(), c.want[k]), "") << c.id << " plane " << k + 1;
        EXPECT_EQ(std::string(iface_->StepTable()->texts[0]), "Start : 9 12 0 0");
        EXPECT_EQ(std::string(iface_->StepTable()->texts[1]), "Ende : 9 12 0 0");
        EXPECT_FALSE(iface_->BusyFlag());
    }
    // Position 3 (blue at the upper left): plane 1 blue, plane 2 its row's green, plane 3 red.
    dlx::Plane16 p[3] = {dlx::Plane16(rows, cols), dlx::Plane16(rows, cols), dlx::Plane16(rows, cols)};
    for (auto& q : p)
        q.Fill(0xBEEF);
    ASSERT_EQ(base_->RGBAbtastung(17002, 3, raw.get(), p[0].get(), p[1].get(), p[2].get()), 0);
    EXPECT_EQ(FirstMismatch(p[0].get(), blue), "");
    EXPECT_EQ(FirstMismatch(p[1].get(), g2), "");
    EXPECT_EQ(FirstMismatch(p[2].get(), red), "");
}

TEST_F(FreshInterface, ChannelExtractionLeavesAPlaneTooSmallForItsSite) {
    auto raw = RandomPlane(8, 8, 6, 4095);
    auto small = dlxtest::FilledPlane(3, 4, 9);
    auto p2 = dlx::Plane16(4, 4), p3 = dlx::Plane16(4, 4);
    EXPECT_EQ(base_->RGBAbtastung(17002, 0, raw.get(), small.get(), p2.get(), p3.get()), 0);
    EXPECT_EQ(Pixels(small.get()), std::vector<uint16_t>(12, 9));
    EXPECT_EQ(FirstMismatch(p2.get(), Site(raw.get(), 1, 4, 4)), "");
}

// Radius 0 copies and returns 7; 17012 runs the Gauss averaging on the three planes, 17011 and other ids the
// box mean, each as the filter alone gives it.
TEST_F(FreshInterface, LowPassRunsTheFilterOfItsIdOrCopies) {
    SamplingSix s(30, 41, 30, 41);
    SetSubsampling(*base_, 0, 0);
    EXPECT_EQ(base_->TiefpassGlaettung(17012, s.in[0].get(), s.in[1].get(), s.in[2].get(), s.out[0].get(),
                                       s.out[1].get(), s.out[2].get()),
              7);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(FirstMismatch(s.out[k].get(), Pixels(s.in[k].get())), "");
    EXPECT_EQ(std::string(iface_->StepTable()->texts[1]), "Ende : 30 41 0 0");

    SetSubsampling(*base_, 0, 2);
    for (const int id : {17012, 17011, 0}) {
        ASSERT_EQ(base_->TiefpassGlaettung(id, s.in[0].get(), s.in[1].get(), s.in[2].get(), s.out[0].get(),
                                           s.out[1].get(), s.out[2].get()),
                  0);
        EXPECT_STREQ(iface_->LastRan(), id == 17012 ? "GaussFilter000" : "KastenFilter000");
        for (int k = 0; k < 3; ++k) {
            auto want = dlx::Plane16(30, 41);
            if (id == 17012) {
                GaussFilter000 g;
                ASSERT_EQ(g.GaussMittelung(2, s.in[k].get(), want.get()), 1);
            } else {
                KastenFilter000 b;
                ASSERT_EQ(b.KastenMittelung(2, s.in[k].get(), want.get()), 1);
            }
            EXPECT_EQ(FirstMismatch(s.out[k].get(), Pixels(want.get())), "") << id << " plane " << k;
        }
    }
}

// The box filter refuses a radius the planes cannot take by throwing 7, which the operation returns; the end
// line is written and the busy flag cleared.
TEST_F(FreshInterface, LowPassReturnsTheIntAFilterThrows) {
    SamplingSix s(6, 6, 6, 6);
    SetSubsampling(*base_, 0, 5);
    EXPECT_EQ(base_->TiefpassGlaettung(17011, s.in[0].get(), s.in[1].get(), s.in[2].get(), s.out[0].get(),
                                       s.out[1].get(), s.out[2].get()),
              7);
    EXPECT_EQ(iface_->StepTable()->count, 2);
    EXPECT_FALSE(iface_->BusyFlag());
}

// Factor 2 takes rows and columns 0, 2, 4, ...; factor 1 copies and returns 7; factor 0 leaves the outputs, 7.
TEST_F(FreshInterface, SubsamplingByItsFactor) {
    SamplingSix s(1000, 1500, 500, 750);
    SetSubsampling(*base_, 2, 0);
    ASSERT_EQ(base_->UnterAbtastung(17031, s.in[0].get(), s.in[1].get(), s.in[2].get(), s.out[0].get(), s.out[1].get(),
                                    s.out[2].get()),
              0);
    for (int k = 0; k < 3; ++k) {
        std::vector<uint16_t> want(500 * 750);
        for (int i = 0; i < 500; ++i)
            for (int j = 0; j < 750; ++j)
                want[size_t(i) * 750 + j] = s.in[k]->row(2 * i)[2 * j];
        EXPECT_EQ(FirstMismatch(s.out[k].get(), want), "") << k;
    }
    EXPECT_EQ(std::string(iface_->StepTable()->texts[0]), "Start : 1000 1500 0 0");

    SamplingSix same(20, 30, 20, 30);
    SetSubsampling(*base_, 1, 0);
    EXPECT_EQ(base_->UnterAbtastung(0, same.in[0].get(), same.in[1].get(), same.in[2].get(), same.out[0].get(),
                                    same.out[1].get(), same.out[2].get()),
              7);
    EXPECT_EQ(FirstMismatch(same.out[2].get(), Pixels(same.in[2].get())), "");

    SamplingSix none(20, 30, 20, 30);
    SetSubsampling(*base_, 0, 0);
    EXPECT_EQ(base_->UnterAbtastung(0, none.in[0].get(), none.in[1].get(), none.in[2].get(), none.out[0].get(),
                                    none.out[1].get(), none.out[2].get()),
              7);
    EXPECT_EQ(Pixels(none.out[0].get()), std::vector<uint16_t>(600, 7));
    EXPECT_EQ(base_->UnterAbtastung(0, nullptr, none.in[1].get(), none.in[2].get(), none.out[0].get(),
                                    none.out[1].get(), none.out[2].get()),
              8);
}
