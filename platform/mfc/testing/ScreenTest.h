#pragma once
// A GoogleTest fixture for dialogs on an X server of their own: one Xvfb per suite (carbon's harness), the
// stand-in's screen opened for each test and closed after it, and what the tests share: finding a window,
// comparing it with the headless render, clicking a control. A test that includes it links X11 and Xtst.

#include "platform/carbon/testing/XvfbHarness.h"
#include "platform/mfc/Screen.h"
#include "platform/mfc/afxwin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace mfc::testing {

using carbon::testing::Capture;
using carbon::testing::Xvfb;

// The X server of a suite and the user's side of it; a fixture calls startServer and stopServer around its
// suite and openScreen and CloseScreen around each test.
class ScreenUser {
protected:
    static void startServer() {
        if (Xvfb::program().empty())
            return;
        xvfb_ = new Xvfb;
        startError_.clear();
        if (!xvfb_->start(&startError_))
            return;
        user_ = XOpenDisplay(xvfb_->display().c_str());
    }
    static void stopServer() {
        if (user_)
            XCloseDisplay(user_);
        user_ = nullptr;
        delete xvfb_;
        xvfb_ = nullptr;
    }
    static bool haveXvfb() { return !Xvfb::program().empty(); }
    // Empty when the stand-in's screen is open on the suite's server, else why not.
    static std::string openScreen() {
        if (!startError_.empty())
            return startError_;
        if (!user_)
            return "the test cannot open the Xvfb display";
        return OpenScreen(xvfb_->display().c_str()) ? std::string() : "the screen does not open";
    }

    static bool waitUntil(const std::function<bool()>& done, double seconds = 20) {
        const double until = carbon::testing::harnessNow() + seconds;
        while (!done()) {
            if (carbon::testing::harnessNow() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The dialog's X window once it is viewable and painted (0 when it never is).
    static Window shown(const CDialog* dialog) {
        if (!waitUntil([&] { return ScreenWindowID(dialog) != 0; }) || !ScreenWaitShown(dialog, 20))
            return 0;
        const Window id = Window(ScreenWindowID(dialog));
        return carbon::testing::waitViewable(user_, id, 20) ? id : 0;
    }
    // Waits until the window holds the headless render of the dialog's client area pixel for pixel; the last
    // capture is kept.
    static bool showsRender(const CDialog& dialog, Window id, Capture* last) {
        return waitUntil([&] {
            const RenderedImage want = RenderDialogImage(dialog, false);
            *last = carbon::testing::captureWindow(user_, id);
            return last->width == want.width && last->height == want.height && last->rgb == want.rgb;
        });
    }
    // A top-level window of that title (0 when none comes within the time).
    static Window windowTitled(const std::string& title, double seconds = 20) {
        Window found = 0;
        waitUntil(
            [&] {
                Window root = 0, parent = 0, *children = nullptr;
                unsigned n = 0;
                if (!XQueryTree(user_, DefaultRootWindow(user_), &root, &parent, &children, &n))
                    return false;
                for (unsigned i = 0; i < n && !found; ++i) {
                    char* name = nullptr;
                    XWindowAttributes a;
                    if (XFetchName(user_, children[i], &name) && name && title == name &&
                        XGetWindowAttributes(user_, children[i], &a) && a.map_state == IsViewable)
                        found = children[i];
                    if (name)
                        XFree(name);
                }
                if (children)
                    XFree(children);
                return found != 0;
            },
            seconds);
        return found;
    }
    // The user clicks the middle of a control of a dialog shown in `id`.
    static void clickControl(Window id, const ControlState& c) {
        carbon::testing::xtestClick(user_, id, int((c.x + c.cx / 2.0) * kDluX), int((c.y + c.cy / 2.0) * kDluY));
    }

    inline static Xvfb* xvfb_ = nullptr;
    inline static Display* user_ = nullptr; // the test's own connection: the user's side
    inline static std::string startError_;
};

class ScreenTest : public ::testing::Test, protected ScreenUser {
protected:
    static void SetUpTestSuite() { startServer(); }
    static void TearDownTestSuite() { stopServer(); }
    void SetUp() override {
        if (!haveXvfb())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        const std::string why = openScreen();
        ASSERT_TRUE(why.empty()) << why;
    }
    void TearDown() override {
        if (!IsSkipped())
            CloseScreen();
    }
};

} // namespace mfc::testing
