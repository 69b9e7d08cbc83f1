// The blinking-pixel tools through the interface: single-image removal, mark extraction, the four-shot search and
// the noise-blinker marking, each as its object gives it alone, with the interface's settings and step lines.

#include "AllocationCounter.h"
#include "InterfaceTestSupport.h"
#include "dravolinex/defects/Blemish4ShotBlinkerSuche000.h"
#include "dravolinex/defects/BlemishOffsetKorrektur000.h"
#include "dravolinex/defects/BlemishOffsetKorrektur001.h"
#include "dravolinex/defects/BlinkerFilter4Shot.h"
#include "dravolinex/defects/CSinBlinkerPixel.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"

#include <string>

using dlxtest::FilledPlane;
using dlxtest::FirstMismatch;
using dlxtest::Pixels;

namespace {

std::string Step(TolunInterpolationsInterface1* i, int k) {
    return i->StepTable()->texts[k];
}

void SetBlinker(TolunInterpolationsInterface& i, int index, int value, int doubleIndex = -1, double d = 0) {
    int ints[40] = {};
    double doubles[11] = {};
    i.GetParameter(251, ints, doubles);
    ints[index] = value;
    if (doubleIndex >= 0)
        doubles[doubleIndex] = d;
    i.SetParameter(251, ints, doubles);
}

int Thrown(auto&& f) {
    try {
        f();
    } catch (int code) {
        return code;
    }
    return 0;
}

// A blinking sensor pixel of a four-shot image: a 2 x 2 block of its plane.
void PlantBlock(dlx::Plane16& p, int row, int col, uint16_t v) {
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
            p->row(row + dy)[col + dx] = v;
}

} // namespace

// A hot pixel of 4000 in a field of 1000 becomes 1000, with the block's type 2 (both passes) and factor 0.5; a
// second call repeats what a fresh removal gives. The id is not used.
TEST_F(FreshInterface, BlinkerRemovalRunsInPlaceWithTheBlockSettings) {
    for (const int id : {0, 259, 7}) {
        auto img = FilledPlane(16, 18, 1000);
        img->row(7)[9] = 4000;
        img->row(10)[4] = 1900;
        auto want = FilledPlane(16, 18, 1000);
        want->row(7)[9] = 4000;
        want->row(10)[4] = 1900;
        CSinBlinkerPixel<unsigned short> alone(14);
        ASSERT_EQ(alone.RemoveBlinkerPixelOnBayerImage(18, 16, want->data, BlinkerHellUndDunkel, 0.5f), 0);
        ASSERT_EQ(base_->BlinkerSuchenUndKorrigieren(id, img.get()), 0);
        EXPECT_EQ(FirstMismatch(img.get(), Pixels(want.get())), "");
        EXPECT_EQ(img->row(7)[9], 1000);
        EXPECT_EQ(img->row(10)[4], 1900);
        EXPECT_EQ(Step(iface_, 0), "Start : 16 18 0 0");
        EXPECT_EQ(Step(iface_, 1), "BlinkerSucheUndKorrektur : 16 18 0 0");
    }
    // A factor the removal refuses: 0 and the image left.
    SetBlinker(*base_, 15, 2, 0, 0.0);
    auto img = FilledPlane(16, 18, 1000);
    img->row(7)[9] = 4000;
    EXPECT_EQ(base_->BlinkerSuchenUndKorrigieren(0, img.get()), 0);
    EXPECT_EQ(img->row(7)[9], 4000);
}

// The median form writes the second image from the first with ints 17 and 16 and doubles 2 and 1; a second
// image of another size is refused with 8 and nothing changes.
TEST_F(FreshInterface, BlinkerRemovalTwoImageForm) {
    auto in = dlxtest::RandomPlane(14, 12, 3, 4000);
    in->row(6)[6] = 16000;
    auto out = FilledPlane(14, 12, 5), want = FilledPlane(14, 12, 5);
    auto copy = FilledPlane(14, 12, 0);
    std::copy(in->data, in->data + 14 * 12, copy->data);
    CSinBlinkerPixel<unsigned short> alone(14);
    ASSERT_EQ(alone.RemoveBlinkerPixelOnBayerImage(12, 14, copy->data, want->data, 8, 0.5f, 8, 0.5f), 0);
    ASSERT_EQ(base_->BlinkerSuchenUndKorrigieren(0, in.get(), out.get()), 0);
    EXPECT_EQ(FirstMismatch(out.get(), Pixels(want.get())), "");
    EXPECT_NE(Pixels(out.get()), std::vector<uint16_t>(14 * 12, 5));

    auto other = FilledPlane(14, 11, 5);
    EXPECT_EQ(base_->BlinkerSuchenUndKorrigieren(0, in.get(), other.get()), 8);
    EXPECT_EQ(Pixels(other.get()), std::vector<uint16_t>(14 * 11, 5));
}

// The first argument is the mark threshold; a and b offset columns and rows.
TEST_F(FreshInterface, BlinkerExtractionAddsEveryMarkAboveTheThreshold) {
    auto marks = FilledPlane(8, 9, 0);
    marks->row(3)[4] = 6;
    marks->row(5)[1] = 5;
    CBlemishPixel2 list(10000);
    ASSERT_EQ(base_->BlinkerExtraktion(5, marks.get(), &list, 10, 20), 0);
    ASSERT_EQ(list.AnzPunktDefekte, 1);
    EXPECT_EQ((*list.PunktDefektListe)[0].row, 23);
    EXPECT_EQ((*list.PunktDefektListe)[0].col, 14);
    EXPECT_EQ(base_->BlinkerExtraktion(4, marks.get(), &list, 0, 0), 0);
    EXPECT_EQ(list.AnzPunktDefekte, 2);
}

// The four-shot search made for the call, with ints 18 to 20 of the blinker block, gives what a search alone
// gives on the whole image, into a list and into marks; its timing lines reach the algorithm table.
TEST_F(FreshInterface, FourShotSearchRunsAFreshSearchWithTheBlockSettings) {
    dlx::Plane16 p[3] = {FilledPlane(17, 21, 1000), FilledPlane(17, 21, 1200), FilledPlane(17, 21, 900)};
    PlantBlock(p[0], 6, 8, 3000);
    PlantBlock(p[2], 10, 14, 2500);
    for (const int factor : {20, 5}) {
        SetBlinker(*base_, 18, factor);
        int ints[40] = {};
        double doubles[11] = {};
        base_->GetParameter(251, ints, doubles);
        Blemish4ShotBlinkerSuche000 alone;
        alone.SetParameter(ints, doubles);
        CBereich whole;
        whole.Init(0, 0, 20, 16);
        CBlemishPixel2 want(10000), got(10000);
        ASSERT_EQ(alone.Suchen(&whole, p[0].get(), p[1].get(), p[2].get(), &want), 0);
        ASSERT_EQ(base_->BlinkerSuchen4Shot(252, p[0].get(), p[1].get(), p[2].get(), &got), 0);
        ASSERT_EQ(got.AnzPunktDefekte, want.AnzPunktDefekte) << factor;
        for (int k = 0; k < want.AnzPunktDefekte; ++k) {
            EXPECT_EQ((*got.PunktDefektListe)[k].row, (*want.PunktDefektListe)[k].row);
            EXPECT_EQ((*got.PunktDefektListe)[k].col, (*want.PunktDefektListe)[k].col);
        }
        EXPECT_EQ(Step(iface_, 0), "Start : 17 21 0 0");
        EXPECT_EQ(Step(iface_, 1), "BlinkerSuche : 17 21 0 0");
        EXPECT_EQ(iface_->AlgorithmTable()->count, alone.GetTimeTable()->count);

        auto wantMarks = FilledPlane(17, 21, 0), gotMarks = FilledPlane(17, 21, 0);
        ASSERT_EQ(alone.Suchen(&whole, p[0].get(), p[1].get(), p[2].get(), wantMarks.get()), 0);
        ASSERT_EQ(base_->BlinkerSuchen4Shot(0, p[0].get(), p[1].get(), p[2].get(), gotMarks.get()), 0);
        EXPECT_EQ(FirstMismatch(gotMarks.get(), Pixels(wantMarks.get())), "");
    }
    CBlemishPixel2 list(10000);
    ASSERT_EQ(base_->BlinkerSuchen4Shot(0, p[0].get(), p[1].get(), p[2].get(), &list), 0);
    EXPECT_GE(list.AnzPunktDefekte, 1);
}

// The search's refusals reach the caller: an area outside the planes 7, unequal planes 8, nothing written.
TEST_F(FreshInterface, FourShotSearchLetsItsRefusalsPass) {
    dlx::Plane16 p[3] = {FilledPlane(12, 12, 1000), FilledPlane(12, 12, 1200), FilledPlane(12, 13, 900)};
    auto marks = FilledPlane(12, 12, 9);
    CBereich outside;
    outside.Init(0, 0, 12, 11);
    EXPECT_EQ(Thrown([&] { base_->BlinkerSuchen4Shot(0, &outside, p[0].get(), p[1].get(), p[1].get(), marks.get()); }),
              7);
    EXPECT_EQ(Thrown([&] { base_->BlinkerSuchen4Shot(0, p[0].get(), p[1].get(), p[2].get(), marks.get()); }), 8);
    EXPECT_EQ(Pixels(marks.get()), std::vector<uint16_t>(144, 9));
    // No memory for the search or its work planes: 2, as the algorithms throw it, and the marks untouched.
    dlx::Plane16 q[3] = {FilledPlane(12, 12, 1000), FilledPlane(12, 12, 1200), FilledPlane(12, 12, 900)};
    for (const long long after : {0, 1, 2}) {
        int code = 0;
        {
            const dlx::testing::AllocationFailure failing(after);
            code = Thrown([&] { base_->BlinkerSuchen4Shot(0, q[0].get(), q[1].get(), q[2].get(), marks.get()); });
        }
        EXPECT_EQ(code, 2) << after;
        EXPECT_EQ(Pixels(marks.get()), std::vector<uint16_t>(144, 9));
    }
}

// Marking with the interface's maximum as threshold (16383 from the factory, then 4000 from 1999), the offset its
// second value; 283 the second image's rule. The correction replaces the marked pixels.
TEST_F(FreshInterface, NoiseBlinkerMarkingTakesTheInterfaceMaximum) {
    auto img = dlxtest::RandomPlane(9, 40, 11, 16383);
    img->row(4)[33] = 16383;
    auto second = dlxtest::RandomPlane(9, 40, 12, 16383);
    auto words = [](const CI4Matrix& m) { return std::vector<uint64_t>(m.data, m.data + m.wordCount()); };
    for (const int maximum : {16383, 4000}) {
        if (maximum != 16383) {
            int ints[40] = {maximum};
            double doubles[11] = {};
            base_->SetParameter(1999, ints, doubles);
        }
        CI4Matrix got, want;
        got.Create(9, 2);
        want.Create(9, 2);
        BlemishOffsetKorrektur000 alone(maximum, 50);
        ASSERT_EQ(alone.Markierung(img.get(), &want), 0);
        ASSERT_EQ(base_->RauschBlinkerMarkieren(282, img.get(), &got), 0);
        EXPECT_EQ(words(got), words(want)) << maximum;
        EXPECT_EQ(Step(iface_, 0), "Start : 9 40 0 0");
        EXPECT_EQ(Step(iface_, 1), "RauschBlinkerMarkieren : 9 40 0 0");

        for (const int id : {282, 283, 0}) {
            CI4Matrix pairGot, pairWant;
            pairGot.Create(9, 2);
            pairWant.Create(9, 2);
            if (id == 283) {
                BlemishOffsetKorrektur001 pair(maximum, 50);
                pair.Markierung2(img.get(), second.get(), &pairWant);
            } else {
                BlemishOffsetKorrektur000 pair(maximum, 50);
                pair.Markierung2(img.get(), second.get(), &pairWant);
            }
            ASSERT_EQ(base_->RauschBlinkerMarkieren(id, img.get(), second.get(), &pairGot), 0);
            EXPECT_EQ(words(pairGot), words(pairWant)) << id << " " << maximum;
        }

        auto fixed = FilledPlane(9, 40, 0), fixedWant = FilledPlane(9, 40, 0);
        std::copy(img->data, img->data + 360, fixed->data);
        std::copy(img->data, img->data + 360, fixedWant->data);
        ASSERT_EQ(alone.Korrektur(fixedWant.get(), &want), 0);
        ASSERT_EQ(base_->RauschBlinkerKorrigieren(522, fixed.get(), &got), 0);
        EXPECT_EQ(FirstMismatch(fixed.get(), Pixels(fixedWant.get())), "");
        EXPECT_EQ(Step(iface_, 1), "RauschBlinkerKorrigieren : 9 40 0 0");
    }
}

// A mask of the wrong size: the marking's 7 reaches the caller and the mask is not touched.
TEST_F(FreshInterface, NoiseBlinkerMarkingLetsTheRefusalPass) {
    auto img = FilledPlane(4, 64, 16383);
    CI4Matrix mask;
    mask.Create(4, 2); // 64 columns need 3 words per row
    std::fill(mask.data, mask.data + mask.wordCount(), uint64_t{77});
    EXPECT_EQ(Thrown([&] { base_->RauschBlinkerMarkieren(282, img.get(), &mask); }), 7);
    EXPECT_EQ(std::vector<uint64_t>(mask.data, mask.data + 8), std::vector<uint64_t>(8, 77));
    EXPECT_EQ(Thrown([&] { base_->RauschBlinkerKorrigieren(522, nullptr, &mask); }), 8);
}
