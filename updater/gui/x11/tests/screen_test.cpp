// The updater's dialog on an Xvfb of the test's own, driven by the user through XTest: the window shows the
// headless render pixel for pixel, text 0 wraps inside its control, and a click on Next, then on Yes in the
// versions box on the screen, runs a whole flash to the success screen.

#include "../../../tests/UpdateFiles.h"
#include "../../tests/UpdaterDialog.h"

#include "platform/mfc/testing/ScreenTest.h"

#include <sstream>

namespace {

using carbon::testing::Capture;

class UpdaterScreen : public UpdaterDialog, protected mfc::testing::ScreenUser {
protected:
    static void SetUpTestSuite() { startServer(); }
    static void TearDownTestSuite() { stopServer(); }
    void SetUp() override {
        UpdaterDialog::SetUp();
        if (!haveXvfb())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        const std::string why = openScreen();
        ASSERT_TRUE(why.empty()) << why;
        // No scripted user: the versions box is a window the user answers.
        mfc::SetMessageBoxResponder(nullptr);
    }
    void TearDown() override {
        endDialog();
        if (!IsSkipped())
            mfc::CloseScreen();
        UpdaterDialog::TearDown();
    }
};

// The words of a text in order, whatever the breaks between them.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

TEST_F(UpdaterScreen, TheUserFlashesTheCameraThroughTheWindow) {
    auto& cam = addCamera(21);
    bus->unplug(cam);
    const auto img = randomImage(111, 800);
    ASSERT_TRUE(offerImage(img));

    run();
    mfc::CDialog* dialog = ui->dialog();
    ASSERT_TRUE(textIs(driver->getText(0)));
    const Window id = shown(dialog);
    ASSERT_NE(id, 0u);
    Capture cap;
    EXPECT_TRUE(showsRender(*dialog, id, &cap));

    // Text 0 is longer than its control is wide: it wraps to a second line inside it, every word kept.
    const mfc::ControlState main = dialog->control(GUIDlg::kMainText);
    const double left = main.x * mfc::kDluX, top = main.y * mfc::kDluY, width = main.cx * mfc::kDluX;
    const auto lines = mfc::LayoutText(driver->getText(0), width);
    ASSERT_EQ(lines.size(), 2u);
    std::string joined;
    for (const auto& line : lines)
        for (const auto& piece : line) {
            EXPECT_LE(left + piece.x + mfc::TextWidth(piece.text), left + width) << piece.text;
            joined += piece.text + " ";
        }
    EXPECT_EQ(words(joined), words(driver->getText(0)));
    int ink = 0;
    for (int y = int(top + mfc::kTextLineHeight); y < int(top + 2 * mfc::kTextLineHeight); ++y)
        for (int x = int(left); x < int(left + width); ++x)
            ink += (cap.at(x, y) & 0xFF) < 0x80;
    EXPECT_GT(ink, 20);

    // The camera comes; the user clicks Next, then Yes in the versions box.
    bus->plug(cam, card);
    ASSERT_TRUE(textIs(driver->getText(1)));
    ASSERT_TRUE(waitUntil([&] { return ui->enabled(GUIDlg::kNext); }));
    clickControl(id, dialog->control(GUIDlg::kNext));
    const Window box = windowTitled("Versions");
    ASSERT_NE(box, 0u);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(user_, box, &a));
    int x = 0, y = 0;
    ASSERT_TRUE(mfc::MessageBoxButtonCenter(a.width, a.height, MB_YESNO, IDYES, &x, &y));
    carbon::testing::xtestClick(user_, box, x, y);
    ASSERT_TRUE(waitUntil([&] { return ui->text(GUIDlg::kMainText) == driver->getText(6); }, 30));
    ASSERT_TRUE(waitUntil([&] { return ui->text(IDCANCEL) == "Finish" && ui->enabled(IDCANCEL); }));
    EXPECT_TRUE(showsRender(*dialog, id, &cap));
    const auto flash = cam.flash();
    EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));

    // Finish ends the program's dialog.
    clickControl(id, dialog->control(IDCANCEL));
    ASSERT_TRUE(waitUntil([&] { return app.m_pMainWnd.load() == nullptr; }));
    ui->join();
    EXPECT_EQ(mfc::MessageBoxLog().size(), 1u);
}

} // namespace
