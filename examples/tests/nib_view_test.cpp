// nib_view as a user meets it: on an X server of the test's own, its window comes up showing what the
// headless render shows, XTest clicks and keys reach its controls, and the close box ends it cleanly.

#include "platform/carbon/Rendering.h"
#include "platform/carbon/testing/NibBuilder.h"
#include "platform/carbon/testing/XvfbHarness.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace carbon::testing;

// Builds a nib bundle with one window of six controls and runs the nib_view program on it, both on
// screen and as a PNG render. The control boxes are the shared reference: fixtureWindow places the
// controls by them, and the on-screen test takes from them the pixels to inspect and the points to
// click. That test follows the program through the lines it prints, so each step waits for the
// answer to the one before. The other test needs no X server and checks exit codes.
struct Box {
    SInt32 id;
    int x, y, width, height;
};

// The fixture window's controls (content coordinates).
const Box kControls[] = {{1, 20, 150, 80, 24},  {2, 20, 20, 120, 20},  {3, 20, 60, 200, 22},
                         {4, 20, 100, 100, 16}, {5, 160, 20, 140, 20}, {6, 160, 100, 140, 12}};

// The 320 by 200 size is what both tests expect of the picture, and the ids are what the program
// prints in its hit and text lines. Changing either here means changing the expectations too.
NibWindow fixtureWindow() {
    NibWindow w;
    w.title = "Nib view";
    w.bounds = CGRectMake(100, 100, 320, 200);
    auto control = [](const char* kind, const Box& b) {
        NibControl c;
        c.kind = kind;
        c.id = b.id;
        c.frame = CGRectMake(b.x, b.y, b.width, b.height);
        return c;
    };
    NibControl ok = control("push", kControls[0]);
    ok.title = "OK";
    NibControl check = control("check", kControls[1]);
    check.title = "Check";
    NibControl edit = control("edit-text", kControls[2]);
    NibControl label = control("static-text", kControls[3]);
    label.title = "Label";
    label.text = "Label";
    NibControl slider = control("slider", kControls[4]);
    slider.minimum = 0;
    slider.maximum = 100;
    slider.value = 50;
    NibControl progress = control("progress", kControls[5]);
    progress.minimum = 0;
    progress.maximum = 100;
    progress.value = 30;
    w.controls = {ok, check, edit, label, slider, progress};
    return w;
}

// The members hold what a test that stops early leaves behind. child_ is positive while the
// program still has to be waited for, and out_ is -1 until its output is connected.
class NibViewOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (Xvfb::program().empty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        std::string why;
        ASSERT_TRUE(xvfb_.start(&why)) << why;
        // The process id keeps test runs going on at the same time apart; leftovers under the same
        // name are removed first.
        dir_ = std::filesystem::temp_directory_path() / ("nib_view_test." + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        ASSERT_TRUE(
            NibBuilder().window("Main", fixtureWindow()).writeBundle(dir_.string(), "org.orvanta.nibtest", "view"));
    }
    // GoogleTest calls this after a failed assertion or a skip in SetUp as well, hence the checks.
    // The program is dealt with before the server it draws on is stopped.
    void TearDown() override {
        if (child_ > 0)
            waitProgram(child_, 0);
        if (out_ >= 0)
            close(out_);
        xvfb_.stop();
        std::filesystem::remove_all(dir_);
    }
    // The next line nib_view printed that starts with the prefix (others are skipped).
    std::string lineStarting(const std::string& prefix) {
        std::string line;
        // Lines that do not match are consumed and gone, so callers must ask for lines in the
        // order the program prints them. The result is empty once readLine gives up.
        while (readLine(out_, &line, 20, &carry_))
            if (line.rfind(prefix, 0) == 0)
                return line;
        return {};
    }

    Xvfb xvfb_;
    std::filesystem::path dir_;
    pid_t child_ = -1;
    int out_ = -1;
    std::string carry_;
};

TEST_F(NibViewOnScreen, ShowsTheRenderTakesClicksAndKeysAndClosesCleanly) {
    // The headless render, for comparison.
    const std::string png = (dir_ / "main.png").string();
    pid_t renderer =
        spawnProgram({NIB_VIEW, dir_.string(), "view", "Main", "--png", png}, {"DISPLAY="}, nullptr, false);
    ASSERT_GT(renderer, 0);
    ASSERT_EQ(waitProgram(renderer, 60), 0);
    cairo_surface_t* render = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(render), CAIRO_STATUS_SUCCESS);

    child_ = spawnProgram({NIB_VIEW, dir_.string(), "view", "Main"}, {"DISPLAY=" + xvfb_.display()}, &out_, false);
    ASSERT_GT(child_, 0);
    const std::string shown = lineStarting("window ");
    ASSERT_FALSE(shown.empty()) << "nib_view did not show its window";
    // Skips the 7 characters of the prefix: "window 4194305" gives 4194305.
    const Window id = Window(std::strtoul(shown.c_str() + 7, nullptr, 10));

    Display* d = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(d, nullptr);
    // X can read back a window's pixels only while it is viewable, so the capture has to wait for
    // this.
    ASSERT_TRUE(waitViewable(d, id, 20));
    const Capture cap = captureWindow(d, id);
    ASSERT_EQ(cap.width, 320);
    ASSERT_EQ(cap.height, 200);

    // Not blank, and every control is drawn over the background.
    const uint32_t background = kCarbonStandInRenderBackground;
    // This point lies outside all the controls, which start at 20 in both directions.
    EXPECT_EQ(cap.at(2, 2), background);
    // One differing pixel is enough: for the OK button, 80 x 24 = 1920 pixels are looked at.
    for (const Box& b : kControls) {
        int differing = 0;
        for (int y = b.y; y < b.y + b.height; ++y)
            for (int x = b.x; x < b.x + b.width; ++x)
                differing += cap.at(x, y) != background;
        EXPECT_GT(differing, 0) << "control " << b.id << " is not drawn";
    }
    // The screen is the headless render, pixel for pixel (both are opaque).
    ASSERT_EQ(cairo_image_surface_get_width(render), cap.width);
    ASSERT_EQ(cairo_image_surface_get_height(render), cap.height);
    // Cairo requires a flush before its pixel memory is read directly.
    cairo_surface_flush(render);
    const unsigned char* data = cairo_image_surface_get_data(render);
    const int stride = cairo_image_surface_get_stride(render);
    // Counted and checked once, so that a wrong picture gives one failure and not up to 64000.
    long mismatches = 0;
    for (int y = 0; y < cap.height; ++y)
        for (int x = 0; x < cap.width; ++x) {
            // Rows are found by the stride, which may be larger than four bytes per pixel. The
            // mask drops the top byte, leaving red, green and blue to compare.
            const uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
            mismatches += px != cap.at(x, y);
        }
    EXPECT_EQ(mismatches, 0);
    cairo_surface_destroy(render);

    // A click toggles the check box; keys reach the text that a click focused.
    xtestClick(d, id, kControls[1].x + 8, kControls[1].y + 10);
    EXPECT_EQ(lineStarting("hit 2 "), "hit 2 1");
    xtestClick(d, id, kControls[2].x + 50, kControls[2].y + 11);
    // Waiting for this line before typing makes sure that the click has been handled and the keys
    // do not overtake it.
    EXPECT_EQ(lineStarting("hit 3 "), "hit 3 0");
    xtestType(d, "Hi5x");
    // Removes the x again, so the expected "Hi5" shows that an editing key works as well as
    // characters.
    xtestKey(d, XK_BackSpace);
    // The close box ends the program (status 0) after it said what the text holds.
    sendDeleteWindow(d, id);
    EXPECT_EQ(lineStarting("text 3 "), "text 3 Hi5");
    EXPECT_EQ(waitProgram(child_, 30), 0);
    // The program has already been waited for, so TearDown must not do it again.
    child_ = -1;
    XCloseDisplay(d);
}

// Runs each command line and compares exit codes: 0 for a render, 1 for a window or nib that does
// not exist, 2 for arguments that do not make a complete request.
TEST(NibView, RendersHeadlessAndRefusesBadRequests) {
    const auto dir = std::filesystem::temp_directory_path() / ("nib_view_png." + std::to_string(getpid()));
    ASSERT_TRUE(NibBuilder().window("Main", fixtureWindow()).writeBundle(dir.string(), "org.orvanta.nibtest2", "view"));
    const std::string png = (dir / "out.png").string();
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{dir.string(), "view", "Main", "--png", png}, 0},  {{dir.string(), "view", "Missing", "--png", png}, 1},
        {{dir.string(), "nonib", "Main", "--png", png}, 1}, {{dir.string(), "view"}, 2},
        {{dir.string(), "view", "Main", "--headless"}, 2}, // no screen asked for, no PNG
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{NIB_VIEW};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const pid_t pid = spawnProgram(argv, {"DISPLAY="}, nullptr, true);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitProgram(pid, 60), c.status) << c.args.size() << " arguments, " << c.args.back();
    }
    // The refused requests for a missing window and nib named this same file after it was written,
    // so reading it now also shows that they left a usable picture.
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), 320);
    cairo_surface_destroy(s);
    std::filesystem::remove_all(dir);
}

} // namespace
