// The updater's screens over the dialog model, the driver and simulated cameras: start with and without a
// camera, plugging in, the versions box, success, failure, and the dialog's busy animation.

#include "../../tests/UpdateFiles.h"
#include "UpdaterDialog.h"

#include "vexilink/VexilinkProtocol.h"

#include <cstring>
#include <filesystem>

namespace {

using mfc::TestDriver;

// Each test prepares the camera, the files and the scripted answer it needs, then calls run(),
// which starts the dialog and waits until it is idle. Expectations on later changes go through
// until() or textIs(), because the worker and the posted messages finish in their own time.
struct Screens : UpdaterDialog {
    void answer(int a) {
        // The answer is captured by value, since the responder is called long after this function
        // has returned.
        mfc::SetMessageBoxResponder([a](const mfc::MessageBoxRecord&) { return a; });
    }
    // With present false only the offer is made and writePackage() is skipped, so an update can be
    // started but must fail; img then stays empty.
    void package(bool present = true) {
        ASSERT_TRUE(offerFirmware());
        if (!present)
            return;
        img = randomImage(109, 600);
        ASSERT_TRUE(writePackage(HexBuilder(img, 0).build()));
    }
    std::vector<uint8_t> img;
};

// With no camera the caption stays general; the tests with a camera see its model name there
// instead.
TEST_F(Screens, WithoutACameraTheFirstTextWaitsWithNextDisabled) {
    run();
    EXPECT_EQ(ui->text(GUIDlg::kMainText), driver->getText(0));
    EXPECT_TRUE(ui->visible(GUIDlg::kNext));
    EXPECT_FALSE(ui->enabled(GUIDlg::kNext));
    EXPECT_TRUE(ui->enabled(IDCANCEL));
    EXPECT_EQ(ui->text(IDCANCEL), "Cancel");
    EXPECT_EQ(ui->caption(), "Orvanta camera - Updater");
    EXPECT_FALSE(ui->visible(GUIDlg::kStepBar));
    EXPECT_FALSE(ui->visible(GUIDlg::kLabel));
}

TEST_F(Screens, PluggingTheCameraInOffersTheUpdate) {
    // The camera is added and unplugged before run(), so the dialog starts without it and the
    // later plug() is what brings the offer.
    auto& cam = addCamera(21);
    bus->unplug(cam);
    run();
    bus->plug(cam, card);
    ASSERT_TRUE(textIs(driver->getText(1)));
    EXPECT_TRUE(ui->until([&] { return ui->enabled(GUIDlg::kNext); }));
}

TEST_F(Screens, NoKeepsTheOfferAndNextAsksAgainOnTheDialogThread) {
    addCamera(21);
    package();
    answer(IDNO);
    run();
    EXPECT_EQ(ui->caption(), "Orvanta T209 - Updater");
    ASSERT_TRUE(textIs(driver->getText(1)));
    // The log keeps growing, so round n waits for exactly n boxes. Waiting for Next as well makes
    // sure the answer No has been processed before the next click.
    for (size_t n = 1; n <= 2; ++n) {
        ASSERT_TRUE(ui->until([&] { return ui->enabled(GUIDlg::kNext); }));
        ui->click(GUIDlg::kNext);
        // The versions are read on the worker; the box follows on the dialog thread.
        ASSERT_TRUE(ui->until([&] { return mfc::MessageBoxLog().size() == n && ui->enabled(GUIDlg::kNext); }));
    }
    ASSERT_TRUE(ui->pumpUntilIdle());
    EXPECT_EQ(ui->text(GUIDlg::kMainText), driver->getText(1));
    EXPECT_TRUE(ui->enabled(GUIDlg::kNext));
    const auto boxes = mfc::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Versions");
    EXPECT_EQ(boxes[0].text, std::string("The following versions were detected:\n\nModul    Installed Version    "
                                         "Update Version\n\nFirmware\t1.4\t\t1.6\n\nDo you want to proceed?\n"));
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
    // Both boxes must come from the dialog thread, although the versions they show are read on the
    // worker.
    EXPECT_EQ(boxes[0].thread, ui->dialogThread());
    EXPECT_EQ(boxes[1].thread, ui->dialogThread());
}

TEST_F(Screens, YesFlashesTheCameraAndEndsOnSuccess) {
    auto& cam = addCamera(21);
    package();
    answer(IDYES);
    run();
    ASSERT_TRUE(textIs(driver->getText(1)));
    ui->click(GUIDlg::kNext);
    // The 20000 replaces the default limit of until(), as this wait covers the whole flash.
    ASSERT_TRUE(ui->until([&] { return ui->text(GUIDlg::kMainText) == driver->getText(6); }, 20000));
    ASSERT_TRUE(ui->pumpUntilIdle());
    EXPECT_FALSE(ui->visible(GUIDlg::kNext));
    EXPECT_TRUE(ui->visible(IDCANCEL));
    EXPECT_TRUE(ui->enabled(IDCANCEL));
    EXPECT_EQ(ui->text(IDCANCEL), "Finish");
    EXPECT_FALSE(ui->visible(GUIDlg::kStepBar));
    EXPECT_TRUE(ui->render("success.png"));
    EXPECT_GT(std::filesystem::file_size("success.png"), 0u);
    const auto flash = cam.flash();
    // The flash may be larger than the image, so the size is checked first and only the first
    // img.size() bytes are compared.
    ASSERT_GE(flash.size(), img.size());
    EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));
    // Finish is the Cancel button with another text, so this click closes the dialog. The registry
    // key is read after join(), when the application's run has ended.
    ui->click(IDCANCEL);
    ui->join();
    EXPECT_EQ(app.registryKey(), "Orvanta T209");
}

TEST_F(Screens, AFailedUpdateShowsTheErrorAndFinishOnceTheWorkerHasEnded) {
    addCamera(21);
    package(false);
    answer(IDYES);
    run();
    ASSERT_TRUE(textIs(driver->getText(1)));
    ui->click(GUIDlg::kNext);
    ASSERT_TRUE(textIs(driver->getText(7)));
    ASSERT_TRUE(ui->until([&] { return ui->text(IDCANCEL) == "Finish"; }));
    EXPECT_TRUE(ui->enabled(IDCANCEL));
    EXPECT_TRUE(ui->visible(IDCANCEL));
    for (int id : {GUIDlg::kNext, GUIDlg::kOverallBar, GUIDlg::kStepBar, GUIDlg::kLabel})
        EXPECT_FALSE(ui->visible(id)) << id;
}

TEST_F(Screens, ACameraLostDuringTheUpdateWaitsForTheWorkerBeforeFinish) {
    addCamera(21);
    package();
    answer(IDYES);
    run();
    ASSERT_TRUE(textIs(driver->getText(1)));
    ui->click(GUIDlg::kNext);
    // Waiting for position 16 places the loss in the middle of the download, which the label
    // confirms.
    ASSERT_TRUE(ui->until([&] { return ui->progress(GUIDlg::kStepBar).pos >= 16; }, 20000));
    EXPECT_EQ(ui->text(GUIDlg::kLabel), "Downloading firmware");
    EXPECT_FALSE(ui->visible(IDCANCEL));
    driver->connection()->setConnection(false);
    ASSERT_TRUE(textIs(driver->getText(7)));
    ASSERT_TRUE(ui->pumpUntilIdle());
    // The worker may already have ended by now, so the waiting text is checked only while it is
    // still busy.
    if (app.controller()->busy()) {
        EXPECT_EQ(ui->text(IDCANCEL), "please wait!");
        EXPECT_FALSE(ui->enabled(IDCANCEL));
    }
    ASSERT_TRUE(ui->until([&] { return !app.controller()->busy(); }, 20000));
    // The wait timer ticks every 500 ms. One tick after the worker has ended is enough for the
    // controller to offer Finish.
    ui->advance(500);
    EXPECT_EQ(ui->text(IDCANCEL), "Finish");
    EXPECT_TRUE(ui->enabled(IDCANCEL));
    EXPECT_EQ(app.controller()->state(), GUICtrl::eStateUpdateFailed);
}

// package() is not called, so the box lists the update version as none. The scripted Yes must have
// no effect: no bootloader command may be logged and the camera must still run its application.
TEST_F(Screens, WithoutAnOfferTheBoxSaysSoAndNoUpdateCanStart) {
    auto& cam = addCamera(21);
    answer(IDYES); // whoever answers: the box has OK only
    run();
    ASSERT_TRUE(textIs(driver->getText(1)));
    ui->click(GUIDlg::kNext);
    ASSERT_TRUE(textIs(GUICtrl::kNoOfferText));
    ASSERT_TRUE(ui->pumpUntilIdle());
    const auto boxes = mfc::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(boxes[0].text, std::string("The following versions were detected:\n\nModul    Installed Version    "
                                         "Update Version\n\nFirmware\t1.4\t\tnone\n\n") +
                                 GUICtrl::kNoOfferText + "\n");
    EXPECT_EQ(app.controller()->state(), GUICtrl::eStateNoUpdate);
    EXPECT_FALSE(ui->enabled(GUIDlg::kNext));
    EXPECT_FALSE(ui->visible(GUIDlg::kNext));
    EXPECT_EQ(ui->text(IDCANCEL), "Finish");
    EXPECT_EQ(bus->log().count("command", VLK_CMD_ENTER_BOOTLOADER), 0u);
    EXPECT_EQ(cam.withCore([](simbus::CameraCore& c) { return c.personality(); }), simbus::Personality::Application);
}

TEST_F(Screens, ADowngradeIsAskedForAndNoLeavesTheCamera) {
    addCamera(21);
    package();
    UpdateInfoUpdate u;
    u.camera = "Orvanta T209";
    UpdateInfoComponent older;
    // 1.2 is below the installed 1.4, yet the box must still offer Yes and No. After No the state
    // stays at the versions screen and the camera gets no bootloader command.
    older.version = "1.2"; // the camera has 1.4
    u.components.push_back(older);
    ASSERT_TRUE(UpdateInfoBuilder().add(u).write("updateinfo.xml"));
    answer(IDNO);
    run();
    ASSERT_TRUE(textIs(driver->getText(1)));
    ui->click(GUIDlg::kNext);
    ASSERT_TRUE(ui->until([&] { return mfc::MessageBoxLog().size() == 1 && ui->enabled(GUIDlg::kNext); }));
    const auto box = mfc::MessageBoxLog()[0];
    EXPECT_EQ(box.type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_NE(box.text.find("Firmware\t1.4\t\t1.2\n"), std::string::npos) << box.text;
    EXPECT_EQ(app.controller()->state(), GUICtrl::eStateShowVersion);
    EXPECT_EQ(bus->log().count("command", VLK_CMD_ENTER_BOOTLOADER), 0u);
}

TEST_F(Screens, ADamagedFirmwareFileEndsOnAFailureThatNamesTheLine) {
    auto& cam = addCamera(21);
    package();
    const std::string hex = HexBuilder(img, 0).fault(HexFault::Semicolon, 4).build();
    ASSERT_TRUE(writePackage(hex));
    // The flash is copied before the run, so the later comparison covers its whole content and
    // shows that nothing was erased or written.
    const auto before = cam.flash();
    answer(IDYES);
    run();
    ASSERT_TRUE(textIs(driver->getText(1)));
    ui->click(GUIDlg::kNext);
    ASSERT_TRUE(ui->until([&] { return ui->text(IDCANCEL) == "Finish"; }, 20000));
    const std::string text = ui->text(GUIDlg::kMainText);
    EXPECT_NE(text.find("(line 5: text outside a record)"), std::string::npos) << text;
    EXPECT_NE(text.find("was not sent to the camera"), std::string::npos) << text;
    EXPECT_EQ(app.controller()->state(), GUICtrl::eStateUpdateFailed);
    EXPECT_EQ(cam.flash(), before);
    EXPECT_EQ(cam.withCore([](simbus::CameraCore& c) { return c.personality(); }), simbus::Personality::Application);
}

TEST_F(Screens, TheVersionsTextIsRefusedANullBuffer) {
    run();
    EXPECT_EQ(app.controller()->getVersionText(nullptr, 10), nullptr);
    // The text is longer than this buffer, so it must be cut to 19 characters plus the terminator.
    char small[20];
    EXPECT_EQ(app.controller()->getVersionText(small, sizeof small), small);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

TEST_F(Screens, TheBusyAnimationStepsEveryFiftyMillisecondsAndWraps) {
    run();
    auto* dlg = static_cast<GUIDlg*>(ui->dialog());
    dlg->setBusyAnimation(true);
    ASSERT_TRUE(ui->pumpUntilIdle());
    EXPECT_EQ(ui->progress(GUIDlg::kStepBar).rangeHigh, 100);
    // Thirty ticks of 50 ms move the bar from 0 to 30. Of the next 71, seventy bring it to 100 and
    // the last one wraps it to 0.
    ui->advance(50 * 30);
    EXPECT_EQ(ui->progress(GUIDlg::kStepBar).pos, 30);
    ui->advance(50 * 71);
    EXPECT_EQ(ui->progress(GUIDlg::kStepBar).pos, 0); // 100, then back to 0
    ui->advance(50 * 5);
    dlg->setBusyAnimation(false);
    ASSERT_TRUE(ui->pumpUntilIdle());
    // A timer still running would tick ten times in 500 ms and reach 15; the bar staying at 5
    // shows that it was stopped.
    ui->advance(500);
    EXPECT_EQ(ui->progress(GUIDlg::kStepBar).pos, 5);
}

} // namespace
