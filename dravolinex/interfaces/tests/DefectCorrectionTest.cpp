// Defect correction through the interface: the whole frame, then the four border strips on mirrored work
// images with the correction block's offsets shifted onto them and put back.

#include "InterfaceTestSupport.h"
#include "dravolinex/defects/tests/BlemishKorrekturTestSupport.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <string>

namespace {

using dfc::Image;
using dfc::PixelSet;

constexpr int kBound = 12; // the corrections' own bound on this smooth frame

struct Offsets {
    int row, column;
};

Offsets ReadOffsets(TolunInterpolationsInterface& iface) {
    int ints[40] = {};
    double doubles[11] = {};
    iface.GetParameter(503, ints, doubles);
    return {ints[0], ints[1]};
}

void WriteOffsets(TolunInterpolationsInterface& iface, Offsets o) {
    int ints[40] = {};
    double doubles[11] = {};
    iface.GetParameter(503, ints, doubles);
    ints[0] = o.row;
    ints[1] = o.column;
    iface.SetParameter(503, ints, doubles);
}

class BorderCorrection : public FreshInterface, public ::testing::WithParamInterface<int> {};

// Points in the outer 20 rows and columns, the corners included, come out as well as interior ones; nothing
// else changes. The list is given in coordinates shifted by the block's offsets.
TEST_P(BorderCorrection, PointsAtTheEdgesAreCorrectedLikeInteriorOnes) {
    const int id = GetParam();
    constexpr int H = 90, W = 110;
    for (const Offsets o : {Offsets{0, 0}, Offsets{3, -5}}) {
        WriteOffsets(*base_, o);
        const Image truth = dfc::SmoothBayer(H, W);
        Image img = truth;
        const PixelSet defects = {{0, 0},      {0, W - 1},       {H - 1, 0}, {H - 1, W - 1}, {0, 41},
                                  {19, 19},    {7, 3},           {2, 60},    {45, 1},        {44, W - 2},
                                  {H - 3, 50}, {H - 20, W - 20}, {45, 55},   {30, 70}};
        dfc::Plant(img, defects);
        CBlemishPixel2 list(10000);
        list.Zeilenanzahl = H;
        list.Spaltenanzahl = W;
        for (auto [r, c] : defects)
            list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(r + o.row, c + o.column);
        ASSERT_EQ(base_->BlemishKorrektur(id, img.get(), &list), 0);
        dfc::ExpectCorrected(img, truth, defects, kBound);
        const Offsets after = ReadOffsets(*base_);
        EXPECT_EQ(after.row, o.row);
        EXPECT_EQ(after.column, o.column);
    }
    const CTimeTable* steps = iface_->StepTable();
    ASSERT_EQ(steps->count, 6);
    const char* texts[] = {"Start", "Kernbereich", "Linker Rand", "Rechter Rand", "Oberer Rand", "Unterer Rand"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(steps->ids[i], i);
        EXPECT_STREQ(steps->texts[i], texts[i]);
    }
}

// Double columns near the edges are corrected in place by the strips too; nothing outside them changes.
TEST_P(BorderCorrection, DoubleColumnsOnlyChangeThemselves) {
    const int id = GetParam();
    constexpr int H = 80, W = 100;
    const Image truth = dfc::SmoothBayer(H, W);
    Image img = truth;
    CBlemishPixel2 list(10000);
    list.Zeilenanzahl = H;
    list.Spaltenanzahl = W;
    PixelSet defects;
    const int columns[][3] = {{12, 0, H - 1}, {50, 10, 60}, {W - 14, 2, 17}};
    for (const auto& d : columns) {
        list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(d[0], d[1], d[2]);
        for (int r = d[1]; r <= d[2]; ++r) {
            defects.insert({r, d[0]});
            defects.insert({r, d[0] + 1});
        }
    }
    dfc::Plant(img, defects, 9000);
    ASSERT_EQ(base_->BlemishKorrektur(id, img.get(), &list), 0);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
            if (!defects.count({r, c})) {
                ASSERT_EQ(img.at(r, c), truth.at(r, c)) << r << "," << c;
            }
    // The edge column is corrected over its whole height, also in the top and bottom 20 rows.
    for (int r = 0; r < H; ++r) {
        EXPECT_NE(img.at(r, 12), 9000) << r;
        EXPECT_NE(img.at(r, 13), 9000) << r;
    }
}

// Frames smaller than the strips' margin: the work images reflect again, nothing outside the frame is read.
TEST_P(BorderCorrection, FramesSmallerThanTheMargin) {
    for (const auto& [H, W] : {std::pair{15, 17}, std::pair{40, 9}, std::pair{2, 30}}) {
        const Image truth = dfc::SmoothBayer(H, W);
        Image img = truth;
        const PixelSet defects = {{0, 0}, {H - 1, W - 1}, {H / 2, W / 2}};
        dfc::Plant(img, defects);
        CBlemishPixel2 list(10000);
        list.Zeilenanzahl = H;
        list.Spaltenanzahl = W;
        for (auto [r, c] : defects)
            list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(r, c);
        ASSERT_EQ(base_->BlemishKorrektur(GetParam(), img.get(), &list), 0) << H << "x" << W;
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                if (!defects.count({r, c})) {
                    ASSERT_EQ(img.at(r, c), truth.at(r, c)) << H << "x" << W << " at " << r << "," << c;
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, BorderCorrection, ::testing::Values(504, 509),
                         [](const auto& info) { return std::to_string(info.param); });

// A derived interface whose core correction throws once it runs inside a strip.
class ThrowingInStrip : public TolunInterpolationsInterface1 {
public:
    static std::unique_ptr<ThrowingInStrip> Make() {
        std::unique_ptr<ThrowingInStrip> p(new ThrowingInStrip());
        p->FinishConstruction(16383);
        return p;
    }
    int BlemishKorrekturOhneRand(int id, CI2Matrix* image, CBlemishPixel2* list) override {
        if (++calls_ == throwAt_)
            throw 2;
        return TolunInterpolationsInterface1::BlemishKorrekturOhneRand(id, image, list);
    }
    int throwAt_ = 0;
    int calls_ = 0;
};

TEST(DefectCorrectionStrips, OffsetsArePutBackWhenAnIntLeavesMidStrip) {
    for (const int at : {2, 3, 5}) {
        auto iface = ThrowingInStrip::Make();
        iface->throwAt_ = at;
        WriteOffsets(*iface, {4, 6});
        Image img = dfc::SmoothBayer(60, 70);
        CBlemishPixel2 list(10000);
        list.Zeilenanzahl = 60;
        list.Spaltenanzahl = 70;
        list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(10, 10);
        EXPECT_EQ(iface->BlemishKorrektur(504, img.get(), &list), 2) << at;
        const Offsets o = ReadOffsets(*iface);
        EXPECT_EQ(o.row, 4) << at;
        EXPECT_EQ(o.column, 6) << at;
        // The objects hold the block's offsets again: the next correction lands where the list says.
        iface->throwAt_ = 0;
        Image again = dfc::SmoothBayer(60, 70);
        const Image truth = again;
        dfc::Plant(again, {{6, 4}});
        EXPECT_EQ(iface->BlemishKorrektur(504, again.get(), &list), 0);
        dfc::ExpectCorrected(again, truth, {{6, 4}}, kBound);
    }
}

// 503 corrects points, columns and rows only.
TEST_F(FreshInterface, Method503LeavesDoubleColumnsAndClustersAlone) {
    const Image truth = dfc::SmoothBayer(60, 60);
    Image img = truth;
    CBlemishPixel2 list(10000);
    list.Zeilenanzahl = 60;
    list.Spaltenanzahl = 60;
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(30, 30);
    list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(20, 10, 40);
    list.AnzClusterDefekte = list.ClusterDefektListe->AddClusterDefekt(40, 40, 3, 3);
    PixelSet planted = {{30, 30}};
    for (int r = 10; r <= 40; ++r) {
        planted.insert({r, 20});
        planted.insert({r, 21});
    }
    for (int r = 40; r < 43; ++r)
        for (int c = 40; c < 43; ++c)
            planted.insert({r, c});
    dfc::Plant(img, planted, 9000);
    ASSERT_EQ(iface_->BlemishKorrekturOhneRand(503, img.get(), &list), 0);
    EXPECT_NEAR(img.at(30, 30), truth.at(30, 30), kBound);
    for (auto [r, c] : planted) {
        if (r != 30 || c != 30) {
            EXPECT_EQ(img.at(r, c), 9000) << r << "," << c;
        }
    }
}

struct CorrectionCase {
    int id;
    const char* ran;
};

class CoreCorrectionTable : public FreshInterface, public ::testing::WithParamInterface<CorrectionCase> {};

TEST_P(CoreCorrectionTable, RunsTheObjectsOfItsRow) {
    Image img = dfc::SmoothBayer(40, 40);
    CBlemishPixel2 list(10000);
    list.Zeilenanzahl = 40;
    list.Spaltenanzahl = 40;
    ASSERT_EQ(iface_->BlemishKorrekturOhneRand(GetParam().id, img.get(), &list), 0);
    EXPECT_STREQ(iface_->LastRan(), GetParam().ran);
}

const char* const kDefaultRow = "BlemishKorrektur2, BlemishDSKorrektur000, BlemishClusterKorrektur3, "
                                "BlemishClusterGlaettung2";
INSTANTIATE_TEST_SUITE_P(
    Rows, CoreCorrectionTable,
    ::testing::Values(CorrectionCase{503, "BlemishKorrektur2"},
                      CorrectionCase{505, "BlemishKorrektur003, BlemishDSKorrektur000, BlemishClusterKorrektur3, "
                                          "BlemishClusterGlaettung2"},
                      CorrectionCase{509, "BlemishKorrektur007, BlemishDSKorrektur004, BlemishClusterKorrektur3, "
                                          "BlemishClusterGlaettung2"},
                      CorrectionCase{504, kDefaultRow}, CorrectionCase{1, kDefaultRow},
                      CorrectionCase{506, kDefaultRow}),
    [](const auto& info) { return std::to_string(info.param.id); });

// The older list forms: 504, 505, 509 add the cluster steps, other ids run points, columns and rows alone.
TEST_F(FreshInterface, OlderListFormsFollowTheirTable) {
    Image img = dfc::SmoothBayer(40, 40);
    CBlemishPixel1 list1(10000);
    const std::pair<int, const char*> rows[] = {
        {504, "BlemishKorrektur2, BlemishClusterKorrektur3, BlemishClusterGlaettung2"},
        {505, "BlemishKorrektur003, BlemishClusterKorrektur3, BlemishClusterGlaettung2"},
        {509, "BlemishKorrektur007, BlemishClusterKorrektur3, BlemishClusterGlaettung2"},
        {503, "BlemishKorrektur2"},
        {7, "BlemishKorrektur2"}};
    for (const auto& [id, ran] : rows) {
        EXPECT_EQ(base_->BlemishKorrektur(id, img.get(), &list1), 0);
        EXPECT_STREQ(iface_->LastRan(), ran) << id;
    }
    CBlemishPixel list0(10000);
    EXPECT_EQ(base_->BlemishKorrektur(509, img.get(), &list0), 0);
    EXPECT_STREQ(iface_->LastRan(), "BlemishKorrektur2");
}

// With column mode 1 the binned column correction runs with the column offset raised by a - 1, and the offsets
// are back afterwards.
TEST_F(FreshInterface, BinnedColumnCorrectionShiftsByTheFactorAndRestores) {
    int binning[6] = {3, 0, 1, 1, 1, 1};
    base_->SetParameter(5001, binning, nullptr);
    int ints[40] = {};
    double doubles[11] = {};
    base_->GetParameter(501, ints, doubles);
    ints[0] = 1;
    ints[1] = 4;
    base_->SetParameter(501, ints, doubles);

    const Image truth = dfc::SmoothBayer(30, 40);
    CBlemishPixel2 list(10000);
    // Full-resolution column 27 falls on binned column (27 - 6) / 3 = 7 only with the offset raised to 6.
    list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(27, 0, 29);
    Image planted = truth;
    for (int r = 0; r < 30; ++r)
        planted.at(r, 7) = 0;
    Image shifted = planted, plain = planted;
    ASSERT_EQ(base_->BlemishKorrekturSpalte2(509, 3, 1, shifted.get(), &list), 0);
    int own[40] = {};
    double ownDoubles[11] = {};
    iface_->Member<BlemishKorrektur2>()->GetParameter(own, ownDoubles);
    EXPECT_EQ(own[0], 1);
    EXPECT_EQ(own[1], 4);
    // The same correction with the column offset 2 larger set by hand.
    base_->GetParameter(501, ints, doubles);
    EXPECT_EQ(ints[0], 1);
    EXPECT_EQ(ints[1], 4);
    ints[1] = 6;
    base_->SetParameter(501, ints, doubles);
    ASSERT_EQ(base_->BlemishKorrekturSpalte(509, 3, 1, plain.get(), &list), 0);
    EXPECT_NE(plain.at(15, 7), 0);
    EXPECT_EQ(shifted.px, plain.px);
    EXPECT_STREQ(iface_->StepTable()->texts[1], "Spaltenkorrektur");
}

} // namespace
