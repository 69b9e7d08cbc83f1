#pragma once
// Drives a modal dialog of the model from a test: the dialog runs on a thread of its own (the dialog thread),
// the test clicks, waits until the dialog is idle or a condition holds, moves the manual timer clock and reads
// the controls.

#include "platform/mfc/afxwin.h"

#include <chrono>
#include <functional>
#include <thread>

namespace mfc {

class TestDriver {
public:
    // Starts `run` (DoModal, or an application's Run) on the dialog thread, with the manual timer clock.
    explicit TestDriver(std::function<void()> run) {
        SetManualTimerClock(true);
        thread_ = std::thread(std::move(run));
    }
    ~TestDriver() { join(); }
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    // Waits until the application's main window runs; null after 5 s.
    CDialog* waitForDialog(CWinApp& app) {
        return until([&] { return app.m_pMainWnd.load() && app.m_pMainWnd.load()->running(); })
                   ? app.m_pMainWnd.load()
                   : nullptr;
    }
    void attach(CDialog* dialog) { dialog_ = dialog; }
    CDialog* dialog() const { return dialog_; }

    void click(int id) { dialog_->PostMessage(WM_COMMAND, WPARAM(id), 0); }
    // True when the dialog has waited with an empty queue twice in a row (real time limit 5 s).
    bool pumpUntilIdle() {
        int quiet = 0;
        return until([&] {
            quiet = dialog_->idle() ? quiet + 1 : 0;
            return quiet >= 3 || !dialog_->running();
        });
    }
    bool until(const std::function<bool()>& condition, int limitMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Moves the timer clock in steps of `stepMs`, letting the dialog handle what falls due at each.
    void advance(uint32_t ms, uint32_t stepMs = 10) {
        for (uint32_t done = 0; done < ms; done += stepMs) {
            AdvanceTimerClock(std::min(stepMs, ms - done));
            pumpUntilIdle();
        }
    }

    std::string text(int id) const { return dialog_->control(id).text; }
    bool enabled(int id) const { return dialog_->control(id).enabled; }
    bool visible(int id) const { return dialog_->control(id).visible; }
    ControlState progress(int id) const { return dialog_->control(id); }
    std::string caption() const { return dialog_->GetWindowText(); }
    bool render(const char* path) const { return RenderDialogPng(*dialog_, path); }

    void join() {
        if (thread_.joinable())
            thread_.join();
        SetManualTimerClock(false);
    }
    std::thread::id dialogThread() const { return thread_.get_id(); }

private:
    std::thread thread_;
    CDialog* dialog_ = nullptr;
};

} // namespace mfc
