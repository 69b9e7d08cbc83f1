#pragma once
// The process-wide tables a live window makes on first use (view classes, the bundle's resources and strings,
// the file exporters) live on. A test that counts live objects makes them with one window made and gone, and
// counts what that left among the objects it started with.
#include "capture/framework/camera/CCameraManager.h"
#include "capture/framework/camera/CModels.h"
#include "capture/framework/prefs/CPrefs.h"
#include "capture/framework/testing/RecordingFakes.h"
#include "capture/framework/windows/CCameraDrawer.h"
#include "capture/windows/fluorescence/FluorescenceDrawer.h"
#include "capture/windows/live/LiveWindow.h"
#include "capture/windows/main/MainWindow.h"
#include "capture/windows/measure/MeasurementDrawer.h"
#include "capture/windows/timelapse/TimeLapseDrawer.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <memory>

// The live objects the first call left (0 after it). A test with a camera library of its own passes its models
// and camera manager; else the window gets empty ones.
inline long MakeLiveWindowTables(CModels* models = nullptr, CCameraManager* manager = nullptr) {
    static bool made = false;
    if (made)
        return 0;
    made = true;
    const long before = CFStandInLiveObjectCount();
    {
        CPrefs prefs;
        CFArrayRef none = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
        std::unique_ptr<CModels> ownModels = models ? nullptr : std::make_unique<CModels>(none);
        CFRelease(none);
        std::unique_ptr<CCameraManager> ownManager = manager ? nullptr : std::make_unique<CCameraManager>();
        CCameraDrawer cameraDrawer;
        CMeasurementDrawer measurementDrawer;
        CFluorescenceDrawer fluorescenceDrawer;
        CTimeLapseDrawer timeLapseDrawer;
        CMainWindow main;
        FakeApplicationCallback app;
        CLiveWindow live(app, prefs.GetAppPrefs(), prefs.GetPrefsData(), models ? *models : *ownModels,
                         manager ? *manager : *ownManager, cameraDrawer, measurementDrawer, fluorescenceDrawer,
                         timeLapseDrawer, main.window);
    }
    return CFStandInLiveObjectCount() - before;
}
