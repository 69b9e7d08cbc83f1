// A simulated bus with cameras, published to the library through the test platform.
#pragma once

#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraModel.h"
#include "platform/simbus/SimBus.h"
#include "platform_sim.h"
#include "vexilink/vexilink.h"
#include "vexilink/vexilinkprivate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vlktest {

// Sets up a simulated bus with one card and two cameras, starts the library on it and gives the
// tests ways to look at both sides. The bus is installed before Vexil_Init and taken away only
// after Vexil_Exit, because the library works on it in between. Notices come back through a static
// callback that gets the fixture as its user pointer. They arrive outside the test's own flow, so
// tests poll with eventually instead of reading the counter once.
inline constexpr uint64_t kHostGuid = 0x0E4B56FFFE00AA01ull;

// Polls until pred holds (real time, at most ms).
inline bool eventually(const std::function<bool()>& pred, int ms = 3000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        // The predicate is tested before the clock, so it runs at least once even with ms = 0.
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Wire bytes to record bytes: quadlet k, most significant byte first, holds record bytes 4k+3..4k.
inline std::vector<uint8_t> recordOf(const std::vector<uint8_t>& wire) {
    std::vector<uint8_t> r(wire.size(), 0);
    // Only whole quadlets are turned round: 00 01 00 A5 becomes A5 00 01 00, while a tail of one
    // to three bytes stays 0.
    for (size_t k = 0; k + 4 <= wire.size(); k += 4)
        for (size_t j = 0; j < 4; ++j)
            r[k + j] = wire[k + 3 - j];
    return r;
}

class CoreTest : public ::testing::Test {
protected:
    static simbus::CameraModel model() { return simbus::testModel(64, 48, 14, 2); }

    void SetUp() override {
        bus_ = std::make_shared<simbus::SimBus>();
        card_ = bus_->addLocalNode(kHostGuid);
        // Both cameras share one model and differ only in GUID; guid_ is added first, which the
        // search test relies on for its order.
        cam_ = &bus_->addCamera(model(), model().guid(7), simbus::Personality::Application, card_);
        cam2_ = &bus_->addCamera(model(), model().guid(8), simbus::Personality::Application, card_);
        guid_ = cam_->guid();
        guid2_ = cam2_->guid();
        simbus::SimBus::install(bus_);
        clearWriteFaults();
        ASSERT_EQ(Vexil_Init(generalCallback_, this), 0);
        uint32_t count = 16;
        // count goes in as the room in guids and comes back as the number found.
        uint64_t guids[16] = {0};
        ASSERT_EQ(Vexil_FindCameras(0, &count, guids), 0);
        ASSERT_EQ(count, 2u);
    }

    void TearDown() override {
        Vexil_Exit();
        simbus::SimBus::uninstall();
    }

    // A failed ASSERT leaves only this helper, so the calling test still runs on.
    void connect(uint64_t guid) { ASSERT_EQ(Vexil_ConnectCamera(guid, nullptr, nullptr), 0); }

    uint16_t camNodeId(const simbus::Camera1394Front* cam) const { return bus_->node(cam->node()).nodeId; }

    // The host's writes to the camera at one address, as record bytes (in order).
    std::vector<std::vector<uint8_t>> hostWrites(uint64_t address) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& e : bus_->log().entries())
            if (e.kind == "host_write" && e.address == address && e.note == "ok")
                out.push_back(recordOf(e.bytes));
        return out;
    }

    static int pendingIn(vlk_pending_list_t& list) {
        std::lock_guard<std::mutex> guard(list.lock);
        return static_cast<int>(list_count(list.list));
    }

    static void generalCallback_(uint32_t status, void* user, uint32_t, uint32_t, uint64_t) {
        auto* self = static_cast<CoreTest*>(user);
        {
            // The status is stored before the counter rises, so a test that has seen the count
            // also finds the status.
            std::lock_guard<std::mutex> guard(self->generalLock_);
            self->generalStatuses_.push_back(status);
        }
        ++self->generalCalls_;
    }

    std::shared_ptr<simbus::SimBus> bus_;
    int card_ = 0;
    simbus::Camera1394Front* cam_ = nullptr;
    simbus::Camera1394Front* cam2_ = nullptr;
    uint64_t guid_ = 0;
    uint64_t guid2_ = 0;
    std::atomic<int> generalCalls_{0};
    std::mutex generalLock_;
    std::vector<uint32_t> generalStatuses_; // guarded by generalLock_
};

// A request with its own answer buffer.
struct Command {
    Vexil_REQUEST request{};
    uint8_t answer[128] = {};
    explicit Command(uint8_t code, uint32_t timeout = 1000) {
        request.command[0] = code;
        // The request points into this very object, so a copy would still answer into the first
        // one's buffer.
        request.answer = answer;
        request.timeout = timeout;
    }
};

} // namespace vlktest
