// Multi-shot scans and the piezo calibration step end to end on the simulated bus: a small colour camera
// whose start hook moves the simulated sensor like a piezo actuator.
#include "platform/simbus/CameraCore.h"
#include "qlet_sim_fixture.h"
#include "quillet/api/CKamera.h"

#include "quillet/pipeline/CImageScan.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace qtest;

namespace {

// Runs multi-shot scans and the piezo calibration step through the public C calls against a
// simulated camera, then checks return codes, callback counts and pixel data. Each fixture
// configures the simulated camera, opens it through the library and, unless a scanner is fitted,
// installs a start hook that shifts the simulated sensor between shots. Recorders passed as user
// pointers collect the callbacks under a mutex or in atomics, and the tests poll them with
// eventually() because a scan goes on after the start call returns. The load tests go further:
// they rebuild each shot from the frames the simulated camera kept and demand bit-equal results,
// with CImageScan run directly as the reference for assembled images.
constexpr int kW = 64;
constexpr int kH = 48;

// statuses and images are parallel: record() appends to both under one lock, so index i in each
// belongs to the same call. Keep the two pushes together, since delivered() pairs them by index.
struct Calls {
    std::mutex lock;
    std::vector<int> statuses;       // guarded by lock
    std::vector<QLET_IMAGE*> images; // guarded by lock
    std::atomic<int> progress{0};
    std::atomic<int> lastStep{0};
    std::atomic<int> lastSteps{0};
    static void record(int status, QLET_IMAGE* image, void* user) {
        auto* c = static_cast<Calls*>(user);
        std::lock_guard<std::mutex> guard(c->lock);
        c->statuses.push_back(status);
        c->images.push_back(image);
    }
    // The count and the two last values are separate atomics, not one snapshot. The tests read
    // them only after the awaited number of status-64 calls has arrived.
    static void onProgress(int step, int steps, void* user) {
        auto* c = static_cast<Calls*>(user);
        ++c->progress;
        c->lastStep = step;
        c->lastSteps = steps;
    }
    int count(int status) {
        std::lock_guard<std::mutex> guard(lock);
        return int(std::count(statuses.begin(), statuses.end(), status));
    }
    // Copies the matching pointers out in the order of the calls, so the caller can compare them
    // with its target list without holding the lock.
    std::vector<QLET_IMAGE*> delivered(int status) {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<QLET_IMAGE*> out;
        for (size_t i = 0; i < statuses.size(); ++i)
            if (statuses[i] == status)
                out.push_back(images[i]);
        return out;
    }
};

// The caller's start hook: counts its calls and moves the sensor to the next sub-pixel position.
struct Actuator {
    simbus::Camera1394Front* camera = nullptr;
    int perAxis = 3;
    std::atomic<int> calls{0};
    // The call number counts from 0 and runs along x first. With perAxis 3, call 5 gives x = 5 % 3
    // = 2 and y = 5 / 3 % 3 = 1, a shift of (2/3, 1/3) pixel; call 9 would wrap round to (0, 0).
    // camera and perAxis are plain fields, so set them before a scan can call the hook.
    static void hook(void* user) {
        auto* a = static_cast<Actuator*>(user);
        const int k = a->calls++;
        const double step = 1.0 / a->perAxis;
        a->camera->withCore([&](simbus::CameraCore& c) {
            c.settings().sensor.shiftX = (k % a->perAxis) * step;
            c.settings().sensor.shiftY = (k / a->perAxis % a->perAxis) * step;
        });
    }
};

// A 16-bit grey target that owns its pixels. rec.pData points into plane, so plane must not be
// resized, and a copy of a Grey would still point at the first one's pixels. The vector starts out
// zeroed, which lets a test recognise that something was written.
struct Grey {
    std::vector<uint16_t> plane;
    QLET_IMAGE rec{};
    Grey(int w, int h) : plane(size_t(w) * size_t(h)) {
        rec.Type = QLET_IMAGE_GRAY;
        rec.Width = w;
        rec.Height = h;
        rec.Bits = 16;
        rec.pData = plane.data();
    }
};

class ScanAcquisition : public SimBusTest {
protected:
    // The order matters: the camera is added and configured before initAndFind() searches the bus,
    // and the library's object is looked up by guid once the camera is open. actuator_.camera is
    // filled in before the hook is installed, so the hook cannot run with a null camera.
    void SetUp() override {
        SimBusTest::SetUp();
        simbus_time_set_scale(2.0);
        cam_ = &addCamera(model(), 1);
        cam_->withCore([](simbus::CameraCore& c) {
            c.setFpgaStatus(2);
            c.settings().sensor.noise = false;
            c.settings().headerVersion = 7;
        });
        initAndFind();
        ASSERT_EQ(QLET_OpenCamera(cam_->guid(), nullptr, 0, nullptr, nullptr), 0);
        k_ = lib().find(cam_->guid());
        ASSERT_NE(k_, nullptr);
        actuator_.camera = cam_;
        k_->startHook = &Actuator::hook;
        k_->startHookUser = &actuator_;
    }
    // SetUp() calls this after construction, so an override in a derived fixture picks the
    // simulated camera; calling it from the constructor would give this class's answer.
    virtual const char* model() const { return "Orvanta T106"; }
    // googletest runs TearDown() even when an ASSERT in SetUp() failed, hence the null test on k_.
    // The abort comes while actuator_ and calls_ still exist, because the library holds raw
    // pointers to both until then.
    void TearDown() override {
        if (k_ != nullptr) {
            QLET_AbortAcquisition(cam_->guid());
            k_->startHook = nullptr;
        }
        SimBusTest::TearDown();
    }
    // stepFlag 1 asks for one image per shot, 0 for a single assembled image. Fields not set here
    // stay zero, so the record carries no per-shot control list.
    static QLET_ACQUIS_PARA_SCAN scanRecord(int type, int stepFlag) {
        QLET_ACQUIS_PARA_SCAN s{};
        s.AcquisMode = QLET_ACQUIS_MODE(type);
        s.ExposureTicks = 1000;
        s.ScanOrder = 1;
        s.StepFlag = stepFlag;
        s.LevelTolerance = 1.0;
        return s;
    }
    // Value initialisation would leave each RawFactor at 0, so they are all set to 1.0. The image
    // part starts at the sensor's origin and covers kW x kH, the size the expected image sizes in
    // the tests are derived from.
    static QLET_PROCESS_PARA processing() {
        QLET_PROCESS_PARA p{};
        p.ProcessList[0] = 1;
        for (double& f : p.RawFactor)
            f = 1.0;
        p.ImagePart = QLET_IMAGE_PART{0, 0, kW, kH, 1};
        return p;
    }
    // Host side of the connection: a transfer mode of -1 counts as not streaming. cameraSends()
    // asks the simulated camera itself, so a test can check that both ends have stopped.
    bool streaming() { return Vexil_GetFrameTransferMode(cam_->guid()) != -1; }
    bool cameraSends() {
        return cam_->withCore([](simbus::CameraCore& c) { return c.streaming(); });
    }

    simbus::Camera1394Front* cam_ = nullptr;
    CKamera* k_ = nullptr;
    // Both are handed out as raw user pointers. As fixture members they outlive the test body, so
    // a callback arriving between the end of the body and the abort in TearDown() still finds
    // them.
    Actuator actuator_;
    Calls calls_;
};

} // namespace

TEST_F(ScanAcquisition, NineAssembledShotsMoveTheSensorBetweenShotsAndDeliverOneImage) {
    QLET_ACQUIS_PARA_SCAN scan = scanRecord(QLET_ACQUIS_MODE_NINE_SHOT, 0);
    QLET_PROCESS_PARA proc = processing();
    QLET_IMAGE_INFO_SCAN info{};
    ASSERT_EQ(QLET_GetCameraImageInfoScan(cam_->guid(), &scan, &proc, &info), 0);
    // This sensor has no mosaic the assembler knows: a grey image at three times the resolution.
    EXPECT_EQ(info.NumberOfImages, 1);
    EXPECT_EQ(info.Width, 3 * kW);
    EXPECT_EQ(info.Height, 3 * kH);
    EXPECT_EQ(info.Type, QLET_IMAGE_GRAY);
    Grey target(info.Width, info.Height);
    // Declared after target and therefore destroyed before it: locals go in reverse order, so this
    // guard's destructor runs while the pixel buffer still exists. Keep it below the buffers it
    // belongs to.
    const StopAtExit stopTarget;
    QLET_IMAGE* targets[1] = {&target.rec};
    ASSERT_EQ(QLET_StartImageAcquisitionScan(cam_->guid(), &scan, &proc, targets, 1, &Calls::record, &calls_,
                                             &Calls::onProgress, &calls_),
              0);
    // The first hook call happens inside the start call, so at least one is certain here. How many
    // of the other eight have followed by now depends on timing, so the exact count is checked
    // only after the scan has ended.
    EXPECT_GE(actuator_.calls.load(), 1);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) == 1; }));
    EXPECT_EQ(actuator_.calls.load(), 9); // once before the scan, then before each of the 8 further shots
    EXPECT_EQ(calls_.progress.load(), 9);
    EXPECT_EQ(calls_.lastStep.load(), 9);
    EXPECT_EQ(calls_.lastSteps.load(), 9);
    // Compares addresses: the callback must hand back the caller's own record, not another one
    // with the same content.
    EXPECT_EQ(calls_.delivered(64), std::vector<QLET_IMAGE*>{&target.rec});
    EXPECT_EQ(calls_.count(14), 1);
    EXPECT_EQ(k_->oneShotState.load(), 0);
    EXPECT_EQ(target.rec.Interpolated, 0);
    EXPECT_EQ(target.rec.ExposureTicks, 1000);
    // The target began as all zeros, so one non-zero pixel proves that the assembled image was
    // written into it.
    const bool anyLight = std::any_of(target.plane.begin(), target.plane.end(), [](uint16_t v) { return v != 0; });
    EXPECT_TRUE(anyLight);
}

TEST_F(ScanAcquisition, FourSingleShotsAreFourImagesWith64) {
    actuator_.perAxis = 2;
    QLET_ACQUIS_PARA_SCAN scan = scanRecord(QLET_ACQUIS_MODE_FOUR_SHOT, 1);
    QLET_PROCESS_PARA proc = processing();
    QLET_IMAGE_INFO_SCAN info{};
    ASSERT_EQ(QLET_GetCameraImageInfoScan(cam_->guid(), &scan, &proc, &info), 0);
    EXPECT_EQ(info.NumberOfImages, 4);
    EXPECT_EQ(info.Width, kW);
    EXPECT_EQ(info.Height, kH);
    // The scan is given the address of each rec, so the Grey objects live on the heap: held by
    // value, they would move when the vector grows and leave stale pointers in targets.
    std::vector<std::unique_ptr<Grey>> shots;
    QLET_IMAGE* targets[4] = {};
    for (int i = 0; i < 4; ++i) {
        shots.push_back(std::make_unique<Grey>(kW, kH));
        targets[i] = &shots.back()->rec;
    }
    ASSERT_EQ(QLET_StartImageAcquisitionScan(cam_->guid(), &scan, &proc, targets, 4, &Calls::record, &calls_,
                                             &Calls::onProgress, &calls_),
              0);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) == 4; }));
    // The list is compared in order, so shot i must arrive in targets[i]; four correct images in
    // another order would fail.
    EXPECT_EQ(calls_.delivered(64), std::vector<QLET_IMAGE*>(targets, targets + 4));
    EXPECT_EQ(actuator_.calls.load(), 4); // before the scan and before each further shot
    // The progress function was passed to the start call, yet it is not called for single shots:
    // each of them reports itself through its own status-64 call.
    EXPECT_EQ(calls_.progress.load(), 0);
}

TEST_F(ScanAcquisition, AScanWhileAOneShotRunsGets2) {
    // Pretends that a one-shot is running. The refusal must come before anything has started,
    // which the untouched hook count and the idle bus show below.
    k_->oneShotState = 1;
    QLET_ACQUIS_PARA_SCAN scan = scanRecord(QLET_ACQUIS_MODE_FOUR_SHOT, 0);
    QLET_PROCESS_PARA proc = processing();
    Grey target(kW, kH);
    const StopAtExit stopTarget;
    QLET_IMAGE* targets[1] = {&target.rec};
    EXPECT_EQ(QLET_StartImageAcquisitionScan(cam_->guid(), &scan, &proc, targets, 1, &Calls::record, &calls_,
                                             &Calls::onProgress, &calls_),
              2);
    EXPECT_EQ(actuator_.calls.load(), 0);
    EXPECT_FALSE(streaming());
    // Takes the pretended state back before TearDown() aborts and closes down the camera.
    k_->oneShotState = 0;
}

TEST_F(ScanAcquisition, ScanRecordsTheCameraCannotTakeGet2) {
    QLET_PROCESS_PARA proc = processing();
    QLET_IMAGE_INFO_SCAN info{};
    // A single-shot mode is no scan, so the info call refuses it although the rest of the record
    // is the one the other tests use.
    QLET_ACQUIS_PARA_SCAN single = scanRecord(QLET_ACQUIS_MODE_SINGLE_SHOT, 0);
    EXPECT_EQ(QLET_GetCameraImageInfoScan(cam_->guid(), &single, &proc, &info), 2);
    QLET_ACQUIS_PARA_SCAN scan = scanRecord(QLET_ACQUIS_MODE_FOUR_SHOT, 0);
    // The part would end at column 300 + 64 = 364. The start column alone lies inside the sensor,
    // so it is the sum that has to be checked.
    proc.ImagePart = QLET_IMAGE_PART{300, 0, 64, 48, 1}; // past the sensor's 320 columns
    EXPECT_EQ(QLET_GetCameraImageInfoScan(cam_->guid(), &scan, &proc, &info), 2);
    // The target must hold the assembled image: one too small is refused before the camera starts.
    proc = processing();
    // Half size gives 32 x 24, while nine assembled shots need 192 x 144.
    Grey small(kW / 2, kH / 2);
    const StopAtExit stopSmall;
    QLET_IMAGE* targets[1] = {&small.rec};
    QLET_ACQUIS_PARA_SCAN nine = scanRecord(QLET_ACQUIS_MODE_NINE_SHOT, 0);
    EXPECT_EQ(QLET_StartImageAcquisitionScan(cam_->guid(), &nine, &proc, targets, 1, &Calls::record, &calls_,
                                             nullptr, nullptr),
              2);
    EXPECT_FALSE(streaming());
}

// ---- piezo calibration step

namespace {

// Asks to stop at the first opportunity by returning non-zero. Only calls of kind 0, made between
// shots, are counted; compare Steps, which returns 0 to go on.
struct Cancel {
    std::atomic<int> calls{0};
    static int progress(int kind, int, int, void* user) {
        auto* c = static_cast<Cancel*>(user);
        if (kind == 0)
            ++c->calls;
        return 1;
    }
};

} // namespace

TEST_F(ScanAcquisition, APiezoStepCancelledByItsProgressFunctionGives43AndStopsTheCamera) {
    actuator_.perAxis = 2;
    QLET_ACQUIS_PARA_SCAN scan = scanRecord(QLET_ACQUIS_MODE_FOUR_SHOT, 0);
    QLET_PROCESS_PARA proc = processing();
    QLET_PIEZO_CALIB calib{};
    Cancel cancel;
    // The step returns only after it has wound down, so the checks below need no polling. A count
    // of 1 shows that it did not ask again after being told to stop, and calib.ScanOrder shows
    // that the scan order is carried over even when the step is cancelled.
    EXPECT_EQ(QLET_PiezoCalibrationStep(cam_->guid(), &scan, &proc, &calib, &Cancel::progress, &cancel), 43);
    EXPECT_EQ(cancel.calls.load(), 1);
    EXPECT_FALSE(streaming());
    EXPECT_FALSE(cameraSends());
    EXPECT_EQ(k_->oneShotState.load(), 0);
    EXPECT_EQ(calib.ScanOrder, 1);
}

TEST(PiezoShots, AxisCountFromTheNumberOfImages) {
    // Each row is {number of images, shots per axis}. The square numbers give their root, for
    // example 25 gives 5, while 10, 0 and -1 fall back to 2.
    const int table[][2] = {{4, 2}, {9, 3}, {10, 2}, {16, 4}, {25, 5}, {36, 6}, {0, 2}, {-1, 2}};
    for (const auto& row : table)
        EXPECT_EQ(piezo_shots_per_axis(row[0]), row[1]) << row[0];
}

TEST(ScanRecords, AcquisitionRecordOfAScanAndBack) {
    QLET_ACQUIS_PARA_SCAN scan{};
    scan.AcquisMode = QLET_ACQUIS_MODE_NINE_SHOT;
    scan.ExposureTicks = 77;
    scan.SecondExposure = 5;
    scan.Reduc8Bit = 3;
    scan.reserved1 = 1;
    scan.reserved2 = 2;
    QLET_ACQUIS_PARA acq{};
    // Fills the record with a pattern first, so a field that fill_acquis_structure() forgot to
    // write would show 0x5A bytes instead of passing as a lucky zero.
    std::memset(&acq, 0x5A, sizeof acq);
    fill_acquis_structure(11, &scan, &acq);
    EXPECT_EQ(acq.Reduc8Bit, 16); // camera type 11 asked for 16-bit output
    EXPECT_EQ(acq.AcquisMode, QLET_ACQUIS_MODE_NINE_SHOT);
    EXPECT_EQ(acq.ExposureTicks, 77u);
    EXPECT_EQ(acq.SecondExposure, 5u);
    EXPECT_EQ(acq.OnlineMode, QLET_ACQUIS_ONESHOT);
    EXPECT_EQ(acq.BinningMode, QLET_BINNING_NOT);
    // The OR of the five fields is 0 only if each one of them is 0.
    EXPECT_EQ(acq.OverScan | acq.DataSource | acq.SoftwareGain | acq.SubSampX | acq.SubSampY, 0u);
    EXPECT_EQ(acq.BinningX, 1);
    EXPECT_EQ(acq.BinningY, 1);
    // The same scan record with another camera type: now its own Reduc8Bit value 3 passes through.
    // The 16 above therefore needs the type as well as the reserved fields, and the next case
    // shows that changing reserved2 alone also brings back the 3.
    fill_acquis_structure(3, &scan, &acq);
    EXPECT_EQ(acq.Reduc8Bit, 3);
    scan.reserved2 = 3;
    fill_acquis_structure(11, &scan, &acq);
    EXPECT_EQ(acq.Reduc8Bit, 3);

    QLET_ACQUIS_PARA_SCAN back{};
    // Changed from 77 so that the value in back can only have come from acq, not from the scan
    // record used earlier.
    acq.ExposureTicks = 99;
    fill_acquisscan_structure(&acq, &back);
    EXPECT_EQ(back.AcquisMode, QLET_ACQUIS_MODE_NINE_SHOT);
    EXPECT_EQ(back.ExposureTicks, 99u);
    EXPECT_EQ(back.SecondExposure, 5u);
    EXPECT_EQ(back.Reduc8Bit, 3);
    EXPECT_EQ(back.StepFlag, 0);
}

class ColourScanAcquisition : public ScanAcquisition {
protected:
    const char* model() const override { return "Orvanta T103"; }
};

TEST_F(ColourScanAcquisition, FourAssembledShotsOfABayerSensorFillThreePlanes) {
    actuator_.perAxis = 2;
    QLET_ACQUIS_PARA_SCAN scan = scanRecord(QLET_ACQUIS_MODE_FOUR_SHOT, 0);
    QLET_PROCESS_PARA proc = processing();
    QLET_IMAGE_INFO_SCAN info{};
    ASSERT_EQ(QLET_GetCameraImageInfoScan(cam_->guid(), &scan, &proc, &info), 0);
    // Four shots of a mosaic sensor keep the size of a single shot and gain full colour, unlike
    // the nine-shot case above, which triples both sides. The planes below are allocated for that
    // size, so a mismatch has to end the test here.
    ASSERT_EQ(info.Type, QLET_IMAGE_COLOR);
    ASSERT_EQ(info.Width, kW);
    ASSERT_EQ(info.Height, kH);
    std::vector<uint16_t> r(size_t(kW) * kH), g(r.size()), b(r.size());
    QLET_IMAGE target{};
    target.Type = QLET_IMAGE_COLOR;
    target.Width = kW;
    target.Height = kH;
    target.Bits = 16;
    target.pRed = r.data();
    target.pGreen = g.data();
    target.pBlue = b.data();
    QLET_IMAGE* targets[1] = {&target};
    const StopAtExit stopTarget;
    ASSERT_EQ(QLET_StartImageAcquisitionScan(cam_->guid(), &scan, &proc, targets, 1, &Calls::record, &calls_,
                                             &Calls::onProgress, &calls_),
              0);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) == 1; }));
    EXPECT_EQ(calls_.progress.load(), 4);
    EXPECT_EQ(actuator_.calls.load(), 4);
    EXPECT_EQ(target.Interpolated, 1);
    // More than half of the 3072 pixels must be non-zero. A single Bayer shot has red or blue at a
    // quarter of the pixels (768) and green at half (1536), so no plane could pass from one shot
    // alone; the shifted shots must have filled the gaps.
    const auto lit = [](const std::vector<uint16_t>& p) {
        return std::count_if(p.begin(), p.end(), [](uint16_t v) { return v != 0; }) > long(p.size() / 2);
    };
    EXPECT_TRUE(lit(r));
    EXPECT_TRUE(lit(g));
    EXPECT_TRUE(lit(b));
}

namespace {

// Returns 0 so that the calibration runs to its end. Calls of kind 0 belong to the shots and store
// their numbers; calls of other kinds are counted as measuring.
struct Steps {
    std::atomic<int> shots{0};
    std::atomic<int> measuring{0};
    std::atomic<int> lastShot{0};
    std::atomic<int> total{0};
    static int progress(int kind, int step, int steps, void* user) {
        auto* s = static_cast<Steps*>(user);
        if (kind == 0) {
            ++s->shots;
            s->lastShot = step;
            s->total = steps;
        } else {
            ++s->measuring;
        }
        return 0;
    }
};

} // namespace

TEST_F(ScanAcquisition, APiezoStepWaitsForAllShotsThenMeasures) {
    actuator_.perAxis = 2;
    QLET_ACQUIS_PARA_SCAN scan = scanRecord(QLET_ACQUIS_MODE_FOUR_SHOT, 0);
    // Differs from the 1 that scanRecord() sets, so the check on calib.ScanOrder proves that the
    // value was taken from this record.
    scan.ScanOrder = 3;
    QLET_PROCESS_PARA proc = processing();
    QLET_PIEZO_CALIB calib{};
    Steps steps;
    const int r = QLET_PiezoCalibrationStep(cam_->guid(), &scan, &proc, &calib, &Steps::progress, &steps);
    // Whether the measurement finds enough structure in the synthetic scene decides between 0 and 44; both
    // come only after every shot has been taken and measured.
    EXPECT_TRUE(r == 0 || r == 44) << r;
    EXPECT_EQ(steps.shots.load(), 3); // asked after each shot but the last
    // The third and last question, asked after shot 3, carries the number 4: the step names the
    // shot about to be taken, not the one just finished.
    EXPECT_EQ(steps.lastShot.load(), 4);
    EXPECT_EQ(steps.total.load(), 4);
    EXPECT_GT(steps.measuring.load(), 0);
    EXPECT_EQ(actuator_.calls.load(), 4);
    EXPECT_EQ(calib.ScanOrder, 3);
    // Polled, because after a full run the camera may still be sending for a moment when the step
    // returns.
    EXPECT_TRUE(eventually([&] { return !cameraSends(); }));
}

// ---- scans under load: sensor noise on, a caller whose status-14 handler keeps the worker 150 ms per image (real
// time, only to make the worker lag behind the bus), on a monochrome, a two-field and a piezo camera. Each shot
// must be the very frames the camera sent for it, in its own place.

namespace {

// One combination for ScanUnderLoad. A mode other than four-shot is treated as nine-shot by the
// helpers below and by the test itself.
struct LoadCase {
    const char* model;
    bool piezo;
    int stepFlag; // 1 single shots, 0 assembled
    int mode;
};

// googletest finds this overload by argument lookup and uses it to show the parameter of a failing
// case; without it the struct would be printed as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.model << (c.piezo ? " with a piezo, " : ", ") << (c.stepFlag ? "single shots, " : "assembled, ")
        << (c.mode == QLET_ACQUIS_MODE_FOUR_SHOT ? 4 : 9) << " shots";
}

// Test names may not contain spaces and must be unique within the suite, so the model is reduced
// to letters and digits and the options are appended: "Orvanta T106" with a piezo, assembled, nine
// shots becomes OrvantaT106PiezoAssembled9. The cast keeps a negative char from reaching
// isalnum(), which is undefined.
std::string loadCaseName(const ::testing::TestParamInfo<LoadCase>& info) {
    std::string name = info.param.model;
    name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(uint8_t(c)); }),
               name.end());
    return name + (info.param.piezo ? "Piezo" : "") + (info.param.stepFlag ? "Single" : "Assembled") +
           (info.param.mode == QLET_ACQUIS_MODE_FOUR_SHOT ? "4" : "9");
}

// The window of each shot as the camera sent it: its frames' rows put back in their places.
std::vector<std::vector<uint16_t>> sentShots(const std::deque<simbus::CameraCore::KeptFrame>& kept, int framesPerShot) {
    std::vector<std::vector<uint16_t>> shots;
    // Takes the kept frames in groups of framesPerShot, which must be at least 1 or the loop would
    // not advance. An incomplete group at the end is dropped, so the caller checks the number of
    // frames before relying on the result.
    for (size_t first = 0; first + size_t(framesPerShot) <= kept.size(); first += size_t(framesPerShot)) {
        const simbus::FrameGeometry& g0 = kept[first].geometry;
        std::vector<uint16_t> px(size_t(g0.outWidth) * size_t(g0.outHeight), 0);
        for (int f = 0; f < framesPerShot; ++f) {
            const simbus::CameraCore::KeptFrame& k = kept[first + size_t(f)];
            const simbus::FrameGeometry& g = k.geometry;
            for (int j = 0; j < g.frameRows; ++j) {
                // Puts row j of the frame where it belongs in the full image. With rowStart 1 and
                // rowStep 2, row 3 lands on image row 1 + 3 * 2 = 7, so two frames can interleave
                // into one image. The copy skips the frame's header and moves two bytes per pixel
                // unchanged.
                const size_t row = size_t(g.rowStart + j * g.rowStep);
                std::memcpy(px.data() + row * size_t(g.outWidth),
                            k.bytes.data() + g.headerBytes + size_t(j) * size_t(g.outWidth) * 2,
                            size_t(g.outWidth) * 2);
            }
        }
        shots.push_back(std::move(px));
    }
    return shots;
}

// A target shaped by the info record: three planes for colour, otherwise only plane[0], with the
// other two left empty. rows holds pointers into the planes for the scan assembler and rec points
// at the same pixels, so the planes must not be resized and the object must not be copied.
struct Planes {
    std::vector<uint16_t> plane[3];
    std::vector<void*> rows[3];
    QLET_IMAGE rec{};
    Planes(const QLET_IMAGE_INFO_SCAN& info) {
        rec.Type = info.Type;
        rec.Width = info.Width;
        rec.Height = info.Height;
        rec.Bits = 16;
        const int n = info.Type == QLET_IMAGE_COLOR ? 3 : 1;
        for (int c = 0; c < n; ++c) {
            plane[c].assign(size_t(info.Width) * size_t(info.Height), 0);
            for (int y = 0; y < info.Height; ++y)
                rows[c].push_back(plane[c].data() + size_t(y) * size_t(info.Width));
        }
        if (n == 3) {
            rec.pRed = plane[0].data();
            rec.pGreen = plane[1].data();
            rec.pBlue = plane[2].data();
        } else {
            rec.pData = plane[0].data();
        }
    }
};

// Unlike ScanAcquisition this fixture leaves the sensor noise on, which makes each shot
// distinguishable from the others; the comparison of shots in the test depends on it.
class ScanUnderLoad : public SimBusTest, public ::testing::WithParamInterface<LoadCase> {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        simbus_time_set_scale(2.0);
        cam_ = &addCamera(GetParam().model, 1);
        const bool piezo = GetParam().piezo;
        cam_->withCore([piezo](simbus::CameraCore& c) {
            c.setFpgaStatus(2);
            // Room for two frames for each of up to kMaxScanShots shots. The test compares against
            // all frames of the scan, so none may be dropped from the camera's store before it has
            // read them.
            c.settings().keptFrames = 2 * kMaxScanShots;
            if (c.model().framesPerImage == 1)
                c.settings().headerVersion = 7;
            if (piezo)
                c.fitPiezo(simbus::PiezoSettings{});
        });
        initAndFind();
        ASSERT_EQ(QLET_OpenCamera(cam_->guid(), nullptr, 0, nullptr, nullptr), 0);
        k_ = lib().find(cam_->guid());
        ASSERT_NE(k_, nullptr);
        if (!piezo) {
            // Without a scanner the caller's hook moves the sensor (the bus sends every shot back to back, so
            // which frames a move reaches is the camera's business: the test looks at what it sent).
            actuator_.camera = cam_;
            k_->startHook = &Actuator::hook;
            k_->startHookUser = &actuator_;
        }
    }
    // The abort has to come before the members die: besides the recorder and the actuator, a piezo
    // scan's record points into the block and control arrays of this fixture.
    void TearDown() override {
        if (k_ != nullptr) {
            QLET_AbortAcquisition(cam_->guid());
            k_->startHook = nullptr;
        }
        SimBusTest::TearDown();
    }
    // Shot i of an n x n grid at (i mod n, i / n) steps of 1/n pixel, through the camera's scanner position block.
    void placeShots(QLET_ACQUIS_PARA_SCAN& scan, int n) {
        for (int i = 0; i < n * n; ++i) {
            QLET_BLOCK& b = blocks_[i];
            b = QLET_BLOCK{};
            b.Status = QLET_BLOCK_ACTIVE;
            b.Notify = QLET_NOTIFY_OFF;
            // The block number of default PiezoSettings, the same settings SetUp() fits the
            // scanner with, so that the positions address the block the camera really has.
            b.Number = simbus::PiezoSettings{}.block;
            b.Type = QLET_BLOCK_TYPE_SCANNERPOS1;
            // A whole pixel is 128 units. For n = 3, shot 5 gets PosX = 128 * 2 / 3 = 85 and PosY
            // = 128 * 1 / 3 = 42, cut to whole units. The multiplication must come first: (i % n)
            // / n would be 0 in integers.
            b.Value.ScanPos.PosX = uint16_t(128 * (i % n) / n);
            b.Value.ScanPos.PosY = uint16_t(128 * (i / n) / n);
            // The scan record reaches a block through ctrlList_, ctrl_ and blockList_. All of
            // these are pointers, so the arrays are fixture members that outlive this function,
            // and n * n may not exceed kMaxScanShots.
            blockList_[i] = &b;
            ctrl_[i] = QLET_ACQCTRL{1, 0, &blockList_[i]};
            ctrlList_[i] = &ctrl_[i];
        }
        scan.pShotAcqCtrl = ctrlList_;
        scan.NumberOfShotAcqCtrl = n * n;
    }

    // Records every call; the worker's status-14 call takes 150 ms.
    struct Slow {
        std::mutex lock;
        std::vector<int> statuses;               // guarded by lock
        std::vector<QLET_IMAGE*> images;         // guarded by lock
        std::vector<std::vector<uint16_t>> at14; // guarded by lock: each status-14 image's first plane as it was
        static void record(int status, QLET_IMAGE* image, void* user) {
            auto* s = static_cast<Slow*>(user);
            if (status == 14 && image != nullptr) {
                const auto* p = static_cast<const uint16_t*>(image->Type == QLET_IMAGE_COLOR ? image->pRed
                                                                                            : image->pData);
                // Copied before the pause, so at14 keeps the pixels as they were when the call
                // came in, even if the target were overwritten during the 150 ms. The lock is
                // taken only after the pause, so count() is not held up by it.
                std::vector<uint16_t> copy(p, p + size_t(image->Width) * size_t(image->Height));
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                std::lock_guard<std::mutex> guard(s->lock);
                s->at14.push_back(std::move(copy));
            }
            // The guard of the block above has already been released here; taking the lock while
            // still holding it would be undefined for std::mutex.
            std::lock_guard<std::mutex> guard(s->lock);
            s->statuses.push_back(status);
            s->images.push_back(image);
        }
        int count(int status) {
            std::lock_guard<std::mutex> guard(lock);
            return int(std::count(statuses.begin(), statuses.end(), status));
        }
    };

    simbus::Camera1394Front* cam_ = nullptr;
    CKamera* k_ = nullptr;
    Actuator actuator_;
    Slow calls_;
    QLET_BLOCK blocks_[kMaxScanShots]{};
    QLET_BLOCK* blockList_[kMaxScanShots]{};
    QLET_ACQCTRL ctrl_[kMaxScanShots]{};
    QLET_ACQCTRL* ctrlList_[kMaxScanShots]{};
};

} // namespace

TEST_P(ScanUnderLoad, EveryShotIsTheOneTheCameraSentAndTheScanEnds) {
    const LoadCase& c = GetParam();
    const int n = c.mode == QLET_ACQUIS_MODE_FOUR_SHOT ? 2 : 3;
    const int shots = n * n;
    actuator_.perAxis = n;
    QLET_ACQUIS_PARA_SCAN scan{};
    scan.AcquisMode = QLET_ACQUIS_MODE(c.mode);
    scan.ExposureTicks = 1000;
    scan.ScanOrder = 1;
    scan.StepFlag = c.stepFlag;
    scan.LevelTolerance = 1.0;
    // With a scanner the positions travel in the scan record; without one the hook from SetUp()
    // moves the sensor, using the perAxis set above.
    if (c.piezo)
        placeShots(scan, n);
    QLET_PROCESS_PARA proc{};
    proc.ProcessList[0] = 1;
    for (double& f : proc.RawFactor)
        f = 1.0;
    proc.ImagePart = QLET_IMAGE_PART{0, 0, kW, kH, 1};
    QLET_IMAGE_INFO_SCAN info{};
    ASSERT_EQ(QLET_GetCameraImageInfoScan(cam_->guid(), &scan, &proc, &info), 0);
    // Also the number of status-64 and status-14 calls expected: one per shot, or a single one for
    // the assembled image.
    const int images = c.stepFlag ? shots : 1;
    ASSERT_EQ(info.NumberOfImages, images);
    std::vector<std::unique_ptr<Planes>> targets;
    std::vector<QLET_IMAGE*> pointers;
    for (int i = 0; i < images; ++i) {
        targets.push_back(std::make_unique<Planes>(info));
        pointers.push_back(&targets.back()->rec);
    }
    // Below targets and pointers, so it is destroyed before the buffers the scan writes to.
    const StopAtExit stop;
    ASSERT_EQ(QLET_StartImageAcquisitionScan(cam_->guid(), &scan, &proc, pointers.data(), unsigned(images),
                                             &Slow::record, &calls_, nullptr, nullptr),
              0);
    // The scan ends: every image delivered, and the camera free for the next start.
    ASSERT_TRUE(eventually([&] { return calls_.count(64) == images; }, 30000)) << calls_.count(64);
    // The state may leave 1 slightly after the last delivery, so it is polled. waitIdle() then
    // makes sure the camera has finished before its kept frames are counted.
    ASSERT_TRUE(eventually([&] { return k_->oneShotState.load() != 1; }));
    ASSERT_TRUE(cam_->waitIdle());
    EXPECT_EQ(calls_.count(14), images);
    EXPECT_EQ(calls_.count(9), 0);
    EXPECT_EQ(calls_.count(10), 0);

    // What the camera sent: each shot's frames back to back in its own frame type, nothing more.
    const int framesPerShot = k_->bufferExtraFrames + 1;
    // The library's own idea of frames per image must agree with the simulated model, because
    // everything below cuts the kept frames into shots by this number.
    EXPECT_EQ(framesPerShot, cam_->withCore([](simbus::CameraCore& core) { return core.model().framesPerImage; }));
    const auto kept = cam_->withCore([](simbus::CameraCore& core) { return core.keptFrames(); });
    ASSERT_EQ(kept.size(), size_t(shots * framesPerShot));
    // With two frames per shot, frame 7 must have type index 7 / 2 = 3 and sequence index 7 % 2 =
    // 1: the second frame of the fourth shot.
    for (size_t p = 0; p < kept.size(); ++p) {
        EXPECT_EQ(kept[p].typeIndex, int(p) / framesPerShot) << p;
        EXPECT_EQ(kept[p].sequenceIndex, int(p) % framesPerShot) << p;
    }
    const std::vector<std::vector<uint16_t>> sent = sentShots(kept, framesPerShot);
    ASSERT_EQ(sent.size(), size_t(shots));
    for (int i = 0; i < shots; ++i) {
        ASSERT_EQ(sent[size_t(i)].size(), size_t(kW) * kH);
        // All pairs must differ. If two shots were equal, the library could swap them or deliver
        // one twice and the comparisons below would not notice.
        for (int j = 0; j < i; ++j)
            ASSERT_NE(sent[size_t(i)], sent[size_t(j)]) << i << " " << j;
    }

    if (c.stepFlag) {
        std::lock_guard<std::mutex> guard(calls_.lock);
        // Shot i in target i, as the handler saw it and as it stays; no two alike.
        std::vector<QLET_IMAGE*> delivered;
        for (size_t i = 0; i < calls_.statuses.size(); ++i)
            if (calls_.statuses[i] == 64)
                delivered.push_back(calls_.images[i]);
        EXPECT_EQ(delivered, pointers);
        ASSERT_EQ(calls_.at14.size(), size_t(shots));
        for (int i = 0; i < shots; ++i) {
            // The final content of the target and the copy taken at delivery are compared
            // separately: a target filled too late fails the second check, one overwritten
            // afterwards fails the first.
            EXPECT_EQ(targets[size_t(i)]->plane[0], sent[size_t(i)]) << "shot " << i;
            EXPECT_EQ(calls_.at14[size_t(i)], sent[size_t(i)]) << "shot " << i;
        }
        return;
    }

    // The assembly of the shots the camera sent, in their order, by the scan assembler on its own.
    CImageScan assembler;
    // Sensor type and significant bits are the ones the library used for this run, and the scan
    // order comes from the same record, so the reference differs from the library only in being
    // fed directly.
    assembler.setsensortype(k_->runFormat);
    ASSERT_EQ(assembler.setscanparam(c.mode, kW, kH, k_->sigBits, 0, 0, kW, kH), 0);
    assembler.setzscantype(scan.ScanOrder);
    assembler.setznachbearbeitung(0, 1.0);
    Planes want(info);
    if (info.Type == QLET_IMAGE_COLOR)
        ASSERT_EQ(assembler.setcolorimage(want.rows[0].data(), want.rows[1].data(), want.rows[2].data(), info.Width,
                                          info.Height),
                  0);
    else
        ASSERT_EQ(assembler.setgrayimage(want.rows[0].data(), info.Width, info.Height), 0);
    // The shots go in between start and ende, in the order the camera sent them, since the
    // assembler is given no shot number. want is read only after ende.
    assembler.verkaemmung_start();
    for (const auto& shot : sent)
        assembler.verkaemmung_add(shot.data());
    assembler.verkaemmung_ende();
    // Bit-exact for each plane in use; a shot that was lost, doubled or put in the wrong place
    // under load would change the pixels.
    for (int p = 0; p < (info.Type == QLET_IMAGE_COLOR ? 3 : 1); ++p)
        EXPECT_EQ(targets[0]->plane[p], want.plane[p]) << "plane " << p;
}

// Three camera set-ups, each with single and assembled shots and with four and nine shots: 3 * 2 *
// 2 = 12 cases. The T106 appears with and without a piezo, and only the Piezo part of the name
// keeps those cases apart.
INSTANTIATE_TEST_SUITE_P(
    Cameras, ScanUnderLoad,
    ::testing::Values(LoadCase{"Orvanta T106", false, 1, QLET_ACQUIS_MODE_FOUR_SHOT},
                      LoadCase{"Orvanta T106", false, 1, QLET_ACQUIS_MODE_NINE_SHOT},
                      LoadCase{"Orvanta T106", false, 0, QLET_ACQUIS_MODE_FOUR_SHOT},
                      LoadCase{"Orvanta T106", false, 0, QLET_ACQUIS_MODE_NINE_SHOT},
                      LoadCase{"OrvantaT100", false, 1, QLET_ACQUIS_MODE_FOUR_SHOT},
                      LoadCase{"OrvantaT100", false, 1, QLET_ACQUIS_MODE_NINE_SHOT},
                      LoadCase{"OrvantaT100", false, 0, QLET_ACQUIS_MODE_FOUR_SHOT},
                      LoadCase{"OrvantaT100", false, 0, QLET_ACQUIS_MODE_NINE_SHOT},
                      LoadCase{"Orvanta T106", true, 1, QLET_ACQUIS_MODE_FOUR_SHOT},
                      LoadCase{"Orvanta T106", true, 1, QLET_ACQUIS_MODE_NINE_SHOT},
                      LoadCase{"Orvanta T106", true, 0, QLET_ACQUIS_MODE_FOUR_SHOT},
                      LoadCase{"Orvanta T106", true, 0, QLET_ACQUIS_MODE_NINE_SHOT}),
    loadCaseName);
