// The gallery model on an X server of the test's own: a strip filled from a folder of three images
// beside a movie view showing its movie's first frame; the window's capture is not blank.

#include "GalleryScene.h"

#include "capture/framework/views/GalleryStripView.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/testing/ScreenTest.h"
#include "platform/quicktime/testing/ImageFileWriters.h"
#include "platform/quicktime/testing/MovieFileWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

using namespace carbon::testing;
namespace fs = std::filesystem;

std::vector<uint8_t> plain(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h; ++i)
        rgb.insert(rgb.end(), {r, g, b});
    return testing_images::pngFile(uint32_t(w), uint32_t(h), PNG_COLOR_TYPE_RGB, 8, rgb);
}

bool near(uint32_t rgb, int r, int g, int b, int tolerance) {
    return std::abs(int((rgb >> 16) & 0xff) - r) <= tolerance && std::abs(int((rgb >> 8) & 0xff) - g) <= tolerance &&
           std::abs(int(rgb & 0xff) - b) <= tolerance;
}

class GalleryOnScreen : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/galscreenXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = fs::canonical(tmpl).string();
    }
    void TearDown() override {
        if (!root_.empty()) {
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
        ScreenTest::TearDown();
    }
    std::string root_;
};

TEST_F(GalleryOnScreen, AStripOfThreeBesideAMovieShowingItsFirstFrame) {
    const fs::path images = fs::path(root_) / "images";
    fs::create_directory(images);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(testing_images::save((images / ("cell" + std::to_string(k) + ".png")).string(),
                                         plain(80, 60, uint8_t(60 * k), 90, 200)));
    const std::string film = root_ + "/film.mov";
    ASSERT_EQ(testing_movies::writeMovie(film, {plain(160, 120, 240, 140, 20), plain(160, 120, 20, 20, 20)},
                                         0x706E6720 /* 'png ' */, 160, 120),
              noErr);
    FSRef folder{}, movie{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(images.c_str()), &folder, nullptr), noErr);
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(film.c_str()), &movie, nullptr), noErr);

    // Strip 440 × 180 at (10, 10); the movie's area 320 × 240 at (460, 10).
    Rect bounds{80, 60, 80 + 260, 60 + 790};
    WindowRef window = nullptr;
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window), noErr);
    {
        const GalleryScene scene(window, Rect{10, 10, 190, 450}, Rect{10, 460, 250, 780}, &folder, &movie);
        EXPECT_EQ(scene.cells(), 3);
        EXPECT_TRUE(scene.movieOpen());
        ShowWindow(window);
        const Window xid = shown(window);
        ASSERT_NE(xid, 0u);
        // The movie (4:3 in 4:3) fills its area above the controller bar with its first frame; the cells
        // are drawn over the strip's ground; many colours in all.
        EXPECT_TRUE(turnUntil([&] {
            const Capture cap = captureWindow(user_, xid);
            const std::set<uint32_t> colours(cap.rgb.begin(), cap.rgb.end());
            return colours.size() > 8 && near(cap.at(460 + 160, 10 + 110), 240, 140, 20, 6) &&
                   cap.at(10 + 140 + 70, 10 + 80) != (kCarbonStandInRenderBackground & 0xFFFFFF);
        }));
        EXPECT_TRUE(turnUntil([] { return HIGalleryThumbnailsInProgress() == 0; }));
    }
    DisposeWindow(window);
}

} // namespace
