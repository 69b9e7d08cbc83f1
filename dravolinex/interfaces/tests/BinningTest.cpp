// The binning operations of the interface against the binning object called directly on the same frame, the
// defect columns they step over, the low-pass work image and the binned column correction.

#include "AllocationCounter.h"
#include "InterfaceTestSupport.h"
#include "dravolinex/defects/BlemishKorrektur2.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/KastenFilterBM000.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <string>

using dlxtest::FirstMismatch;
using dlxtest::Pixels;
using dlxtest::RandomPlane;
namespace ids = dlx::ids;

namespace {

// Runs the interface's binning operations on small frames and checks them against a BMBinning set
// up by hand in Reference. Both sides get equal frames, made by repeating one RandomPlane call,
// because the column correction changes a frame in place. BinningCase pairs an interface operation
// and method id with the direct run that must give the same planes. The remaining tests follow
// state that outlives a call: the factor, the defect list and its switch, the correction settings
// and the low-pass buffer.
constexpr int kBinRows = 8, kBinColumns = 40, kBinOut = 8, kBinPhase = 1;
// Fills the output planes beforehand on both sides. A plane that nobody wrote is then
// recognisable, and pixels that both sides leave alone still compare equal.
constexpr uint16_t kBinSentinel = 4321;

// The caller's double column at 10 (rows 5 to 20): the own list holds columns 10 and 11.
void AddDoubleColumn(CBlemishPixel2& list) {
    list.DoppelSpaltenDefektListe->AddSpaltenDefekt(10, 5, 20);
    // Sets the count to 1 instead of raising it, so the helper suits a list that has no double
    // columns yet.
    list.AnzDoppelSpaltenDefekte = 1;
}

// What a direct run of the binning object does with the interface's settings.
struct Reference {
    BMBinning b;
    // Held as a member beside the binning object, so the address handed to SetRowDefect stays
    // valid as long as that object lives.
    SpaltenDefektVektor columns{10};
    explicit Reference(bool defects) {
        b.MaxGrauwert = 16383;
        // Matches the factor that the factory gives the interface's own object. If that default
        // changes, the references here have to follow.
        b.SetFactor(3);
        if (defects) {
            // The double column at 10 is entered as two single columns with the same rows, which
            // is the form the interface keeps in its own list.
            columns.AddSpaltenDefekt(10, 5, 20);
            columns.AddSpaltenDefekt(11, 5, 20);
            b.SetRowDefect(&columns);
        }
    }
};

// Selects the interface call and, with it, the frame size, the output width and the number of
// planes compared.
enum class Op { Interpolation, WithoutSubsampling, Reconstruction, Create, Subsampling };

struct BinningCase {
    const char* name;
    Op op;
    int method;
    // Decides both whether the interface gets a defect list and whether the Reference does, so the
    // two runs cannot disagree about it.
    bool defects;
    // The direct run on a copy of the binned frame into planes (p1, p2, p3) = (third, second, first).
    void (*direct)(Reference& r, CI2Matrix* in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3);
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the bytes of the struct.
void PrintTo(const BinningCase& c, std::ostream* os) {
    *os << c.name;
}

class BinningOps : public FreshInterface, public ::testing::WithParamInterface<BinningCase> {};

TEST_P(BinningOps, RunTheBinningObjectAsCalledDirectly) {
    const BinningCase& c = GetParam();
    CBlemishPixel2 list(10000);
    AddDoubleColumn(list);
    if (c.defects) {
        base_->BinningActivateBlemishKorrektur(&list);
    } else {
        // A list set before and switched off again is not used.
        base_->BinningActivateBlemishKorrektur(&list);
        base_->BinningActivateBlemishKorrektur(nullptr);
    }
    EXPECT_EQ(iface_->BinningDefects(), c.defects);

    // These two operations keep all 40 columns. Interpolation and Reconstruction write 8, and
    // Create keeps the width but reduces the rows.
    const bool fullWidth = c.op == Op::WithoutSubsampling || c.op == Op::Subsampling;
    const int outColumns = c.op == Op::Create ? kBinColumns : (fullWidth ? kBinColumns : kBinOut);
    // Create at factor 3 reads 24 rows to fill 8; the other operations start from a frame that is
    // already binned.
    const int inRows = c.op == Op::Create ? kBinRows * 3 : kBinRows;
    dlx::Plane16 binned = RandomPlane(inRows, kBinColumns, 11, 16383);
    // The same arguments as above give the same pixels, so this acts as an untouched copy for the
    // direct run.
    dlx::Plane16 refBinned = RandomPlane(inRows, kBinColumns, 11, 16383);
    dlx::Plane16 got[3], want[3];
    for (int k = 0; k < 3; ++k) {
        got[k] = dlxtest::FilledPlane(kBinRows, outColumns, kBinSentinel);
        want[k] = dlxtest::FilledPlane(kBinRows, outColumns, kBinSentinel);
    }
    // Starts at a value other than success, so an operation without a branch in the switch fails
    // the check on rc.
    int rc = -1;
    switch (c.op) {
    case Op::Interpolation:
        rc = base_->BinningInterpolation(c.method, kBinPhase, binned.get(), got[0].get(), got[1].get(), got[2].get());
        break;
    case Op::WithoutSubsampling:
        rc = base_->BinningInterpolationOhneSubsampling(c.method, kBinPhase, binned.get(), got[0].get(), got[1].get(),
                                                        got[2].get());
        break;
    case Op::Reconstruction:
        rc = base_->BinningReconstruction(c.method, kBinPhase, binned.get(), got[0].get());
        break;
    case Op::Create:
        rc = base_->BinningCreate(c.method, binned.get(), got[0].get());
        break;
    case Op::Subsampling:
        rc = base_->BinningSubsampling(c.method, binned.get(), got[0].get());
        break;
    }
    EXPECT_EQ(rc, 0);
    Reference ref(c.defects);
    // The planes go in reversed, so want[0] receives the direct run's last plane. Direct runs that
    // write a single plane use that last one too, which is why want[0] always faces got[0].
    c.direct(ref, refBinned.get(), want[2].get(), want[1].get(), want[0].get());
    const int planes = c.op == Op::Interpolation || c.op == Op::WithoutSubsampling ? 3 : 1;
    for (int k = 0; k < planes; ++k) {
        EXPECT_EQ(FirstMismatch(got[k].get(), Pixels(want[k].get())), "") << "plane " << k;
        // Equality alone would also hold if both sides had written nothing, so the plane must
        // differ from its fill.
        EXPECT_NE(Pixels(got[k].get()), Pixels(dlxtest::FilledPlane(kBinRows, outColumns, kBinSentinel).get()))
            << "plane " << k << " not written";
    }
    // With defects, the full-width operation corrects the caller's frame itself. The direct run
    // does the same to its copy, so the frames must agree after the call as well as the outputs.
    EXPECT_EQ(Pixels(binned.get()), Pixels(refBinned.get())) << "binned frame";
    EXPECT_EQ(iface_->BinningWorkImage().data, nullptr) << "a view of the caller's frame outlived the call";
}

// The column correction of the frame before the full-width reconstruction: the default column mode 1 raises the
// binned correction's column offset by factor - 1 = 2, so column 11 (not 10) lies on binned column 3.
void CorrectedThenCI7(Reference& r, CI2Matrix* in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3) {
    BlemishKorrektur2 k;
    // With offset 2, column 11 gives (11 - 2) / 3 = 3 exactly, while column 10 leaves 8, which is
    // no multiple of 3, and is passed over.
    int ints[4] = {0, 2, 800, 400};
    double d[1] = {0.5};
    k.SetParameter(ints, d);
    // Works in place and has to come first, since the reconstruction must read the corrected
    // columns.
    k.BinningKorrektur(in, &r.columns, 3);
    r.b.ReconstructionCI7(in, p1, p2, p3, kBinPhase);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, BinningOps, ::testing::Values(
    BinningCase{"Every2fColumns", Op::Interpolation, 5003, false,
        [](Reference& r, CI2Matrix* i, CI2Matrix* a, CI2Matrix* b, CI2Matrix* c) { r.b.ReconstructionCI1(i, a, b, c, kBinPhase); }},
    BinningCase{"CellPerPixel", Op::Interpolation, 5004, false,
        [](Reference& r, CI2Matrix* i, CI2Matrix* a, CI2Matrix* b, CI2Matrix* c) { r.b.ReconstructionCI2(i, a, b, c, kBinPhase); }},
    BinningCase{"AnyOtherIdCellPerPixel", Op::Interpolation, 0, false,
        [](Reference& r, CI2Matrix* i, CI2Matrix* a, CI2Matrix* b, CI2Matrix* c) { r.b.ReconstructionCI2(i, a, b, c, kBinPhase); }},
    BinningCase{"Every2fColumnsOverDefects", Op::Interpolation, 5003, true,
        [](Reference& r, CI2Matrix* i, CI2Matrix* a, CI2Matrix* b, CI2Matrix* c) { r.b.ReconstructionCI3(i, a, b, c, kBinPhase); }},
    BinningCase{"CellPerPixelOverDefects", Op::Interpolation, 5004, true,
        [](Reference& r, CI2Matrix* i, CI2Matrix* a, CI2Matrix* b, CI2Matrix* c) { r.b.ReconstructionCI4(i, a, b, c, kBinPhase); }},
    BinningCase{"FullWidth", Op::WithoutSubsampling, 5004, false,
        [](Reference& r, CI2Matrix* i, CI2Matrix* a, CI2Matrix* b, CI2Matrix* c) { r.b.ReconstructionCI7(i, a, b, c, kBinPhase); }},
    BinningCase{"FullWidthAfterTheColumnCorrection", Op::WithoutSubsampling, 5004, true, CorrectedThenCI7},
    BinningCase{"Mosaic", Op::Reconstruction, 5004, false,
        [](Reference& r, CI2Matrix* i, CI2Matrix*, CI2Matrix*, CI2Matrix* c) { r.b.ReconstructionCI5(i, c, kBinPhase); }},
    BinningCase{"MosaicOverDefects", Op::Reconstruction, 5004, true,
        [](Reference& r, CI2Matrix* i, CI2Matrix*, CI2Matrix*, CI2Matrix* c) { r.b.ReconstructionCI6(i, c, kBinPhase); }},
    BinningCase{"CreateAtTheFactor", Op::Create, 5002, false,
        [](Reference& r, CI2Matrix* i, CI2Matrix*, CI2Matrix*, CI2Matrix* c) { r.b.CreateBinning(i, c, 3); }},
    BinningCase{"ThinningAtTheFactor", Op::Subsampling, 0, false,
        [](Reference& r, CI2Matrix* i, CI2Matrix*, CI2Matrix*, CI2Matrix* c) { r.b.Thinning(i, c, 3, 1); }}));
// clang-format on

TEST(BinningFactory, FactorThreeSubmodeThreeAndTheMaximum) {
    std::unique_ptr<TolunInterpolationsInterface> base(CreateTolunInterpolationsInterface(4095));
    auto& i = dynamic_cast<TolunInterpolationsInterface1&>(*base);
    // Reaches the binning object inside the interface, so the checks see its real settings and not
    // just the parameter block.
    BMBinning* b = i.Member<BMBinning>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Factor, 3);
    EXPECT_EQ(b->Submode, 3);
    EXPECT_EQ(b->MaxGrauwert, 4095);
    int block[6] = {};
    base->GetParameter(ids::kParamBinning, block, nullptr);
    // The block and the object disagree at this point: 5 in the block, 3 in the object. Do not
    // read the block to learn the factor before one has been set.
    EXPECT_EQ(block[0], 5); // the object's factor before the factory set its own
    int v = 1000;
    base->SetParameter(ids::kParamMaxGrey, &v, nullptr);
    // A new maximum reaches the binning object at once, without a binning call in between.
    EXPECT_EQ(b->MaxGrauwert, 1000);
    int settings[6] = {7, 0, 1, 1, 1, 1};
    base->SetParameter(ids::kParamBinning2, settings, nullptr);
    EXPECT_EQ(b->Factor, 7);
}

TEST_F(FreshInterface, BinningDefectListSplitsDoubleColumnsAndNullOnlySwitchesOff) {
    CBlemishPixel2 list(10000);
    AddDoubleColumn(list);
    list.SpaltenDefektListe->AddSpaltenDefekt(3, 0, 2);
    list.AnzSpaltenDefekte = 1;
    EXPECT_EQ(base_->BinningActivateBlemishKorrektur(&list), 0);
    EXPECT_TRUE(iface_->BinningDefects());
    const CBlemishPixel2& own = iface_->BinningDefectList();
    // One single column plus the two halves of the double column make three. The single ones come
    // first, although the double column was added to the caller's list before them.
    ASSERT_EQ(own.AnzSpaltenDefekte, 3);
    const SpaltenDefektVektor& v = *own.SpaltenDefektListe;
    EXPECT_EQ(v[0].col, 3);
    EXPECT_EQ(v[1].col, 10);
    EXPECT_EQ(v[2].col, 11);
    // Packs both row limits into one number: 5 * 100 + 20 = 520. Both halves must carry the rows
    // of the double column.
    EXPECT_EQ(v[1].firstRow * 100 + v[1].lastRow, 520);
    EXPECT_EQ(v[2].firstRow * 100 + v[2].lastRow, 520);
    EXPECT_EQ(own.AnzDoppelSpaltenDefekte, 0);

    EXPECT_EQ(base_->BinningActivateBlemishKorrektur(nullptr), 0);
    EXPECT_FALSE(iface_->BinningDefects());
    // Null clears the switch but leaves the columns in the list. Code that asks whether defects
    // apply must therefore look at the switch and not at the count.
    EXPECT_EQ(iface_->BinningDefectList().AnzSpaltenDefekte, 3);
}

// The correction borrows (a, b + f - 1) in column mode 1 and leaves (a, b) in the block.
TEST_F(FreshInterface, BinnedColumnCorrectionRestoresTheCorrectionSettings) {
    int corr[4] = {1, 4, 800, 400};
    double d[1] = {0.5};
    // Block 501 holds the correction's settings, here a = 1 and b = 4, which the binning call has
    // to leave as they are.
    base_->SetParameter(501, corr, d);
    CBlemishPixel2 list(10000);
    list.SpaltenDefektListe->AddSpaltenDefekt(12, 1,
                                              30); // (12 - (4 + 2)) / 3 = binned column 2; 12 - 4 is no multiple of 3
    list.AnzSpaltenDefekte = 1;
    base_->BinningActivateBlemishKorrektur(&list);
    dlx::Plane16 binned = RandomPlane(kBinRows, kBinColumns, 3, 16383),
                 ref = RandomPlane(kBinRows, kBinColumns, 3, 16383);
    // The planes are needed for the call but not compared; the test looks at the corrected frame.
    dlx::Plane16 p[3] = {dlx::Plane16(kBinRows, kBinColumns), dlx::Plane16(kBinRows, kBinColumns),
                         dlx::Plane16(kBinRows, kBinColumns)};
    base_->BinningInterpolationOhneSubsampling(5004, 0, binned.get(), p[0].get(), p[1].get(), p[2].get());

    BlemishKorrektur2 k;
    // The offset the interface must use by itself: 4 + 3 - 1 = 6.
    int shifted[4] = {1, 6, 800, 400};
    k.SetParameter(shifted, d);
    SpaltenDefektVektor cols(1);
    cols.AddSpaltenDefekt(12, 1, 30);
    k.BinningKorrektur(ref.get(), &cols, 3);
    EXPECT_EQ(FirstMismatch(binned.get(), Pixels(ref.get())), "");
    // Equal frames prove little if no column was hit, so the reference must differ from a fresh
    // copy of the input.
    EXPECT_NE(Pixels(ref.get()), Pixels(RandomPlane(kBinRows, kBinColumns, 3, 16383).get())) << "nothing corrected";
    const Read back = Get(501);
    EXPECT_EQ(back.ints[0], 1);
    // If the shifted 6 stayed in the block, the next frame would start from it and move on to 8,
    // correcting other columns.
    EXPECT_EQ(back.ints[1], 4);
}

// Box filter, then the blend of count and setting, then the reconstruction; the work buffer (and the box filter's
// own) stays for the next frame of the same size.
TEST_F(FreshInterface, LowPassedBinningKeepsItsWorkBuffer) {
    // Factor 3, low pass on, box radius 1. The 2 at int 4 is what the reference passes to
    // BildTiefpass as its second argument.
    int settings[6] = {3, 1, 1, 1, 2, 1};
    base_->SetParameter(ids::kParamBinning, settings, nullptr);
    dlx::Plane16 binned = RandomPlane(kBinRows, kBinColumns, 5, 16383);
    dlx::Plane16 got[3], want[3];
    for (int k = 0; k < 3; ++k) {
        got[k] = dlx::Plane16(kBinRows, kBinOut);
        want[k] = dlx::Plane16(kBinRows, kBinOut);
    }
    // The first frame may allocate, as it creates the work buffer; the count below starts after
    // it.
    ASSERT_EQ(base_->BinningInterpolation(5004, kBinPhase, binned.get(), got[0].get(), got[1].get(), got[2].get()), 0);
    const uint16_t* kept = iface_->BinningWorkImage().data;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(iface_->BinningWorkImage().rows, kBinRows);
    EXPECT_EQ(iface_->BinningWorkImage().columns, kBinColumns);
    {
        dlx::testing::AllocationCount count;
        ASSERT_EQ(base_->BinningInterpolation(5004, kBinPhase, binned.get(), got[0].get(), got[1].get(), got[2].get()),
                  0);
        EXPECT_EQ(count.Count(), 0);
    }
    // The same address shows that the buffer was reused, not released and obtained again.
    EXPECT_EQ(iface_->BinningWorkImage().data, kept);

    dlx::Plane16 work(kBinRows, kBinColumns);
    KastenFilterBM000 box;
    // This filter reports success as 1, unlike the interface calls, which return 0.
    ASSERT_EQ(box.KastenMittelung(1, binned.get(), work.get()), 1);
    // Blends the original frame with the box result already in work and leaves the outcome there,
    // so the filter has to run first and the reconstruction must read work.
    BildTiefpass(1, 2, binned.get(), work.get());
    Reference ref(false);
    ref.b.ReconstructionCI2(work.get(), want[2].get(), want[1].get(), want[0].get(), kBinPhase);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(FirstMismatch(got[k].get(), Pixels(want[k].get())), "") << "plane " << k;

    // Switched off, the buffer goes and the frame is read directly.
    settings[1] = 0;
    base_->SetParameter(ids::kParamBinning, settings, nullptr);
    // The buffer is looked at only after another frame has run, so the test does not fix whether
    // the setting or the call releases it.
    base_->BinningInterpolation(5004, kBinPhase, binned.get(), got[0].get(), got[1].get(), got[2].get());
    EXPECT_EQ(iface_->BinningWorkImage().data, nullptr);
}

TEST_F(FreshInterface, RefusedLowPassAndMissingFrameWriteNothing) {
    int settings[6] = {3, 1, 0, 1, 2, 1}; // box radius 0
    base_->SetParameter(ids::kParamBinning, settings, nullptr);
    dlx::Plane16 binned = RandomPlane(kBinRows, kBinColumns, 5, 16383);
    // Eight columns are enough for the first call but not for a full-width result. That is
    // harmless only while the second call is refused, so widen the planes if these settings ever
    // become valid.
    dlx::Plane16 p[3] = {dlxtest::FilledPlane(kBinRows, kBinOut, kBinSentinel),
                         dlxtest::FilledPlane(kBinRows, kBinOut, kBinSentinel),
                         dlxtest::FilledPlane(kBinRows, kBinOut, kBinSentinel)};
    EXPECT_EQ(base_->BinningInterpolation(5004, 0, binned.get(), p[0].get(), p[1].get(), p[2].get()), 7);
    // Code 7 comes from the low pass, and both operations pass it on before writing an output
    // plane.
    EXPECT_EQ(base_->BinningInterpolationOhneSubsampling(5004, 0, binned.get(), p[0].get(), p[1].get(), p[2].get()), 7);
    for (const auto& plane : p)
        EXPECT_EQ(Pixels(plane.get()), Pixels(dlxtest::FilledPlane(kBinRows, kBinOut, kBinSentinel).get()));
    // The refused radius is still set, yet the result is 8 and not 7: the missing frame is noticed
    // before the low pass is tried.
    EXPECT_EQ(base_->BinningInterpolation(5004, 0, nullptr, p[0].get(), p[1].get(), p[2].get()), 8);
    EXPECT_EQ(base_->BinningInterpolationOhneSubsampling(5004, 0, nullptr, p[0].get(), p[1].get(), p[2].get()), 8);
}

TEST_F(FreshInterface, RepeatedBinningFramesAllocateNothing) {
    dlx::Plane16 binned = RandomPlane(kBinRows, kBinColumns, 5, 16383);
    dlx::Plane16 p[3] = {dlx::Plane16(kBinRows, kBinOut), dlx::Plane16(kBinRows, kBinOut),
                         dlx::Plane16(kBinRows, kBinOut)};
    // Runs outside the count, so whatever the first frame sets up is not held against the later
    // ones.
    base_->BinningInterpolation(5004, 0, binned.get(), p[0].get(), p[1].get(), p[2].get());
    dlx::testing::AllocationCount count;
    base_->BinningInterpolation(5004, 0, binned.get(), p[0].get(), p[1].get(), p[2].get());
    // Method 5003 has not run before in this test, so changing the id between frames must not
    // allocate either.
    base_->BinningInterpolation(5003, 0, binned.get(), p[0].get(), p[1].get(), p[2].get());
    EXPECT_EQ(count.Count(), 0);
}

} // namespace
