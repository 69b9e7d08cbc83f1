// The exporters' settings dialog on an X server of the test's own, with no script: the window waits for
// the user, whose typing and clicks (XTest) set the values; a value the exporter does not take beeps and
// keeps the window open.

#include "platform/carbon/Appearance.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Screen.h"
#include "platform/carbon/testing/ScreenTest.h"
#include "platform/quicktime/ImageCompression.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace carbon::testing;

// The user's steps, one per timer tick once the settings window is painted on X.
struct User {
    Display* display = nullptr;
    std::vector<std::function<void(WindowRef, Window)>> steps;
    size_t done = 0;
    double giveUp = 0;

    // Recognises the dialog by its OK control, so another window that happens to be in front is
    // not taken for it. Returns null until the dialog is there.
    static WindowRef settingsWindow() {
        WindowRef w = FrontWindow();
        const ControlID ok{kQTStandInSettingsSignature, kQTStandInSettingsOKID};
        ControlRef c = nullptr;
        return w && GetControlByID(w, &ok, &c) == noErr && c ? w : nullptr;
    }
    static void tick(EventLoopTimerRef timer, void* data) {
        auto* u = static_cast<User*>(data);
        WindowRef w = settingsWindow();
        if (!w)
            return;
        if (harnessNow() > u->giveUp) {
            QuitAppModalLoopForWindow(w);
            RemoveEventLoopTimer(timer);
            return;
        }
        const Window id = Window(CarbonStandInScreenWindowID(w));
        // A step waits for a later tick until the window exists on X and its pixels can be
        // captured; input sent earlier could miss it. Once the steps are used up, ticks do nothing
        // more until the time limit.
        if (!id || captureWindow(u->display, id).rgb.empty() || u->done == u->steps.size())
            return;
        // The counter moves on before the step runs, so a tick that came in during the step would
        // not repeat it.
        u->steps[u->done++](w, id);
    }
    // Clicks a control of the window at its centre.
    void click(SInt32 control) {
        // Queues the click instead of making it. The step keeps a pointer to this User, which must
        // therefore stay in place until run() returns.
        steps.push_back([this, control](WindowRef w, Window id) {
            const ControlID cid{kQTStandInSettingsSignature, control};
            ControlRef c = nullptr;
            GetControlByID(w, &cid, &c);
            HIRect r{};
            HIViewGetBounds(c, &r);
            // The bounds are in the control's own coordinates; a null destination converts them to
            // the window's, which the click needs.
            HIViewConvertRect(&r, c, nullptr);
            xtestClick(display, id, int(r.origin.x + r.size.width / 2), int(r.origin.y + r.size.height / 2));
        });
    }
    // Clicks the field, empties it and types the text.
    void retype(SInt32 control, const std::string& text) {
        // Click and typing are separate steps and so fall on different ticks, which gives the
        // dialog time to move the focus in between.
        click(control);
        steps.push_back([this, text](WindowRef, Window) {
            // Removes at most eight characters before the caret, so a field with longer text would
            // not end up empty.
            for (int i = 0; i < 8; ++i)
                xtestKey(display, XK_BackSpace);
            xtestType(display, text);
        });
    }
    void run(ComponentResult want, GraphicsExportComponent ci) {
        giveUp = harnessNow() + 15;
        EventLoopTimerRef t = nullptr;
        // The request below blocks until the dialog closes, so the user has to act from a timer
        // that fires inside the dialog's own event loop.
        InstallEventLoopTimer(GetMainEventLoop(), 0.05, 0.05, tick, this, &t);
        EXPECT_EQ(GraphicsExportRequestSettings(ci, nullptr, nullptr), want);
        RemoveEventLoopTimer(t);
        EXPECT_EQ(done, steps.size()) << "the user did not get through the steps";
    }
};

class SettingsOnScreen : public ScreenTest {
protected:
    // The settings atoms as bytes, to compare before and after.
    static std::vector<char> saved(GraphicsExportComponent ci) {
        QTAtomContainer h = nullptr;
        EXPECT_EQ(GraphicsExportGetSettingsAsAtomContainer(ci, &h), noErr);
        // Copies the bytes out because the container is disposed of before returning.
        std::vector<char> b(*h, *h + GetHandleSize(h));
        DisposeHandle(h);
        return b;
    }
};

TEST_F(SettingsOnScreen, TypedValuesAreTakenWithOk) {
    GraphicsExportComponent tiff = OpenDefaultComponent(GraphicsExporterComponentType, kQTFileTypeTIFF);
    User u;
    u.display = user_;
    u.retype(kQTStandInSettingsDepthID, "40");
    u.retype(kQTStandInSettingsCompressionID, "lzw");
    u.click(kQTStandInSettingsOKID);
    u.run(noErr, tiff);
    long depth = 0;
    GraphicsExportGetDepth(tiff, &depth);
    EXPECT_EQ(depth, 40);
    const std::vector<char> atoms = saved(tiff);
    // The stored value is a four-character code, so the typed "lzw" is looked for with a trailing
    // space, anywhere among the atoms' bytes.
    EXPECT_NE(std::string(atoms.begin(), atoms.end()).find("lzw "), std::string::npos) << "LZW was not taken";
    CloseComponent(tiff);

    GraphicsExportComponent png = OpenDefaultComponent(GraphicsExporterComponentType, kQTFileTypePNG);
    const std::vector<char> before = saved(png);
    // A second User, because done and steps still hold the first run's state.
    User v;
    v.display = user_;
    v.click(kQTStandInSettingsInterlaceID);
    v.click(kQTStandInSettingsOKID);
    v.run(noErr, png);
    EXPECT_NE(saved(png), before) << "interlacing was not switched on";
    CloseComponent(png);
}

TEST_F(SettingsOnScreen, ARefusedValueBeepsAndCancelKeepsTheSettings) {
    GraphicsExportComponent jpeg = OpenDefaultComponent(GraphicsExporterComponentType, kQTFileTypeJPEG);
    const std::vector<char> before = saved(jpeg);
    // The count keeps growing, so the test compares against its value before the dialog.
    const long beeps = CarbonStandInBeepCount();
    User u;
    u.display = user_;
    u.retype(kQTStandInSettingsQualityID, "5000");
    u.click(kQTStandInSettingsOKID);
    // This step can run just if the dialog is still open after OK, so it checks the refusal as
    // well as the single beep.
    u.steps.push_back([&](WindowRef, Window) { EXPECT_EQ(CarbonStandInBeepCount(), beeps + 1); });
    u.click(kQTStandInSettingsCancelID);
    u.run(userCanceledErr, jpeg);
    EXPECT_EQ(saved(jpeg), before);
    CloseComponent(jpeg);
}

} // namespace
