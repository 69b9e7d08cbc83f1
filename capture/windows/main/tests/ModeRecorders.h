/*
 * Replaces the two mode objects and the fluorescence drawer with subclasses that log calls instead
 * of doing the real work (three live window methods do both), so a test can compare the order of
 * calls across the three objects in a single vector. UseRecordingModeObjects has to run before
 * CMainWindow::Init, because the makers run there; an Init then puts the new objects' addresses
 * into the caller's pointers. The log belongs to the caller and has to outlive the recorders. The
 * fluorescence recorder does not come from the makers: the test creates it and hands it to Init.
 */
#pragma once
// Recording mode objects and drawers for the main window's and the application's tests: every call the
// main window makes of them goes into one log as "live.Name", "gallery.Name(argument)", "fluorescence.Name";
// the answers (the gallery's consent to stop, the live image driver) are settable.

#include "capture/framework/testing/RecordingFakes.h"
#include "capture/windows/fluorescence/FluorescenceDrawer.h"
#include "capture/windows/gallery/GalleryWindow.h"
#include "capture/windows/live/LiveWindow.h"
#include "capture/windows/main/MainWindow.h"

#include <string>
#include <vector>

using CallLog = std::vector<std::string>;

// The prefix has to be a string literal, since it is joined to the stringized name at compile
// time: "live." and StopCamera give "live.StopCamera". The override keyword turns a changed
// signature in the base class into a compile error instead of a call that silently goes
// unrecorded.
#define ORV_RECORD0(prefix, name) \
    void name() override { log_->push_back(prefix #name); }
// The argument is logged as the method receives it, after any narrowing to type, so an SInt16
// method handed the pinned value logs "(32767)" and an SInt32 one can log "(70000)".
#define ORV_RECORD1(prefix, name, type) \
    void name(type v) override { log_->push_back(prefix #name "(" + std::to_string(v) + ")"); }

class RecordingLiveWindow : public CLiveWindow {
public:
    RecordingLiveWindow(CallLog* log, CApplicationCallbackIF& a, CAppPrefs& ap, CPrefsIF& p, CModels& m,
                        CCameraManager& cm, CCameraDrawer& cd, CMeasurementDrawer& md, CFluorescenceDrawer& fd,
                        CTimeLapseDrawer& td, WindowRef w)
        : CLiveWindow(a, ap, p, m, cm, cd, md, fd, td, w), log_(log) {}

    // Logs whether there is a camera but not which one; the null form lets a test see the camera
    // being taken away from the live view.
    void SetCamera(CCamera* camera) override { log_->push_back(camera ? "live.SetCamera" : "live.SetCamera(null)"); }
    void StartCamera(CCamera* camera) override { log_->push_back(camera ? "live.StartCamera" : "live.StartCamera(null)"); }
    ORV_RECORD0("live.", StopCamera)
    ORV_RECORD0("live.", CameraRemoved)
    CLiveImageIF* GetLiveImageIF() override { return driver; }
    void ResetWindow() override {
        // Logged before the base runs, so that whatever the base calls among the methods
        // overridden here appears after this entry, in true call order.
        log_->push_back("live.ResetWindow");
        CLiveWindow::ResetWindow();
    }
    OSStatus HandleKey(EventRef) override {
        log_->push_back("live.HandleKey");
        return keyAnswer;
    }
    OSStatus HandleMouseMoved(EventRef) override {
        log_->push_back("live.HandleMouseMoved");
        return noErr;
    }
    void HandleContextMenu(EventRef) override { log_->push_back("live.HandleContextMenu"); }
    ORV_RECORD0("live.", HandleSelectAll)
    ORV_RECORD0("live.", SetNextImageString)
    ORV_RECORD0("live.", SetAutoSaveTargetString)
    ORV_RECORD0("live.", UpdateMinimizeGain)
    void SetPrefixString() override {
        log_->push_back("live.SetPrefixString");
        CLiveWindow::SetPrefixString();
    }
    void SetDescriptionString() override {
        log_->push_back("live.SetDescriptionString");
        CLiveWindow::SetDescriptionString();
    }
    ORV_RECORD0("live.", HandleButton_ZoomIn)
    ORV_RECORD0("live.", HandleButton_ZoomOut)
    ORV_RECORD0("live.", HandleButton_Rotation)
    ORV_RECORD1("live.", Handle_Button_Exposure, SInt16)
    ORV_RECORD1("live.", Handle_Button_Hand, SInt16)
    ORV_RECORD1("live.", Handle_Button_Crop, SInt16)
    ORV_RECORD1("live.", Handle_Button_Balance, SInt16)
    ORV_RECORD0("live.", Handle_Button_ResetBalance)
    ORV_RECORD0("live.", Handle_Button_Capture)
    ORV_RECORD0("live.", Handle_Slider_Exposure_Cam)
    ORV_RECORD0("live.", Handle_Slider_Gain_Cam)
    ORV_RECORD0("live.", Handle_Button_AutoExposure)
    ORV_RECORD1("live.", Handle_Menu_LiveResolution, SInt32)
    ORV_RECORD1("live.", Handle_Menu_CaptureResolution, SInt32)
    ORV_RECORD0("live.", Handle_Button_StopCapture)
    ORV_RECORD0("live.", Handle_Slider_Saturation_Cam)
    ORV_RECORD0("live.", Handle_Slider_Gamma)
    ORV_RECORD0("live.", Handle_Check_MinimizeGain)
    ORV_RECORD0("live.", Handle_Slider_ColorBalance_Red)
    ORV_RECORD0("live.", Handle_Slider_ColorBalance_Green)
    ORV_RECORD0("live.", Handle_Slider_ColorBalance_Blue)
    ORV_RECORD0("live.", Handle_Slider_Contrast)
    ORV_RECORD0("live.", Handle_Slider_Brightness)
    ORV_RECORD1("live.", Handle_Button_GraphTool_Live, SInt16)
    ORV_RECORD1("live.", Handle_Menu_GraphTool_Live, SInt16)
    ORV_RECORD0("live.", Reset_Contrast)
    ORV_RECORD0("live.", Reset_Brightness)
    ORV_RECORD0("live.", Reset_Gamma)
    ORV_RECORD0("live.", Reset_Saturation)
    ORV_RECORD0("live.", Reset_ColorBalance_Red)
    ORV_RECORD0("live.", Reset_ColorBalance_Green)
    ORV_RECORD0("live.", Reset_ColorBalance_Blue)
    ORV_RECORD0("live.", Reset_HistogramLevels)
    ORV_RECORD0("live.", Handle_MenuButton_Camera)
    ORV_RECORD0("live.", Handle_Button_Gray)

    CLiveImageIF* driver = nullptr;
    // What HandleKey returns; noErr means the key was handled.
    OSStatus keyAnswer = noErr;

private:
    // Not owned, and dereferenced without a check, so it must not be null.
    CallLog* log_;
};

class RecordingGalleryWindow : public CGalleryWindow {
public:
    RecordingGalleryWindow(CallLog* log, CApplicationCallbackIF& a, CAppPrefs& ap, CPrefsIF& p, CFluorescenceDrawer& fd,
                           WindowRef w)
        : CGalleryWindow(a, ap, p, fd, w), log_(log) {}

    ORV_RECORD0("gallery.", StartGallery)
    bool StopGallery(unsigned char force) override {
        // The unsigned char is promoted to int, so a force of 0 is logged as "(0)" and not as a
        // character.
        log_->push_back("gallery.StopGallery(" + std::to_string(force) + ")");
        // False plays a gallery that refuses to be left: the main window then stays in gallery
        // mode and HandleQuit answers 0.
        return mayStop;
    }
    ORV_RECORD0("gallery.", ResetWindow)
    OSStatus HandleMouseMoved(EventRef) override {
        log_->push_back("gallery.HandleMouseMoved");
        return noErr;
    }
    void HandleContextMenu(EventRef) override { log_->push_back("gallery.HandleContextMenu"); }
    ORV_RECORD0("gallery.", HandleSelectAll)
    ORV_RECORD0("gallery.", HandleButton_ZoomIn)
    ORV_RECORD0("gallery.", HandleButton_ZoomOut)
    ORV_RECORD0("gallery.", HandleButton_Rotation)
    ORV_RECORD1("gallery.", Handle_Button_Exposure, SInt16)
    ORV_RECORD1("gallery.", Handle_Button_Hand, SInt16)
    ORV_RECORD1("gallery.", Handle_Button_Crop, SInt16)
    ORV_RECORD1("gallery.", Handle_Button_Balance, SInt16)
    ORV_RECORD0("gallery.", Handle_Button_ResetBalance)
    ORV_RECORD0("gallery.", Handle_Button_Gray)
    ORV_RECORD0("gallery.", ChangeGallery)
    ORV_RECORD0("gallery.", Reset_Contrast)
    ORV_RECORD0("gallery.", Reset_Brightness)
    ORV_RECORD0("gallery.", Reset_Gamma)
    ORV_RECORD0("gallery.", Reset_Saturation)
    ORV_RECORD0("gallery.", Reset_ColorBalance_Red)
    ORV_RECORD0("gallery.", Reset_ColorBalance_Green)
    ORV_RECORD0("gallery.", Reset_ColorBalance_Blue)
    ORV_RECORD0("gallery.", Reset_HistogramLevels)

    bool mayStop = true;

private:
    CallLog* log_;
};

// Apart from this one notification it is the real drawer with a real window, so it opens and
// closes as usual. The base version of MainWindowModeChanged does not run, so nothing it would do
// to the drawer can be seen in a test that uses this class.
class RecordingFluorescenceDrawer : public CFluorescenceDrawer {
public:
    explicit RecordingFluorescenceDrawer(CallLog* log) : log_(log) {}
    ORV_RECORD0("fluorescence.", MainWindowModeChanged)

private:
    CallLog* log_;
};

#undef ORV_RECORD0
#undef ORV_RECORD1

// Makes the main window build the recording mode objects into log, reporting them through the pointers.
inline void UseRecordingModeObjects(CallLog* log, RecordingLiveWindow** live, RecordingGalleryWindow** gallery) {
    // The makers are static state of CMainWindow and the lambdas copy the three pointers, not what
    // they point to. The log and both pointer variables must therefore stay alive until the makers
    // are replaced, which a fixture does with SetModeObjectMakers(nullptr, nullptr).
    CMainWindow::SetModeObjectMakers(
        [=](CApplicationCallbackIF& a, CAppPrefs& ap, CPrefsIF& p, CModels& m, CCameraManager& cm, CCameraDrawer& cd,
            CMeasurementDrawer& md, CFluorescenceDrawer& fd, CTimeLapseDrawer& td, WindowRef w) -> CLiveWindow* {
            *live = new RecordingLiveWindow(log, a, ap, p, m, cm, cd, md, fd, td, w);
            // The main window owns the returned object. The caller's pointer is for looking only
            // and goes stale when a further Init replaces the object or the window is destroyed.
            return *live;
        },
        [=](CApplicationCallbackIF& a, CAppPrefs& ap, CPrefsIF& p, CFluorescenceDrawer& fd,
            WindowRef w) -> CGalleryWindow* {
            *gallery = new RecordingGalleryWindow(log, a, ap, p, fd, w);
            return *gallery;
        });
}
