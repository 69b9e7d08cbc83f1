// A camera that loses its power during an update, at each phase of the flashing: the run ends on the failure
// screen or in success, never in success with a flash other than the image; a fresh run with the camera back
// flashes it to equal the image.

#include "../../camera/tests/UpdaterBus.h"
#include "../../tests/UpdateFiles.h"
#include "platform/mfc/TestDriver.h"
#include "updater/gui/GUIApp.h"
#include "updater/gui/GUICtrl.h"
#include "updater/gui/GUIDlg.h"
#include "vexilink/VexilinkProtocol.h"

#include <algorithm>
#include <string>

namespace {

using mfc::TestDriver;

struct Phase {
    const char* name;
    uint8_t code; // the command at which the power goes
    int skip;     // its occurrences let through first
    int moment;   // 0 on its arrival, 1 once it ran, 2 after its answer
    int backMs;   // simulated ms until the power returns; 0: after the first run
    int want;     // the first run's end where only one is possible, else -1
};

constexpr int kFailed = GUICtrl::eStateUpdateFailed, kSuccess = GUICtrl::eStateUpdateSuccess, kEither = -1;

struct RunEnd {
    int state = -1;
    bool ended = false; // the update thread ended and Finish is offered
};

class PowerLoss : public UpdaterBus, public ::testing::WithParamInterface<Phase> {
protected:
    void SetUp() override {
        UpdaterBus::SetUp();
        mfc::SetMessageBoxResponder([](const mfc::MessageBoxRecord&) { return IDYES; });
        img = randomImage(110, 600); // 38 records of 16 bytes: 38 writes
        ASSERT_TRUE(offerImage(img));
    }
    void TearDown() override {
        mfc::SetMessageBoxResponder(nullptr);
        theUpdateDriver.store(nullptr);
        UpdaterBus::TearDown();
    }

    // One start of the program: Next, Yes, then wait for the end of the update and press Finish.
    RunEnd runOnce() {
        RunEnd out;
        driver = std::make_unique<Orvanta1394Update>();
        theUpdateDriver.store(driver.get());
        {
            GUIApp app;
            TestDriver ui([&] { app.Run(); });
            ui.attach(ui.waitForDialog(app));
            if (ui.dialog() == nullptr)
                return out;
            const bool offered =
                ui.until([&] { return ui.text(GUIDlg::kMainText) == driver->getText(1) && ui.enabled(GUIDlg::kNext); });
            if (offered) {
                ui.click(GUIDlg::kNext);
                GUICtrl* c = app.controller();
                const bool done = ui.until(
                    [&] {
                        const int s = c->state();
                        return (s == GUICtrl::eStateUpdateSuccess || s == GUICtrl::eStateUpdateFailed) && !c->busy();
                    },
                    30000);
                if (done) {
                    ui.advance(500); // the failure screen's wait tick
                    out.state = c->state();
                    out.ended = ui.text(IDCANCEL) == "Finish" && ui.enabled(IDCANCEL);
                }
            }
            ui.click(IDCANCEL);
            ui.join();
        }
        theUpdateDriver.store(nullptr);
        driver.reset();
        return out;
    }
    bool flashIsImage() {
        const auto f = cam->flash();
        return f.size() >= img.size() && std::equal(img.begin(), img.end(), f.begin()) &&
               cam->withCore([](simbus::CameraCore& core) { return core.flashValid(); });
    }

    simbus::Camera1394Front* cam = nullptr;
    std::vector<uint8_t> img;
};

TEST_P(PowerLoss, TheFirstRunNeverReportsAWrongFlashAndAFreshRunFlashesTheImage) {
    const Phase& p = GetParam();
    cam = &addCamera(21);
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::PowerLoss;
    f.match = p.code;
    f.skip = p.skip;
    f.value2 = p.moment;
    f.value = p.backMs;
    cam->addFault(f);

    const RunEnd first = runOnce();
    ASSERT_TRUE(first.ended) << "the first run did not end";
    EXPECT_TRUE(first.state == kFailed || first.state == kSuccess);
    if (p.want != kEither) {
        EXPECT_EQ(first.state, p.want);
    }
    if (first.state == kSuccess) {
        EXPECT_TRUE(flashIsImage()) << "success reported with another flash";
    }
    const auto losses = bus->log().find([](const simbus::LogEntry& e) { return e.kind == "power_loss"; });
    EXPECT_EQ(losses.size(), 1u) << "the phase was not reached";

    cam->powerOn();
    const uint64_t guid = cam->guid();
    ASSERT_TRUE(screen.waitFor([&] { return bus->nodeIdOfGuid(card, guid) != 0xFFFF; }));
    const RunEnd second = runOnce();
    ASSERT_TRUE(second.ended);
    EXPECT_EQ(second.state, GUICtrl::eStateUpdateSuccess);
    EXPECT_TRUE(flashIsImage());
    EXPECT_EQ(cam->personality(), simbus::Personality::Application);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, PowerLoss,
    ::testing::Values(
        // The restart into the loader is cut; the camera stays off, or comes back running the old program.
        Phase{"Reboot251", VLK_CMD_ENTER_BOOTLOADER, 0, 2, 0, kFailed},
        Phase{"Reboot251BackInTheApplication", VLK_CMD_ENTER_BOOTLOADER, 0, 2, 3000, kFailed},
        // The old program invalidated; the power goes before the answer, or after it and returns at once (the
        // erase, sent again for a second, may then reach the camera back in its loader).
        Phase{"AfterInvalidate", VLK_CMD_VALIDATE, 0, 1, 0, kFailed},
        Phase{"AfterInvalidateBackInTheLoader", VLK_CMD_VALIDATE, 0, 2, 200, kEither},
        Phase{"Erase", VLK_CMD_ERASE, 0, 1, 0, kFailed},
        Phase{"AfterTenWrites", VLK_CMD_WRITE_FLASH, 10, 0, 0, kFailed},
        Phase{"BeforeValidate", VLK_CMD_VALIDATE, 1, 0, 0, kFailed},
        Phase{"AfterValidate", VLK_CMD_VALIDATE, 1, 1, 0, kFailed},
        Phase{"AfterValidateAnswered", VLK_CMD_VALIDATE, 1, 2, 0, kFailed},
        // The restart into the new program is cut; the camera stays off, or returns running it.
        Phase{"Restart250", VLK_CMD_START_APPLICATION, 0, 2, 0, kFailed},
        Phase{"Restart250BackInTheNewProgram", VLK_CMD_START_APPLICATION, 0, 2, 3000, kSuccess}),
    [](const ::testing::TestParamInfo<Phase>& i) { return std::string(i.param.name); });

} // namespace
