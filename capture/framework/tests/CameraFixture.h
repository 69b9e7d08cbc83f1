#pragma once
// Camera-side tests: the real application bundle, a fresh preferences folder, and Stelmar's double with
// no cameras, scripts or threads left over from another test.

#include "PrefsFixture.h"
#include "capture/framework/camera/CCamera.h"
#include "capture/framework/camera/CameraAPI.h"
#include "stelmar/fake/StelmarFake.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

class CameraTest : public PrefsTest {
protected:
    void SetUp() override {
        stelmar_fake::reset();
        PrefsTest::SetUp();
    }
    void TearDown() override {
        stelmar_fake::reset();
        PrefsTest::TearDown();
    }
    // A camera of a catalogue model (the colour scanner unless told).
    static stelmar_fake::FakeCamera fakeCamera(uint64_t guid, int type = 2, int subtype = 1,
                                               const char* model = "OrvantaT100", bool colour = true) {
        stelmar_fake::FakeCamera c;
        c.guid = guid;
        c.type = type;
        c.subtype = subtype;
        c.model = model;
        c.colour = colour;
        c.cooling = type == 2 || type == 3;
        return c;
    }
    // The names of the calls made since `from` (an index into the log).
    static std::vector<std::string> callsSince(size_t from) {
        std::vector<std::string> names = stelmar_fake::callNames();
        return std::vector<std::string>(names.begin() + long(std::min(from, names.size())), names.end());
    }
    static size_t callCount() { return stelmar_fake::callNames().size(); }
    static int countOf(const std::vector<std::string>& names, const std::string& name) {
        return int(std::count(names.begin(), names.end(), name));
    }
    static tvrAcquisParams params(tvrAcqMode mode, int32_t live = 0) {
        tvrAcquisParams p;
        std::memset(&p, 0, sizeof p);
        std::memcpy(p.tag, TVR_ACQUIS_TAG, 4);
        p.size = sizeof p;
        p.mode = mode;
        p.live = live;
        p.liveExposure = live;
        p.exposureTicks = 100;
        return p;
    }
    // The file names in the application's preferences folder.
    std::vector<std::string> prefsFiles() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(appFolder(), ec))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};
