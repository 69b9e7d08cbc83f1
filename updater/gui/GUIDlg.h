#pragma once
// The updater's one dialog (template 102). Every change of it is a message posted to it (WM_APP + 3, code and
// value), so any thread may change the screen; the dialog applies them on its own thread.

#include "platform/mfc/afxwin.h"

#include <atomic>
#include <cstdint>

class GUICtrl;

class GUIDlg : public mfc::CDialog {
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kMainText = 1000, kNext = 1001, kOverallBar = 1002, kStepBar = 1003, kLabel = 1004,
                         kCancel = IDCANCEL;
    static constexpr UINT kMsgChange = WM_APP + 3, kMsgChangeAlt = WM_APP + 2, kMsgNotice = WM_APP + 4,
                          kMsgVersions = WM_APP + 5;
    static constexpr UINT_PTR kBusyTimer = 32770, kWaitTimer = 32771;

    GUIDlg();
    ~GUIDlg() override;

    // Posting operations, one per code; each returns the result of the post. Any thread.
    BOOL setOverallPos(int pos) { return post(0, pos); }
    BOOL setStepPos(int pos) { return post(1, pos); }
    BOOL showOverallBar(bool show) { return post(2, show); }
    BOOL showStepBar(bool show) { return post(3, show); }
    BOOL setOverallRange(int first, int last);
    BOOL setStepRange(int first, int last);
    BOOL setBusyAnimation(bool on) { return post(6, on); }
    BOOL setLabelText(const char* text) { return post(7, text); }
    BOOL showLabel(bool show) { return post(8, show); }
    BOOL setMainText(const char* text) { return post(9, text); }
    BOOL enableNext(bool enable) { return post(11, enable); }
    BOOL enableCancel(bool enable) { return post(12, enable); }
    BOOL showNext(bool show) { return post(13, show); }
    BOOL showCancel(bool show) { return post(14, show); }
    BOOL setCancelText(const char* text) { return post(16, text); }
    // Posts a heap copy that the dialog frees.
    BOOL setCaption(const char* text);
    // Asks the screen controller, on the dialog thread, for the next screen. Any thread.
    BOOL postNextScreen() { return PostMessage(kMsgNotice, 0, 0); }
    // Tells the screen controller, on the dialog thread, that the versions are read. Any thread.
    BOOL postVersionsReady() { return PostMessage(kMsgVersions, 0, 0); }

    // The versions box; true for Yes. Runs on the calling thread.
    bool askVersions(const char* text);
    // The versions box without a choice (OK only). Runs on the calling thread.
    void showVersions(const char* text);
    void setController(GUICtrl* controller) { controller_ = controller; }
    void startWaitTimer() { SetTimer(kWaitTimer, 500); }
    void stopWaitTimer() { KillTimer(kWaitTimer); }

    static void registerTemplate();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(int id) override;
    void OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT message, WPARAM w, LPARAM l) override;
    void OnDropMessage(UINT message, WPARAM w, LPARAM l) override;

private:
    BOOL post(int code, intptr_t value) { return PostMessage(kMsgChange, WPARAM(code), LPARAM(value)); }
    BOOL post(int code, const char* text) { return post(code, reinterpret_cast<intptr_t>(text)); }
    void change(int code, LPARAM value);

    HICON icon_ = nullptr;
    GUICtrl* controller_ = nullptr;
    mfc::CProgressCtrl* overallBar_ = nullptr;
    mfc::CProgressCtrl* stepBar_ = nullptr;
    UINT_PTR busyTimer_ = 0;
    std::atomic<int> overallFirst_{0}, overallLast_{0}, stepFirst_{0}, stepLast_{0};
};
