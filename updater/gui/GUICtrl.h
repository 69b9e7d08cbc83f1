#pragma once
// The screen controller: what the updater's dialog shows and when the update runs. Screen logic and the
// versions box run on the dialog thread only; notices from the bus library's and the driver's threads are posted
// there, and the component loop runs on a worker of its own.

#include "Toolkit_Orvanta/Common/TKEvent.h"
#include "Toolkit_Orvanta/Common/TKThreadedMessageQueue.h"
#include "updater/driver/ScreenControl.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

class GUIDlg;
class UpdateBase;

class GUICtrl : public ScreenControlIF {
public:
    enum State : int {
        eStateCamDisconnected = 0,
        eStateCamConnected = 1,
        eStateShowVersion = 2,
        eStateUpdating = 3,
        eStateUpdateSuccess = 4,
        eStateUpdateFailed = 5,
        eStateNoUpdate = 6,
    };

    explicit GUICtrl(UpdateBase* driver);
    ~GUICtrl() noexcept(false);
    GUICtrl(const GUICtrl&) = delete;
    GUICtrl& operator=(const GUICtrl&) = delete;

    void setDialog(GUIDlg* dialog);
    // Dialog thread: the dialog is initialised.
    void GuiIsReady();
    // Dialog thread: computes and shows the next screen; the result of the last posting, or for the versions
    // screen the last update result.
    int nextScreen();
    // Dialog thread: one tick of the failure screen's wait for the update thread.
    void onWaitTick();
    // Dialog thread: the versions were read on the worker; shows the versions box.
    void onVersionsReady();
    // The versions text in `buffer` (room for `size` bytes, cut to fit); null for a null buffer. Reads the
    // description and asks the camera: worker thread.
    char* getVersionText(char* buffer, size_t size);

    void onConnectionChanged(bool connected) override;
    void onComponentDone(int index, int result) override;
    void showStepPosition(int step, const char* label) override;

    int state() const { return state_.load(); }
    bool busy() const { return busy_.load(); }

    // The main text of the screen without an update to offer.
    static constexpr const char* kNoOfferText =
        "No firmware update is offered for this camera: updateinfo.xml beside the updater names none for it.";

private:
    // Shows the screen of the present state (dialog thread).
    int showScreen();
    static void componentLoop(unsigned long message, void* user);
    void runComponents();
    // Worker: reads the installed and the offered versions and tells the dialog.
    void prepareVersions();
    char* buildVersionText(char* buffer, size_t size, bool offered);

    GUIDlg* dialog_ = nullptr;
    UpdateBase* driver_;
    TKEvent done_;
    std::atomic<int> lastResult_{0};
    std::atomic<int> state_{eStateCamDisconnected}; // written on the dialog thread only
    TKThreadedMessageQueue worker_;
    std::atomic<bool> busy_{false};
    unsigned waitCounter_ = 0; // dialog thread only
    bool preparing_ = false;   // the worker reads the versions; dialog thread only
    bool noOffer_ = false;     // screen 6 for want of an offer; dialog thread only
    std::mutex versionsMutex_;
    std::string versionsText_; // guarded by versionsMutex_
    bool offered_ = false;     // guarded by versionsMutex_
};
