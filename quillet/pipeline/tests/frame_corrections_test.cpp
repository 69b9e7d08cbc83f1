// Frame corrections before the first step: the smear block and the 8-bit expansion, the column correction
// into the corrected-frame record, and what a failed plane leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/CSpaltkorr.h"
#include "quillet/pipeline/tests/allocation_counter.h"
#include "quillet/pipeline/tests/pipeline_fixtures.h"

namespace {

using pipeline_test::OwnedImage;

// Snapshot of parameter block 13001, read from the interface at the moment of construction. It
// does not follow later changes, so a test builds one before the call and another after it to see
// what the step wrote. The slots checked below are ints[0] for the smear mode and doubles[0] for
// the factor.
struct SmearBlock {
    int ints[64] = {};
    double doubles[64] = {};
    explicit SmearBlock(CImageProcessing& ip) { ip.interface()->GetParameter(13001, ints, doubles); }
};

TEST(Smear, BinningModeChoosesTheMethod) {
    // The switch lies between 1 and 2, and 8 shows that larger modes stay with 13002 rather than
    // falling back.
    const int want[][2] = {{0, 13003}, {1, 13003}, {2, 13002}, {3, 13002}, {8, 13002}};
    for (const auto& w : want) EXPECT_EQ(CImageProcessing::smearMethod(w[0]), w[1]) << "mode " << w[0];
}

TEST(Smear, ModeAndFactorGoToTheBlockAndTheRestIsKept) {
    CImageProcessing ip;
    const SmearBlock before(ip);
    std::vector<uint16_t> frame(6 * 4, 100);
    // One mode from each side of the method switch, run on the same object, so the second pass
    // also proves that a mode already in the block is overwritten.
    for (int mode : {1, 2}) {
        EXPECT_EQ(ip.SmearCorrection0(frame.data(), 6, 4, mode, 250.0 * 37), 0);
        const SmearBlock after(ip);
        EXPECT_EQ(after.ints[0], mode);
        EXPECT_EQ(after.doubles[0], 250.0 * 37);
        // Compared with the snapshot taken before the first call: the step has to preserve the
        // neighbouring values when it writes its own two, or settings made elsewhere in the block
        // would be lost.
        EXPECT_EQ(after.doubles[1], before.doubles[1]);
        EXPECT_EQ(after.doubles[2], before.doubles[2]);
    }
    EXPECT_EQ(ip.correctedFrame(), nullptr);  // in place: no corrected frame
}

// A frame with a bright block whose smear runs down its columns.
std::vector<uint16_t> SmearedFrame(int w, int h) {
    // Columns 5 to 8 gain 30 per row as the smear, and rows 4 to 6 of them gain 8000 more. Row 4,
    // column 5 is 400 + 8 + 5 + 120 + 8000 = 8533; the largest sample of the 16 by 24 frame is
    // 8600, well inside 16 bits.
    std::vector<uint16_t> f(size_t(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            f[size_t(r) * w + c] = uint16_t(400 + 2 * r + c + (c >= 5 && c < 9 ? 30 * r : 0) +
                                            (r >= 4 && r < 7 && c >= 5 && c < 9 ? 8000 : 0));
    return f;
}

// The step corrects the frame as the interface's operation of its mode does with the block the step wrote:
// Entschmierung 13003 for modes 0 and 1, BinningEntschmierung 13002 from 2.
TEST(Smear, TheStepRunsTheInterfaceOperationOfItsMode) {
    constexpr int W = 16, H = 24;
    const std::vector<uint16_t> original = SmearedFrame(W, H);
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        CImageProcessing ip;
        std::vector<uint16_t> frame = original;
        ASSERT_EQ(ip.SmearCorrection0(frame.data(), W, H, mode, 250.0 * 37), 0);
        // Without this check the comparison below would also pass if neither path changed a
        // sample.
        EXPECT_NE(frame, original);
        std::vector<uint16_t> want = original;
        CI2Matrix m;
        // Init takes the height before the width, the reverse of SmearCorrection0. The matrix
        // works on the storage of want, so the operation's result can be read from the vector
        // afterwards.
        m.Init(H, W, want.data());
        // This has to run after the step and on the same ip, because the operation reads the mode
        // and factor that the step left in the block.
        if (mode >= 2)
            ASSERT_EQ(ip.interface()->BinningEntschmierung(13002, &m), 0);
        else
            ASSERT_EQ(ip.interface()->Entschmierung(13003, &m), 0);
        EXPECT_EQ(frame, want);
    }
}

TEST(Smear, NullPlaneGivesTwoAndChangesNothing) {
    CImageProcessing ip;
    const SmearBlock before(ip);
    // The null test comes before the block is written: neither mode 2 nor factor 99.0 may show up
    // in the second snapshot.
    EXPECT_EQ(ip.SmearCorrection0(nullptr, 6, 4, 2, 99.0), 2);
    EXPECT_EQ(ip.SmearCorrection(nullptr, 6, 4, 12, 2, 99.0, 3), 2);
    const SmearBlock after(ip);
    EXPECT_EQ(after.ints[0], before.ints[0]);
    EXPECT_EQ(after.doubles[0], before.doubles[0]);
    EXPECT_EQ(ip.correctedFrame(), nullptr);
}

TEST(Smear, EightBitFrameIsExpandedFirst) {
    constexpr int W = 7, H = 5, BITS = 12, M = (1 << BITS) - 1;
    std::vector<uint8_t> codes(size_t(W) * H);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = uint8_t(i * 11 % 256);
    // The sequence above wraps past 255 (sample 23 is 253, sample 24 is 8) and never hits 255
    // itself, so the code with its own rule is planted by hand.
    codes[3] = 255;
    const std::vector<uint8_t> original = codes;
    struct Mode {
        int mode;
        bool linear;
    };
    // The last argument of SmearCorrection selects the expansion and is separate from the smear
    // mode, which stays 1 here. Codes 2 and 3 expand linearly, code 1 by the square.
    for (const Mode m : {Mode{2, true}, Mode{3, true}, Mode{1, false}}) {
        SCOPED_TRACE(m.mode);
        CImageProcessing ip;
        // The bytes travel through a uint16_t pointer; the non-zero last argument is what makes
        // the step read them as 8-bit codes.
        ASSERT_EQ(ip.SmearCorrection(reinterpret_cast<uint16_t*>(codes.data()), W, H, BITS, 1, 5.0, m.mode), 0);
        const QLET_IMAGE* c = ip.correctedFrame();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Width, W);
        EXPECT_EQ(c->Height, H);
        EXPECT_EQ(c->Bits, BITS);
        const uint16_t* plane = static_cast<const uint16_t*>(c->pData);
        ASSERT_NE(plane, nullptr);
        // The expansion of the Part's table, then the smear removal of mode 1 on it.
        std::vector<uint16_t> want(codes.size());
        for (size_t i = 0; i < codes.size(); ++i) {
            const long long j = codes[i];
            // With M = 4095, code 127 becomes 2048 on the linear path (2047.5 rounded by the added
            // 0.5) and 1023 on the square path, where integer division truncates 1023.75. Code 254
            // already reaches 4095, and 255 is set to it directly.
            want[i] = uint16_t(j == 255    ? M
                               : m.linear ? std::min<long long>(M, (long long)(double(M) / 254.0 * double(j) + 0.5))
                                          : j * j * M / (254LL * 254LL));
        }
        CI2Matrix wanted;
        wanted.Init(H, W, want.data());
        ASSERT_EQ(ip.interface()->Entschmierung(13003, &wanted), 0);
        for (size_t i = 0; i < codes.size(); ++i) ASSERT_EQ(plane[i], want[i]) << "sample " << i;
        // Unlike a 16-bit frame, which is corrected in place, the 8-bit source must stay as it
        // was.
        EXPECT_EQ(codes, original);
        EXPECT_EQ(SmearBlock(ip).ints[0], 1);
        EXPECT_EQ(SmearBlock(ip).doubles[0], 5.0);
    }
}

TEST(Smear, ExpansionPlaneIsKeptForFramesOfOneSize) {
    CImageProcessing ip;
    std::vector<uint8_t> codes(64 * 8, 9);
    ASSERT_EQ(ip.SmearCorrection(reinterpret_cast<uint16_t*>(codes.data()), 64, 8, 12, 0, 1.0, 2), 0);
    const void* plane = ip.correctedFrame()->pData;
    // Counting starts after the first call, which is allowed to allocate the plane; the repeats
    // must reuse it at the same address.
    pipeline_test::AllocationCount count;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ip.SmearCorrection(reinterpret_cast<uint16_t*>(codes.data()), 64, 8, 12, 0, 1.0, 2), 0);
    EXPECT_EQ(count.Count(), 0);
    EXPECT_EQ(ip.correctedFrame()->pData, plane);
}

TEST(Smear, FailedExpansionPlaneGivesOne) {
    CImageProcessing ip;
    std::vector<uint8_t> codes(16, 1);
    // The size asks for 2^60 samples, which cannot be allocated. The source holds only 16 bytes,
    // so the step must give up before it reads any code.
    EXPECT_EQ(ip.SmearCorrection(reinterpret_cast<uint16_t*>(codes.data()), 1 << 30, 1 << 30, 12, 0, 1.0, 2), 1);
    EXPECT_EQ(ip.correctedFrame(), nullptr);
    EXPECT_EQ(codes, std::vector<uint8_t>(16, 1));
}

TEST(ColumnCorrectionStep, CorrectedRecordIsTheTargetsWithItsOwnPlane) {
    constexpr int W = 10, H = 16;
    std::vector<uint16_t> frame(size_t(W) * H);
    std::mt19937 rng(2);
    for (auto& v : frame) v = uint16_t(200 + rng() % 3000);
    // These rows serve as the reference: column 0 averages 90, column 1 averages 130 and the rest
    // 100. Bringing each mean to 100 gives corrections of +10, -30 and 0, while the remaining rows
    // keep random picture data.
    for (int r : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12})
        for (int x = 0; x < W; ++x) frame[size_t(r) * W + x] = uint16_t(x == 0 ? 90 : (x == 1 ? 130 : 100));
    const std::vector<uint16_t> original = frame;
    OwnedImage target = OwnedImage::Grey(W, H, 12, 3);
    // A recognisable value, so that finding it in the corrected record proves the fields were
    // taken over from the target.
    target.rec.ExposureTicks = 4321;
    CImageProcessing ip;
    CSpaltkorr k;
    ASSERT_EQ(ip.spaltkorr(frame.data(), W, H, 0, 0, &target.rec, 12, 0, &k), 0);
    const QLET_IMAGE* c = ip.correctedFrame();
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->pData, target.rec.pData);
    EXPECT_EQ(c->ExposureTicks, 4321);
    EXPECT_EQ(c->BayerCode, 3);
    EXPECT_EQ(c->Width, W);
    EXPECT_EQ(c->Height, H);
    const uint16_t* plane = static_cast<const uint16_t*>(c->pData);
    for (int y = 0; y < H; ++y) {
        EXPECT_EQ(plane[size_t(y) * W], std::min(4095, frame[size_t(y) * W] + 10)) << y;
        EXPECT_EQ(plane[size_t(y) * W + 1], std::max(0, frame[size_t(y) * W + 1] - 30)) << y;
        EXPECT_EQ(plane[size_t(y) * W + 5], frame[size_t(y) * W + 5]) << y;
    }
    EXPECT_EQ(frame, original);
    // The result goes only to the corrected frame's own plane; the target lends its record and its
    // pixels stay zero.
    EXPECT_EQ(target.grey, std::vector<uint16_t>(target.grey.size(), 0));

    // A window from (4, 6): the record has the window's size, the rows are packed at its width.
    ASSERT_EQ(ip.spaltkorr(frame.data(), W, H, 4, 6, &target.rec, 12, 0, &k), 0);
    EXPECT_EQ(ip.correctedFrame()->Width, W - 4);
    EXPECT_EQ(ip.correctedFrame()->Height, H - 6);
    // The window is 6 samples wide, so index 6 is the first sample of its second row, which is row
    // 7, column 4 of the source. That column has a correction of 0, hence the plain comparison.
    EXPECT_EQ(static_cast<const uint16_t*>(ip.correctedFrame()->pData)[W - 4], frame[size_t(7) * W + 4]);
}

TEST(ColumnCorrectionStep, RefusalsAndAFailedPlane) {
    constexpr int W = 4, H = 14;
    std::vector<uint16_t> frame(size_t(W) * H, 50);
    OwnedImage target = OwnedImage::Grey(W, H, 12);
    CImageProcessing ip;
    CSpaltkorr k;
    EXPECT_EQ(ip.spaltkorr(nullptr, W, H, 0, 0, &target.rec, 12, 0, &k), 2);
    EXPECT_EQ(ip.spaltkorr(frame.data(), W, H, 0, 0, nullptr, 12, 0, &k), 2);
    EXPECT_EQ(ip.spaltkorr(frame.data(), W, H, 0, 0, &target.rec, 12, 0, nullptr), 2);
    // An offset equal to the width is the first one outside the frame and would leave an empty
    // window.
    EXPECT_EQ(ip.spaltkorr(frame.data(), W, H, W, 0, &target.rec, 12, 0, &k), 2);
    EXPECT_EQ(ip.spaltkorr(frame.data(), W, H, 0, -1, &target.rec, 12, 0, &k), 2);
    EXPECT_EQ(ip.spaltkorr(frame.data(), W, H, 0, 0, &target.rec, 0, 0, &k), 2);
    EXPECT_EQ(ip.correctedFrame(), nullptr);
    OwnedImage huge = OwnedImage::Grey(1, 1, 12);
    // Only the record claims this size; no pixels back it. The frame stays 4 by 14, so the failure
    // comes from a plane sized by the target's record.
    huge.rec.Width = 1 << 30;
    huge.rec.Height = 1 << 30;
    EXPECT_EQ(ip.spaltkorr(frame.data(), W, H, 0, 0, &huge.rec, 12, 0, &k), 1);
    EXPECT_EQ(ip.correctedFrame(), nullptr);
    EXPECT_EQ(frame, std::vector<uint16_t>(frame.size(), 50));
}

TEST(ColumnCorrectionStep, EightBitCodesGiveASixteenBitPlaneAndNoSteadyAllocation) {
    constexpr int W = 16, H = 14;
    std::vector<uint8_t> codes(size_t(W) * H, 127);
    OwnedImage target = OwnedImage::Grey(W, H, 12);
    CImageProcessing ip;
    CSpaltkorr k;
    ASSERT_EQ(ip.spaltkorr(reinterpret_cast<uint16_t*>(codes.data()), W, H, 0, 0, &target.rec, 12, 2, &k), 0);
    // Linear code 127 of 12 bits is 2048; every column's reference mean is 2048, so the result is 100.
    const uint16_t* plane = static_cast<const uint16_t*>(ip.correctedFrame()->pData);
    EXPECT_EQ(plane[0], 100);
    // The last sample shows that the expansion and correction reach the end of the plane, not just
    // its first row.
    EXPECT_EQ(plane[size_t(W) * H - 1], 100);
    // Started after the first call, so whatever that call set up in ip and k is not counted and
    // the repeats have to manage without new memory.
    pipeline_test::AllocationCount count;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ip.spaltkorr(reinterpret_cast<uint16_t*>(codes.data()), W, H, 0, 0, &target.rec, 12, 2, &k), 0);
    EXPECT_EQ(count.Count(), 0);
}

}  // namespace
