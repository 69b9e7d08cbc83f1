// The histogram view and the gallery strip on an X server of the test's own: the window shows them, and
// an XTest click on the second cell selects it.

#include "capture/framework/testing/RecordingFakes.h"
#include "capture/framework/views/GalleryStripView.h"
#include "capture/framework/views/HIHistogramView.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/Screen.h"
#include "platform/carbon/testing/XvfbHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace {

using namespace carbon::testing;
namespace fs = std::filesystem;

// Fills channels 1 to 3 with counts that differ by channel and stay between 0 and 96; bin 50 of
// channel 1, for example, gets 100 % 97 = 3.
struct Counts : CHistogram {
    Counts() {
        for (int bin = 0; bin < 256; ++bin)
            for (int c = 1; c < 4; ++c)
                counts_[c][bin] = uint32_t((bin * (c + 1)) % 97);
    }
};

// Polls the condition between 10 ms runs of the event loop, so the windows go on handling events
// while the test waits. The condition is tested before the deadline, so one that already holds
// returns true without running the loop.
bool turnUntil(const std::function<bool()>& done, double seconds = 10) {
    const double until = harnessNow() + seconds;
    while (!done()) {
        if (harnessNow() > until)
            return false;
        RunCurrentEventLoop(0.01);
    }
    return true;
}

TEST(ViewsOnScreen, AHistogramAndAStripOfThreeShowAndTakeAClick) {
    if (Xvfb::program().empty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    CarbonStandInSetSafetyCap(20.0);
    Xvfb xvfb;
    std::string why;
    ASSERT_TRUE(xvfb.start(&why)) << why;
    // A second connection to the same server plays the user; the windows are shown through the one
    // opened by CarbonStandInOpenScreen.
    Display* user = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(CarbonStandInOpenScreen(xvfb.display().c_str()), noErr);

    // mkdtemp replaces the six X characters in place, so root holds the real directory name
    // afterwards.
    std::string root = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/capscreenXXXXXX";
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    std::vector<FSRef> files(3);
    for (int k = 0; k < 3; ++k) {
        const std::string path = root + "/cell" + std::to_string(k) + ".dat";
        // The temporary stream is closed at the end of the statement, so the file exists when
        // FSPathMakeRef looks it up. Its content is plain text, not an image.
        std::ofstream(path) << "data";
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &files[k], nullptr), noErr);
    }

    // Rect is ordered top, left, bottom, right: 300 high and 460 wide.
    Rect bounds{80, 60, 80 + 300, 60 + 460};
    WindowRef window = nullptr;
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window), noErr);
    HIViewRef histogram = nullptr;
    ASSERT_EQ(HIHistogramViewCreate(&histogram), noErr);
    const HIRect histogramFrame = CGRectMake(10, 10, 256, 100);
    HIViewSetFrame(histogram, &histogramFrame);
    HIViewAddSubview(HIViewGetRoot(window), histogram);
    HIViewSetVisible(histogram, true);
    Counts counts;
    SetHIHistogramView(histogram, &counts);

    FakeGalleryViewCallback callback;
    ControlRef strip = nullptr;
    ASSERT_EQ(HIGalleryCreate(&callback, &strip), noErr);
    const HIRect stripFrame = CGRectMake(10, 120, 440, 160);
    HIViewSetFrame(strip, &stripFrame);
    HIViewAddSubview(HIViewGetRoot(window), strip);
    HIViewSetVisible(strip, true);
    for (const FSRef& f : files)
        HIGalleryAddElement_Image(strip, &f);

    ShowWindow(window);
    ASSERT_TRUE(CarbonStandInScreenWaitShown(window, 20));
    const Window xid = Window(CarbonStandInScreenWindowID(window));
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(waitViewable(user, xid, 20));

    // Not blank: the histogram's curves and the cells' placeholders bring many colours.
    EXPECT_TRUE(turnUntil([&] {
        const Capture cap = captureWindow(user, xid);
        std::set<uint32_t> colours;
        for (uint32_t px : cap.rgb)
            colours.insert(px);
        // The point (220, 200) lies 210 to the right of the strip's left edge and halfway down its
        // 160 height, so the strip itself must have drawn there. The mask drops the background's
        // top byte to match the captured pixels.
        return colours.size() > 8 && cap.at(10 + 140 + 70, 120 + 80) != (kCarbonStandInRenderBackground & 0xFFFFFF);
    }));

    // (210, 180) in the window is 200 right of the strip's left edge and 60 below its top, inside
    // the second cell.
    xtestClick(user, xid, 10 + 140 + 60, 120 + 60);
    // The click comes back through the X server as an event, hence the polling. Cells count from
    // 1.
    EXPECT_TRUE(turnUntil([&] { return GetControl32BitValue(strip) == 2; }));
    EXPECT_EQ(callback.Names(), (std::vector<std::string>{"IsDirty", "Gallery_ShowImage"}));

    // Thumbnail work has to end before the files are deleted and the callback goes out of scope.
    EXPECT_TRUE(turnUntil([] { return HIGalleryThumbnailsInProgress() == 0; }));
    // The view was given the address of a local, so it is set to null while that local still
    // exists.
    SetHIHistogramView(histogram, nullptr);
    DisposeWindow(window);
    // The condition never holds, so this just runs the loop for 0.1 s after the disposal and
    // before the screen closes.
    turnUntil([] { return false; }, 0.1);
    CarbonStandInCloseScreen();
    XCloseDisplay(user);
    std::error_code ec;
    fs::remove_all(root, ec);
    CarbonStandInSetSafetyCap(0);
}

} // namespace
