// Shading references recorded with a simulated camera: the block checks, the series and its failures, the
// brightness limits and the two-exposure black level, the table and kept-format forms, and references that
// make a vignetted frame flat.
#include "platform/simbus/CameraCore.h"
#include "platform/simbus/Fault.h"
#include "platform/simbus/Scene.h"
#include "qlet_sim_fixture.h"
#include "quillet/api/CKamera.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/ShadingReference.h"
#include "vexilink/VexilinkIdentities.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace qtest;

namespace {

// A caller's block buffer of `bytes` with its length word set.
struct Block {
    std::vector<uint32_t> storage;
    // Words rather than bytes keep the buffer aligned for the block headers. The size is rounded
    // up to whole words, 5 bytes to (5 + 3) / 4 = 2, and the fill pattern shows which words a call
    // left alone. bytes must be at least 1, or there is no word for the length.
    explicit Block(long bytes) : storage(size_t(bytes + 3) / 4, 0xA5A5A5A5u) { storage[0] = uint32_t(bytes); }
    int32_t word(int i) const { return int32_t(storage[size_t(i)]); }
    void setWord(int i, int32_t v) { storage[size_t(i)] = uint32_t(v); }
    QLET_BLACK_SHADING_IMAGE* black() { return reinterpret_cast<QLET_BLACK_SHADING_IMAGE*>(storage.data()); }
    QLET_WHITE_SHADING_IMAGE* white() { return reinterpret_cast<QLET_WHITE_SHADING_IMAGE*>(storage.data()); }
    const uint16_t* samples(int headerBytes) const {
        return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(storage.data()) + headerBytes);
    }
};

// Opens one simulated camera and lets a test change both sides of it: source() and scene() alter
// what the camera sends, describe() what the library believes about it. A test must call open()
// first, as the helpers use the pointers and sizes it sets.
class Shading : public SimBusTest {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        simbus_time_set_scale(2.0);
    }
    void open(const std::string& model = "Orvanta T106") {
        cam_ = &addCamera(model, 1);
        cam_->withCore([](simbus::CameraCore& c) {
            c.setFpgaStatus(2);
            c.settings().headerVersion = 7; // names no bits, so the camera's own hold
            // Without noise a constant source gives exact sample values; scene() switches the
            // noise on again for the tests that need it.
            c.settings().sensor.noise = false;
        });
        initAndFind();
        ASSERT_EQ(QLET_OpenCamera(cam_->guid(), nullptr, 0, nullptr, nullptr), 0);
        k_ = lib().find(cam_->guid());
        ASSERT_NE(k_, nullptr);
        w_ = long(k_->sensorWidth);
        h_ = long(k_->sensorHeight);
    }
    // The opened camera described as a smaller one of another kind (the simulator renders any region).
    void describe(long w, long h, int bits, int frames, int type) {
        // Changes the library's description alone. w_ and h_ follow it, so that block sizes and
        // checks match the new size.
        k_->setz_eigenschaften(w, h, w, h, bits, bits, k_->formatCode, k_->formatCode2, frames, type);
        w_ = w;
        h_ = h;
    }
    static QLET_SHADING_PARA para(int frames, uint32_t exposure = 1000) {
        QLET_SHADING_PARA p{};
        p.AcquisPara.ExposureTicks = exposure;
        p.NumberOfFrames = frames;
        return p;
    }
    void source(simbus::PixelSource s, uint16_t value = 0) {
        cam_->withCore([&](simbus::CameraCore& c) {
            c.settings().sensor.source = s;
            c.settings().sensor.constant = value;
        });
    }
    // Dark frames or a lit flat field, with noise and optional vignetting.
    void scene(float radiance, double vignetting) {
        cam_->withCore([&](simbus::CameraCore& c) {
            auto& s = c.settings().sensor;
            s.source = simbus::PixelSource::Scene;
            s.scene = simbus::Scene::flat(radiance, radiance, radiance);
            s.vignetting = vignetting;
            s.noise = true;
        });
    }
    // Both sizes follow from w_ and h_ at the time of the call, with 2 bytes a sample, so a block
    // made before describe() has the old size.
    long blackBytes() const { return black_shad_length(w_, h_, 2); }
    long whiteBytes() const { return white_shad_length(w_, h_, 2); }
    size_t starts() { return bus_->log().count("frame_request", VLK_FRM_ACTION_START); }
    int bits() const { return k_->sigBits; }
    // A black block of a constant dark level.
    void blackOf(uint16_t level, Block* black) {
        // All samples are equal, so one frame is enough to get exactly the given level into the
        // block. The source stays at this level until the caller sets another.
        source(simbus::PixelSource::Constant, level);
        QLET_SHADING_PARA p = para(1);
        ASSERT_EQ(QLET_AcquireBlackShading(cam_->guid(), &p, black->black()), 0);
    }

    simbus::Camera1394Front* cam_ = nullptr;
    CKamera* k_ = nullptr;
    long w_ = 0;
    long h_ = 0;
};

TEST_F(Shading, BlocksTooSmallOrNotMatchingGive2BeforeTheCameraIsAsked) {
    open();
    QLET_SHADING_PARA p = para(1);
    Block shortBlack(blackBytes() - 4);
    // A copy of the whole buffer, since a refused call must leave even the fill pattern in place.
    const auto before = shortBlack.storage;
    const size_t requests = bus_->log().count("frame_request");
    EXPECT_EQ(QLET_AcquireBlackShading(cam_->guid(), &p, shortBlack.black()), 2);
    EXPECT_EQ(QLET_AcquireBlackShading2(cam_->guid(), &p, 500, shortBlack.black()), 2);
    EXPECT_EQ(QLET_AcquireBlackShading(cam_->guid(), &p, nullptr), 2);
    EXPECT_EQ(QLET_AcquireBlackShading(cam_->guid(), nullptr, shortBlack.black()), 2);
    EXPECT_EQ(QLET_AcquireBlackShading(cam_->guid() + 1, &p, shortBlack.black()), 9);
    EXPECT_EQ(shortBlack.storage, before);
    EXPECT_EQ(bus_->log().count("frame_request"), requests);

    Block black(blackBytes());
    // A valid block comes first: the two copies below differ from it in one header word, the width
    // or the bit count, so their refusal can have no other reason.
    blackOf(0, &black);
    const size_t afterBlack = bus_->log().count("frame_request");
    Block white(whiteBytes());
    Block shortWhite(whiteBytes() - 4);
    Block narrow = black;
    narrow.setWord(4, int32_t(w_ - 2));
    Block otherBits = black;
    otherBits.setWord(6, bits() - 2);
    EXPECT_EQ(QLET_AcquireWhiteShading(cam_->guid(), &p, black.black(), shortWhite.white()), 2);
    EXPECT_EQ(QLET_AcquireWhiteShading(cam_->guid(), &p, narrow.black(), white.white()), 2);
    EXPECT_EQ(QLET_AcquireWhiteShading2(cam_->guid(), &p, otherBits.black(), white.white()), 2);
    EXPECT_EQ(QLET_AcquireWhiteShading(cam_->guid(), &p, nullptr, white.white()), 2);
    EXPECT_EQ(QLET_AcquireWhiteShading(cam_->guid(), &p, black.black(), nullptr), 2);
    EXPECT_EQ(bus_->log().count("frame_request"), afterBlack);
}

TEST_F(Shading, ADarkSeriesIsTheRoundedMeanOfItsFramesInAMeasuredBlackBlock) {
    open();
    scene(0.0f, 0.0);
    QLET_SHADING_PARA p = para(4, 800);
    // Longer than needed. The call puts the length it used into word 0 in place of the caller's.
    Block black(blackBytes() + 40);
    ASSERT_EQ(QLET_AcquireBlackShading(cam_->guid(), &p, black.black()), 0);

    // The added row holds the profile behind the samples. Another 64 bytes come on top, and + 3
    // with & ~3 rounds up to whole words: 2 bytes of samples would give 69 & ~3 = 68.
    const long length = (w_ * (h_ + 1) * 2 + 67) & ~3L;
    EXPECT_EQ(black.word(0), length);
    EXPECT_EQ(uint32_t(black.word(1)), QLET_BLACK_SHADING_MAGIC);
    EXPECT_EQ(black.word(2), 30);
    EXPECT_EQ(black.word(3), 4);
    EXPECT_EQ(black.word(4), w_);
    EXPECT_EQ(black.word(5), h_);
    EXPECT_EQ(black.word(6), bits());
    EXPECT_EQ(black.word(7), 800);
    EXPECT_NE(black.word(9), 0);
    // Low word first. The cast to uint32_t comes before the widening, or a set top bit would be
    // sign-extended over the high word.
    EXPECT_EQ(uint64_t(uint32_t(black.word(10))) | uint64_t(uint32_t(black.word(11))) << 32, cam_->guid());
    EXPECT_EQ(black.word(12), 0);
    EXPECT_EQ(uint32_t(black.word(int(length / 4 - 1))), QLET_BLACK_SHADING_MAGIC);

    // The four frames the camera sent, averaged by hand.
    std::vector<uint64_t> sum(size_t(w_ * h_), 0);
    // The simulator renders frames 0 to 3 again, with the same noise for the same frame number, so
    // the sum is made from what the series received. The samples follow the frame header, low byte
    // first.
    for (uint64_t f = 0; f < 4; ++f) {
        const auto frame = cam_->withCore([&](simbus::CameraCore& c) { return c.renderFrame(0, f, 0); });
        const auto geo = cam_->withCore([](simbus::CameraCore& c) { return c.frameGeometry(0, 0); });
        ASSERT_EQ(frame.size(), geo.headerBytes + sum.size() * 2);
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += uint16_t(frame[geo.headerBytes + 2 * i] | frame[geo.headerBytes + 2 * i + 1] << 8);
    }
    const uint16_t* got = black.samples(kBlackHeaderBytes);
    // Counted rather than checked one by one, so that a failure gives one message instead of one a
    // sample. With (sum + 1) / 4 a remainder of 3 rounds up and one of 2 down: 255 gives 64, 254
    // gives 63.
    size_t differ = 0;
    for (size_t i = 0; i < sum.size(); ++i)
        differ += got[i] != uint16_t((sum[i] + 1) / 4);
    EXPECT_EQ(differ, 0u);
    EXPECT_GE(black.word(8), 64);
    EXPECT_LE(k_->blackMean, black.word(8));
}

TEST_F(Shading, ATransferErrorOnTheThirdOfFourImagesGives25AndTheCameraStaysUsable) {
    open();
    source(simbus::PixelSource::Constant, 10);
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::FrameStatusValue;
    // Frames count from 0, so 2 hits the third.
    f.match = 2;
    f.value = 6;
    cam_->addFault(f);
    QLET_SHADING_PARA p = para(4);
    Block black(blackBytes());
    EXPECT_EQ(QLET_AcquireBlackShading(cam_->guid(), &p, black.black()), 25);
    // The series stops at the failed image and does not request the fourth.
    EXPECT_EQ(starts(), 3u);
    p.NumberOfFrames = 1;
    EXPECT_EQ(QLET_AcquireBlackShading(cam_->guid(), &p, black.black()), 0);
    EXPECT_EQ(black.word(8), 10);
}

TEST_F(Shading, AnAbortDuringTheSeriesGives29) {
    open();
    source(simbus::PixelSource::Constant, 10);
    // The delay at the start of a frame leaves time for the abort to arrive in the middle of the
    // series.
    cam_->withCore([](simbus::CameraCore& c) { c.settings().startLatencyMs = 200; });
    std::thread aborter([&] {
        // Waits for the second start and for the series to be waiting, so that the abort meets a
        // running series. If that does not happen in time, the lambda ends and the result check
        // below fails, but the join does not hang.
        ASSERT_TRUE(eventually([&] { return starts() >= 2 && k_->shadingWait.load() == 1; }, 10000));
        QLET_AbortAcquisition(cam_->guid());
    });
    QLET_SHADING_PARA p = para(5);
    Block black(blackBytes());
    EXPECT_EQ(QLET_AcquireBlackShading(cam_->guid(), &p, black.black()), 29);
    aborter.join();
    EXPECT_LE(starts(), 3u);
    cam_->withCore([](simbus::CameraCore& c) { c.settings().startLatencyMs = 0; });
    p.NumberOfFrames = 1;
    EXPECT_EQ(QLET_AcquireBlackShading(cam_->guid(), &p, black.black()), 0);
}

// A 12-bit camera: 100 times the black level must stay below 12 x 4096 - 24 = 49128.
TEST_F(Shading, TheBlackLimitOfATwelveBitCameraLiesBetween491And492) {
    open();
    describe(64, 32, 12, 1, k_->cameraType);
    // 100 x 491 = 49100 stays below the limit, 100 x 492 = 49200 does not and gives 30.
    for (const auto& [level, result] : {std::pair{491, 0}, std::pair{492, 30}}) {
        source(simbus::PixelSource::Constant, uint16_t(level));
        QLET_SHADING_PARA p = para(1);
        Block black(blackBytes());
        EXPECT_EQ(QLET_AcquireBlackShading(cam_->guid(), &p, black.black()), result) << level;
        // The mean is stored in both cases, also when the level is refused.
        EXPECT_EQ(k_->blackMean, level);
    }
}

struct WhiteCase {
    double fraction;
    int result;
};

class WhiteLevels : public Shading, public ::testing::WithParamInterface<WhiteCase> {};

TEST_P(WhiteLevels, AgainstBlackLevel0) {
    open();
    Block black(blackBytes());
    blackOf(0, &black);
    const double full = double(int64_t(1) << bits());
    // Full scale itself does not fit the sample range, hence the cap at full - 1. With 12 bits a
    // fraction of 0.99 gives 4055.04, cut to 4055.
    source(simbus::PixelSource::Constant, uint16_t(std::min(GetParam().fraction * full, full - 1)));
    QLET_SHADING_PARA p = para(2);
    Block white(whiteBytes());
    EXPECT_EQ(QLET_AcquireWhiteShading(cam_->guid(), &p, black.black(), white.white()), GetParam().result);
    // The header, the identity and the closing word are checked for refused levels too: the block
    // is complete in spite of result 31 or 32.
    EXPECT_EQ(uint32_t(white.word(1)), QLET_WHITE_SHADING_MAGIC);
    EXPECT_EQ(white.word(2), 46);
    EXPECT_EQ(white.word(7), 1000);
    EXPECT_EQ(uint64_t(uint32_t(white.word(20))) | uint64_t(uint32_t(white.word(21))) << 32, cam_->guid());
    EXPECT_NE(white.word(22), 0);
    // No profile row here, but 96 bytes besides the samples and the same rounding up to whole
    // words.
    const long length = (w_ * h_ * 2 + 99) & ~3L;
    EXPECT_EQ(white.word(0), length);
    EXPECT_EQ(uint32_t(white.word(int(length / 4 - 1))), QLET_WHITE_SHADING_MAGIC);
}

// With black level 0 the limits lie near 10 % and 98 % of full scale, so 0.90 passes, 0.99 is too
// bright and 0.05 too dark.
INSTANTIATE_TEST_SUITE_P(Fractions, WhiteLevels,
                         ::testing::Values(WhiteCase{0.90, 0}, WhiteCase{0.99, 32}, WhiteCase{0.05, 31}));

// The black level of the white checks, from the Part's words: the white exposure held between the black
// block's two exposures, the level interpolated and rounded.
long referenceLevel(int two, long e1, long l1, long e2, long l2, long e) {
    // Equal exposures would divide by zero below, so they count as a single exposure.
    if (!two || e1 == e2)
        return l1;
    // The clamp expects e1 to be the longer exposure. For 1000/200 and 500/100 an e of 750 gives
    // 100 + 100 * 250 / 500 = 150; 1200 counts as 1000 and gives 200, and 400 counts as 500 and
    // gives 100.
    e = std::min(e, e1);
    e = std::max(e, e2);
    return long(std::trunc(l2 + double(l1 - l2) * double(e - e2) / double(e1 - e2) + 0.5));
}

TEST(ShadingLevels, TheTwoExposureBlackLevelAndTheWhiteThresholds) {
    struct Case {
        int two;
        long e1, l1, e2, l2, e;
    };
    // The cases cover the middle, the rounding (201 gives 150.5, so 151), both ends of the clamp,
    // equal exposures, a single exposure and a level that falls as the exposure grows (200).
    const Case cases[] = {{1, 1000, 200, 500, 100, 750}, {1, 1000, 201, 500, 100, 750},  {1, 1000, 200, 500, 100, 1200},
                          {1, 1000, 200, 500, 100, 400}, {1, 1000, 200, 1000, 100, 750}, {0, 1000, 200, 500, 100, 750},
                          {1, 900, 100, 300, 250, 500}};
    for (const Case& c : cases) {
        std::vector<int32_t> black(40, 0);
        black[7] = int32_t(c.e1);
        black[8] = int32_t(c.l1);
        black[13] = int32_t(c.e2);
        black[14] = int32_t(c.l2);
        const auto* b = reinterpret_cast<const QLET_BLACK_SHADING_IMAGE*>(black.data());
        EXPECT_EQ(CKamera::white_black_level(c.two, b, c.e), referenceLevel(c.two, c.e1, c.l1, c.e2, c.l2, c.e))
            << c.e1 << " " << c.e2 << " " << c.e;
    }
    // Ties the reference function to a value worked out by hand, as the loop only compares two
    // computations.
    EXPECT_EQ(referenceLevel(1, 1000, 200, 500, 100, 750), 150);

    // Black level 150 on 12 bits: too bright from (98 x 4096 - 196) / 100 - 150 = 3862, too dark up to
    // (10 x 4096 - 20) / 100 - 150 = 259; a black level above 98 % of full scale leaves every white too bright.
    struct Level {
        int32_t blackLevel, white;
        int result;
    };
    // For 4050 the bright limit is 4012 - 4050 = -38, so even a white of 0 is too bright. For 500
    // the dark limit is 409 - 500 = -91, and -100 lies below it.
    const Level levels[] = {{150, 3861, 0}, {150, 3862, 32},  {150, 259, 31}, {150, 260, 0},
                            {4050, 0, 32},  {4050, 4095, 32}, {500, -100, 31}};
    for (const Level& l : levels) {
        std::vector<int32_t> black(40, 0), white(40, 0);
        black[7] = 1000;
        black[8] = l.blackLevel;
        white[7] = 1000;
        // Words 8 to 11 hold four white levels and one of them gets the value under test. For
        // black level 150 the other three, at 2000, lie within the limits, so that single level
        // decides the result.
        for (int k = 0; k < 4; ++k)
            white[size_t(8 + k)] = k == 2 ? l.white : 2000;
        EXPECT_EQ(CKamera::white_level_check(0, reinterpret_cast<QLET_BLACK_SHADING_IMAGE*>(black.data()),
                                             reinterpret_cast<QLET_WHITE_SHADING_IMAGE*>(white.data()), 12),
                  l.result)
            << l.blackLevel << " " << l.white;
    }
}

TEST_F(Shading, TheTableFormsLineariseThroughTheTableAndStoreItForTheAcquisition) {
    open();
    // Half of every value, one table for all channels.
    std::vector<double> half(size_t(1) << bits());
    for (size_t i = 0; i < half.size(); ++i)
        half[i] = double(i) / 2.0;
    // The record holds a pointer to the values, and the camera keeps that same pointer afterwards,
    // so the vector has to outlive the acquisitions.
    QLET_LUT lut{1, int32_t(half.size()), half.data()};
    source(simbus::PixelSource::Constant, 1000);
    QLET_SHADING_PARA p = para(1);
    Block black(blackBytes());
    ASSERT_EQ(QLET_AcquireBlackShadingEx(cam_->guid(), &p, &lut, black.black()), 0);
    EXPECT_EQ(black.word(8), 500);
    EXPECT_EQ(k_->lut.pValues, half.data());
    EXPECT_EQ(k_->runProcessPara.ProcessList[0], 28u);

    // Two frames per image take the field form of the table step.
    describe(w_, h_, bits(), 2, k_->cameraType);
    std::vector<uint16_t> pixels(size_t(w_ * h_));
    int exposure = 0;
    // Called for the table step it sets up, 29 for two frames per image instead of 28, so the
    // result is not looked at. The abort ends what may be left of the acquisition.
    k_->AcquireShading(p, &lut, pixels.data(), &exposure);
    EXPECT_EQ(k_->runProcessPara.ProcessList[0], 29u);
    QLET_AbortAcquisition(cam_->guid());
}

TEST_F(Shading, AKeptFrameFormatAcquiresTheRawFormatAndTakesItsFirstBytesFromTwoRowsOn) {
    open();
    describe(320, 8, 16, 1, 15);
    source(simbus::PixelSource::Ramp);
    std::vector<uint16_t> pixels(size_t(w_ * h_));
    int exposure = 0;
    ASSERT_EQ(k_->AcquireShading(para(1), nullptr, pixels.data(), &exposure), 0);
    EXPECT_EQ(k_->frameFormat, 0); // the raw format of the kept-format modes
    // The ramp is x + y (+ the frame number 0): the first 500 samples are those of row 2.
    for (long x = 0; x < 500; ++x)
        ASSERT_EQ(pixels[size_t(x)], uint16_t(x % w_ + x / w_ + 2)) << x;
    for (long i = 500; i < w_ * h_; ++i)
        ASSERT_EQ(pixels[size_t(i)], uint16_t(i % w_ + i / w_)) << i;

    // A frame shorter than two rows and the 1000 bytes is left as it came.
    describe(16, 4, 16, 1, 15);
    std::vector<uint16_t> small(size_t(w_ * h_));
    ASSERT_EQ(k_->AcquireShading(para(1), nullptr, small.data(), &exposure), 0);
    for (long i = 0; i < w_ * h_; ++i)
        ASSERT_EQ(small[size_t(i)], uint16_t(i % w_ + i / w_ + 1)) << i;
}

// Dark frames and a vignetted flat field at two exposures make shading data that take the vignetting out of
// a further vignetted frame: its corners match its centre within the noise, where the raw frame's fall 30 %.
TEST_F(Shading, ReferencesOfAVignettedFlatFieldMakeAVignettedFrameFlat) {
    open();
    const double vignetting = 0.6;
    scene(0.0f, vignetting);
    QLET_SHADING_PARA p = para(4, 1000);
    Block black(blackBytes());
    ASSERT_EQ(QLET_AcquireBlackShading2(cam_->guid(), &p, 500, black.black()), 0);
    EXPECT_EQ(black.word(12), 1);
    EXPECT_EQ(black.word(13), 500);
    EXPECT_EQ(black.word(7), 1000);
    // The extra row behind the w_ x h_ samples, with one value for each column, close to the dark
    // level of 64.
    const uint16_t* profile = black.samples(kBlackHeaderBytes) + w_ * h_;
    for (long x = 0; x < w_; ++x)
        ASSERT_NEAR(profile[x], 64, 2) << x;

    scene(0.3f, vignetting);
    Block white(whiteBytes());
    ASSERT_EQ(QLET_AcquireWhiteShading2(cam_->guid(), &p, black.black(), white.white()), 0)
        << white.word(7) << " " << white.word(8) << " " << white.word(9) << " " << white.word(10) << " "
        << white.word(11) << " black " << black.word(7) << " " << black.word(8) << " " << black.word(13) << " "
        << black.word(14);

    std::vector<uint16_t> gain(size_t(w_ * h_));
    std::vector<int16_t> offset(size_t(w_ * h_));
    QLET_SHADING_DATA data{};
    data.pGain = gain.data();
    data.pOffset = offset.data();
    data.ShadingMode = 2;
    ASSERT_EQ(ComputeShadingDataEx2(0, 0, 1, 1, 1, 1, 0, 0, black.black(), nullptr, white.white(), 1000, &data), 0);

    // A further frame of the flat field (another frame number: other noise).
    const auto frame = cam_->withCore([](simbus::CameraCore& c) { return c.renderFrame(0, 99, 0); });
    const auto geo = cam_->withCore([](simbus::CameraCore& c) { return c.frameGeometry(0, 0); });
    std::vector<uint16_t> raw(size_t(w_ * h_));
    std::memcpy(raw.data(), frame.data() + geo.headerBytes, raw.size() * 2);
    QLET_IMAGE in{};
    in.Type = QLET_IMAGE_GRAY;
    in.Width = int32_t(w_);
    in.Height = int32_t(h_);
    in.Bits = bits();
    in.BayerCode = k_->runFormat;
    in.pData = raw.data();
    std::vector<uint16_t> flat(raw.size());
    QLET_IMAGE out = in;
    out.pData = flat.data();
    PROCESS_PARA_INTERN intern{};
    intern.ProcessList[0] = 3;
    intern.pShadingData = &data;
    intern.ImagePart = QLET_IMAGE_PART{0, 0, int32_t(w_), int32_t(h_), 1};
    // Neutral factors, as the zeroed record would hold 0.
    for (double& f : intern.RawFactor)
        f = 1.0;
    QLET_LUT none{};
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage(in, intern, &none, out), 0);

    // Mean of one Bayer site over a 16 x 16 window at (x0, y0).
    auto mean = [&](const std::vector<uint16_t>& img, long x0, long y0, int site) {
        // Bit 1 of site picks the row and bit 0 the column of the 2 x 2 pattern. Steps of 2 stay
        // on that site, which gives 8 x 8 = 64 samples. x0 and y0 must be even, or the sites would
        // change places.
        double s = 0;
        int n = 0;
        for (long y = y0 + (site >> 1); y < y0 + 16; y += 2)
            for (long x = x0 + (site & 1); x < x0 + 16; x += 2, ++n)
                s += img[size_t(y * w_ + x)];
        return s / n;
    };
    const long cx = w_ / 2 - 8, cy = h_ / 2 - 8;
    for (int site = 0; site < 4; ++site) {
        const double centre = mean(flat, cx, cy, site);
        const double rawCentre = mean(raw, cx, cy, site);
        ASSERT_GT(centre, 1000.0);
        for (const auto& [x, y] :
             {std::pair{0L, 0L}, std::pair{w_ - 16, 0L}, std::pair{0L, h_ - 16}, std::pair{w_ - 16, h_ - 16}}) {
            // Shot noise of the 64 samples' mean stays well under 1 %.
            EXPECT_NEAR(mean(flat, x, y, site) / centre, 1.0, 0.01) << site << " at " << x << "," << y;
            // Shows that the raw frame really was vignetted, so the flat result is owed to the
            // correction.
            EXPECT_LT(mean(raw, x, y, site) / rawCentre, 0.8) << site;
        }
    }
}

} // namespace
