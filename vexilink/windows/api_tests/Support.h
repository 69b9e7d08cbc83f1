#pragma once

// Tests of the Windows form through its public header only (and the stand-ins' hooks): a simulated bus installed
// for each test, general callbacks recorded, and scenarios that need a fresh process (what the library reads at
// load, the USB library's one load) run as a child process with a machine description of their own.

#include <gtest/gtest.h>

#include "platform/simbus/CameraModel.h"
#include "platform/simbus/CameraUsbFront.h"
#include "platform/simbus/SimBus.h"
#include "platform/simbus/SimClock.h"
#include "platform/win32/Win32StandIn.h"
#include "platform/win32/dbt.h"
#include "vexilink/VexilinkIdentities.h"
#include "vexilink/windows/VexilinkWin.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace wintest {

constexpr uint64_t kHostGuid = 0x0E4B56FFFE00CC01ull;

inline uint32_t lo(uint64_t g) {
    return uint32_t(g);
}
inline uint32_t hi(uint64_t g) {
    return uint32_t(g >> 32);
}
inline uint64_t guidOf(const simbus::CameraModel& m, uint16_t serial) {
    return (uint64_t(m.vendorOui) << 40) | (uint64_t(m.modelId & 0xFFFFFF) << 16) | serial;
}
inline uint64_t usbGuid(uint16_t serial) {
    return VLK_MAKE_GUID(VLK_OUI_MAKER, 0xF00001u, serial);
}

struct Event {
    uint32_t status, a, b;
    uint64_t guid;
};

// General callbacks as they come.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Event> events;
    static void onGeneral(uint32_t status, void* user, uint32_t a, uint32_t b, uint32_t low, uint32_t high) {
        auto* r = static_cast<Recorder*>(user);
        // Notified under the lock: a waiter that wakes may destroy the recorder at once.
        std::lock_guard lock(r->m);
        r->events.push_back({status, a, b, (uint64_t(high) << 32) | low});
        r->cv.notify_all();
    }
    // Waits for an event of this status (and GUID, unless ~0) and returns how many came before it.
    bool waitFor(uint32_t status, uint64_t guid = ~0ull, int seconds = 5) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (const Event& e : events)
                if (e.status == status && (guid == ~0ull || e.guid == guid))
                    return true;
            return false;
        });
    }
    std::vector<Event> all() {
        std::lock_guard lock(m);
        return events;
    }
    void clear() {
        std::lock_guard lock(m);
        events.clear();
    }
};

// A bus with one host card, installed, on a fast clock.
struct BusRig {
    BusRig() {
        oldScale = simbus::SimClock::process().scale();
        simbus::SimClock::process().setScale(25.0);
        card = bus->addLocalNode(kHostGuid);
        simbus::SimBus::install(bus);
    }
    ~BusRig() {
        simbus::SimBus::uninstall();
        simbus::SimClock::process().setScale(oldScale);
    }
    uint64_t addCamera(uint16_t serial, simbus::Personality p = simbus::Personality::Application) {
        const uint64_t g = guidOf(model, serial);
        bus->addCamera(model, g, p, card);
        return g;
    }
    simbus::CameraUsbFront& addUsb(uint16_t serial) { return bus->addUsbCamera(model, usbGuid(serial)); }

    std::shared_ptr<simbus::SimBus> bus = std::make_shared<simbus::SimBus>();
    simbus::CameraModel model = simbus::testModel(32, 16);
    int card = 0;
    double oldScale = 1.0;
};

// Failures collected in a child process; the child's exit code tells them and stderr lists them.
struct Checks {
    std::string failures;
    void check(bool ok, const std::string& what) {
        if (!ok)
            failures += what + "\n";
    }
    template <class A, class B> void equal(const A& a, const B& b, const std::string& what) {
        if (!(a == b))
            failures += what + ": " + std::to_string(a) + " != " + std::to_string(b) + "\n";
    }
    [[noreturn]] void finish() {
        std::fputs(failures.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(failures.empty() ? 0 : 1);
    }
};

// A folder and machine description for one child-process scenario. The parent writes them and names the
// description in the environment; the child (the same test run again by the death-test machinery, which inherits
// that environment) finds them there.
struct Scenario {
    explicit Scenario(const std::string& machine) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* d = std::getenv("ORV_WIN_SCENARIO_DIR")) {
            dir = d;
            child = true;
            return;
        }
        char t[] = "/tmp/orv_win_XXXXXX";
        if (!mkdtemp(t))
            ADD_FAILURE() << "mkdtemp";
        dir = t;
        std::string text = machine;
        for (size_t at; (at = text.find("$DIR")) != std::string::npos;)
            text.replace(at, 4, dir);
        std::ofstream(dir + "/machine.txt") << text;
        setenv("ORV_WIN_SCENARIO_DIR", dir.c_str(), 1);
        setenv("ORVANTA_WIN32_MACHINE", (dir + "/machine.txt").c_str(), 1);
    }
    ~Scenario() {
        if (child)
            return;
        unsetenv("ORV_WIN_SCENARIO_DIR");
        unsetenv("ORVANTA_WIN32_MACHINE");
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }
    // A file in the folder: a link to `target`, or a small text file when target is empty.
    void file(const std::string& name, const std::string& target = "") const {
        const std::string path = dir + "/" + name;
        if (child)
            return;
        if (target.empty())
            std::ofstream(path) << "not a shared object\n";
        else if (symlink(target.c_str(), path.c_str()) != 0)
            ADD_FAILURE() << "symlink " << path;
    }
    std::string dir;
    bool child = false;
};

} // namespace wintest
