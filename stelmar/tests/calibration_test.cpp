// The scanner calibration on a simulated piezo whose real step misses the nominal one: the steps converge,
// the measured positions reach the set and the table, and the next scan takes its shots where the grid wants
// them; a cancel answers 4 and leaves the table as it was.
#include "stelmar_sim_fixture.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace stest;

namespace {

constexpr int kW = 320, kH = 240; // the sensor of the model below

// Soft-edged squares: structure in both directions that the shot distance measurement can follow.
std::shared_ptr<const simbus::Scene> squares() {
    std::vector<float> rgb(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double a = std::tanh(2.0 * std::sin(x / 5.0)) * std::tanh(2.0 * std::sin(y / 5.0 + x / 31.0));
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * kW + x) * 3 + c] = float(0.45 + 0.3 * a);
        }
    return simbus::Scene::fromPixels(kW, kH, std::move(rgb));
}

struct Progress {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<double, double>> deviations; // guarded by mutex
    int answer = 0;
    static int32_t on(int32_t, int32_t, double dx, double dy, void* r) {
        auto* p = static_cast<Progress*>(r);
        std::lock_guard lock(p->mutex);
        p->deviations.push_back({dx, dy});
        p->cv.notify_all();
        return p->answer;
    }
};

tvrPiezoCalibSet calibSet(double tolerance) {
    tvrPiezoCalibSet set{};
    set.iterations = 15;
    set.word4 = 1;
    set.toleranceX = set.toleranceY = tolerance;
    set.word40 = 2;
    return set;
}

class Calibration : public StelmarSim {
protected:
    void SetUp() override {
        StelmarSim::SetUp();
        makeBus();
        // One packet per bus cycle, the bus at a quarter of real time: the library takes each shot before a later
        // one arrives in the same frame buffer.
        bus_->setPacing(simbus::Pacing::Paced);
        simbus_time_set_scale(0.25);
        cam_ = &addCamera("Orvanta T106", 4);
        cam_->withCore([](simbus::CameraCore& c) {
            c.settings().sensor.noise = false;
            c.settings().sensor.scene = squares();
            c.settings().headerVersion = 7;
            simbus::PiezoSettings p;
            p.gainX = 1.25;
            p.gainY = 0.8;
            c.fitPiezo(p);
        });
        initAndOpen(*cam_);
    }
    tvrScannerPositions table() {
        tvrScannerPositions t{};
        EXPECT_EQ(tvrGetScannerPositions(cam_->guid(), &t), 0);
        return t;
    }
    simbus::Camera1394Front* cam_ = nullptr;
};

} // namespace

TEST_F(Calibration, ConvergesStoresThePositionsAndTheNextScanUsesThem) {
    tvrAcquisParams p = params(TVR_MODE_SCAN4, 1000, false);
    tvrPiezoCalibSet set = calibSet(0.05);
    Progress progress;
    ASSERT_EQ(tvrCalibrateScanner(cam_->guid(), &p, &set, &Progress::on, &progress), 0);
    ASSERT_GE(progress.deviations.size(), 2u);
    // The factory grid misses by a quarter of the actuator's error; the last step is within the tolerances.
    EXPECT_GT(std::max(progress.deviations[0].first, progress.deviations[0].second), 0.05);
    EXPECT_LE(progress.deviations.back().first, 0.05);
    EXPECT_LE(progress.deviations.back().second, 0.05);
    const tvrScannerPositions t = table();
    EXPECT_EQ(std::memcmp(t.bytes + TVR_SCANNER_TABLE4, set.positions, 8), 0);
    EXPECT_NE(set.positions[2], 0); // shot 1's x moved against the actuator's long step

    // A scan now takes each shot at the table's position, where the sensor lands on the grid.
    tvrImageInfo info{};
    ASSERT_EQ(tvrGetAcquisitionInfo(cam_->guid(), &p, &info), 0);
    std::vector<uint16_t> planes[3];
    for (auto& v : planes)
        v.assign(size_t(info.width) * size_t(info.height), 0);
    tvrImg img{};
    std::memcpy(img.tag, TVR_IMG_TAG, 4);
    img.width = info.width, img.height = info.height, img.planeCount = info.planes;
    img.bytesPerSample = info.bytesPerSample;
    img.red = planes[0].data(), img.green = planes[1].data(), img.blue = planes[2].data();
    img.plane = planes[1].data();
    std::atomic<int> status{-1};
    p.imageReady = [](int32_t s, tvrImg*, void* r) { static_cast<std::atomic<int>*>(r)->store(s); };
    p.imageRefcon = &status;
    tvrImg* images[1] = {&img};
    ASSERT_EQ(tvrAcquire(cam_->guid(), &p, images, 1), 0);
    ASSERT_TRUE(eventually([&] { return status.load() >= 0; }));
    EXPECT_EQ(status.load(), 0);
    for (int k = 0; k < 4; ++k) {
        const auto [units, shift] = cam_->withCore([&](simbus::CameraCore& c) {
            return std::make_pair(std::make_pair(int(c.value(k, 0x32)), int(c.value(k, 0x33))), c.piezoShift(k));
        });
        // Shot k n + l at (l, k) steps of half a pixel, plus the table's offset in 1/256 of a step (64 units).
        const int8_t* o = reinterpret_cast<const int8_t*>(t.bytes + TVR_SCANNER_TABLE4 + 2 * k);
        EXPECT_EQ(units.first, int(std::lround((k % 2) * 64 + o[0] * 64 / 256.0))) << k;
        EXPECT_EQ(units.second, int(std::lround((k / 2) * 64 + o[1] * 64 / 256.0))) << k;
        EXPECT_NEAR(shift.first, (k % 2) * 0.5, 0.05) << k;
        EXPECT_NEAR(shift.second, (k / 2) * 0.5, 0.05) << k;
    }
}

TEST_F(Calibration, ACancelAnswers4AndKeepsTheTable) {
    tvrAcquisParams p = params(TVR_MODE_SCAN4, 1000, false);
    const tvrScannerPositions before = table();
    {
        // The progress stops it after the first step.
        tvrPiezoCalibSet set = calibSet(1e-9);
        Progress progress;
        progress.answer = 2;
        EXPECT_EQ(tvrCalibrateScanner(cam_->guid(), &p, &set, &Progress::on, &progress), TVR_ABORTERR);
        EXPECT_EQ(progress.deviations.size(), 1u);
        EXPECT_EQ(std::memcmp(table().bytes, before.bytes, sizeof before.bytes), 0);
    }
    {
        // An abort from another thread while it runs; it would not converge on its own.
        tvrPiezoCalibSet set = calibSet(1e-9);
        Progress progress;
        std::thread cancel([&] {
            std::unique_lock lock(progress.mutex);
            progress.cv.wait(lock, [&] { return !progress.deviations.empty(); });
            lock.unlock();
            tvrAbortAcquisition(cam_->guid());
        });
        EXPECT_EQ(tvrCalibrateScanner(cam_->guid(), &p, &set, &Progress::on, &progress), TVR_ABORTERR);
        cancel.join();
        EXPECT_LT(progress.deviations.size(), 15u);
        EXPECT_EQ(std::memcmp(table().bytes, before.bytes, sizeof before.bytes), 0);
    }
}
