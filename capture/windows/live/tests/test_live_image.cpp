// The live image driver against Stelmar's double on its own threads: the frame hand-over, start, halt and
// stop, failed frames, the parameter block, automatic and optimal exposure.
#include "LiveImageFixture.h"

#include <gtest/gtest.h>

#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The driver copies a frame on arrival and queues one event to draw it; while that event waits,
// further frames are neither copied nor queued.
TEST_F(LiveImageTest, ASecondFrameWhileLiveIsQueuedIsDroppedAndTheStartFlagReachesOnlyTheFirstDrawnFrame) {
    open();
    prepare();
    EXPECT_EQ(width_, 32u);
    EXPECT_EQ(height_, 24u);
    ASSERT_EQ(live_->StartLiveImage(1), 0);
    ASSERT_TRUE(step());
    ASSERT_TRUE(step());  // the first frame's event still waits
    // Still one copy after two frames: the second was dropped before reaching the owner, so it
    // could not overwrite the image waiting to be drawn.
    EXPECT_EQ(owner_.copies(), 1);
    EXPECT_EQ(liveEventsQueued(), 1);
    EXPECT_EQ(owner_.bits(), 12u);
    EXPECT_FALSE(owner_.samePlanes());
    pump();
    ASSERT_TRUE(step());
    pump();
    EXPECT_EQ(owner_.copies(), 2);
    // Three frames, two draws: the first carries the flag 1 from StartLiveImage, the third carries
    // 0, and the second left no trace.
    EXPECT_EQ(owner_.draws(), (std::vector<unsigned char>{1, 0}));
}

TEST_F(LiveImageTest, AMonochromeFrameGivesItsOnePlaneThreeTimes) {
    open(false);
    prepare();
    ASSERT_EQ(live_->StartLiveImage(0), 0);
    ASSERT_TRUE(step());
    // No pump is needed, as the copy is made when the frame arrives and not when its event is
    // handled.
    EXPECT_EQ(owner_.copies(), 1);
    // The owner compares the plane pointers, not the samples, so this shows that one buffer is
    // passed three times.
    EXPECT_TRUE(owner_.samePlanes());
}

TEST_F(LiveImageTest, HaltResumesWithoutPreparingStopNeedsPreparingAndAStartWhileRunningKeepsOnlyTheFlag) {
    open();
    prepare();
    ASSERT_EQ(live_->StartLiveImage(0), 0);
    ASSERT_EQ(live_->StartLiveImage(1), 0);  // running: only the flag
    // The second start must not grab again, yet its flag replaces the first one's 0, as the draw
    // below shows.
    EXPECT_EQ(countOf(callsSince(0), "tvrGrab"), 1);
    ASSERT_TRUE(step());
    pump();
    EXPECT_EQ(owner_.draws(), (std::vector<unsigned char>{1}));

    // Halt: the queued event goes, the next start resumes without a new preparation.
    ASSERT_TRUE(step());
    live_->HaltLiveImage();
    EXPECT_EQ(liveEventsQueued(), 0);
    // No acquisition is running after the halt, so the double has nothing to deliver a frame to.
    EXPECT_FALSE(step());
    const size_t mark = callCount();
    ASSERT_EQ(live_->StartLiveImage(0), 0);
    ASSERT_TRUE(step());
    pump();
    // An exact match: resuming makes this one camera call and repeats no part of the preparation.
    EXPECT_EQ(callsSince(mark), (std::vector<std::string>{"tvrGrab"}));
    EXPECT_EQ(owner_.draws().size(), 2u);

    // Stop: the camera starts again but nothing is drawn until the driver is prepared again.
    live_->StopLiveImage();
    ASSERT_EQ(live_->StartLiveImage(0), 0);
    ASSERT_TRUE(step());
    pump();
    EXPECT_EQ(owner_.draws().size(), 2u);
    prepare();
    // Preparing is enough while the camera runs; no new StartLiveImage comes between this and the
    // drawn frame.
    ASSERT_TRUE(step());
    pump();
    EXPECT_EQ(owner_.draws().size(), 3u);
    live_->StopLiveImage();
}

TEST_F(LiveImageTest, FailedFramesAbortFromInsideTheCallbackAndAStartErrorIsPrintedAndAnswered) {
    open();
    prepare();
    // The error is armed for one call only, so the starts further down succeed.
    stelmar_fake::setResult("tvrGrab", TVR_CAMERANOTSTARTED, 1);
    CaptureStderr();
    EXPECT_EQ(live_->StartLiveImage(0), TVR_CAMERANOTSTARTED);
    EXPECT_EQ(GetCapturedStderr(), "StartLiveImage 11\n");
    live_->StopLiveImage();  // what the owner does after a failed start
    prepare();

    for (int32_t status : {TVR_IMAGE_FAILED, TVR_IMAGE_ABORTED}) {
        SCOPED_TRACE(status);
        const int copies = owner_.copies();
        ASSERT_EQ(live_->StartLiveImage(0), 0);
        stelmar_fake::setFrameStatuses(kGuid, {status});
        // Marked after the start so that its tvrGrab is left out and the abort made inside the
        // callback stands alone.
        const size_t mark = callCount();
        CaptureStderr();
        step();
        EXPECT_EQ(GetCapturedStderr(), "ImageReadyCallback with error " + std::to_string(status) + "\n");
        EXPECT_EQ(callsSince(mark), (std::vector<std::string>{"tvrAbortAcquisition"}));
        EXPECT_FALSE(step());  // no further frames
        EXPECT_EQ(owner_.copies(), copies);
        EXPECT_EQ(liveEventsQueued(), 0);
    }
    // The next start starts the camera again.
    ASSERT_EQ(live_->StartLiveImage(0), 0);
    ASSERT_TRUE(step());
    // One copy in the whole test: neither the failed start nor the two failed frames gave the
    // owner any data.
    EXPECT_EQ(owner_.copies(), 1);
}

TEST_F(LiveImageTest, TheBlockByField) {
    open();
    struct Case {
        bool blackOn, blackRestored, whiteOn, whiteLoaded;
        int32_t black, white;
    };
    // A shading is applied only when it is both switched on and available. Row two has black on
    // but not restored and white loaded but off, so both are 0.
    const Case cases[] = {{true, true, true, true, 1, 1},
                          {true, false, false, true, 0, 0},
                          {false, true, true, false, 0, 0},
                          {true, true, false, false, 1, 0},
                          {false, false, true, true, 0, 1}};
    prepare(100.9f, 4, TVR_MODE_BIN2, 7);
    tvrAcquisParams p = live_->GetLiveParams();
    EXPECT_EQ(std::string(p.tag, 4), "V001");
    EXPECT_EQ(p.size, sizeof(tvrAcquisParams));
    EXPECT_EQ(p.live, 1);
    EXPECT_EQ(p.mode, TVR_MODE_BIN2);
    EXPECT_EQ(p.region.top, 0);
    EXPECT_EQ(p.region.left, 0);
    // The region stays in unbinned sensor pixels, 24 by 32, although BIN2 halves the image width
    // reported below to 16.
    EXPECT_EQ(p.region.bottom, 24);
    EXPECT_EQ(p.region.right, 32);
    EXPECT_EQ(p.word32, 1);
    EXPECT_EQ(p.word36, 2);
    EXPECT_EQ(p.ciCode, 7);
    EXPECT_EQ(p.liveExposure, 1);
    EXPECT_EQ(p.exposureTicks, 25000u);  // 100.9 / 4 = 25 whole ms, 1 us ticks
    EXPECT_EQ(live_->GetCurrentExposureTicks(), 25000u);
    EXPECT_EQ(p.progress, nullptr);
    EXPECT_EQ(width_, 16u);  // binned
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blackOn << c.blackRestored << c.whiteOn << c.whiteLoaded);
        camera_->ApplyBlackShading.value = c.blackOn;
        camera_->SetBlackShadingAvailable(c.blackRestored);
        camera_->ApplyWhiteShading.value = c.whiteOn;
        camera_->SetWhiteShadingAvailable(c.whiteLoaded);
        prepare(100.9f, 4, TVR_MODE_BIN2, 7);
        EXPECT_EQ(live_->GetLiveParams().applyBlack, c.black);
        EXPECT_EQ(live_->GetLiveParams().applyWhite, c.white);
        // Only the switches are flipped; availability stays. In row two black goes off and white
        // on, and as white is loaded, the block changes to 0 and 1 without a new preparation.
        camera_->ApplyBlackShading.value = !c.blackOn;
        camera_->ApplyWhiteShading.value = !c.whiteOn;
        live_->ChangeLiveBools();
        EXPECT_EQ(live_->GetLiveParams().applyBlack, !c.blackOn && c.blackRestored ? 1 : 0);
        EXPECT_EQ(live_->GetLiveParams().applyWhite, !c.whiteOn && c.whiteLoaded ? 1 : 0);
    }
    live_->ChangeExposure(2000.0f);
    // The factor 4 of the last preparation still applies: 2000 / 4 = 500 ms, or 500000 ticks of 1
    // us.
    EXPECT_EQ(live_->GetCurrentExposureTicks(), 500000u);
}

// The limit is tested on the exposure times the factor: 2499 ms x 2 = 4998 ms is taken, while 2500
// ms x 2 = 5000 ms is refused and the earlier ticks stay.
TEST_F(LiveImageTest, AutomaticExposureReportsOfFiveSecondsOrMoreAfterTheFactorAreIgnored) {
    open();
    prepare(100.0f, 2);
    live_->ActiveAutoExposure();
    ASSERT_TRUE(stelmar_fake::reportExposure(kGuid, 2499000));  // 2499 ms x 2
    EXPECT_EQ(live_->GetCurrentExposureTicks(), 2499000u);
    ASSERT_TRUE(stelmar_fake::reportExposure(kGuid, 2500000));  // 5000 ms
    EXPECT_EQ(live_->GetCurrentExposureTicks(), 2499000u);
    live_->DeactiveAutoExposure();
    EXPECT_FALSE(stelmar_fake::reportExposure(kGuid, 1000));
}

TEST_F(LiveImageTest, OptimalExposure) {
    struct Case {
        uint32_t measuredMs;
        int factor, maxGain;
        unsigned char optimizeGain;
        double gainSetting;
        double gain, exposureMs;
    };
    // With optimizeGain, a total above 150 ms is shortened to 150 ms and the gain makes up for it
    // up to maxGain: 600 / 150 = 4, but 2000 / 150 is capped at 4. Totals up to 150 ms keep gain
    // 1. Without it the gain setting divides the total, 600 / 2 = 300 ms, and a setting of 0
    // counts as 1.
    const Case cases[] = {
        {600, 1, 8, 1, 1.0, 4.0, 150.0},   {600, 1, 2, 1, 1.0, 2.0, 150.0},  {100, 1, 8, 1, 1.0, 1.0, 100.0},
        {150, 1, 8, 1, 1.0, 1.0, 150.0},   {2000, 1, 4, 1, 1.0, 4.0, 150.0}, {600, 2, 8, 1, 1.0, 4.0, 150.0},
        {600, 1, 8, 0, 2.0, 2.0, 300.0},   {600, 3, 8, 0, 4.0, 4.0, 150.0},  {600, 1, 8, 0, 0.0, 1.0, 600.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.measuredMs << " ms, factor " << c.factor << ", max " << c.maxGain
                                        << ", optimise " << int(c.optimizeGain));
        // The maximum gain is fixed when the camera is constructed, so each row needs a new one.
        reopen(true, c.maxGain);
        camera_->Gain.value = c.gainSetting;
        prepare(100.0f, c.factor);
        ASSERT_EQ(live_->StartLiveImage(1), 0);
        // The measurement finds the total exposure at gain 1; the double answers live ticks.
        stelmar_fake::setOptimalExposure(c.measuredMs * 1000 / uint32_t(c.factor));
        const size_t mark = callCount();
        ASSERT_EQ(live_->StartGetOptimalExposure(c.optimizeGain, nullptr, 0), 0);
        // Read without pumping: the owner has its result by the time StartGetOptimalExposure
        // returns.
        const std::vector<RecordingLiveOwner::Result> r = owner_.results();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].ok, 1);
        EXPECT_EQ(r[0].gain, c.gain);
        EXPECT_EQ(r[0].exposureMs, c.exposureMs);
        // The owner is told the total, the camera block holds the live share: 150 ms at factor 3
        // is 50 ms, or 50000 ticks.
        EXPECT_EQ(live_->GetCurrentExposureTicks(), uint32_t(c.exposureMs / c.factor * 1000));
        const std::vector<std::string> calls = callsSince(mark);
        // Halted, gain back to 1, measured, started again.
        EXPECT_EQ(countOf(calls, "tvrAbortAcquisition"), 1);
        EXPECT_EQ(countOf(calls, "tvrSetGain"), 1);
        EXPECT_EQ(countOf(calls, "tvrGetOptimalExposureTime"), 1);
        EXPECT_EQ(calls.back(), "tvrGrab");
        // The camera is left at gain 1 even where the result says 4; the gain found goes to the
        // owner in the callback.
        EXPECT_EQ(stelmar_fake::gainOf(kGuid), 1.0);
        // The restart carries no start flag of its own.
        ASSERT_TRUE(step());
        pump();
        // The flag 1 given before the measurement is gone too, since no frame was drawn before the
        // halt.
        EXPECT_EQ(owner_.draws(), (std::vector<unsigned char>{0}));
    }
}

// The owner is called back on failure as well, so it can end its wait; ok is 0 and the numbers
// carry no meaning.
TEST_F(LiveImageTest, AFailingMeasurementCallsBackWithZerosAndDoesNotRestart) {
    open();
    prepare();
    ASSERT_EQ(live_->StartLiveImage(0), 0);
    stelmar_fake::setResult("tvrGetOptimalExposureTime", TVR_ABORTERR, 1);
    const size_t mark = callCount();
    EXPECT_EQ(live_->StartGetOptimalExposure(1, nullptr, 0), TVR_ABORTERR);
    const std::vector<RecordingLiveOwner::Result> r = owner_.results();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].ok, 0);
    EXPECT_EQ(r[0].exposureMs, 0.0);
    EXPECT_EQ(r[0].gain, 0.0);
    EXPECT_EQ(countOf(callsSince(mark), "tvrGrab"), 0);
    // The live image was halted for the measurement and stays halted, so no frame can be
    // delivered.
    EXPECT_FALSE(step());

    live_->CameraRemoved();
    EXPECT_EQ(live_->StartGetOptimalExposure(1, nullptr, 0), TVR_NOCAMERA);
    // The request without a camera also reached the owner, adding a second result.
    EXPECT_EQ(owner_.results().size(), 2u);
    // The one abort is the halt before the first measurement.
    EXPECT_EQ(countOf(callsSince(mark), "tvrAbortAcquisition"), 1);  // no camera: no camera call
}
