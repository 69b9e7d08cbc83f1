// The camera-less scan assembly through the C API: slots, the record fields of the finished target, refusals
// and the clearing of the newer image fields for callers of the first API version.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "quillet/api/ApiFrame.h"
#include "quillet/api/CQuillet.h"
#include "quillet/api/Quillet.h"

namespace {

// The record keeps raw pointers into the vectors, so these must keep their size once it is set up.
// The factories return a unique_ptr because the service knows a target by the address of its
// record, which must not move during an assembly.
struct Image {
    QLET_IMAGE rec{};
    std::vector<uint16_t> grey, red, green, blue;
    static std::unique_ptr<Image> Grey(int w, int h, int bits, uint16_t fill = 0) {
        auto im = std::make_unique<Image>();
        im->grey.assign(size_t(w) * size_t(h), fill);
        im->rec.Type = QLET_IMAGE_GRAY;
        im->rec.Width = w;
        im->rec.Height = h;
        im->rec.Bits = bits;
        im->rec.pData = im->grey.data();
        return im;
    }
    static std::unique_ptr<Image> Colour(int w, int h, int bits) {
        auto im = std::make_unique<Image>();
        const size_t n = size_t(w) * size_t(h);
        im->red.assign(n, 0);
        im->green.assign(n, 0);
        im->blue.assign(n, 0);
        im->rec.Type = QLET_IMAGE_COLOR;
        im->rec.Width = w;
        im->rec.Height = h;
        im->rec.Bits = bits;
        im->rec.pRed = im->red.data();
        im->rec.pGreen = im->green.data();
        im->rec.pBlue = im->blue.data();
        return im;
    }
};

// A 2 x 2 scan of 4 x 4 shots, shot k filled with 100 (k + 1).
struct Scan {
    // The shots own the samples, list points at their records and rec.pShotList at the list, so a
    // change made through shots reaches the service with the next step.
    std::vector<std::unique_ptr<Image>> shots;
    std::vector<QLET_IMAGE*> list;
    QLET_ACQUIS_PARA_ASSEMBLE rec{};
    explicit Scan(int sensorType = 0, int shotCount = 4) {
        for (int k = 0; k < shotCount; ++k) {
            shots.push_back(Image::Grey(4, 4, 12, uint16_t(100 * (k + 1))));
            shots.back()->rec.ExposureTicks = 500;
            shots.back()->rec.RawCorrection = 3;
            shots.back()->rec.DefectsCorrected = 1;
            list.push_back(&shots.back()->rec);
        }
        rec.ScanType = 1;
        rec.ScanOrder = 1;
        rec.LevelMatching = 0;
        rec.LevelTolerance = 1.0;
        rec.SensorType = sensorType;
        rec.X = 0;
        rec.Y = 0;
        rec.Width = 4;
        rec.Height = 4;
        // Taken after the loop, since a push_back may move the array of the list.
        rec.pShotList = list.data();
        rec.NumberOfShots = int(list.size());
    }
    // Shot 0 starts an assembly with NotFirstShot 0, a later shot continues the one begun for the
    // same target. A null target is passed on for the refusal test; k must be below the number of
    // shots.
    int step(int k, QLET_IMAGE* target) {
        rec.pShot = list[size_t(k)];
        rec.NotFirstShot = k == 0 ? 0 : 1;
        return QLET_ScanAssembleStep(&rec, target);
    }
};

// Compares the slot owners with the address of the target's record; -1 means that it holds no
// slot. Free slots have a null owner, so a null target would match the first free one.
int slotOf(const void* target) {
    for (int i = 0; i < kScanSlots; ++i)
        if (qlet_frame::library().scanSlotOwner(i) == target)
            return i;
    return -1;
}

class ScanAssemblyService : public ::testing::Test {
protected:
    // The API version is not tied to a camera or a target and outlasts a test, so TearDown puts it
    // back to 0. With version 1 the newer shot fields are left alone.
    void SetUp() override { QLET_SetApiVersion(1); }
    void TearDown() override { QLET_SetApiVersion(0); }
};

TEST_F(ScanAssemblyService, FourShotsFillTheTargetOnlyAtTheLastShot) {
    Scan scan;
    auto target = Image::Grey(8, 8, 12);
    // Negative marks unlike the values of the finished target, so that a write before the last
    // shot shows up.
    target->rec.BayerCode = -5;
    target->rec.ExposureTicks = -6;
    target->rec.Interpolated = -7;
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(scan.step(k, &target->rec), 0);
        EXPECT_EQ(target->rec.BayerCode, -5);
        EXPECT_EQ(target->rec.ExposureTicks, -6);
        EXPECT_GE(slotOf(&target->rec), 0);
    }
    // The fourth shot completes the 2 x 2 grid: the record fields are written now and the slot is
    // released without an end call.
    ASSERT_EQ(scan.step(3, &target->rec), 0);
    EXPECT_EQ(target->rec.BayerCode, 0);
    EXPECT_EQ(target->rec.ExposureTicks, 500);
    EXPECT_EQ(target->rec.RawCorrection, 3);
    EXPECT_EQ(target->rec.DefectsCorrected, 1);
    EXPECT_EQ(target->rec.Interpolated, 0);
    EXPECT_EQ(slotOf(&target->rec), -1);
    // Shot 0 at offsets (1, 1), shot 3 at (0, 0).
    EXPECT_EQ(target->grey[0], 400);
    // Shot 0 fills the odd rows and columns: its sample (0, 0) lands at (1, 1) and its sample (3,
    // 3) at (2 * 3 + 1, 2 * 3 + 1) = (7, 7).
    EXPECT_EQ(target->grey[8 + 1], 100);
    EXPECT_EQ(target->grey[7 * 8 + 7], 100);

    // A further shot finds no started assembly: refused, nothing written, no slot kept.
    std::vector<uint16_t> before = target->grey;
    // A value other than the 500 of the shots, so that a refused step writing the field would be
    // noticed.
    target->rec.ExposureTicks = 1;
    EXPECT_EQ(scan.step(1, &target->rec), 2);
    EXPECT_EQ(target->grey, before);
    EXPECT_EQ(target->rec.ExposureTicks, 1);
    EXPECT_EQ(QLET_ScanAssembleEnd(&target->rec), 0);
}

// One target more than there are slots. Result 1 says that no slot is free at present, unlike the
// 2 of a refused request, and the same step succeeds once another assembly has ended.
TEST_F(ScanAssemblyService, AThirteenthTargetWaitsForAFreeSlot) {
    Scan scan;
    std::vector<std::unique_ptr<Image>> targets;
    for (int i = 0; i < kScanSlots + 1; ++i)
        targets.push_back(Image::Grey(8, 8, 12));
    for (int i = 0; i < kScanSlots; ++i)
        ASSERT_EQ(scan.step(0, &targets[size_t(i)]->rec), 0) << i;
    EXPECT_EQ(scan.step(0, &targets.back()->rec), 1);
    EXPECT_EQ(QLET_ScanAssembleEnd(&targets[4]->rec), 0);
    EXPECT_EQ(scan.step(0, &targets.back()->rec), 0);
    // Ending target 4 freed slot 4, the one place left for the waiting target.
    EXPECT_EQ(slotOf(&targets.back()->rec), 4);
    for (auto& t : targets)
        QLET_ScanAssembleEnd(&t->rec);
    for (int i = 0; i < kScanSlots; ++i)
        EXPECT_EQ(qlet_frame::library().scanSlotOwner(i), nullptr);
}

TEST_F(ScanAssemblyService, Refusals) {
    Scan scan;
    auto target = Image::Grey(8, 8, 12);
    EXPECT_EQ(scan.step(0, nullptr), 2);
    EXPECT_EQ(QLET_ScanAssembleStep(nullptr, &target->rec), 2);

    // A later shot of another size.
    ASSERT_EQ(scan.step(0, &target->rec), 0);
    auto other = Image::Grey(6, 4, 12);
    scan.rec.pShot = &other->rec;
    scan.rec.NotFirstShot = 1;
    EXPECT_EQ(QLET_ScanAssembleStep(&scan.rec, &target->rec), 2);
    EXPECT_EQ(QLET_ScanAssembleEnd(&target->rec), 0);

    // An 8-bit target, a target too small, a target of the wrong kind.
    auto eight = Image::Grey(8, 8, 8);
    EXPECT_EQ(scan.step(0, &eight->rec), 2);
    // Shots of 4 x 4 in a 2 x 2 grid need 8 x 8, so 7 columns are one too few.
    auto small = Image::Grey(7, 8, 12);
    EXPECT_EQ(scan.step(0, &small->rec), 2);
    auto colour = Image::Colour(8, 8, 12);
    EXPECT_EQ(scan.step(0, &colour->rec), 2);
    // A failed step keeps its slot until the end call.
    EXPECT_GE(slotOf(&eight->rec), 0);
    for (auto* t : {&eight->rec, &small->rec, &colour->rec})
        EXPECT_EQ(QLET_ScanAssembleEnd(t), 0);
    EXPECT_EQ(slotOf(&eight->rec), -1);

    // Too few shots in the list, a bad window, an 8-bit shot.
    Scan few(0, 3);
    EXPECT_EQ(few.step(0, &target->rec), 2);
    EXPECT_GE(slotOf(&target->rec), 0);
    EXPECT_EQ(QLET_ScanAssembleEnd(&target->rec), 0);
    scan.rec.Width = 1;
    EXPECT_EQ(scan.step(0, &target->rec), 2);
    // Back to the valid window, so that the 8-bit shot is the one reason left for the refusal.
    scan.rec.Width = 4;
    scan.shots[0]->rec.Bits = 8;
    EXPECT_EQ(scan.step(0, &target->rec), 2);
    EXPECT_EQ(QLET_ScanAssembleEnd(&target->rec), 0);
    auto nobody = Image::Grey(2, 2, 12);
    EXPECT_EQ(QLET_ScanAssembleEnd(&nobody->rec), 0);
    EXPECT_EQ(QLET_ScanAssembleEnd(nullptr), 0);
}

TEST_F(ScanAssemblyService, ColourScanMarksTheTargetInterpolated) {
    // With sensor type 1 the result has the size of one shot: the target is 4 x 4, not 8 x 8.
    Scan scan(1);
    auto target = Image::Colour(4, 4, 12);
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(scan.step(k, &target->rec), 0);
    EXPECT_EQ(target->rec.Interpolated, 1);
    EXPECT_EQ(target->rec.BayerCode, 1);
    EXPECT_EQ(slotOf(&target->rec), -1);
    // Phase 0: red sits at cell (0, 1), so red column 1 + co + 2l of row ro + 2i; its column 0 is a copy of
    // column 1. Row 0 came from the shots of grid row 1 (shots 2 and 3).
    EXPECT_EQ(target->red[1], 400);
    EXPECT_EQ(target->red[2], 300);
    EXPECT_EQ(target->red[0], 400);
}

TEST_F(ScanAssemblyService, VersionZeroCallersGetTheNewerShotFieldsClearedInPlace) {
    QLET_SetApiVersion(0);
    Scan scan;
    for (auto& s : scan.shots) {
        s->rec.SecondExposure = 7;
        s->rec.MaxValue = 9;
    }
    auto target = Image::Grey(8, 8, 12);
    // One step clears the fields in all four shots of the list, not just in the shot it is given,
    // and it does so in the caller's own records.
    ASSERT_EQ(scan.step(0, &target->rec), 0);
    for (auto& s : scan.shots) {
        EXPECT_EQ(s->rec.SecondExposure, 0);
        EXPECT_EQ(s->rec.MaxValue, 0u);
    }
    QLET_ScanAssembleEnd(&target->rec);
    QLET_SetApiVersion(1);
    scan.shots[1]->rec.SecondExposure = 7;
    ASSERT_EQ(scan.step(0, &target->rec), 0);
    EXPECT_EQ(scan.shots[1]->rec.SecondExposure, 7);
    QLET_ScanAssembleEnd(&target->rec);
}

TEST_F(ScanAssemblyService, TargetsAssembleOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Sized before the threads start and indexed by thread number, so each thread writes its own
    // element without a lock. The checks follow after the joins.
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &failures] {
            Scan scan;
            auto target = Image::Grey(8, 8, 12);
            for (int round = 0; round < 20; ++round) {
                // The fourth step frees the slot, so the next round can start over with shot 0 and
                // no end call.
                for (int k = 0; k < 4; ++k)
                    failures[size_t(t)] += scan.step(k, &target->rec) != 0;
                failures[size_t(t)] += target->grey[0] != 400;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
    for (int i = 0; i < kScanSlots; ++i)
        EXPECT_EQ(qlet_frame::library().scanSlotOwner(i), nullptr);
}

TEST_F(ScanAssemblyService, ResultSizeOfARecord) {
    Scan scan;
    QLET_IMAGE_INFO info{};
    scan.rec.pShot = scan.list[0];
    ASSERT_EQ(QLET_GetImageInfoScanAssemble(&scan.rec, &info), 0);
    EXPECT_EQ(info.Width, 8);
    EXPECT_EQ(info.Height, 8);
    EXPECT_EQ(info.Type, QLET_IMAGE_GRAY);
    EXPECT_EQ(info.Bits, 12);
    EXPECT_EQ(info.BytesPerSample, 2);
    EXPECT_EQ(info.Value1, 0);
    // With these types the width grows threefold, 3 x 4 = 12, and the result is a colour image.
    scan.rec.SensorType = 3;
    scan.rec.ScanType = 4;
    ASSERT_EQ(QLET_GetImageInfoScanAssemble(&scan.rec, &info), 0);
    EXPECT_EQ(info.Width, 12);
    EXPECT_EQ(info.Type, QLET_IMAGE_COLOR);
    scan.rec.ScanType = 0;
    // Cleared so that the 12 found below must come from the refused call.
    info.Bits = 0;
    EXPECT_EQ(QLET_GetImageInfoScanAssemble(&scan.rec, &info), 2);
    EXPECT_EQ(info.Bits, 12);  // written even when refused
    scan.rec.pShot = nullptr;
    EXPECT_EQ(QLET_GetImageInfoScanAssemble(&scan.rec, &info), 2);
    EXPECT_EQ(QLET_GetImageInfoScanAssemble(nullptr, &info), 2);
}

} // namespace
