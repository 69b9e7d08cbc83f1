/*
 * Runs the real driver and connection against simulated cameras. SetUp installs a bus with one
 * local node and speeds up the simulated clock; a test then adds cameras and calls start(), which
 * builds the driver and registers for bus notices. What the driver reports lands in
 * RecordingScreen, possibly from a library thread, so tests read it under its mutex or through
 * waitFor.
 */
#pragma once
// A simulated bus with the maker's cameras for the updater's connection and driver tests, at a test scale.

#include "../../tests/TempFolder.h"

#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraModel.h"
#include "platform/simbus/SimBus.h"
#include "platform/simbus/SimClock.h"
#include "updater/driver/Orvanta1394Update.h"
#include "updater/driver/ScreenControl.h"
#include "updater/platform/TimeBase.h"
#include "vexilink/VexilinkIdentities.h"
#include "vexilink/windows/VexilinkWin.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct RecordingScreen : ScreenControlIF {
    void onConnectionChanged(bool connected) override {
        std::lock_guard lock(m);
        notices.push_back(connected);
        cv.notify_all();
    }
    void onComponentDone(int index, int result) override {
        std::lock_guard lock(m);
        done.emplace_back(index, result);
        cv.notify_all();
    }
    // Does not wake waiters, so a waitFor on steps alone may see the change only when its time
    // runs out.
    void showStepPosition(int step, const char*) override {
        std::lock_guard lock(m);
        steps.push_back(step);
    }
    template <class P> bool waitFor(P p) {
        // The predicate runs with m held and must not lock it again. The 5 seconds are real time,
        // not simulated time.
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(5), p);
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<bool> notices;
    std::vector<std::pair<int, int>> done;
    std::vector<int> steps;
};

// Model 21 (0x15) with serial 1 gives the low word 0x00150001. The serial is not masked, so it
// must stay below 0x10000 or it would change the model bits.
inline uint64_t makerGuid(uint32_t model, uint32_t serial = 1) {
    return uint64_t(VLK_OUI_MAKER) << 40 | uint64_t(model & 0xFFFFFF) << 16 | serial;
}

struct UpdaterBus : InTempFolder {
    static constexpr uint64_t kHostGuid = 0x0E4B56FFFE00CC01ull;
    void SetUp() override {
        InTempFolder::SetUp();
        updaterInstallTimeBase();
        // Saved so that TearDown can restore it; the clock belongs to the process and outlives the
        // test.
        oldScale = simbus::SimClock::process().scale();
        simbus::SimClock::process().setScale(50.0);
        card = bus->addLocalNode(kHostGuid);
        simbus::SimBus::install(bus);
    }
    void TearDown() override {
        // The driver goes first, while the library and the bus its connection uses still exist;
        // the bus is removed last.
        driver.reset();
        Vexil_Exit();
        simbus::SimBus::uninstall();
        simbus::SimClock::process().setScale(oldScale);
        InTempFolder::TearDown();
    }
    // The serial is fixed at 1, so two cameras of the same model would get the same GUID.
    simbus::Camera1394Front& addCamera(uint32_t model, simbus::Personality p = simbus::Personality::Application) {
        simbus::CameraModel m = simbus::testModel(32, 16);
        m.vendorOui = VLK_OUI_MAKER;
        m.modelId = model;
        return bus->addCamera(m, makerGuid(model), p, card);
    }
    // The driver with its connection started, the screen recorder attached.
    FirewireBase& start() {
        driver = std::make_unique<Orvanta1394Update>();
        // Attached before init, so that a notice arriving as soon as the library starts is
        // recorded.
        driver->setScreenControl(&screen);
        auto* fw = static_cast<FirewireBase*>(driver->connection());
        fw->init();
        return *fw;
    }
    size_t logCount(const std::string& part) {
        // Counts matching lines, not matches: a line holding the text twice adds one.
        size_t n = 0;
        for (const auto& l : logLines())
            n += l.find(part) != std::string::npos;
        return n;
    }

    std::shared_ptr<simbus::SimBus> bus = std::make_shared<simbus::SimBus>();
    int card = 0;
    double oldScale = 1.0;
    RecordingScreen screen;
    std::unique_ptr<Orvanta1394Update> driver;
};
