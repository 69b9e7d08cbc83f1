#pragma once
// The gallery model's tests: the application bundle is the real one (its "Orvanta" strings), files are
// made by the test in a temporary folder of its own (PNG for exact colours, movies through the
// QuickTime stand-in's writer), and no window, view, CF object or handle outlives a test.

#include "capture/framework/util/ApplicationBundle.h"
#include "capture/framework/util/TextNumbers.h"
#include "platform/carbon/tests/ToolboxFixture.h"
#include "platform/quicktime/testing/ImageFileWriters.h"
#include "platform/quicktime/testing/MovieFileWriter.h"
#include "platform/vimage/vImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace gallery_test {

namespace fs = std::filesystem;
using testing_images::Bytes;
using testing_images::Rgb8;

// An RGB PNG of w × h pixels, each given by colour(x, y).
template <typename F> Bytes pngOf(int w, int h, F colour) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb8 c = colour(x, y);
            rgb.insert(rgb.end(), {c.r, c.g, c.b});
        }
    return testing_images::pngFile(uint32_t(w), uint32_t(h), PNG_COLOR_TYPE_RGB, 8, rgb);
}

inline Bytes plainPng(int w, int h, Rgb8 c) {
    return pngOf(w, h, [c](int, int) { return c; });
}

class GalleryTest : public Toolbox {
protected:
    void SetUp() override {
        CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                               ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents");
        // The strings table is read on first use and lives on.
        CFRelease(GetStringFromBundle(CFSTR("kFluorescenceFileName"), CFSTR("Orvanta")));
        Toolbox::SetUp();
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/galleryXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = fs::canonical(tmpl).string();
        folder_ = refOf(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
        Toolbox::TearDown();
    }
    static FSRef refOf(const std::string& path) {
        FSRef ref{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr) << path;
        return ref;
    }
    std::string path(const std::string& name) const { return root_ + "/" + name; }
    FSRef file(const std::string& name, const Bytes& bytes) {
        EXPECT_TRUE(testing_images::save(path(name), bytes));
        return refOf(path(name));
    }
    FSRef text(const std::string& name, const std::string& content = "text") {
        std::ofstream(path(name)) << content;
        return refOf(path(name));
    }
    // A movie of frames of one colour each.
    FSRef movie(const std::string& name, int w, int h, const std::vector<Rgb8>& colours) {
        std::vector<Bytes> frames;
        for (const Rgb8& c : colours)
            frames.push_back(plainPng(w, h, c));
        EXPECT_EQ(testing_movies::writeMovie(path(name), frames, 0x706E6720 /* 'png ' */, w, h), noErr);
        return refOf(path(name));
    }
    std::string root_;
    FSRef folder_{};
};

// A 32-bit picture (pad, red, green, blue) of w × h pixels, owned.
struct Pixels {
    Pixels(size_t w, size_t h, uint8_t fill = 0x5A) : bytes(w * h * 4, fill), buffer{bytes.data(), h, w, w * 4} {}
    // Moving keeps the pixels where the buffer points; a copy would not.
    Pixels(Pixels&&) = default;
    Pixels(const Pixels&) = delete;
    Rgb8 at(size_t x, size_t y) const {
        const uint8_t* p = bytes.data() + y * buffer.rowBytes + x * 4;
        return Rgb8{p[1], p[2], p[3]};
    }
    std::vector<uint8_t> bytes;
    vImage_Buffer buffer;
};

inline bool near(Rgb8 a, Rgb8 b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline std::string show(Rgb8 c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

} // namespace gallery_test
