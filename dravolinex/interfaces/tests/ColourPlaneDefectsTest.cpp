// Colour-plane defect correction through the interface: each id runs its correction objects as they run alone on
// the same planes and list, with the correction block's offsets.

#include "InterfaceTestSupport.h"
#include "dravolinex/defects/RGBBlemishClusterKorrektur000.h"
#include "dravolinex/defects/RGBBlemishDSKorrektur000.h"
#include "dravolinex/defects/RGBBlemishDSKorrektur003.h"
#include "dravolinex/defects/RGBBlemishKorrektur000.h"
#include "dravolinex/defects/RGBBlemishKorrektur001.h"
#include "dravolinex/defects/RGBBlemishKorrektur002.h"
#include "dravolinex/defects/tests/DefectTestSupport.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"

#include <functional>
#include <string>

using dlxtest::FirstMismatch;
using dlxtest::Pixels;

namespace {

// Every planted defect has to fit inside these bounds: the row defect runs to 40, so 40 columns
// would be too few, and the lowest planted pixel is in row 30.
constexpr int kDefectRows = 40, kDefectCols = 50;

// Every kind of defect on smooth planes, so that the corrections change the defective pixels.
struct DefectScene {
    dlx::Plane16 p[3];
    CBlemishPixel2 list{10000};
    // Uses no random input, so every scene starts identical. The tests rely on this: one scene
    // goes through the interface, a second through the objects alone, and a new DefectScene()
    // serves as the uncorrected reference.
    DefectScene() {
        for (int k = 0; k < 3; ++k) {
            // The background differs per plane and stays between 2000 and 4718, well inside 16
            // bits. At row 12, column 15 of plane 0 it is 2000 + 84 + 75 + (141 % 11) * 20 = 2339,
            // before the defect value replaces it.
            p[k] = dlx::Plane16(kDefectRows, kDefectCols);
            for (int r = 0; r < kDefectRows; ++r)
                for (int c = 0; c < kDefectCols; ++c)
                    p[k]->row(r)[c] = uint16_t(1000 * (k + 2) + 7 * r + 5 * c + ((r * 3 + c * 7 + k) % 11) * 20);
        }
        list.Zeilenanzahl = kDefectRows;
        list.Spaltenanzahl = kDefectCols;
        // The returned value is assigned, not added, so after two calls the counter holds what the
        // second one returned.
        list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(12, 15);
        list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(21, 30);
        list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(25, 5, 30);
        list.AnzZeilenDefekte = list.ZeilenDefektListe->AddZeilenDefekt(18, 10, 40);
        // Names only the left column, 37, and rows 12 to 28; the loop below spoils 37 and 38 over
        // the same rows, both ends included.
        list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(37, 12, 28);
        dfx::addCluster(list, 9, 8, {"11", "01"});
        // A one-pixel cluster that no other defect covers, so a change at row 30, column 8 can be
        // traced to the cluster correction.
        dfx::addCluster(list, 30, 8, {"1"});
        // The outliers lie far outside the background range, 9000 and 60000 above it and 100
        // below. The other defects keep their background values.
        for (int k = 0; k < 3; ++k) {
            p[k]->row(12)[15] = 9000;
            p[k]->row(30)[8] = 60000;
            for (int r = 12; r <= 28; ++r)
                p[k]->row(r)[37] = p[k]->row(r)[38] = 100;
        }
    }
    // Returns a copy, which stays valid when the scene is a temporary.
    std::vector<uint16_t> Plane(int k) const { return Pixels(p[k].get()); }
};

// Reads the block first so that only its first two ints change and the remaining settings are
// written back as they were.
void SetOffsets(TolunInterpolationsInterface& i, int rowOffset, int columnOffset) {
    int ints[40] = {};
    double doubles[11] = {};
    i.GetParameter(501, ints, doubles);
    ints[0] = rowOffset;
    ints[1] = columnOffset;
    i.SetParameter(501, ints, doubles);
}

// The objects of one id run alone, in their order, set up with the offsets.
using DirectRun = std::function<void(DefectScene&, int*, int)>;
// The object lives for this one call, so nothing carries over between runs; the corrected planes
// in the scene are the only result. A negative phase leaves the object's own value in place.
template <class K> void RunAlone(DefectScene& s, int* ints, int phase = -1) {
    K k;
    double doubles[1] = {0.5};
    k.SetParameter(ints, doubles);
    // Lets the template compile for classes without a Phase member, for which the argument is
    // ignored.
    if constexpr (requires(K & x) { x.Phase; })
        if (phase >= 0)
            k.Phase = phase;
    k.Korrektur(s.p[0].get(), s.p[1].get(), s.p[2].get(), &s.list);
}

// The string must equal LastRan() exactly, with the class names in running order.
struct DefectIdCase {
    int id;
    const char* ran;
    DirectRun direct;
};

} // namespace

// 803 and 804 correct the double columns with 003, 805 the four-shot form alone, every other id 000 with DS000.
// The offsets of block 501 reach every object.
TEST_F(FreshInterface, ColourPlaneCorrectionRunsTheObjectsOfItsId) {
    const DefectIdCase cases[] = {
        {803, "RGBBlemishKorrektur000, RGBBlemishDSKorrektur003",
         [](DefectScene& s, int* o, int) {
             // Both objects work in place on the same planes, so the second sees the first one's
             // output and the order matters.
             RunAlone<RGBBlemishKorrektur000>(s, o);
             RunAlone<RGBBlemishDSKorrektur003>(s, o);
         }},
        {804, "RGBBlemishKorrektur001, RGBBlemishDSKorrektur003",
         [](DefectScene& s, int* o, int) {
             RunAlone<RGBBlemishKorrektur001>(s, o);
             RunAlone<RGBBlemishDSKorrektur003>(s, o);
         }},
        {805, "RGBBlemishKorrektur002", [](DefectScene& s, int* o, int) { RunAlone<RGBBlemishKorrektur002>(s, o, 0); }},
        {0, "RGBBlemishKorrektur000, RGBBlemishDSKorrektur000",
         [](DefectScene& s, int* o, int) {
             RunAlone<RGBBlemishKorrektur000>(s, o);
             RunAlone<RGBBlemishDSKorrektur000>(s, o);
         }},
        {806, "RGBBlemishKorrektur000, RGBBlemishDSKorrektur000",
         [](DefectScene& s, int* o, int) {
             RunAlone<RGBBlemishKorrektur000>(s, o);
             RunAlone<RGBBlemishDSKorrektur000>(s, o);
         }},
    };
    // Shift 1 gives offsets 1 and 2, unequal so that swapping row and column would show.
    for (const int shift : {0, 1}) {
        SetOffsets(*base_, shift, 2 * shift);
        int offsets[4] = {shift, 2 * shift, 0, 0};
        for (const DefectIdCase& c : cases) {
            // Corrections overwrite the planes, so each case needs its own pair of scenes.
            DefectScene got, want;
            c.direct(want, offsets, 0);
            ASSERT_EQ(base_->RGBBlemishKorrektur(c.id, got.p[0].get(), got.p[1].get(), got.p[2].get(), &got.list), 0);
            EXPECT_STREQ(iface_->LastRan(), c.ran) << c.id;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(FirstMismatch(got.p[k].get(), want.Plane(k)), "") << c.id << " plane " << k;
            // Without this check, two runs that both did nothing would compare equal and pass.
            bool changed = false;
            for (int k = 0; k < 3; ++k)
                changed = changed || got.Plane(k) != DefectScene().Plane(k);
            EXPECT_TRUE(changed) << c.id;
        }
    }
    // The four-shot form leaves the double columns alone; 803 repairs them.
    DefectScene fourShot, plain;
    // The loop ends with offsets 1 and 2, so they are put back to zero before the two ids are
    // compared.
    SetOffsets(*base_, 0, 0);
    base_->RGBBlemishKorrektur(805, fourShot.p[0].get(), fourShot.p[1].get(), fourShot.p[2].get(), &fourShot.list);
    base_->RGBBlemishKorrektur(803, plain.p[0].get(), plain.p[1].get(), plain.p[2].get(), &plain.list);
    // Row 20 lies within the double column's rows 12 to 28, where 100 was planted.
    EXPECT_EQ(fourShot.p[1]->row(20)[37], 100);
    EXPECT_NE(plain.p[1]->row(20)[37], 100);
}

// The form with a phase: the four-shot objects made for the call take x as their phase; 805 adds the clusters.
TEST_F(FreshInterface, FourShotFormTakesItsPhaseAndClustersFor805) {
    // This test leaves block 501 as the fixture provides it, and these zeros have to match it.
    int offsets[4] = {0, 0, 0, 0};
    for (const int x : {0, 1, 2, 3}) {
        for (const int id : {805, 0}) {
            DefectScene got, want;
            RunAlone<RGBBlemishKorrektur002>(want, offsets, x);
            // Runs after the four-shot object, on planes that one has already corrected.
            if (id == 805)
                RunAlone<RGBBlemishClusterKorrektur000>(want, offsets, x);
            ASSERT_EQ(base_->RGBBlemishKorrektur(id, x, got.p[0].get(), got.p[1].get(), got.p[2].get(), &got.list), 0);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(FirstMismatch(got.p[k].get(), want.Plane(k)), "") << id << " phase " << x << " plane " << k;
        }
    }
    DefectScene noClusters;
    base_->RGBBlemishKorrektur(0, 0, noClusters.p[0].get(), noClusters.p[1].get(), noClusters.p[2].get(),
                               &noClusters.list);
    EXPECT_EQ(noClusters.p[0]->row(30)[8], 60000); // only the cluster step reaches it
    DefectScene clusters;
    base_->RGBBlemishKorrektur(805, 0, clusters.p[0].get(), clusters.p[1].get(), clusters.p[2].get(), &clusters.list);
    EXPECT_NE(clusters.p[0]->row(30)[8], 60000);
}

// Planes of unequal size: the objects' 8 reaches the caller and nothing is written.
TEST_F(FreshInterface, ColourPlaneCorrectionLetsTheRefusalPass) {
    DefectScene s;
    dlx::Plane16 small(kDefectRows - 1, kDefectCols);
    // A uniform value makes any write to the odd plane visible.
    small.Fill(3);
    for (const int id : {803, 805, 0}) {
        try {
            base_->RGBBlemishKorrektur(id, s.p[0].get(), small.get(), s.p[2].get(), &s.list);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // ids run.
            ADD_FAILURE() << id << " did not throw";
        } catch (int code) {
            EXPECT_EQ(code, 8) << id;
        }
        EXPECT_EQ(Pixels(small.get()), std::vector<uint16_t>(size_t(kDefectRows - 1) * kDefectCols, 3));
        // Plane 0 comes before the mismatched one, so it would show a correction that started work
        // before comparing sizes.
        EXPECT_EQ(s.Plane(0), DefectScene().Plane(0));
    }
}

// The member corrections clamp to the interface's maximum: the factory's and then 1999's.
TEST(ColourPlaneMembers, TakeTheInterfaceMaximum) {
    // Built here rather than taken from the fixture because the test chooses the maximum given to
    // the factory. The unique_ptr keeps ownership; i is only a second view of the same object.
    std::unique_ptr<TolunInterpolationsInterface> base(CreateTolunInterpolationsInterface(4095));
    auto* i = dynamic_cast<TolunInterpolationsInterface1*>(base.get());
    EXPECT_EQ(i->Member<RGBBlemishKorrektur000>()->MaxGrauwert, 4095);
    EXPECT_EQ(i->Member<RGBBlemishDSKorrektur003>()->MaxGrauwert, 4095);
    int ints[40] = {1000};
    double doubles[11] = {};
    base->SetParameter(1999, ints, doubles);
    // Read after the change, so 1000 must have replaced the 4095 from the factory.
    EXPECT_EQ(i->Member<RGBBlemishKorrektur001>()->MaxGrauwert, 1000);
    EXPECT_EQ(i->Member<RGBBlemishDSKorrektur000>()->MaxGrauwert, 1000);
}
