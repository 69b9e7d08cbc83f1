// Smear removal and seam correction through the interface: the routine or class of each id with the settings
// of blocks 13001 and 16001, start and end lines, and the seam corrections' failed allocation.

#include "AllocationCounter.h"
#include "InterfaceTestSupport.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interpolation/CDualOutputCorrectionRR00.h"
#include "dravolinex/interpolation/CDualOutputCorrectionRR01.h"
#include "dravolinex/interpolation/EntSchmierung.h"
#include "dravolinex/interpolation/TRGGBBitmapDestitchHV.h"

#include <cmath>
#include <functional>
#include <string>

using dlxtest::FirstMismatch;
using dlxtest::Pixels;

namespace {

constexpr double kD0 = 1000.0, kD1 = 20.0, kD2 = 42.0;
constexpr int kBinning = 3;

void SetSmear(TolunInterpolationsInterface& i) {
    int ints[40] = {kBinning};
    double doubles[11] = {kD0, kD1, kD2};
    i.SetParameter(13001, ints, doubles);
}

// A frame with a bright spot whose smear runs down its columns.
dlx::Plane16 SmearedFrame() {
    dlx::Plane16 p(40, 36);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 36; ++c)
            p->row(r)[c] = uint16_t(500 + 3 * r + 2 * c + (c >= 10 && c < 14 ? 40 * r : 0) +
                                    (r >= 8 && r < 12 && c >= 10 && c < 14 ? 9000 : 0));
    return p;
}

dlx::Plane16 Copy(const dlx::Plane16& p) {
    dlx::Plane16 q(p->rows, p->columns);
    std::copy(p->data, p->data + p->pixelCount(), q->data);
    return q;
}

// RGGB channels with their own levels, times a gain per tile side (the seams the tile correction levels).
dlx::Plane16 TiledFrame(int w, int h) {
    dlx::Plane16 p(h, w);
    const int base[4] = {1000, 2000, 1500, 3000};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double gain = (x >= 392 && x < 808 ? 1.06 : 1.0) * (y >= h / 2 ? 1.05 : 1.0);
            p->row(y)[x] = uint16_t(std::lround(base[(x & 1) + 2 * (y & 1)] * gain + (x * 7 + y * 3) % 13));
        }
    return p;
}

struct SeamCase {
    int id;
    const char* ran;
    std::function<int(CI2Matrix*)> alone;
};

} // namespace

// Unbinned: 0, 13001, 13003 and unlisted ids run EntSchmierung003; 13002 000, 13004 005, 13005 the Kodak routine;
// each with doubles 0 and 1 and the maximum grey value. Start and end lines carry rows and columns.
TEST_F(FreshInterface, SmearRemovalRunsTheRoutineOfItsId) {
    SetSmear(*base_);
    const int max = 16383;
    const SeamCase cases[] = {
        {0, "EntSchmierung003", [&](CI2Matrix* m) { return EntSchmierung003(m, kD0, kD1, max); }},
        {13001, "EntSchmierung003", [&](CI2Matrix* m) { return EntSchmierung003(m, kD0, kD1, max); }},
        {13003, "EntSchmierung003", [&](CI2Matrix* m) { return EntSchmierung003(m, kD0, kD1, max); }},
        {13099, "EntSchmierung003", [&](CI2Matrix* m) { return EntSchmierung003(m, kD0, kD1, max); }},
        {13002, "EntSchmierung000", [&](CI2Matrix* m) { return EntSchmierung000(m, kD0, kD1, max); }},
        {13004, "EntSchmierung005", [&](CI2Matrix* m) { return EntSchmierung005(m, kD0, kD1, max); }},
        {13005, "KodakEntSchmierung000", [&](CI2Matrix* m) { return KodakEntSchmierung000(m, kD0, kD1, max); }},
    };
    const dlx::Plane16 frame = SmearedFrame();
    for (const SeamCase& c : cases) {
        dlx::Plane16 got = Copy(frame), want = Copy(frame);
        c.alone(want.get());
        ASSERT_EQ(base_->Entschmierung(c.id, got.get()), 0);
        EXPECT_STREQ(iface_->LastRan(), c.ran) << c.id;
        EXPECT_EQ(FirstMismatch(got.get(), Pixels(want.get())), "") << c.id;
        EXPECT_NE(Pixels(got.get()), Pixels(frame.get())) << c.id;
        EXPECT_EQ(std::string(iface_->StepTable()->texts[0]), "Start : 40 36 0 0");
        EXPECT_EQ(std::string(iface_->StepTable()->texts[1]), "Ende : 40 36 0 0");
        EXPECT_EQ(iface_->StepTable()->count, 2);
        EXPECT_FALSE(iface_->BusyFlag());
    }
}

// Binned: 13003 runs BinningEntSchmierung001, 13002, 13004 and others 000, with doubles 0 to 2 and int 0.
TEST_F(FreshInterface, BinnedSmearRemovalRunsTheRoutineOfItsId) {
    SetSmear(*base_);
    const int max = 16383;
    auto b000 = [&](CI2Matrix* m) { return BinningEntSchmierung000(m, kD0, kD1, kD2, kBinning, max); };
    const SeamCase cases[] = {
        {13003, "BinningEntSchmierung001",
         [&](CI2Matrix* m) { return BinningEntSchmierung001(m, kD0, kD1, kD2, kBinning, max); }},
        {13002, "BinningEntSchmierung000", b000},
        {13004, "BinningEntSchmierung000", b000},
        {0, "BinningEntSchmierung000", b000},
    };
    const dlx::Plane16 frame = SmearedFrame();
    for (const SeamCase& c : cases) {
        dlx::Plane16 got = Copy(frame), want = Copy(frame);
        c.alone(want.get());
        ASSERT_EQ(base_->BinningEntschmierung(c.id, got.get()), 0);
        EXPECT_STREQ(iface_->LastRan(), c.ran) << c.id;
        EXPECT_EQ(FirstMismatch(got.get(), Pixels(want.get())), "") << c.id;
        EXPECT_NE(Pixels(got.get()), Pixels(frame.get())) << c.id;
    }
    EXPECT_EQ(base_->BinningEntschmierung(0, nullptr), 8);
}

// The Kodak forms give one result for every id.
TEST_F(FreshInterface, KodakSmearFormsIgnoreTheId) {
    SetSmear(*base_);
    const dlx::Plane16 frame = SmearedFrame();
    dlx::Plane16 plain = Copy(frame), binned = Copy(frame);
    KodakEntSchmierung000(plain.get(), kD0, kD1, 16383);
    KodakBinningEntSchmierung000(binned.get(), kD0, kD1, kD2, kBinning, 16383);
    for (const int id : {0, 13002, 13005, 777}) {
        dlx::Plane16 a = Copy(frame), b = Copy(frame);
        ASSERT_EQ(base_->KodakEntschmierung(id, a.get()), 0);
        ASSERT_EQ(base_->KodakBinningEntschmierung(id, b.get()), 0);
        EXPECT_EQ(FirstMismatch(a.get(), Pixels(plain.get())), "") << id;
        EXPECT_EQ(FirstMismatch(b.get(), Pixels(binned.get())), "") << id;
        EXPECT_EQ(std::string(iface_->StepTable()->texts[1]), "Ende : 40 36 0 0");
    }
}

// 16001, 0 and unlisted ids run the tile correction with its default passes (2) whatever block 16001 holds; 16002
// with int 2 of the block; 16003 and 16004 the dual-output corrections set from the block.
TEST_F(FreshInterface, SeamCorrectionRunsTheClassOfItsId) {
    int ints[40] = {};
    double doubles[11] = {};
    base_->GetParameter(16001, ints, doubles);
    ints[2] = 1;
    base_->SetParameter(16001, ints, doubles);

    const dlx::Plane16 frame = TiledFrame(1200, 400);
    auto tiles = [&](int mode) {
        dlx::Plane16 p = Copy(frame);
        TRGGBBitmapDestitchHV d(p->data, 1200, 400);
        d.mode = mode;
        d.hvDestitch();
        return Pixels(p.get());
    };
    const auto vertical = tiles(2), horizontal = tiles(1);
    ASSERT_NE(vertical, horizontal);
    for (const int id : {16001, 0, 16099}) {
        dlx::Plane16 got = Copy(frame);
        ASSERT_EQ(base_->Destitch(id, got.get()), 0);
        EXPECT_STREQ(iface_->LastRan(), "TRGGBBitmapDestitchHV");
        EXPECT_EQ(FirstMismatch(got.get(), vertical), "") << id;
    }
    dlx::Plane16 got = Copy(frame);
    ASSERT_EQ(base_->Destitch(16002, got.get()), 0);
    EXPECT_EQ(FirstMismatch(got.get(), horizontal), "");
    EXPECT_EQ(std::string(iface_->StepTable()->texts[0]), "Start : 400 1200 0 0");
    EXPECT_EQ(std::string(iface_->StepTable()->texts[1]), "Ende : 400 1200 0 0");

    const dlx::Plane16 dualFrame = dlxtest::RandomPlane(600, 1200, 21, 4095);
    for (const int id : {16003, 16004}) {
        dlx::Plane16 want = Copy(dualFrame), mine = Copy(dualFrame);
        std::unique_ptr<CDualOutputCorrectionRR00> alone;
        if (id == 16003)
            alone = std::make_unique<CDualOutputCorrectionRR00>();
        else
            alone = std::make_unique<CDualOutputCorrectionRR01>();
        alone->SetParameter(ints, doubles);
        alone->Destitch(want.get());
        ASSERT_EQ(base_->Destitch(id, mine.get()), 0);
        EXPECT_STREQ(iface_->LastRan(), id == 16003 ? "CDualOutputCorrectionRR00" : "CDualOutputCorrectionRR01");
        EXPECT_EQ(FirstMismatch(mine.get(), Pixels(want.get())), "") << id;
        EXPECT_NE(Pixels(mine.get()), Pixels(dualFrame.get())) << id;
    }
}

// A seam correction that cannot get its work image throws 2: the operation returns it with the image unchanged,
// the end line written and the busy flag clear.
TEST_F(FreshInterface, SeamCorrectionReturnsTheFailedAllocation) {
    for (const int id : {16003, 16004, 16001}) {
        const dlx::Plane16 frame = id == 16001 ? TiledFrame(1200, 400) : dlxtest::RandomPlane(600, 1200, 22, 4095);
        dlx::Plane16 img = Copy(frame);
        int result = 0;
        {
            const dlx::testing::AllocationFailure failing(0);
            result = base_->Destitch(id, img.get());
        }
        EXPECT_EQ(result, 2) << id;
        EXPECT_EQ(FirstMismatch(img.get(), Pixels(frame.get())), "") << id;
        EXPECT_EQ(iface_->StepTable()->count, 2) << id;
        EXPECT_FALSE(iface_->BusyFlag());
    }
    EXPECT_EQ(base_->Destitch(16003, nullptr), 8);
}
