#pragma once
// The updater's application object: its start-up runs the dialog once and then ends the program.

#include "platform/mfc/afxwin.h"

#include <atomic>

class UpdateBase;
class GUICtrl;

// The program's update driver, built at the start of main before the application object, destroyed after it.
extern std::atomic<UpdateBase*> theUpdateDriver;

class GUIApp : public mfc::CWinApp {
public:
    BOOL InitInstance() override;
    // The controller while the dialog runs (null otherwise).
    GUICtrl* controller() const { return controller_.load(); }

private:
    std::atomic<GUICtrl*> controller_{nullptr};
};
