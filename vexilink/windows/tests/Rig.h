#pragma once

// A simulated bus with one host card and cameras, installed for one test, a fast clock, and Device objects
// connected the way the 1394 backend connects them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraModel.h"
#include "platform/simbus/SimBus.h"
#include "platform/simbus/SimClock.h"
#include "platform/simbus/Wire.h"
#include "platform/vhpd/VhpdStandIn.h"
#include "platform/win32/Win32StandIn.h"
#include "vexilink/VexilinkIdentities.h"
#include "vexilink/VexilinkProtocol.h"
#include "vexilink/windows/Device.h"

namespace wintest {

constexpr uint64_t kHostGuid = 0x0E4B56FFFE00CC01ull;
constexpr uint64_t kForeignGuid = 0x0E4B56FFFE00DD02ull;

inline GUID classOf(const simbus::CameraModel& m) {
    const auto raw = m.interfaceClass();
    GUID g;
    std::memcpy(&g, raw.data(), 16);
    return g;
}

inline uint64_t guidOf(const simbus::CameraModel& m, uint16_t serial) {
    return (uint64_t(m.vendorOui) << 40) | (uint64_t(m.modelId & 0xFFFFFF) << 16) | serial;
}

// Host writes of the log to one register, in order.
inline std::vector<simbus::LogEntry> hostWrites(simbus::SimBus& bus, uint64_t address, size_t from = 0) {
    auto all = bus.log().entries();
    std::vector<simbus::LogEntry> out;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].kind == "host_write" && all[i].address == address)
            out.push_back(all[i]);
    return out;
}

inline uint32_t be32(const std::vector<uint8_t>& b, size_t at = 0) {
    return simbus::wire::getBe32(b.data() + at);
}

// Sets the camera's registers as another (or this) host left them.
inline void presetOwner(simbus::SimBus& bus, int card, const simbus::Camera1394Front& cam, uint64_t owner) {
    uint8_t g[8], v[4];
    simbus::wire::putBe32(g, uint32_t(owner >> 32));
    simbus::wire::putBe32(g + 4, uint32_t(owner));
    simbus::wire::putBe32(v, C1394_HOSTGUID_VALID);
    const uint16_t id = bus.node(cam.node()).nodeId;
    ASSERT_EQ(bus.writeBlock(bus.localNode(card), id, 0, C1394_ADDR_START_HOSTGUID, g, 8), simbus::Outcome::Ok);
    ASSERT_EQ(bus.writeBlock(bus.localNode(card), id, 0, C1394_ADDR_START_HGUID_VALID, v, 4), simbus::Outcome::Ok);
}

struct Rig : ::testing::Test {
    void SetUp() override {
        oldScale = simbus::SimClock::process().scale();
        simbus::SimClock::process().setScale(25.0); // fast, yet with room for the sanitizers within the Parts' one-second time-outs
        live = win32::liveObjectCount();
        card = bus->addLocalNode(kHostGuid);
    }
    void TearDown() override {
        devices.clear();
        EXPECT_EQ(ranges.Count(), 0u);
        vhpd::clearFaults();
        EXPECT_EQ(vhpd::allocatedRangeCount(), 0);
        EXPECT_EQ(vhpd::openHandleCount(), 0);
        EXPECT_EQ(win32::liveObjectCount(), live);
        simbus::SimBus::uninstall();
        simbus::SimClock::process().setScale(oldScale);
    }

    simbus::Camera1394Front& addCamera(simbus::CameraModel m, uint16_t serial,
                                       simbus::Personality p = simbus::Personality::Application) {
        auto& cam = bus->addCamera(m, guidOf(m, serial), p, card);
        simbus::SimBus::install(bus);
        return cam;
    }
    Device& device(const simbus::Camera1394Front& cam, const simbus::CameraModel& m) {
        devices.push_back(std::make_unique<Device>(ranges));
        devices.back()->SetCamera(cam.guid(), classOf(m));
        return *devices.back();
    }
    // The connection steps of the backend: open, claim, "response a", and (not for a loader) command and
    // message reception.
    static bool connect(Device& d, bool loader = false, Vexil_DEV_CALLBACK callback = nullptr, void* user = nullptr) {
        if (!d.Open1394() || !d.InitConnection())
            return false;
        d.SetFlag(kFlagConnected, true);
        if (!d.PrepareOCReception())
            return false;
        if (loader)
            return true;
        if (!d.m_xRecvCmdResp.PrepareReception())
            return false;
        return !callback || d.m_xReceiveMsg.PrepareReception(callback, user);
    }
    // Writes a 132-byte record into the host range at addr as the camera would, once the log shows the
    // host's write to `trigger` (from log entry `from` on).
    std::thread answerLater(const simbus::Camera1394Front& cam, uint64_t trigger, uint64_t addr,
                            std::vector<uint8_t> record) {
        const size_t from = bus->log().entries().size();
        return std::thread([this, &cam, trigger, addr, record, from] {
            for (int i = 0; i < 5000 && hostWrites(*bus, trigger, from).empty(); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const auto w = simbus::wire::swapQuadlets(record);
            bus->cameraWrite(cam.node(), kHostGuid, addr, w.data(), w.size());
        });
    }

    std::shared_ptr<simbus::SimBus> bus = std::make_shared<simbus::SimBus>();
    simbus::CameraModel model = simbus::testModel(32, 16);
    RangeManager ranges;
    std::vector<std::unique_ptr<Device>> devices;
    int card = 0;
    double oldScale = 1.0;
    long live = 0;
};

} // namespace wintest
