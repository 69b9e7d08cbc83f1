#pragma once

#include "capture/framework/util/ApplicationBundle.h"
#include "platform/carbon/tests/ToolboxFixture.h"

#include <cstring>
#include <string>

inline std::string fixtureBundle(const std::string& name) {
    return std::string(ORV_SOURCE_DIR) + "/capture/framework/tests/fixtures/" + name + "/Contents";
}

// The application bundle is a fixture bundle (TestApp.app unless a test changes it); nothing outlives a test.
class Utilities : public Toolbox {
protected:
    void SetUp() override {
        useBundle("TestApp.app");
        Toolbox::SetUp();
    }
    static void useBundle(const std::string& name) {
        CFStandInSetBundleRoot(kApplicationBundleIdentifier, name.empty() ? nullptr : fixtureBundle(name).c_str());
    }
};

inline std::string utf8(CFStringRef s) {
    if (!s)
        return "<null>";
    char buffer[2048];
    if (!CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return "<unconvertible>";
    return buffer;
}

// The text of a new string, which it releases.
inline std::string take(CFStringRef s) {
    std::string text = utf8(s);
    if (s)
        CFRelease(s);
    return text;
}

inline std::string pascal(const unsigned char* p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

inline void setPascal(Str255 out, const std::string& s) {
    out[0] = static_cast<unsigned char>(s.size());
    std::memcpy(out + 1, s.data(), s.size());
}
