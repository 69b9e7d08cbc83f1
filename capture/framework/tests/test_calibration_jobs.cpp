// The calibration jobs against Stelmar's double: what is stored and when, the exposure of the white
// reference, the scanner's region and tables, cancel, and the progress sheet.
#include "CalibrationFixture.h"
#include "capture/framework/camera/CBlackShading.h"
#include "capture/framework/camera/CScannerCalibration.h"
#include "capture/framework/camera/CWhiteShading.h"

#include <cerrno>
#include <cmath>

namespace {

using Calibration = CalibrationTest;

// ---------------------------------------------------------------------------------------- black

TEST_F(Calibration, TheBlackBlockIsStoredAndTheFlagSetOnlyWhenCopyAndWriteSucceed) {
    // answer plays two parts: it is the code scripted into the failing library call and the value
    // DoCalibration must hand back unchanged. The cases are full success, a failure while taking
    // the reference and a failure while copying it out.
    const struct {
        const char* failing;  // library call scripted to fail, or null
        long answer;
    } cases[] = {{nullptr, 0}, {"tvrGetBlackRef", TVR_FAILED}, {"tvrSaveBlackRef", TVR_BLACKREFERENCE_NOTAVAILABLE}};
    // Raised before use, so the cases run on 0x601, 0x602 and 0x603. On one shared camera the
    // block stored by the first case would still be there when the later ones expect none.
    uint64_t guid = 0x600;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.failing ? k.failing : "none");
        auto c = openCamera(fakeCamera(++guid));
        if (k.failing)
            stelmar_fake::setResult(k.failing, tvrErr(k.answer), 1);
        EXPECT_EQ(CBlackShading(c.get()).DoCalibration(), k.answer);
        EXPECT_EQ(c->IsBlackShadingAvailable(), k.answer == 0);
        const std::vector<uint8_t> stored = block(*c, CFSTR("blackshading"));
        if (k.answer == 0) {
            // The library is asked directly for its own copy, length first, because the buffer
            // must have the size it reports.
            uint32_t length = 0;
            ASSERT_EQ(tvrGetBlackRefLength(guid, &length), TVR_NOERR);
            std::vector<uint8_t> reference(length);
            ASSERT_EQ(tvrSaveBlackRef(guid, reference.data(), length), TVR_NOERR);
            EXPECT_EQ(stored, reference);
        } else {
            EXPECT_TRUE(stored.empty());
        }
    }
}

TEST_F(Calibration, NoMemoryForTheBlackReferenceAnswers7) {
    auto c = openCamera(fakeCamera(0x610));
    calibration::InjectAllocationFailure(true);
    const size_t from = callCount();
    EXPECT_EQ(CBlackShading(c.get()).DoCalibration(), TVR_NOMEMERR);
    // The job has to give up before asking the library to copy: without a buffer there is nowhere
    // for the reference to go.
    EXPECT_EQ(countOf(callsSince(from), "tvrSaveBlackRef"), 0);
    EXPECT_FALSE(c->IsBlackShadingAvailable());
    EXPECT_FALSE(c->HasData(CFSTR("blackshading"), nullptr));
}

TEST_F(Calibration, AFailingBlockWriteLeavesTheFlagAndTheOldFile) {
    auto c = openCamera(fakeCamera(0x620));
    const std::string old = "the previous reference";
    ASSERT_EQ(c->WriteData(CFSTR("blackshading"), old.data(), old.size()), noErr);
    // Snapshot with the old block in place. Comparing it after the failed write also catches an
    // extra file left behind, which a look at the flag would miss.
    const auto before = files();
    CPrefsFile::InjectWriteFailure(ENOSPC);
    EXPECT_EQ(CBlackShading(c.get()).DoCalibration(), dskFulErr);
    EXPECT_FALSE(c->IsBlackShadingAvailable());
    EXPECT_EQ(files(), before);
    const std::vector<uint8_t> kept = block(*c, CFSTR("blackshading"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), old);

    // The same for the white table, whose flag was already set.
    ASSERT_EQ(tvrGetBlackRef(0x620, nullptr, nullptr), TVR_NOERR);
    // Set by hand to test the opposite direction: a failed write may not clear a flag that was
    // set, just as it may not set one that was clear above.
    c->SetWhiteShadingAvailable(true);
    CPrefsFile::InjectWriteFailure(ENOSPC);
    EXPECT_EQ(CWhiteShading(c.get()).DoCalibration(0), dskFulErr);
    EXPECT_TRUE(c->IsWhiteShadingAvailable());
    EXPECT_EQ(files(), before);
}

// ---------------------------------------------------------------------------------------- white

TEST_F(Calibration, TheWhiteExposureIs95PercentTruncatedAndShortOnesRunWithoutSheetOrPause) {
    // The double converts 1 ms to 1000 / (1 + width / 1000) ticks, rounded, on type 4.
    const struct {
        int type;
        int32_t width;
        unsigned long ms;
        uint32_t ticks;
        // Whether the progress sheet and its closing pause are expected. The limit lies between
        // the two middle cases: 800 ticks run without a sheet, 801 with one.
        bool sheet;
    } cases[] = {{1, 32, 0, 1, false},  // 0 ticks becomes 1
                 {4, 186, 1, 800, false},
                 {4, 185, 1, 801, true},
                 {4, 1032, 2, 934, true}};  // 984 * 0.95 = 934.8
    uint64_t guid = 0x630;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.width) + " px, " + std::to_string(k.ms) + " ms");
        const double tick = k.type == 4 ? 1.0 + k.width / 1000.0 : 1.0;
        // The inner floor with + 0.5 rounds the converted time, the outer one truncates the 95
        // percent. For 186 pixels 1000 / 1.186 = 843.2 gives 843, and 843 * 0.95 = 800.85 gives
        // 800. For 185 pixels 843.9 rounds up to 844, and 801.8 gives 801.
        const double reference = std::floor(0.95 * std::floor(double(k.ms) * 1000.0 / tick + 0.5));
        // Zero is lifted to one tick here. The check runs before the job, so an error in the table
        // is not blamed on the calibration.
        ASSERT_EQ(uint32_t(std::max(reference, 1.0)), k.ticks) << "the table agrees with the rule";

        stelmar_fake::FakeCamera fake = fakeCamera(++guid, k.type, k.type == 1 ? 2 : 1, k.type == 4 ? "Orvanta Drell" : "OrvantaT102");
        fake.width = k.width;
        auto c = openCamera(fake);
        ASSERT_EQ(tvrGetBlackRef(guid, nullptr, nullptr), TVR_NOERR);
        bool sawSheet = false;
        // Latched, because the sheet is already gone when DoCalibration returns and one look
        // afterwards would miss it.
        watch([&] { sawSheet = sawSheet || sheetState().visible; });
        ticker_->resetCounts();
        CWhiteShading job(c.get());
        EXPECT_EQ(job.DoCalibration(k.ms), 0);
        stopWatching();
        EXPECT_EQ(job.GetExposureTicks(), k.ticks);
        EXPECT_EQ(stelmar_fake::whiteTicks(), k.ticks);
        EXPECT_EQ(sawSheet, k.sheet);
        if (k.sheet)
            EXPECT_TRUE(ticker_->pausedFor(60)) << ticker_->pausedTicks();
        else
            EXPECT_EQ(ticker_->pausedTicks(), 0);
        EXPECT_TRUE(c->IsWhiteShadingAvailable());
        EXPECT_TRUE(c->HasData(CFSTR("whiteshading"), nullptr));
        EXPECT_FALSE(sheetState().exists);
    }
}

// ---------------------------------------------------------------------------------------- progress

TEST_F(Calibration, ProgressReachesTheSheetWhileTheTaskBlocksAndTheSheetClosesAfterASecondAtFull) {
    auto c = openCamera(fakeCamera(0x640));
    stelmar_fake::block("tvrGetBlackRefLength");  // after the library's progress (0 of 4, 4 of 4)
    SheetState during;
    bool released = false;
    watch([&] {
        // Done once: the sheet is read while the job is held inside the library call, then the
        // call is let go so that DoCalibration can return.
        if (!released && stelmar_fake::blocked("tvrGetBlackRefLength") == 1) {
            during = sheetState();
            released = true;
            stelmar_fake::release("tvrGetBlackRefLength");
        }
    });
    ticker_->resetCounts();
    EXPECT_EQ(CBlackShading(c.get()).DoCalibration(), 0);
    stopWatching();
    // If the watcher did not fire, during still holds its default values and the checks below
    // would say nothing about the sheet.
    ASSERT_TRUE(released);
    EXPECT_TRUE(during.visible);
    EXPECT_TRUE(during.cancelVisible);
    EXPECT_EQ(during.value, 4);
    EXPECT_EQ(during.maximum, 4);
    // State of the sheet during the closing pause: the bar stands at 1 of 1, which is full
    // whatever maximum the library used before.
    const SheetState closing = ticker_->atPause();
    EXPECT_TRUE(closing.visible);
    EXPECT_EQ(closing.value, 1);
    EXPECT_EQ(closing.maximum, 1);
    EXPECT_TRUE(ticker_->pausedFor(60)) << ticker_->pausedTicks();
    EXPECT_FALSE(sheetState().exists) << "hidden and destroyed";
}

// ---------------------------------------------------------------------------------------- scanner

TEST_F(Calibration, TheScannerRegionIsCentredAndTheSetFilled) {
    stelmar_fake::FakeCamera fake = fakeCamera(0x650);
    fake.width = 1360;
    fake.height = 1024;
    auto c = openCamera(fake);
    // The smallest whole-pixel rectangle around it is 300 x 200.
    const CGRect rectangle = CGRectMake(10.5, 20.2, 299.2, 199.5);
    EXPECT_EQ(CScannerCalibration(c.get()).DoCalibration(1234, TVR_MODE_SCAN9, rectangle), 0);
    const tvrAcquisParams p = stelmar_fake::scannerParams();
    // The rectangle spans 10.5 to 309.7 and 20.2 to 219.7, so rounding outwards gives 10 to 310
    // and 20 to 220. Its size counts, its origin does not: left is (1360 - 300) / 2 = 530 and top
    // is (1024 - 200) / 2 = 412.
    EXPECT_EQ(p.region.left, 530);
    EXPECT_EQ(p.region.top, 412);
    EXPECT_EQ(p.region.right, 830);
    EXPECT_EQ(p.region.bottom, 612);
    EXPECT_EQ(p.mode, TVR_MODE_SCAN9);
    EXPECT_EQ(p.exposureTicks, 1234u);
    EXPECT_EQ(p.live, 0);
    const tvrPiezoCalibSet s = stelmar_fake::scannerSet();
    EXPECT_EQ(s.iterations, 15);
    EXPECT_EQ(s.word4, 1);
    EXPECT_EQ(s.toleranceX, 0.05);
    EXPECT_EQ(s.toleranceY, 0.05);
    EXPECT_EQ(s.word40, 2);
}

TEST_F(Calibration, TheMeasuredPositionsReplaceTheModesTableAndLandInItsBlock) {
    const struct {
        int type;
        tvrAcqMode mode;
        // Measured positions, two bytes apiece; offset is the byte where they start in the 256
        // byte table. SCAN9 on type 2 thus fills bytes 14 to 31. Type 3 has its own assignment:
        // SCAN16 there measures 4 positions and uses the place and block that SCAN4 has on type 2.
        int positions;
        int offset;
        const char* block;  // null: none stored
    } cases[] = {{2, TVR_MODE_SCAN4, 4, 5, "scanner4"},     {2, TVR_MODE_SCAN9, 9, 14, "scanner9"},
                 {2, TVR_MODE_SCAN16, 16, 33, "scanner16"}, {2, TVR_MODE_SCAN36, 36, 117, "scanner36"},
                 {3, TVR_MODE_SCAN16, 4, 5, "scanner4"},    {3, TVR_MODE_SCAN36, 9, 14, "scanner9"},
                 {3, TVR_MODE_SCAN4, 0, 0, nullptr}};
    uint64_t guid = 0x660;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.type) + "/" + std::to_string(k.mode));
        const bool colour = k.type == 2;
        auto c = openCamera(fakeCamera(++guid, k.type, 1, colour ? "OrvantaT100" : "OrvantaT121", colour));
        // A background that differs from the expected measurement at each replaced byte, for
        // example 0xC5 against 0 at byte 5, so an unchanged table cannot pass as measured.
        tvrScannerPositions before;
        for (int i = 0; i < 256; ++i)
            before.bytes[i] = uint8_t(0xC0 ^ i);
        ASSERT_EQ(tvrSetScannerPositions(guid, &before), TVR_NOERR);
        const size_t from = callCount();
        EXPECT_EQ(CScannerCalibration(c.get()).DoCalibration(100, k.mode, CGRectMake(0, 0, 30, 20)), 0);
        // One call also in the last case, which measures 0 positions: the job still answers 0, and
        // the table must come back as it was.
        EXPECT_EQ(countOf(callsSince(from), "tvrSetScannerPositions"), 1);
        tvrScannerPositions after;
        ASSERT_EQ(tvrGetScannerPositions(guid, &after), TVR_NOERR);
        // The double measures the bytes 0, 1, 2, ... in order.
        tvrScannerPositions expected = before;
        for (int i = 0; i < 2 * k.positions; ++i)
            expected.bytes[k.offset + i] = uint8_t(i);
        EXPECT_EQ(std::memcmp(after.bytes, expected.bytes, 256), 0);
        const std::vector<std::string> stored = prefsFiles();
        for (const char* name : {"scanner4", "scanner9", "scanner16", "scanner36"}) {
            CFStringRef key = cfs(name);
            const std::vector<uint8_t> b = block(*c, key);
            CFRelease(key);
            if (k.block && std::string(name) == k.block) {
                ASSERT_EQ(b.size(), size_t(2 * k.positions)) << name;
                EXPECT_EQ(std::memcmp(b.data(), expected.bytes + k.offset, b.size()), 0) << name;
            } else {
                EXPECT_TRUE(b.empty()) << name;
            }
        }
    }
    EXPECT_EQ(CScannerCalibration::FindTable(2, TVR_MODE_FULL), nullptr);
    EXPECT_EQ(CScannerCalibration::FindTable(1, TVR_MODE_SCAN4), nullptr);
}

TEST_F(Calibration, CancelAnswers4AndStoresNothingWhateverTheLibraryAnswers) {
    // After a cancel the job's answer must not depend on the library's: a measurement that still
    // ended well is thrown away just like one that failed.
    const tvrErr library[] = {TVR_NOERR, TVR_FAILED};
    uint64_t guid = 0x670;
    for (tvrErr answer : library) {
        SCOPED_TRACE(answer);
        auto c = openCamera(fakeCamera(++guid));
        stelmar_fake::block("tvrCalibrateScanner");
        if (answer != TVR_NOERR)
            stelmar_fake::setResult("tvrCalibrateScanner", answer, 1);
        bool cancelled = false;
        watch([&] {
            if (!cancelled && stelmar_fake::blocked("tvrCalibrateScanner") == 1) {
                cancelled = true;
                // The click comes before the release, so the abort is requested while the library
                // call is still running.
                driver_.click(CarbonStandInFindWindowByName("Progress"), 20);
                stelmar_fake::release("tvrCalibrateScanner");
            }
        });
        const size_t from = callCount();
        EXPECT_EQ(CScannerCalibration(c.get()).DoCalibration(100, TVR_MODE_SCAN4, CGRectMake(0, 0, 30, 20)),
                  TVR_ABORTERR);
        stopWatching();
        EXPECT_TRUE(cancelled);
        const std::vector<std::string> names = callsSince(from);
        EXPECT_EQ(countOf(names, "tvrAbortAcquisition"), 1);
        EXPECT_EQ(countOf(names, "tvrSetScannerPositions"), 0);
        EXPECT_FALSE(c->HasData(CFSTR("scanner4"), nullptr));
    }
}

TEST_F(Calibration, TheScannerProgressAnswers1OnlyWhenBothDeviationsAreWithinTolerance) {
    auto c = openCamera(fakeCamera(0x680));
    // With the tolerance of 0.05 the first pair fails on its first value, the second narrowly on
    // its second, and the third lies exactly on the limit, which counts as within. The answer 1
    // ends the measurement, so the fourth pair is not used.
    stelmar_fake::setScannerDeviations({{0.06, 0.01}, {0.01, 0.0500001}, {0.05, 0.05}, {0.0, 0.0}});
    stelmar_fake::block("tvrGetScannerPositions");  // after the last progress
    SheetState during;
    watch([&] {
        if (stelmar_fake::blocked("tvrGetScannerPositions") == 1) {
            during = sheetState();
            stelmar_fake::release("tvrGetScannerPositions");
        }
    });
    EXPECT_EQ(CScannerCalibration(c.get()).DoCalibration(100, TVR_MODE_SCAN4, CGRectMake(0, 0, 30, 20)), 0);
    stopWatching();
    EXPECT_EQ(stelmar_fake::scannerAnswers(), (std::vector<int32_t>{0, 0, 1})) << "the library stops at 1";
    EXPECT_EQ(during.value, 3);
    EXPECT_EQ(during.maximum, 4);
}

}  // namespace
