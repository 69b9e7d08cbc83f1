#pragma once

// A simulated bus installed for one test, device interfaces made the way the bus library makes
// them, and a thread running a CF run loop.

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <functional>
#include <memory>
#include <thread>

#include "platform/iokit/IOFireWireLib.h"
#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraModel.h"
#include "platform/simbus/SimBus.h"
#include "platform/simbus/Wire.h"
#include "vexilink/VexilinkProtocol.h"

namespace iotest {

constexpr uint64_t kHostGuid = 0x0E4B56FFFE00AA01ull;

// GUID of a camera of `model`: vendor OUI, model id, serial.
inline uint64_t guidOf(const simbus::CameraModel& model, uint16_t serial) {
    return (uint64_t(model.vendorOui) << 40) | (uint64_t(model.modelId & 0xFFFFFF) << 16) | serial;
}

// Checks that every test gives back what it took.
struct IOKitTest : ::testing::Test {
    void SetUp() override {
        cfLive = CFStandInLiveObjectCount();
        ioLive = IOKitStandInLiveObjectCount();
    }
    void TearDown() override {
        simbus::SimBus::uninstall();
        EXPECT_EQ(IOKitStandInLiveObjectCount(), ioLive);
        EXPECT_EQ(IOKitStandInOutstandingCommands(), 0);
        EXPECT_EQ(CFStandInLiveObjectCount(), cfLive);
    }
    long cfLive = 0, ioLive = 0;
};

// The n-th service of a class (0 when there are fewer).
inline io_service_t nthService(const char* cls, int n) {
    io_iterator_t it = 0;
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(cls), &it) != KERN_SUCCESS) return 0;
    io_service_t s = 0;
    for (int i = 0; i <= n; ++i) {
        if (s) IOObjectRelease(s);
        s = IOIteratorNext(it);
        if (!s) break;
    }
    IOObjectRelease(it);
    return s;
}

// Plug-in, query, destroy: the device interface of a service.
inline IOFireWireLibDeviceRef deviceOf(io_service_t service) {
    IOCFPlugInInterface** plugin = nullptr;
    SInt32 score = 0;
    if (IOCreatePlugInInterfaceForService(service, kIOFireWireLibTypeID, kIOCFPlugInInterfaceID, &plugin, &score) !=
        KERN_SUCCESS)
        return nullptr;
    IOFireWireLibDeviceRef dev = nullptr;
    const HRESULT r = (*plugin)->QueryInterface(plugin, CFUUIDGetUUIDBytes(kIOFireWireDeviceInterfaceID),
                                                reinterpret_cast<LPVOID*>(&dev));
    IODestroyPlugInInterface(plugin);
    return r == S_OK ? dev : nullptr;
}

inline IOFireWireLibDeviceRef deviceOf(const char* cls, int n) {
    io_service_t s = nthService(cls, n);
    if (!s) return nullptr;
    IOFireWireLibDeviceRef d = deviceOf(s);
    IOObjectRelease(s);
    return d;
}

// A thread inside CFRunLoopRun; `run` executes a function there and waits for it.
class LoopThread {
public:
    LoopThread() {
        th_ = std::thread([this] {
            CFRunLoopTimerContext ctx{0, nullptr, nullptr, nullptr, nullptr};
            keep_ = CFRunLoopTimerCreate(nullptr, DBL_MAX, 0, 0, 0, [](CFRunLoopTimerRef, void*) {}, &ctx);
            CFRunLoopAddTimer(CFRunLoopGetCurrent(), keep_, kCFRunLoopCommonModes);
            id_ = std::this_thread::get_id();
            loop_ = CFRunLoopGetCurrent();
            CFRunLoopRun();
            CFRunLoopTimerInvalidate(keep_);
            CFRelease(keep_);
        });
        while (!loop_.load()) std::this_thread::yield();
    }
    ~LoopThread() {
        while (!CFRunLoopIsWaiting(loop_)) std::this_thread::yield();
        CFRunLoopStop(loop_);
        th_.join();
    }
    CFRunLoopRef loop() const { return loop_; }
    std::thread::id id() const { return id_; }

private:
    std::thread th_;
    std::atomic<CFRunLoopRef> loop_{nullptr};
    std::thread::id id_;
    CFRunLoopTimerRef keep_ = nullptr;
};

inline IOReturn writeBe32(IOFireWireLibDeviceRef d, uint64_t addr, std::initializer_list<uint32_t> qs) {
    std::vector<uint8_t> w;
    for (uint32_t q : qs) {
        w.resize(w.size() + 4);
        simbus::wire::putBe32(w.data() + w.size() - 4, q);
    }
    FWAddress a{0, UInt16(addr >> 32), UInt32(addr)};
    UInt32 size = UInt32(w.size());
    return (*d)->Write(d, (*d)->GetDevice(d), &a, w.data(), &size, false, 0);
}

// Claims the camera for `hostGuid` and announces `addr` as its range of `type`.
inline void claim(IOFireWireLibDeviceRef cam, uint64_t hostGuid, int type, uint64_t addr) {
    ASSERT_EQ(writeBe32(cam, C1394_ADDR_START_HOSTGUID, {uint32_t(hostGuid >> 32)}), kIOReturnSuccess);
    ASSERT_EQ(writeBe32(cam, C1394_ADDR_START_HOSTGUID + 4, {uint32_t(hostGuid)}), kIOReturnSuccess);
    ASSERT_EQ(writeBe32(cam, C1394_ADDR_START_HGUID_VALID, {C1394_HOSTGUID_VALID}), kIOReturnSuccess);
    ASSERT_EQ(writeBe32(cam, C1394_ADDR_START_HOST_ADDR,
                        {uint32_t(addr), (uint32_t(type) << 16) | uint32_t((addr >> 32) & 0xFFFF)}),
              kIOReturnSuccess);
}

inline uint64_t addressOf(IOFireWireLibPseudoAddressSpaceRef s) {
    FWAddress a{};
    (*s)->GetFWAddress(s, &a);
    return (uint64_t(a.nodeID) << 48) | (uint64_t(a.addressHi) << 32) | a.addressLo;
}

}  // namespace iotest
