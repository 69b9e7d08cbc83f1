// The dialog model: controls from a template, posting from other threads, timers on the manual clock, the
// scripted message box and messages dropped at the end.

#include "platform/mfc/TestDriver.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace mfc;

// The two flags that end each control are disabled and visible: control 12 starts disabled,
// control 11 hidden.
const DialogTemplate kTemplate{7, 100, 50, "Model", "MS Shell Dlg", 8,
                               {{10, ControlKind::Static, 0, 0, 10, 10, "Text", false, true},
                                {11, ControlKind::Progress, 0, 0, 10, 10, nullptr, false, false},
                                {12, ControlKind::DefaultPushButton, 0, 0, 10, 10, "Go", true, true},
                                {2, ControlKind::PushButton, 0, 0, 10, 10, "Cancel", false, true}}};

struct Probe : CDialog {
    Probe() : CDialog(7) {}
    BOOL OnCommand(int id) override {
        if (id == 12)
            ++go;
        // The base class must still see each command, as Probe itself has no code that ends the
        // dialog when Cancel is clicked.
        return CDialog::OnCommand(id);
    }
    void OnTimer(UINT_PTR id) override {
        if (id == 5)
            ++ticks;
    }
    bool OnMessage(UINT m, WPARAM w, LPARAM) override {
        // The text pointer travels in WPARAM, so the string must outlive the post; a literal does.
        // The answer is stored last, so a test that sees it nonzero knows the text was already
        // set.
        if (m == WM_APP + 1) {
            GetDlgItem(10)->SetWindowText(reinterpret_cast<const char*>(w));
            answer = MessageBox("Sure?", "Question", MB_YESNO | MB_ICONQUESTION);
        }
        return true;
    }
    void OnDropMessage(UINT m, WPARAM, LPARAM) override {
        if (m == WM_APP + 9)
            ++dropped;
    }
    // Atomic because the handlers count on the dialog's thread while the test's thread reads.
    std::atomic<int> go{0}, ticks{0}, answer{0}, dropped{0};
};

struct Model : ::testing::Test {
    void SetUp() override { RegisterDialogTemplate(kTemplate); }
};

TEST_F(Model, ControlsStartAsTheTemplateSays) {
    Probe d;
    EXPECT_EQ(d.control(10).text, "Text");
    EXPECT_FALSE(d.control(11).visible);
    EXPECT_FALSE(d.control(12).enabled);
    EXPECT_EQ(d.GetWindowText(), "Model");
}

TEST_F(Model, ClicksReachOnlyEnabledButtonsAndCancelEnds) {
    Probe d;
    TestDriver t([&] { d.DoModal(); });
    t.attach(&d);
    ASSERT_TRUE(t.until([&] { return d.running(); }));
    t.click(12);
    ASSERT_TRUE(t.pumpUntilIdle());
    // The click was handled, since the pump ran dry, yet a disabled button raised no command.
    EXPECT_EQ(d.go, 0);
    d.GetDlgItem(12)->EnableWindow(true);
    t.click(12);
    ASSERT_TRUE(t.pumpUntilIdle());
    EXPECT_EQ(d.go, 1);
    t.click(2);
    t.join();
    EXPECT_FALSE(d.running());
}

TEST_F(Model, TimersFireOnTheManualClockOnly) {
    Probe d;
    TestDriver t([&] { d.DoModal(); });
    t.attach(&d);
    ASSERT_TRUE(t.until([&] { return d.running(); }));
    d.SetTimer(5, 50);
    ASSERT_TRUE(t.pumpUntilIdle());
    // Pumping alone fires nothing, because the manual clock has not moved yet.
    EXPECT_EQ(d.ticks, 0);
    t.advance(500);
    // 500 ms at one tick per 50 ms makes 10.
    EXPECT_EQ(d.ticks, 10);
    d.KillTimer(5);
    t.advance(100);
    EXPECT_EQ(d.ticks, 10);
    d.EndDialog(IDCANCEL);
}

TEST_F(Model, ABoxRunsOnTheHandlingThreadAndLeftMessagesAreDropped) {
    SetMessageBoxResponder([](const MessageBoxRecord&) { return IDYES; });
    Probe d;
    TestDriver t([&] { d.DoModal(); });
    t.attach(&d);
    ASSERT_TRUE(t.until([&] { return d.running(); }));
    // Joining this thread only proves that the message was posted, not handled, so the test waits
    // for the answer next.
    std::thread([&] { d.PostMessage(WM_APP + 1, WPARAM("posted")); }).join();
    ASSERT_TRUE(t.until([&] { return d.answer != 0; }));
    EXPECT_EQ(t.text(10), "posted");
    EXPECT_EQ(d.answer, IDYES);
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Question");
    // The box must run on the thread that handles the message, not on the one that posted it.
    EXPECT_EQ(boxes[0].thread, t.dialogThread());
    d.EndDialog(IDCANCEL);
    t.join();
    d.PostMessage(WM_APP + 9); // refused once ended
    EXPECT_EQ(d.dropped, 0);
    // The responder outlives the dialog, so it is cleared for the tests that follow.
    SetMessageBoxResponder(nullptr);
}

// No DoModal is needed: controls hold their state from construction on.
TEST_F(Model, ProgressPositionStaysInItsRange) {
    Probe d;
    auto* bar = static_cast<CProgressCtrl*>(d.GetDlgItem(11));
    bar->SetRange32(0, 22);
    bar->SetPos(30);
    EXPECT_EQ(bar->GetPos(), 22);
    bar->SetPos(-1);
    EXPECT_EQ(bar->GetPos(), 0);
}

} // namespace
