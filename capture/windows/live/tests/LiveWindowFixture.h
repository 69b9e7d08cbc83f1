/*
 * Builds a live window in steps that depend on each other. SetUp makes the preferences, camera
 * manager, drawers and main window that the live window is constructed with; make() then turns
 * model XML into the catalogue and creates the live window on it. attach() hands that catalogue to
 * the manager, so it comes after make(). Alerts raised on the way land in alerts through answer(),
 * while menus get menuAnswer. TearDown destroys the live window before the objects it was built
 * on.
 */
#pragma once
// The live window on the main window's live view, over Stelmar's double (frames stepped by the test), with
// the application's graphics list, a catalogue of the test's own models and a responder that answers every
// alert and notes its text.

#include "capture/framework/camera/CCameraManager.h"
#include "capture/framework/camera/CModels.h"
#include "capture/framework/prefs/CPrefs.h"
#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/testing/RecordingFakes.h"
#include "capture/framework/tests/CameraFixture.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CCameraDrawer.h"
#include "capture/windows/fluorescence/FluorescenceDrawer.h"
#include "capture/windows/live/LiveWindow.h"
#include "capture/windows/live/tests/LiveWindowTables.h"
#include "capture/windows/main/MainWindow.h"
#include "capture/windows/measure/GraphicList.h"
#include "capture/windows/measure/MeasurementDrawer.h"
#include "capture/windows/timelapse/TimeLapseDrawer.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/Resources.h"
#include "platform/quicktime/Components.h"
#include "platform/quicktime/ImageCompression.h"

#include <memory>
#include <string>
#include <vector>

// A model of (type, subtype) with these live entries (text, mode); without MaxGain and MaxEposureTime unless
// given.
inline std::string liveModelXml(int type, int subtype, const std::vector<std::pair<std::string, int>>& live,
                                const std::string& extra = "") {
    // extra goes in as raw plist XML between two keys, so it must consist of whole key and value
    // pairs.
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CamType</key><integer>" +
                    std::to_string(type) + "</integer><key>CamSubType</key><integer>" + std::to_string(subtype) +
                    "</integer><key>CamType_Text</key><string>Test</string>" + extra + "<key>Live</key><array>";
    // The texts are not escaped: a menu text with & or < would make the XML malformed.
    for (const auto& e : live)
        s += "<dict><key>Menu_Text</key><string>" + e.first + "</string><key>tvrAcqMode</key><integer>" +
             std::to_string(e.second) + "</integer></dict>";
    s += "</array><key>Capture</key><array>";
    // The capture list repeats the live entries, so an index names the same text and mode in both
    // lists.
    for (const auto& e : live)
        s += "<dict><key>Menu_Text</key><string>" + e.first + "</string><key>tvrAcqMode</key><integer>" +
             std::to_string(e.second) + "</integer></dict>";
    return s + "</array></dict></plist>";
}

class LiveWindowTest : public CameraTest {
protected:
    static constexpr uint64_t kGuid = 0x78;
    static constexpr uint64_t kOtherGuid = 0x79;

    void SetUp() override {
        // Set before the base set-up and the windows, so that whatever they load from the
        // application's bundle comes from the source tree.
        CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                               ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents");
        CameraTest::SetUp();
        // Raises the base count by what the first live window in the process leaves behind, so
        // that those lasting objects are not taken for this test's own. Later tests add 0.
        cf_ += MakeLiveWindowTables();
        stelmar_fake::setSteppedFrames(true);
        // The responder keeps a raw pointer to this fixture, which is why TearDown has to clear it
        // before the fixture goes.
        CarbonStandInSetModalResponder(&LiveWindowTest::answer, this);
        prefs_ = std::make_unique<CPrefs>();
        manager_ = std::make_unique<CCameraManager>();
        cameraDrawer_ = std::make_unique<CCameraDrawer>();
        measurementDrawer_ = std::make_unique<CMeasurementDrawer>();
        fluorescenceDrawer_ = std::make_unique<CFluorescenceDrawer>();
        timeLapseDrawer_ = std::make_unique<CTimeLapseDrawer>();
        main_ = std::make_unique<CMainWindow>();
        // A failure here leaves SetUp at once, with w_ still null and no graphics list in app_.
        ASSERT_NE(main_->window, nullptr);
        w_ = main_->window;
        app_.graphicList = &graphics_;
    }
    void TearDown() override {
        // First, because the live window was built with references to the models, manager,
        // preferences and drawers and with the main window's WindowRef.
        live_.reset();
        main_.reset();
        cameraDrawer_.reset();
        measurementDrawer_.reset();
        fluorescenceDrawer_.reset();
        timeLapseDrawer_.reset();
        manager_.reset();
        models_.reset();
        prefs_.reset();
        // The main event queue outlasts the fixture; events left in it would be delivered while a
        // later test runs the loop.
        FlushEventQueue(GetMainEventQueue());
        CarbonStandInSetModalResponder(nullptr, nullptr);
        CameraTest::TearDown();
    }
    // The catalogue of these model files, then the live window.
    void make(const std::vector<std::string>& models) {
        // With the CFType callbacks the array retains what is appended, so each dictionary can be
        // released straight after.
        CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (const std::string& xml : models) {
            CFDictionaryRef d = CModels::CreateModelFromBytes(reinterpret_cast<const UInt8*>(xml.data()),
                                                              CFIndex(xml.size()));
            // A model that cannot be parsed fails the test but is skipped, so the indices of the
            // models after it move down by one.
            EXPECT_NE(d, nullptr);
            if (d) {
                CFArrayAppendValue(list, d);
                CFRelease(d);
            }
        }
        // Call make() once per test: a second call would destroy the old catalogue while the
        // window built on it still exists.
        models_ = std::make_unique<CModels>(list);
        CFRelease(list);
        live_ = std::make_unique<CLiveWindow>(app_, prefs_->GetAppPrefs(), prefs_->GetPrefsData(), *models_, *manager_,
                                              *cameraDrawer_, *measurementDrawer_, *fluorescenceDrawer_,
                                              *timeLapseDrawer_, w_);
    }
    // Cameras of the double (the first current and open), found by the manager.
    CCamera* attach(int type, int subtype, bool colour, int width = 32, int height = 24, bool second = false) {
        stelmar_fake::FakeCamera f = fakeCamera(kGuid, type, subtype, "Test", colour);
        f.width = width;
        f.height = height;
        stelmar_fake::addCamera(f);
        // The second camera is a copy of the first in all but its GUID, so both match the same
        // model.
        if (second) {
            f.guid = kOtherGuid;
            stelmar_fake::addCamera(f);
        }
        // The cameras are added to the double before this so that the manager finds them, and
        // models_ must already exist, as it is dereferenced here.
        manager_->Init(&managerCallbacks_, *models_);
        CCamera* camera = manager_->GetCameraByGUID(kGuid);
        // EXPECT and a null check, since ASSERT cannot be used in a function that returns a value.
        // A caller may therefore get null.
        EXPECT_NE(camera, nullptr);
        if (camera) {
            EXPECT_EQ(camera->OpenCamera(), 0);
        }
        manager_->SetCurrentCamera(camera);
        return camera;
    }
    static SInt32 answer(const CarbonStandInModalRequest* request, void* data) {
        auto* self = static_cast<LiveWindowTest*>(data);
        const std::string kind = request->kind ? request->kind : "";
        // Menu requests are not noted in alerts. A request of any other kind, or with no kind,
        // counts as an alert and is answered with 1.
        if (kind == "context-menu" || kind == "popup-menu")
            return self->menuAnswer;
        self->alerts.push_back(request->text ? request->text : "");
        return 1;
    }
    std::string text(SInt32 id) {
        CFStringRef s = GetWindowItemText(w_, id);
        return take(s);
    }

    std::vector<std::string> alerts;
    // What context and pop-up menus answer; a test sets it before the menu opens.
    SInt32 menuAnswer = 0;
    CGraphicList graphics_;
    FakeApplicationCallback app_;
    FakeCameraMgrCallback managerCallbacks_;
    std::unique_ptr<CPrefs> prefs_;
    std::unique_ptr<CModels> models_;
    std::unique_ptr<CCameraManager> manager_;
    std::unique_ptr<CCameraDrawer> cameraDrawer_;
    std::unique_ptr<CMeasurementDrawer> measurementDrawer_;
    std::unique_ptr<CFluorescenceDrawer> fluorescenceDrawer_;
    std::unique_ptr<CTimeLapseDrawer> timeLapseDrawer_;
    std::unique_ptr<CMainWindow> main_;
    std::unique_ptr<CLiveWindow> live_;
    // Borrowed from main_, so not valid once TearDown has reset main_.
    WindowRef w_ = nullptr;
};
