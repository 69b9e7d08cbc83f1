/*
 * Checks how a camera's numbered acquisition blocks are read into a frame feature set, changed
 * there, written back to the camera and copied out to callers, and how special acquisition modes
 * are turned into flags. The block tests share a fixture that puts five block features into a
 * simulated camera before the library finds and opens it; they then edit a CFrameFeatures copy and
 * compare either that copy or the camera's own registers. The plain tests at the end need no bus:
 * they call the type tables, the control copy and the mode helpers directly.
 */
#include "qlet_sim_fixture.h"
#include "quillet/api/CFeatureListe.h"

#include <cstring>
#include <vector>

using namespace qtest;

namespace {

class Blocks : public SimBusTest {
protected:
    // A camera with five blocks: 0 output, 1 the exposure delay, 2 a plain delay, 3 the start phase, 4 an input.
    CKamera* openWithBlocks() {
        // The camera is changed first and found and opened afterwards, because the library is to
        // see the added features and masks when it reads the camera. Edits made after the open
        // would test something else.
        cam_ = &addCamera("Orvanta T106", 1);
        cam_->withCore([](simbus::CameraCore& c) {
            c.setFpgaStatus(2);
            // Block n sits at feature id 0x50 + n. The initial values are what the decoding test
            // expects back: 0x0011 has 1 in bits 4 and 5, which becomes BackOut1 = 1, and 0x0050
            // has 5 above its low four bits, which becomes BackIn1 = 5.
            const simbus::FeatureDef defs[] = {
                {0x50, 0x0001, 0x03F1, 0x03FF, 0x0011}, {0x51, 0x3002, 0x3002, 0xFFFF, 0x3002},
                {0x52, 0x0002, 0x0002, 0xFFFF, 0x0002}, {0x53, 0x0003, 0x0003, 0x00FF, 0x0003},
                {0x54, 0x0000, 0x03F0, 0x03FF, 0x0050},
            };
            // The block masks announce blocks 0 to 4 only.
            for (auto& d : c.features()) {
                // 0x001F has bits 0 to 4 set, one for each block defined above; the partner
                // registers 0x1B and 0x1D are cleared so that no further block is announced. A
                // sixth block needs both a new definition and a wider mask.
                if (d.id == 0x1A || d.id == 0x1C)
                    d.mask = d.maximum = 0x001F;
                if (d.id == 0x1B || d.id == 0x1D)
                    d.mask = d.maximum = 0;
            }
            for (const auto& d : defs) {
                c.features().push_back(d);
                for (int t = 0; t < simbus::CameraCore::kFrameTypes; ++t)
                    c.setValue(t, d.id, d.initial);
            }
            for (int t = 0; t < simbus::CameraCore::kFrameTypes; ++t) {
                c.setValue(t, 0x1C, 0x0005); // blocks 0 and 2 active
                c.setValue(t, 0x1A, 0x0002); // block 1 notifies
            }
        });
        initAndFind();
        EXPECT_EQ(QLET_OpenCamera(cam_->guid(), nullptr, 0, nullptr, nullptr), 0);
        return lib().find(cam_->guid());
    }
    uint16_t camValue(int type, uint8_t id) {
        return cam_->withCore([&](simbus::CameraCore& c) { return c.value(type, id); });
    }
    simbus::Camera1394Front* cam_ = nullptr;
};

QLET_BLOCK block(int number, int type, int status = 1, int notify = 0) {
    QLET_BLOCK b{};
    b.Number = number;
    b.Type = type;
    b.Status = status;
    b.Notify = notify;
    return b;
}

} // namespace

TEST_F(Blocks, TheCamerasBlocksAreDecodedByClass) {
    CKamera* k = openWithBlocks();
    CFrameFeatures ff;
    ASSERT_EQ(k->featureListe.GetFrameFeatures(0, &ff), 0);
    ASSERT_EQ(ff.blockCount, 5);
    QLET_BLOCK b{};
    ASSERT_EQ(ff.leseblock(0, &b), 0);
    EXPECT_EQ(b.Type, QLET_BLOCK_TYPE_OUTPUT);
    EXPECT_EQ(b.Value.Output.BackOut1, 1);
    EXPECT_EQ(b.Status, 1);
    ASSERT_EQ(ff.leseblock(1, &b), 0);
    EXPECT_EQ(b.Type, QLET_BLOCK_TYPE_DELAY_NR2);
    EXPECT_EQ(b.Value.Delay, 1000); // the exposure
    EXPECT_EQ(b.Notify, 1);
    // The active register holds 0x0005, binary 101, so bit 1 is clear: block 1 notifies without
    // being active.
    EXPECT_EQ(b.Status, 0);
    ASSERT_EQ(ff.leseblock(2, &b), 0);
    EXPECT_EQ(b.Type, QLET_BLOCK_TYPE_DELAY);
    ASSERT_EQ(ff.leseblock(3, &b), 0);
    EXPECT_EQ(b.Type, QLET_BLOCK_TYPE_FIX_START);
    ASSERT_EQ(ff.leseblock(4, &b), 0);
    EXPECT_EQ(b.Type, QLET_BLOCK_TYPE_INPUT_EVENT);
    EXPECT_EQ(b.Value.InputEvent.BackIn1, 5);
    // No record: 1, but the mask bits are still reported.
    std::memset(&b, 0, sizeof b);
    EXPECT_EQ(ff.leseblock(7, &b), 1);
    EXPECT_EQ(b.Status, 0);
}

TEST_F(Blocks, TypeChangesStayInsideTheirClassAndNumbersOutsideTheTableAreRefused) {
    CKamera* k = openWithBlocks();
    CFrameFeatures ff;
    ASSERT_EQ(k->featureListe.GetFrameFeatures(0, &ff), 0);
    QLET_BLOCK b = block(2, QLET_BLOCK_TYPE_DELAY_NR1);
    // DELAY and DELAY_NR1 are both of class 3, so the type may change.
    EXPECT_EQ(ff.setzblock(&b), 0);
    EXPECT_EQ(ff.findBlock(2)->Type, QLET_BLOCK_TYPE_DELAY_NR1);
    b = block(2, QLET_BLOCK_TYPE_OUTPUT, 0);
    // OUTPUT is class 1 and the block is class 3, so the call gives 1 and the type stays. The
    // status of 0 is still taken over, which clears bit 2 of blockActive, the 4 tested below.
    EXPECT_EQ(ff.setzblock(&b), 1);
    EXPECT_EQ(ff.findBlock(2)->Type, QLET_BLOCK_TYPE_DELAY_NR1);
    EXPECT_EQ(ff.blockActive & 4u, 0u); // only the mask bits changed
    // Block 20 is the last in the table, so 21 is the first number outside it. 21 and 31 would
    // still fit a bit of the 32-bit masks, while 32, 1000 and -1 would not even be valid shifts;
    // in each case the masks and the count must stay as they were.
    for (int number : {21, 31, 32, -1, 1000}) {
        const uint32_t active = ff.blockActive;
        const uint32_t notify = ff.blockNotify;
        const int count = ff.blockCount;
        b = block(number, QLET_BLOCK_TYPE_DELAY);
        EXPECT_EQ(ff.setzblock(&b), 1) << number;
        EXPECT_EQ(ff.blockActive, active);
        EXPECT_EQ(ff.blockNotify, notify);
        EXPECT_EQ(ff.blockCount, count);
    }
    // Status 1 with type 0 only switches the block on.
    b = block(3, QLET_BLOCK_TYPE_FIX, 1);
    EXPECT_EQ(ff.setzblock(&b), 0);
    EXPECT_EQ(ff.findBlock(3)->Type, QLET_BLOCK_TYPE_FIX_START);
    EXPECT_NE(ff.blockActive & 8u, 0u);
    // Block 20 with its notice asks for the end notice.
    b = block(20, QLET_BLOCK_TYPE_FIX, 1, 1);
    ASSERT_EQ(ff.setzblock(&b), 0);
    EXPECT_EQ(ff.blockNotify >> 20 & 1u, 1u);
    CFrameFeatures empty;
    b = block(1, QLET_BLOCK_TYPE_DELAY);
    // With no blocks in the set the call reports 0 but leaves the mask alone, although block()
    // asks for status 1 by default.
    EXPECT_EQ(empty.setzblock(&b), 0);
    EXPECT_EQ(empty.blockActive, 0u);
}

TEST_F(Blocks, AnOutputBlockEncodesItsPinsPlusTheClassBitsAndADelayTwoBlockTheExposure) {
    CKamera* k = openWithBlocks();
    CFeatureListe& fl = k->featureListe;
    CFrameFeatures ff;
    ASSERT_EQ(fl.GetFrameFeatures(0, &ff), 0);
    QLET_BLOCK out = block(0, QLET_BLOCK_TYPE_OUTPUT);
    out.Value.Output.BackOut1 = 3;
    out.Value.Output.BackOut2 = 1;
    out.Value.Output.LC_Shutter = 2;
    ASSERT_EQ(ff.setzblock(&out), 0);
    // The pins are packed in pairs of bits from bit 4 up: 3 << 4 is 0x030, 1 << 6 is 0x040 and 2
    // << 8 is 0x200, together 0x270. The camera later shows 0x271 because the block's minimum of
    // 0x0001 is added on writing.
    EXPECT_EQ(encode_block_feature(*ff.findBlock(0)), 0x270u);
    QLET_BLOCK delay = block(1, QLET_BLOCK_TYPE_DELAY_NR2);
    delay.Value.Delay = 0x24680;
    ASSERT_EQ(ff.setzblock(&delay), 0);
    EXPECT_EQ(ff.exposure, 0x24680u);
    ASSERT_EQ(fl.SetFrameFeatures0(0, &ff), 0);
    ASSERT_EQ(fl.SetFrameFeatures(), 0);
    EXPECT_EQ(camValue(0, 0x50), 0x271);
    // The exposure 0x24680 is split over two 16-bit registers: the low word 0x4680 goes to 0x30
    // and the high word 0x0002 to 0x31.
    EXPECT_EQ(camValue(0, 0x30), 0x4680);
    EXPECT_EQ(camValue(0, 0x31), 0x0002);
    EXPECT_EQ(camValue(0, 0x51), 0x3002); // the class and the delay name come back from the minimum
}

TEST_F(Blocks, GetAcqControlCopiesInNumberOrderUpToTheRoom) {
    CKamera* k = openWithBlocks();
    CFrameFeatures ff;
    ASSERT_EQ(k->featureListe.GetFrameFeatures(0, &ff), 0);
    QLET_BLOCK room[5] = {};
    QLET_BLOCK* pointers[5] = {&room[0], &room[1], &room[2], &room[3], &room[4]};
    QLET_ACQCTRL ctrl{2, 0, pointers};
    // Room for two of five blocks gives 1 as a sign that the list was cut, and the count stays at
    // the two copied.
    EXPECT_EQ(ff.GetAcqControl(&ctrl), 1);
    EXPECT_EQ(ctrl.NumberOfBlocks, 2u);
    EXPECT_EQ(room[0].Number, 0);
    EXPECT_EQ(room[1].Number, 1);
    EXPECT_EQ(room[2].Number, 0); // untouched
    ctrl.NumberOfBlocks = 5;
    EXPECT_EQ(ff.GetAcqControl(&ctrl), 0);
    EXPECT_EQ(ctrl.NumberOfBlocks, 5u);
    EXPECT_EQ(room[4].Number, 4);
    ctrl.NumberOfBlocks = 3;
    // The exported call also cuts the five blocks to three but reports 0, so its callers have to
    // compare counts to notice. A frame type of 40 gives 2 and an unknown guid 9.
    EXPECT_EQ(QLET_GetAcqControlEx(cam_->guid(), 0, &ctrl), 0);
    EXPECT_EQ(ctrl.NumberOfBlocks, 3u);
    EXPECT_EQ(QLET_GetAcqControlEx(cam_->guid(), 40, &ctrl), 2);
    EXPECT_EQ(QLET_GetAcqControl(cam_->guid() + 1, &ctrl), 9);
}

TEST(BlockTypes, ClassesAndTexts) {
    struct Case {
        int type, cls;
        const char* text;
    };
    // Types of a class map to its first member, for example 4, 7 and 16 to the delay class 3. Type
    // 17 belongs there too but has an empty text, and types outside the table come back unchanged
    // with the text "unknown".
    const Case cases[] = {
        {1, 1, "output"},  {2, 2, "input"},        {3, 3, "delay"},      {4, 3, "delay1"},
        {7, 3, "delay4"},  {16, 3, "delay6"},      {17, 3, ""},          {0, 0, "fixed"},
        {8, 0, "wait4"},   {11, 0, "fix_endframe"}, {12, 12, "scanner"}, {14, 12, "scanner2"},
        {18, 18, "unknown"}, {-3, -3, "unknown"},
    };
    for (const Case& c : cases) {
        const char* text = nullptr;
        EXPECT_EQ(CFrameFeatures::standardblock(c.type, &text), c.cls) << c.type;
        EXPECT_STREQ(text, c.text) << c.type;
    }
    EXPECT_EQ(CFeatureListe::blocknummer(0x50), 0);
    EXPECT_EQ(CFeatureListe::blocknummer(0x64), 20);
    // Block features run from 0x50 to 0x64, that is 0x64 - 0x50 = 20 for the last block; one
    // further is no block and gives -1.
    EXPECT_EQ(CFeatureListe::blocknummer(0x65), -1);
    EXPECT_EQ(CFeatureListe::featnummer(3), 0x53u);
}

TEST(BlockTypes, CopyAcqCtrlReportsCutBlocks) {
    QLET_BLOCK src[3] = {block(0, 1), block(1, 3), block(2, 9)};
    QLET_BLOCK* sp[3] = {&src[0], &src[1], &src[2]};
    QLET_ACQCTRL from{3, 1, sp};
    CAcqCtrl room;
    // False means that all blocks fitted. With a limit of 2 the same source gives true and a count
    // of 2.
    EXPECT_FALSE(copy_acqctrl(&from, room.capacity(), room.get()));
    EXPECT_EQ(room.get()->NumberOfBlocks, 3u);
    EXPECT_EQ(room.get()->OutputSelection, 1);
    EXPECT_EQ(room.get()->pBlockPointerList[2]->Type, 9);
    EXPECT_TRUE(copy_acqctrl(&from, 2, room.get()));
    EXPECT_EQ(room.get()->NumberOfBlocks, 2u);
}

TEST(AcquisitionModes, SpecialModesBecomeFlags) {
    CKamera k;
    struct Case {
        int mode, format, modeAfter;
    };
    for (const Case c : {Case{0x300, 0, 0}, Case{0x301, 1, 0}, Case{0x302, 2, 0}, Case{0x303, 3, 0},
                         Case{0x130, 4, 0}, Case{0x131, 5, 0}, Case{0x101, 0, 0x101}}) {
        int mode = c.mode;
        // 9 is outside the expected results 0 to 5, so a format that was not written would show.
        // Further down it proves that keepFrameFormat leaves the caller's format alone.
        int format = 9;
        k.test_usb(&mode, &format);
        EXPECT_EQ(format, c.format) << std::hex << c.mode;
        EXPECT_EQ(mode, c.modeAfter);
    }
    k.keepFrameFormat = 1;
    int mode = 0x101;
    int format = 9;
    k.test_usb(&mode, &format);
    EXPECT_EQ(format, 9);
    int flag = 5;
    mode = 0x201;
    k.test_antimoire(&mode, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(mode, 0);
    mode = 0x200;
    k.test_antimoire(&mode, &flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(mode, 0x200);
    // The answer depends on the mode and the running format together: 0x112 counts with format 0
    // but not with format 2.
    k.runFormat = 0;
    EXPECT_EQ(k.test_camera_bw_doppel(0x112), 1);
    EXPECT_EQ(k.test_camera_bw_doppel(0x111), 0);
    k.runFormat = 2;
    EXPECT_EQ(k.test_camera_bw_doppel(0x112), 0);
}
