// Stelmar over the camera control library on a simulated bus: one time base for the bus, the camera
// control library and the test; a resource folder with the stand-in FPGA files; the library ended after
// each test.
#pragma once

#include "Toolkit_Orvanta/Common/tk_time.h"
#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraCore.h"
#include "platform/simbus/CameraModel.h"
#include "platform/simbus/SimBus.h"
#include "platform/simbus/simbus_time.h"
#include "stelmar/tvr.h"
#include "tools/fpga/FpgaFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace stest {

inline constexpr uint64_t kHostGuid = 0x0E4B56FFFE00AA01ull;

inline double simTicksMs(void*) {
    return double(simbus_time_now_us()) / 1000.0;
}
inline double simRealMs(void*, double ms) {
    if (!(ms > 0))
        return 0;
    return double(simbus_time_real_ns(uint64_t(ms * 1000.0))) / 1e6;
}
inline const tk_timebase kSimTime{simTicksMs, simRealMs, nullptr};

// Polls (real time, at most ms) until pred holds; the bound only ends a failing wait.
inline bool eventually(const std::function<bool()>& pred, int ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline tvrAcquisParams params(tvrAcqMode mode, uint32_t ticks, bool live) {
    tvrAcquisParams p{};
    std::memcpy(p.tag, TVR_ACQUIS_TAG, 4);
    p.size = sizeof p;
    p.live = live ? 1 : 0;
    p.mode = mode;
    p.word32 = 1;
    p.word36 = live ? 2 : 1;
    p.liveExposure = live ? 1 : 0;
    p.exposureTicks = ticks;
    return p;
}

class StelmarSim : public ::testing::Test {
protected:
    void SetUp() override {
        simbus_time_set_scale(2.0);
        tk_timebase_install(&kSimTime);
        resources_ = std::filesystem::temp_directory_path() /
                     ("stelmar_res_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(resources_);
        ASSERT_GT(write_fpga_fixtures(resources_.string()), 0);
        std::ofstream(resources_ / "fpga.version") << "1 3 2026 11 20\n";
        ::setenv("STELMAR_RESOURCES", resources_.c_str(), 1);
    }

    void TearDown() override {
        tvrExit();
        simbus::SimBus::uninstall();
        tk_timebase_install(nullptr);
        simbus_time_set_scale(1.0);
        ::unsetenv("STELMAR_RESOURCES");
        std::error_code ec;
        std::filesystem::remove_all(resources_, ec);
    }

    // A bus of one host card; cameras are added by the test before tvrInit.
    void makeBus() {
        bus_ = std::make_shared<simbus::SimBus>();
        card_ = bus_->addLocalNode(kHostGuid);
        simbus::SimBus::install(bus_);
    }

    simbus::Camera1394Front& addCamera(const std::string& model, uint16_t serial,
                                       simbus::Personality p = simbus::Personality::Application) {
        const simbus::CameraModel* m = simbus::findModel(model);
        EXPECT_NE(m, nullptr) << model;
        auto& cam = bus_->addCamera(*m, m->guid(serial), p, card_);
        // A model whose table names no FPGA file has its FPGA built in.
        if (model == "Orvanta T106")
            cam.withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
        return cam;
    }

    // Init, a search, and the camera opened.
    void initAndOpen(simbus::Camera1394Front& cam) {
        ASSERT_EQ(tvrInit(nullptr, nullptr), 0);
        uint32_t count = 16;
        uint64_t guids[16] = {};
        ASSERT_EQ(tvrFindCameras(&count, guids), 0);
        ASSERT_EQ(tvrOpenCamera(cam.guid()), 0);
    }

    std::filesystem::path resources_;
    std::shared_ptr<simbus::SimBus> bus_;
    int card_ = 0;
};

} // namespace stest
