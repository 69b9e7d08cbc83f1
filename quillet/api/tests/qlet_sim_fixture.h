// A simulated bus with real camera models, one time base for the bus library and Quillet, and the library
// object left as a test found it (cameras closed, bus library ended).
#pragma once

#include "Toolkit_Orvanta/Common/tk_time.h"
#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraModel.h"
#include "platform/simbus/SimBus.h"
#include "platform/simbus/simbus_time.h"
#include "quillet/api/ApiFrame.h"
#include "quillet/api/CQuillet.h"
#include "quillet/api/Quillet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qtest {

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

// Polls (real time, at most ms) until pred holds. The bound only ends a failing wait: it is generous, for a
// loaded 2-core machine running every test under the sanitizers.
inline bool eventually(const std::function<bool()>& pred, int ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline CQuillet& lib() {
    return qlet_frame::library();
}

// Stops the acquisition of every open camera when it goes. Declared right after a test's target images, it
// runs before they go, also when a failed assertion leaves the test early: the camera's threads must never
// write into targets that are gone.
struct StopAtExit {
    StopAtExit() {}
    StopAtExit(const StopAtExit&) = delete;
    StopAtExit& operator=(const StopAtExit&) = delete;
    ~StopAtExit() {
        for (int i = 0; i < lib().cameraCount(); ++i)
            lib().camera(i)->AbortAcquisition();
    }
};

class SimBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        simbus_time_set_scale(20.0);
        tk_timebase_install(&kSimTime);
        bus_ = std::make_shared<simbus::SimBus>();
        card_ = bus_->addLocalNode(kHostGuid);
        simbus::SimBus::install(bus_);
    }

    void TearDown() override {
        QLET_Exit();
        simbus::SimBus::uninstall();
        tk_timebase_install(nullptr);
        simbus_time_set_scale(1.0);
    }

    // A camera of the named table row with the given serial.
    simbus::Camera1394Front& addCamera(const std::string& model, uint16_t serial) {
        const simbus::CameraModel* m = simbus::findModel(model);
        EXPECT_NE(m, nullptr) << model;
        return bus_->addCamera(*m, m->guid(serial), simbus::Personality::Application, card_);
    }

    // Init and a search, as a client does before it connects.
    void initAndFind(QLET_STATUS_CALLBACK callback = nullptr, void* user = nullptr) {
        ASSERT_EQ(QLET_Init(callback, user), 0);
        uint32_t count = 32;
        uint64_t guids[32] = {};
        ASSERT_EQ(QLET_FindCameras(0, &count, guids), 0);
    }

    std::vector<uint64_t> registered() const {
        std::vector<uint64_t> out;
        for (int i = 0; i < lib().cameraCount(); ++i)
            out.push_back(lib().camera(i)->getguid());
        return out;
    }

    std::shared_ptr<simbus::SimBus> bus_;
    int card_ = 0;
};

} // namespace qtest
