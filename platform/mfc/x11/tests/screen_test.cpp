// The dialog model on an Xvfb of the test's own: the window shows the headless render pixel for pixel with its
// static text wrapped inside the control, XTest clicks reach enabled buttons only (Return the default one, the
// close box Cancel), and a message box without a responder is a modal window of its own.

#include "platform/mfc/TestDriver.h"
#include "platform/mfc/testing/ScreenTest.h"

#include <atomic>

namespace {

using namespace mfc;
using mfc::testing::ScreenTest;
using carbon::testing::Capture;

constexpr const char* kLongText = "The quick brown fox jumps over the lazy dog and keeps on running far past the "
                                  "end of its line.";

const DialogTemplate kTemplate{41, 200, 90, "On screen", "MS Shell Dlg", 8,
                               {{10, ControlKind::Static, 10, 8, 120, 40, kLongText, false, true},
                                {11, ControlKind::Progress, 10, 52, 180, 10, nullptr, false, true},
                                {12, ControlKind::DefaultPushButton, 140, 70, 50, 14, "Go", false, true},
                                {13, ControlKind::PushButton, 84, 70, 50, 14, "Off", true, true},
                                {IDCANCEL, ControlKind::PushButton, 28, 70, 50, 14, "Cancel", false, true}}};

struct Probe : CDialog {
    Probe() : CDialog(kTemplate) {}
    BOOL OnCommand(int id) override {
        if (id == 12 || id == 13)
            ++clicks[id - 12];
        return CDialog::OnCommand(id);
    }
    bool OnMessage(UINT m, WPARAM, LPARAM) override {
        if (m == WM_APP + 1)
            answer = MessageBox("Shall the fox jump again?", "Question", MB_YESNO | MB_ICONQUESTION);
        return true;
    }
    std::atomic<int> clicks[2] = {0, 0};
    std::atomic<int> answer{0};
};

using DialogScreen = ScreenTest;

TEST_F(DialogScreen, TheWindowShowsTheRenderWithItsTextWrappedInsideTheControl) {
    Probe d;
    static_cast<CProgressCtrl*>(d.GetDlgItem(11))->SetPos(40);
    TestDriver t([&] { d.DoModal(); });
    t.attach(&d);
    const Window id = shown(&d);
    ASSERT_NE(id, 0u);
    Capture cap;
    EXPECT_TRUE(showsRender(d, id, &cap));
    // The text takes more than one line of its control, and its ink reaches the second line.
    const ControlState text = d.control(10);
    const double left = text.x * kDluX, top = text.y * kDluY, width = text.cx * kDluX;
    ASSERT_GE(LayoutText(kLongText, width).size(), 3u);
    int inkOnSecondLine = 0;
    for (int y = int(top + kTextLineHeight); y < int(top + 2 * kTextLineHeight); ++y)
        for (int x = int(left); x < int(left + width); ++x)
            inkOnSecondLine += (cap.at(x, y) & 0xFF) < 0x80;
    EXPECT_GT(inkOnSecondLine, 20);
    // A change shows too.
    d.GetDlgItem(10)->SetWindowText("Short.");
    EXPECT_TRUE(showsRender(d, id, &cap));
    t.click(IDCANCEL);
    t.join();
}

TEST_F(DialogScreen, ClicksReachEnabledButtonsAndTheCloseBoxCancels) {
    Probe d;
    TestDriver t([&] { d.DoModal(); });
    t.attach(&d);
    const Window id = shown(&d);
    ASSERT_NE(id, 0u);
    clickControl(id, d.control(13)); // disabled: nothing
    clickControl(id, d.control(12));
    ASSERT_TRUE(waitUntil([&] { return d.clicks[0] == 1; }));
    carbon::testing::xtestKey(user_, XK_Return); // the default button
    ASSERT_TRUE(waitUntil([&] { return d.clicks[0] == 2; }));
    EXPECT_EQ(d.clicks[1], 0);
    // Cancel disabled: the close box does not end the dialog; enabled, it does.
    d.GetDlgItem(IDCANCEL)->EnableWindow(false);
    ASSERT_TRUE(ScreenWaitShown(&d, 20));
    carbon::testing::sendDeleteWindow(user_, id);
    clickControl(id, d.control(12));
    ASSERT_TRUE(waitUntil([&] { return d.clicks[0] == 3; }));
    EXPECT_TRUE(d.running());
    d.GetDlgItem(IDCANCEL)->EnableWindow(true);
    carbon::testing::sendDeleteWindow(user_, id);
    ASSERT_TRUE(waitUntil([&] { return !d.running(); }));
    t.join();
}

TEST_F(DialogScreen, ABoxWithoutAResponderIsAModalWindowOfItsOwn) {
    SetMessageBoxResponder(nullptr);
    Probe d;
    TestDriver t([&] { d.DoModal(); });
    t.attach(&d);
    const Window id = shown(&d);
    ASSERT_NE(id, 0u);
    d.PostMessage(WM_APP + 1);
    const Window box = windowTitled("Question");
    ASSERT_NE(box, 0u);
    // The owner takes no clicks while the box is up.
    clickControl(id, d.control(12));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(user_, box, &a));
    int x = 0, y = 0;
    ASSERT_TRUE(MessageBoxButtonCenter(a.width, a.height, MB_YESNO, IDYES, &x, &y));
    carbon::testing::xtestClick(user_, box, x, y);
    ASSERT_TRUE(waitUntil([&] { return d.answer != 0; }));
    EXPECT_EQ(d.answer, IDYES);
    EXPECT_EQ(d.clicks[0], 0);
    EXPECT_EQ(MessageBoxLog().back().title, "Question");
    t.click(IDCANCEL);
    t.join();
}

} // namespace
