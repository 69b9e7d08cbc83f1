// orvanta-updater with a display: its dialog is a window on an Xvfb of the test's own, and the user flashes the
// simulated camera named by ORVANTA_SIMBUS with XTest clicks on Next, on Yes in the versions box and on Finish.
// The flash the simulator saves as the program ends holds the image.

#include "../../tests/TempFolder.h"
#include "../../tests/UpdateFiles.h"

#include "platform/mfc/testing/ScreenTest.h"

#include <algorithm>

namespace {

class OnScreen : public InTempFolder, protected mfc::testing::ScreenUser {
protected:
    static void SetUpTestSuite() { startServer(); }
    static void TearDownTestSuite() { stopServer(); }
    void SetUp() override {
        InTempFolder::SetUp();
        if (!haveXvfb())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        ASSERT_TRUE(startError_.empty()) << startError_;
        ASSERT_NE(user_, nullptr);
    }
    void TearDown() override {
        if (pid_ > 0)
            carbon::testing::waitProgram(pid_, 1); // ends it when the test failed half way
        InTempFolder::TearDown();
    }
    bool logged(const std::string& part, double seconds = 60) {
        return waitUntil([&] { return readText("cameraupdater.log").find(part) != std::string::npos; }, seconds);
    }
    // The middle of a control of the updater's dialog (its position and size in dialog units).
    void click(Window w, int x, int y, int cx, int cy) {
        carbon::testing::xtestClick(user_, w, int((x + cx / 2.0) * mfc::kDluX), int((y + cy / 2.0) * mfc::kDluY));
    }
    pid_t pid_ = -1;
};

TEST_F(OnScreen, TheUserFlashesTheCameraWithClicks) {
    const auto image = randomImage(1218, 1500);
    ASSERT_TRUE(offerImage(image, "firmware.pwad"));
    writeText("bus.conf", "camera OrvantaT119 serial=7 flash_out=" + (dir_ / "flash.bin").string() + "\nscale 50\n");
    pid_ = carbon::testing::spawnProgram({ORVANTA_UPDATER},
                                         {"DISPLAY=" + xvfb_->display(),
                                          "ORVANTA_SIMBUS=" + (dir_ / "bus.conf").string(), "ORVANTA_UPDATER_SCRIPT="},
                                         nullptr, true);
    ASSERT_GT(pid_, 0);
    const Window dialog = windowTitled("Orvanta T209 - Updater", 30);
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(logged("eStateCamConnected"));
    click(dialog, 196, 139, 50, 16); // Next
    const Window box = windowTitled("Versions", 30);
    ASSERT_NE(box, 0u);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(user_, box, &a));
    int x = 0, y = 0;
    ASSERT_TRUE(mfc::MessageBoxButtonCenter(a.width, a.height, MB_YESNO, IDYES, &x, &y));
    carbon::testing::xtestClick(user_, box, x, y);
    ASSERT_TRUE(logged("eStateUpdateSuccess"));
    click(dialog, 135, 139, 50, 16); // Finish
    EXPECT_EQ(carbon::testing::waitProgram(pid_, 60), 0);
    pid_ = -1;
    const std::string flash = readText("flash.bin");
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(
        std::equal(image.begin(), image.end(), flash.begin(), [](uint8_t a, char b) { return a == uint8_t(b); }));
}

} // namespace
