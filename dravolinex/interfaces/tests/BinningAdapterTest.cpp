// The binning adapter: its ownership of the interface, the binning and smear blocks it pushes and pulls, the
// defect list it hands over, and its operations against the binning object run directly.

#include "InterfaceTestSupport.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/adapters/CQAP_Binning.h"

#include <vector>

using dlxtest::Pixels;
using dlxtest::RandomPlane;
namespace ids = dlx::ids;

namespace {

// Drives CQAP_Binning the way a caller would and checks what reaches the interface behind it. An
// adapter is built either on an interface the test holds or on null, in which case it makes its
// own. Parameter tests push or pull a block and read the other side back through Get, whose result
// starts as zeros. Image tests run an adapter operation and compare its buffers with a BMBinning,
// or with the interface call itself, on equal input. Settings stay in the interface between calls,
// so the order of pushes, calls and reads matters within a test.
struct ParamBlock {
    std::vector<int> ints = std::vector<int>(40, 0);
    std::vector<double> doubles = std::vector<double>(11, 0.0);
};
// Returns both arrays by value, so two reads of the same block can be compared after the interface
// has changed. Entries that GetParameter does not write stay 0.
ParamBlock Get(TolunInterpolationsInterface& i, int id) {
    ParamBlock b;
    i.GetParameter(id, b.ints.data(), b.doubles.data());
    return b;
}

// The unique_ptr owns what the factory returns. Tests declare it before the adapter that borrows
// it, so the adapter is destroyed first.
std::unique_ptr<TolunInterpolationsInterface> NewInterface() {
    return std::unique_ptr<TolunInterpolationsInterface>(CreateTolunInterpolationsInterface(16383));
}

TEST(BinningAdapter, DeletesOnlyAnInterfaceItMade) {
    {
        // Null makes the adapter create an interface and own it. The maximum of 16383 checked
        // below is therefore the adapter's default, as the test passes none.
        CQAP_Binning own(nullptr);
        EXPECT_TRUE(own.ownsIface);
        ASSERT_NE(own.iface, nullptr);
        EXPECT_EQ(own.maxValue, 16383);
    } // LSan reports the interface if the adapter does not delete it
    auto mine = NewInterface();
    {
        // The inner scope destroys the borrowing adapter before the interface is read again. If
        // the destructor deleted a borrowed interface, the Get after the scope would read freed
        // memory.
        CQAP_Binning a(mine.get());
        EXPECT_FALSE(a.ownsIface);
    }
    EXPECT_EQ(Get(*mine, ids::kParamMaxGrey).ints[0], 16383); // still alive (ASan)
}

TEST(BinningAdapter, WithoutAnInterfaceEveryCallGivesMinusOne) {
    auto mine = NewInterface();
    CQAP_Binning a(mine.get());
    // Overwriting the pointer leaks nothing, because this adapter does not own the interface and
    // the unique_ptr still holds it.
    a.iface = nullptr;
    // Four pixels cover the 2 by 2 image named in the calls, and the 1 by 1 outputs fit as well.
    // The buffer can serve as input and output at once because the calls give up with -1.
    unsigned short px[4] = {};
    EXPECT_EQ(a.UpdateParameterFromInterface(), -1);
    EXPECT_EQ(a.UpdateParameterToInterface(), -1);
    EXPECT_EQ(a.UpdateParameterSmearFromInterface(), -1);
    EXPECT_EQ(a.UpdateParameterSmearToInterface(), -1);
    EXPECT_EQ(a.Interpolate(2, 2, 0, px, 1, 1, px, px, px), -1);
    EXPECT_EQ(a.InterpolateWithoutSubsampling(2, 2, 0, px, 1, 1, px, px, px), -1);
    EXPECT_EQ(a.Create(2, 2, px, 1, 1, px), -1);
    EXPECT_EQ(a.DesmearPur(2, 2, px), -1);
    EXPECT_EQ(a.DesmearPurKodak(2, 2, px), -1);
    EXPECT_EQ(a.Desmear(2, 2, px), -1);
    EXPECT_EQ(a.DesmearKodak(2, 2, px), -1);
}

// The defaults go out with every binning call, ahead of the call itself; the caller's other entries stay.
TEST(BinningAdapter, PushesAndPullsTheBinningBlock) {
    auto mine = NewInterface();
    CQAP_Binning a(mine.get());
    // Parameter transfers report success as 1, while the image operations report it as 0. Keep the
    // two conventions apart when adding checks.
    EXPECT_EQ(a.UpdateParameterToInterface(), 1);
    const ParamBlock pushed = Get(*mine, ids::kParamBinning);
    EXPECT_EQ(std::vector<int>(pushed.ints.begin(), pushed.ints.begin() + 6), (std::vector<int>{7, 1, 1, 1, 2, 1}));
    int other[6] = {9, 0, 2, 3, 4, 0};
    mine->SetParameter(ids::kParamBinning, other, nullptr);
    // Clearing the field first proves that the pull also fetches the maximum grey value, which is
    // not among the six ints of the binning block.
    a.maxValue = 0;
    EXPECT_EQ(a.UpdateParameterFromInterface(), 1);
    EXPECT_EQ(std::vector<int>(a.binningPrm, a.binningPrm + 6), (std::vector<int>{9, 0, 2, 3, 4, 0}));
    EXPECT_EQ(a.maxValue, 16383);
    // The vector forms are the base's: refused counts change no field.
    int ints[2] = {1, 2};
    double d[1] = {};
    // A first count of 1 gives -1, and a first count of 2 with a second count of -1 gives -2. The
    // array holds 1 and 2, so a partial copy would show in the two fields checked afterwards.
    EXPECT_EQ(a.UpdateParameterFromVektoren(1, 1, ints, d), -1);
    EXPECT_EQ(a.UpdateParameterFromVektoren(2, -1, ints, d), -2);
    EXPECT_EQ(a.maxValue, 16383);
    EXPECT_EQ(a.secondValue, 50);
}

// Int 0 of the smear block is the adapter's binning factor in both directions.
TEST(BinningAdapter, SmearBlockCarriesTheBinningFactor) {
    auto mine = NewInterface();
    CQAP_Binning a(mine.get());
    EXPECT_EQ(a.UpdateParameterSmearToInterface(), 1);
    ParamBlock s = Get(*mine, ids::kParamSmear);
    EXPECT_EQ(s.ints[0], 7);
    EXPECT_EQ(s.doubles[0], 0.0);
    EXPECT_EQ(s.doubles[1], 257.0);
    EXPECT_EQ(s.doubles[2], 27.44);
    // The factor has no field of its own for smear: changing binningPrm[0] from 7 to 5 changes int
    // 0 of the smear block at the next push.
    a.binningPrm[0] = 5;
    a.UpdateParameterSmearToInterface();
    EXPECT_EQ(Get(*mine, ids::kParamSmear).ints[0], 5);

    int ints[1] = {11};
    double doubles[3] = {1.5, 2.5, 3.5};
    mine->SetParameter(ids::kParamSmear, ints, doubles);
    EXPECT_EQ(a.UpdateParameterSmearFromInterface(), 1);
    // Pulling the smear block overwrites the factor that the binning push sends too, so a later
    // binning call would run with 11.
    EXPECT_EQ(a.binningPrm[0], 11);
    EXPECT_EQ(a.smearPrm[0], 1.5);
    EXPECT_EQ(a.smearPrm[2], 3.5);
    EXPECT_EQ(a.binningPrm[1], 1); // the other binning entries are not smear entries
}

// A call without a list switches the binned defect columns off, whoever switched them on.
TEST(BinningAdapter, HandsItsDefectListOverBeforeEveryCall) {
    auto mine = NewInterface();
    auto& i = dynamic_cast<TolunInterpolationsInterface1&>(*mine);
    CBlemishPixel2 list(10000);
    list.SpaltenDefektListe->AddSpaltenDefekt(4, 0, 9);
    // The count is kept apart from the vector and has to be set by hand after adding a column.
    list.AnzSpaltenDefekte = 1;
    // The correction is switched on behind the adapter's back, so the false after Interpolate can
    // only come from the adapter handing over its null list.
    mine->BinningActivateBlemishKorrektur(&list);
    ASSERT_TRUE(i.BinningDefects());
    CQAP_Binning a(mine.get());
    std::vector<unsigned short> raw(8 * 30, 100), r(8 * 8), g(8 * 8), b(8 * 8);
    a.Interpolate(30, 8, 0, raw.data(), 8, 8, r.data(), g.data(), b.data());
    EXPECT_FALSE(i.BinningDefects());
    a.binningDefects = &list;
    // The output is 30 by 2, that is 60 pixels, and fits in the 64 of r. Using Create here shows
    // that the list goes out with an operation other than a reconstruction too.
    a.Create(30, 8, raw.data(), 30, 2, r.data());
    EXPECT_TRUE(i.BinningDefects());
    EXPECT_EQ(i.BinningDefectList().AnzSpaltenDefekte, 1);
}

TEST(BinningAdapter, WrapsTheCallersBuffersAsRowsByColumns) {
    CQAP_Binning a(nullptr);
    // Int 1 switches the low pass; at 0 the frame is read directly.
    a.binningPrm[1] = 0;
    std::vector<unsigned short> raw(1000 * 800, 1), r(500 * 400), g(500 * 400), b(500 * 400);
    EXPECT_EQ(a.Interpolate(1000, 800, 2, raw.data(), 500, 400, r.data(), g.data(), b.data()), 0);
    // Callers pass width before height, while the matrices hold rows before columns: 1000 and 800
    // become 800 rows of 1000. Unequal sizes make a swap visible.
    EXPECT_EQ(a.raw.rows, 800);
    EXPECT_EQ(a.raw.columns, 1000);
    // The matrix is a view of the caller's buffer, not a copy, and it keeps that pointer after the
    // call. It must not be read once the buffer is gone.
    EXPECT_EQ(a.raw.data, raw.data());
    for (const CI2Matrix* m : {&a.red, &a.green, &a.blue}) {
        EXPECT_EQ(m->rows, 400);
        EXPECT_EQ(m->columns, 500);
    }
    EXPECT_EQ(a.blue.data, b.data());
}

// Each operation runs the binning object at the adapter's factor, red, green and blue handed over as first,
// second and third (the reconstruction writes them as its third, second and first plane).
TEST(BinningAdapter, OperationsRunTheBinningObjectAtTheAdaptersFactor) {
    constexpr int W = 40, H = 8, OW = 12, OH = 8, kPhase = 3;
    CQAP_Binning a(nullptr);
    a.binningPrm[0] = 3;
    a.binningPrm[1] = 0;
    BMBinning direct;
    // The direct object gets nothing from the adapter, so its maximum and factor have to be set to
    // the same values by hand.
    direct.MaxGrauwert = 16383;
    direct.SetFactor(3);
    const dlx::Plane16 input = RandomPlane(H, W, 9, 16383);
    std::vector<unsigned short> raw(input->data, input->data + input->pixelCount());
    struct Run {
        int outWidth;
        bool fullWidth;
    };
    for (const Run run : {Run{OW, false}, Run{W, true}}) {
        std::vector<unsigned short> r(size_t(run.outWidth) * OH), g(r.size()), b(r.size());
        dlx::Plane16 want[3] = {dlx::Plane16(OH, run.outWidth), dlx::Plane16(OH, run.outWidth),
                                dlx::Plane16(OH, run.outWidth)};
        CI2Matrix in;
        in.Init(H, W, raw.data());
        if (run.fullWidth) {
            ASSERT_EQ(a.InterpolateWithoutSubsampling(W, H, kPhase, raw.data(), run.outWidth, OH, r.data(), g.data(),
                                                      b.data()),
                      0);
            // The planes go in reversed: want[0], compared with red, is the third plane of the
            // reconstruction, and want[2], compared with blue, is its first.
            direct.ReconstructionCI7(&in, want[2].get(), want[1].get(), want[0].get(), kPhase);
        } else {
            ASSERT_EQ(a.Interpolate(W, H, kPhase, raw.data(), run.outWidth, OH, r.data(), g.data(), b.data()), 0);
            direct.ReconstructionCI2(&in, want[2].get(), want[1].get(), want[0].get(), kPhase);
        }
        EXPECT_EQ(r, Pixels(want[0].get())) << run.outWidth;
        EXPECT_EQ(g, Pixels(want[1].get())) << run.outWidth;
        EXPECT_EQ(b, Pixels(want[2].get())) << run.outWidth;
        // The output vectors start at zero, so this rules out a pass in which neither side wrote
        // anything.
        EXPECT_NE(r, std::vector<unsigned short>(r.size(), 0));
    }
    std::vector<unsigned short> full(size_t(W) * H * 3, 0), binned(size_t(W) * H, 0);
    // The pattern stays below 16000 and so under the maximum: k = 432 gives 15984, and k = 433
    // wraps from 16021 to 21.
    for (size_t k = 0; k < full.size(); ++k)
        full[k] = static_cast<unsigned short>(k * 37 % 16000);
    // Factor 3 turns 24 rows into 8. The adapter takes it from binningPrm[0], while the direct
    // call below receives it as an argument.
    ASSERT_EQ(a.Create(W, H * 3, full.data(), W, H, binned.data()), 0);
    dlx::Plane16 want(H, W);
    CI2Matrix in;
    in.Init(H * 3, W, full.data());
    direct.CreateBinning(&in, want.get(), 3);
    EXPECT_EQ(binned, Pixels(want.get()));
}

// Each smear operation pushes block 13001 with the adapter's factor, wraps the image as rows by columns and runs
// its interface call in place: the result equals that call on a copy of the image.
struct BinningSmearCase {
    const char* name;
    // The operation takes width, height and pixels, while the interface call in the next field
    // takes a method id and a matrix. Both are member pointers, so one test body serves all the
    // cases.
    int (CQAP_Binning::*op)(int, int, unsigned short*);
    int (TolunInterpolationsInterface::*call)(int, CI2Matrix*);
    int method;
    const char* ran;
};

class BinningAdapterSmear : public ::testing::TestWithParam<BinningSmearCase> {};

TEST_P(BinningAdapterSmear, PushesTheSmearBlockAndRunsItsCall) {
    const BinningSmearCase& c = GetParam();
    constexpr int W = 36, H = 40;
    auto owned = NewInterface();
    // LastRan belongs to the derived class. The assertion below ends the test before a failed cast
    // could be dereferenced.
    auto* i1 = dynamic_cast<TolunInterpolationsInterface1*>(owned.get());
    ASSERT_NE(i1, nullptr);
    CQAP_Binning a(owned.get());
    a.binningPrm[0] = 5;
    a.smearPrm[0] = 1000.0;
    a.smearPrm[1] = 20.0;
    a.smearPrm[2] = 42.0;
    // A bright spot whose smear runs down its columns.
    std::vector<unsigned short> image(size_t(W) * H);
    // Row 10, column 12 gives 500 + 30 + 24 + 400 + 9000 = 9954. The largest value is 9999 at row
    // 11, column 13, so nothing overflows or passes 16383.
    for (int r = 0; r < H; ++r)
        for (int col = 0; col < W; ++col)
            image[size_t(r) * W + col] = uint16_t(500 + 3 * r + 2 * col + (col >= 10 && col < 14 ? 40 * r : 0) +
                                                  (r >= 8 && r < 12 && col >= 10 && col < 14 ? 9000 : 0));
    std::vector<unsigned short> copy = image;
    const std::vector<unsigned short> original = image;
    ASSERT_EQ((a.*c.op)(W, H, image.data()), 0);
    // Must be read before the direct call further down, which would set the name itself.
    EXPECT_STREQ(i1->LastRan(), c.ran);
    const ParamBlock s = Get(*owned, ids::kParamSmear);
    EXPECT_EQ(s.ints[0], 5);
    EXPECT_EQ(s.doubles[2], 42.0);
    EXPECT_EQ(a.raw.rows, H);
    EXPECT_EQ(a.raw.columns, W);
    EXPECT_EQ(a.raw.data, image.data());
    CI2Matrix direct;
    direct.Init(H, W, copy.data());
    // Runs with the smear block that the adapter pushed and that is still set in the interface, so
    // both runs share their settings without a second push.
    ASSERT_EQ((owned.get()->*c.call)(c.method, &direct), 0);
    EXPECT_EQ(image, copy);
    // Without this, an operation that left the image alone would pass the comparison above.
    EXPECT_NE(image, original);
}

// Id 13003 stands for different variants in different calls, as does 13002, so a case needs the
// call as well as the id to name what runs.
INSTANTIATE_TEST_SUITE_P(Operations, BinningAdapterSmear,
                         ::testing::Values(BinningSmearCase{"DesmearPur", &CQAP_Binning::DesmearPur,
                                                            &TolunInterpolationsInterface::Entschmierung, 13003,
                                                            "EntSchmierung003"},
                                           BinningSmearCase{"DesmearPurKodak", &CQAP_Binning::DesmearPurKodak,
                                                            &TolunInterpolationsInterface::KodakEntschmierung, 13002,
                                                            "KodakEntSchmierung000"},
                                           BinningSmearCase{"Desmear", &CQAP_Binning::Desmear,
                                                            &TolunInterpolationsInterface::BinningEntschmierung, 13003,
                                                            "BinningEntSchmierung001"},
                                           BinningSmearCase{"DesmearKodak", &CQAP_Binning::DesmearKodak,
                                                            &TolunInterpolationsInterface::KodakBinningEntschmierung,
                                                            13002, "KodakBinningEntSchmierung000"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
