#pragma once
// The updater's dialog run by a test over simulated cameras: the application on a dialog thread of its own with
// the driver, ended with Cancel (if still open) after the test.

#include "../../camera/tests/UpdaterBus.h"

#include "platform/mfc/TestDriver.h"
#include "updater/gui/GUIApp.h"
#include "updater/gui/GUICtrl.h"
#include "updater/gui/GUIDlg.h"

#include <memory>

class UpdaterDialog : public UpdaterBus {
protected:
    void TearDown() override {
        endDialog();
        mfc::SetMessageBoxResponder(nullptr);
        UpdaterBus::TearDown();
    }
    void run() {
        driver = std::make_unique<Orvanta1394Update>();
        theUpdateDriver.store(driver.get());
        ui = std::make_unique<mfc::TestDriver>([this] { app.Run(); });
        ui->attach(ui->waitForDialog(app));
        ASSERT_NE(ui->dialog(), nullptr);
        ASSERT_TRUE(ui->pumpUntilIdle());
    }
    void endDialog() {
        if (ui) {
            // Only the test ends the dialog, so a main window still set is alive.
            if (app.m_pMainWnd.load() != nullptr)
                ui->click(IDCANCEL);
            ui->join();
        }
        ui.reset();
        theUpdateDriver.store(nullptr);
    }
    bool textIs(const char* t) {
        return ui->until([&] { return ui->text(GUIDlg::kMainText) == t; });
    }

    GUIApp app;
    std::unique_ptr<mfc::TestDriver> ui;
};
