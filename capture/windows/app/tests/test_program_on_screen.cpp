// The program itself on an X server of the test's own: it starts on the default simulated bus, shows its
// main window with something drawn, and the window manager's close ends it cleanly with its preferences
// written.
#include "platform/carbon/testing/XvfbHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

using namespace carbon::testing;

namespace {

// The program's windows come and go while the test looks at them: an error about a window that has just
// gone is no failure of the test (Xlib's own handler would end the process).
int ignoreGoneWindows(Display*, XErrorEvent*) {
    return 0;
}

// The top-level window of that name, waited for (0 when it does not come within the real seconds).
Window programWindowNamed(Display* d, const std::string& name, double seconds) {
    const double until = harnessNow() + seconds;
    while (harnessNow() < until) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && !found; ++i) {
                char* title = nullptr;
                if (XFetchName(d, children[i], &title) && title) {
                    if (name == title)
                        found = children[i];
                    XFree(title);
                }
            }
            if (children)
                XFree(children);
        }
        if (found)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// The viewable top-level windows without a name (the splash, alerts).
int viewableUnnamedWindows(Display* d) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
        return 0;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        char* title = nullptr;
        const bool named = XFetchName(d, children[i], &title) && title && *title;
        if (title)
            XFree(title);
        if (!named && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width > 1)
            ++count;
    }
    if (children)
        XFree(children);
    return count;
}

// Waits for the main window to map, declining with Escape any question shown over the splash on the way
// (the simulated camera's firmware is older than the bundle's, so opening it offers the update).
bool waitMainWindowDecliningQuestions(Display* d, Window main, double seconds) {
    const double until = harnessNow() + seconds;
    double nextKey = 0;
    while (harnessNow() < until) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, main, &a) && a.map_state == IsViewable)
            return true;
        if (viewableUnnamedWindows(d) >= 2 && harnessNow() >= nextKey) {
            xtestKey(d, XK_Escape);
            nextKey = harnessNow() + 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// What the program writes to standard output, to its end.
std::string readAll(int fd, double seconds) {
    std::string all, line, carry;
    while (readLine(fd, &line, seconds, &carry))
        all += line + "\n";
    return all + carry;
}

}  // namespace

class ProgramOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (Xvfb::program().empty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        std::string why;
        ASSERT_TRUE(xvfb_.start(&why)) << why;
        config_ = std::filesystem::temp_directory_path() / ("orvanta_capture_test." + std::to_string(getpid()));
        std::filesystem::remove_all(config_);
        std::filesystem::create_directories(config_);
    }
    void TearDown() override {
        if (child_ > 0)
            waitProgram(child_, 0);
        if (display_)
            XCloseDisplay(display_);
        xvfb_.stop();
        std::filesystem::remove_all(config_);
    }

    Xvfb xvfb_;
    std::filesystem::path config_;
    pid_t child_ = -1;
    Display* display_ = nullptr;
};

TEST_F(ProgramOnScreen, ShowsTheMainWindowAndTheCloseBoxEndsItWithThePreferencesWritten) {
    child_ = spawnProgram({ORVANTA_CAPTURE},
                          {"DISPLAY=" + xvfb_.display(), "XDG_CONFIG_HOME=" + config_.string()}, nullptr, false);
    ASSERT_GT(child_, 0);
    display_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(display_, nullptr);
    XSetErrorHandler(ignoreGoneWindows);
    const Window main = programWindowNamed(display_, "OrvantaCapture", 30);
    ASSERT_NE(main, 0u) << "no main window";
    ASSERT_TRUE(waitMainWindowDecliningQuestions(display_, main, 30));

    // Drawn once the program has turned its loop after mapping.
    size_t colours = 0;
    for (const double until = harnessNow() + 20; colours <= 8 && harnessNow() < until;) {
        const Capture shot = captureWindow(display_, main);
        colours = std::set<uint32_t>(shot.rgb.begin(), shot.rgb.end()).size();
        if (colours <= 8)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(colours, 8u) << "the main window is blank";

    sendDeleteWindow(display_, main);
    const int status = waitProgram(child_, 30);
    child_ = -1;
    EXPECT_EQ(status, 0);

    const std::filesystem::path prefs = config_ / "OrvantaCapture" / "OrvantaCapture Preferences.plist";
    ASSERT_TRUE(std::filesystem::exists(prefs));
    if (findProgram("plistutil").empty())
        GTEST_SKIP() << "plistutil is not installed (scripts/setup.sh installs it)";
    int out = -1;
    const pid_t reader = spawnProgram({findProgram("plistutil"), "-i", prefs.string(), "-f", "xml"}, {}, &out, true);
    ASSERT_GT(reader, 0);
    const std::string xml = readAll(out, 20);
    close(out);
    EXPECT_EQ(waitProgram(reader, 20), 0);
    EXPECT_NE(xml.find("<key>MainWindowPos</key>"), std::string::npos) << xml;
}
