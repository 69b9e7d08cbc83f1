/*
 * Runs the updater's dialog once during start-up: it takes the global update driver, opens the
 * camera connection, and publishes the dialog and its controller through atomic pointers while the
 * dialog is open.
 */
#include "updater/gui/GUIApp.h"

#include "updater/camera/ConnectionBase.h"
#include "updater/driver/UpdateBase.h"
#include "updater/gui/GUICtrl.h"
#include "updater/gui/GUIDlg.h"

std::atomic<UpdateBase*> theUpdateDriver{nullptr};

BOOL GUIApp::InitInstance() {
    mfc::InitCommonControlsEx(nullptr);
    UpdateBase* driver = theUpdateDriver.load();
    if (driver == nullptr)
        return FALSE;
    driver->connection()->init();
    driver->connection()->FindAndConnectCamera(false);
    SetRegistryKey(driver->getCameraName());
    {
        GUIDlg dialog;
        auto controller = std::make_unique<GUICtrl>(driver);
        controller_.store(controller.get());
        m_pMainWnd.store(&dialog);
        controller->setDialog(&dialog);
        dialog.DoModal();
        // Both pointers are cleared before their objects are destroyed, so a later load gives null
        // and not an old address.
        m_pMainWnd.store(nullptr);
        controller_.store(nullptr);
        // The controller goes first: once it has detached, no thread posts to the dialog.
        controller.reset();
    }
    return FALSE;
}
