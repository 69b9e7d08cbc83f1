// orvanta-updater: the firmware updater. With a display ($DISPLAY) its dialog is a window on the screen and the
// user works it. Headless (with --headless, without a display, or when ORVANTA_UPDATER_SCRIPT names a script) it
// runs over the dialog model: the script of user actions plays the user and each screen's main text is printed
// as it appears.
//
// Script lines: "yes" or "no" answer the next versions box (given before the box or after the step that opens
// it: a box waits for the script's next answer while one is still to come, else it is answered no); "next"
// presses Next once it is enabled; "finish" presses the Cancel button once it reads Finish; "cancel" presses it
// once it is enabled.
// Without a script the updater shows its first screen and is cancelled.

#include "platform/mfc/Screen.h"
#include "platform/mfc/TestDriver.h"
#include "updater/driver/Orvanta1394Update.h"
#include "updater/gui/GUIApp.h"
#include "updater/gui/GUIDlg.h"
#include "updater/log/Log.h"
#include "updater/platform/TimeBase.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kStepLimitMs = 10 * 60 * 1000;

std::mutex answersMutex;
std::condition_variable answersChanged;
std::deque<int> answers; // guarded by answersMutex
int answersToCome = 0;   // yes/no steps of the script not yet played, guarded by answersMutex

bool isAnswer(const std::string& step) {
    return step == "yes" || step == "no";
}

std::vector<std::string> readScript() {
    std::vector<std::string> lines;
    const char* path = std::getenv("ORVANTA_UPDATER_SCRIPT");
    if (path == nullptr || *path == 0)
        return {"cancel"};
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "orvanta-updater: cannot read the script %s\n", path);
        return {"cancel"};
    }
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

std::string oneLine(std::string text) {
    for (auto& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// Plays the script against the running dialog and prints each new screen; false when a step could not be done.
bool play(GUIApp& app, const std::vector<std::string>& script) {
    using namespace std::chrono;
    mfc::CDialog* dialog = nullptr;
    for (int i = 0; i < 5000 && dialog == nullptr; ++i) {
        mfc::CDialog* d = app.m_pMainWnd.load();
        if (d != nullptr && d->running())
            dialog = d;
        else
            std::this_thread::sleep_for(milliseconds(1));
    }
    if (dialog == nullptr)
        return false;
    std::string shown;
    auto watch = [&] {
        const std::string now = dialog->control(GUIDlg::kMainText).text;
        if (now != shown) {
            shown = now;
            std::printf("screen: %s\n", oneLine(now).c_str());
            std::fflush(stdout);
        }
    };
    auto waitFor = [&](auto condition) {
        const auto end = steady_clock::now() + milliseconds(kStepLimitMs);
        while (!condition()) {
            watch();
            if (!dialog->running() || steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(milliseconds(2));
        }
        watch();
        return true;
    };
    bool ok = true;
    for (const auto& step : script) {
        if (isAnswer(step)) {
            std::lock_guard lock(answersMutex);
            answers.push_back(step == "yes" ? IDYES : IDNO);
            --answersToCome;
            answersChanged.notify_all();
        } else if (step == "next") {
            ok = waitFor([&] {
                const auto c = dialog->control(GUIDlg::kNext);
                return c.enabled && c.visible && dialog->idle();
            });
            if (ok)
                dialog->PostMessage(WM_COMMAND, GUIDlg::kNext, 0);
        } else if (step == "finish" || step == "cancel") {
            ok = waitFor([&] {
                const auto c = dialog->control(IDCANCEL);
                return c.enabled && c.visible && (step == "cancel" || c.text == "Finish");
            });
            if (ok) {
                std::printf("button: %s\n", dialog->control(IDCANCEL).text.c_str());
                dialog->PostMessage(WM_COMMAND, IDCANCEL, 0);
            }
        } else {
            std::fprintf(stderr, "orvanta-updater: unknown script step \"%s\"\n", step.c_str());
            ok = false;
        }
        if (!ok)
            break;
    }
    {
        // A box still open waits for no more answers.
        std::lock_guard lock(answersMutex);
        answersToCome = 0;
        answersChanged.notify_all();
    }
    if (!ok && dialog->running())
        dialog->PostMessage(WM_COMMAND, IDCANCEL, 0);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    updaterInstallTimeBase();
    const char* scriptSetting = std::getenv("ORVANTA_UPDATER_SCRIPT");
    const bool scripted = scriptSetting != nullptr && *scriptSetting != 0;
    const bool onScreen = !scripted && mfc::ChooseFrontEnd(argc, argv);
    // Built before the application object and destroyed after it: its worker outlives the dialog.
    auto driver = std::make_unique<Orvanta1394Update>();
    theUpdateDriver.store(driver.get());
    bool ok = true;
    if (onScreen) {
        // The user answers the versions box on the screen.
        GUIApp app;
        app.Run();
    } else {
        mfc::SetMessageBoxResponder([](const mfc::MessageBoxRecord& box) {
            std::printf("box \"%s\": %s\n", box.title.c_str(), oneLine(box.text).c_str());
            std::unique_lock lock(answersMutex);
            // The box is answered once it is shown: the script's answer may still be on its way.
            answersChanged.wait_for(lock, std::chrono::milliseconds(kStepLimitMs),
                                    [] { return !answers.empty() || answersToCome <= 0; });
            int a = IDNO;
            if (!answers.empty()) {
                a = answers.front();
                answers.pop_front();
            }
            std::printf("answer: %s\n", a == IDYES ? "yes" : "no");
            std::fflush(stdout);
            return a;
        });
        GUIApp app;
        const auto script = readScript();
        {
            std::lock_guard lock(answersMutex);
            answersToCome = int(std::count_if(script.begin(), script.end(), isAnswer));
        }
        std::atomic<bool> played{false};
        std::thread user([&] { played = play(app, script); });
        app.Run();
        user.join();
        ok = played.load();
    }
    theUpdateDriver.store(nullptr);
    driver.reset();
    if (onScreen)
        mfc::CloseScreen();
    LogClose();
    return ok ? 0 : 1;
}
