#pragma once
// The application bundle is the real one (strings, cursor resources); text is measured and painted with
// the fixed metrics (a character 0.6 of the size wide, ascent 0.9, descent 0.3, painted as a box); no CF
// object, handle or event outlives a test. A recording listener keeps what a list reports.

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/ApplicationBundle.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/windows/measure/GraphicList.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/Fonts.h"
#include "platform/carbon/tests/RuntimeFixture.h"
#include "platform/quartz/QuartzStandIn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

inline std::string utf8(CFStringRef s) {
    if (!s)
        return "<null>";
    char buffer[1024];
    if (!CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return "<unconvertible>";
    return buffer;
}

inline std::string take(CFStringRef s) {
    const std::string text = utf8(s);
    if (s)
        CFRelease(s);
    return text;
}

// One SelectionChanged call; texts "<null>" when none was given.
struct Report {
    CGraphicList* list;
    CGraphic* graphic;
    std::string value, unit;
};

class RecordingListener : public CGraphicListCallbackIF {
public:
    void SelectionChanged(CGraphicList* list, CGraphic* graphic, CFStringRef valueText, CFStringRef unitText) override {
        reports.push_back({list, graphic, utf8(valueText), utf8(unitText)});
    }
    std::vector<Report> reports;
};

class MeasureTest : public Runtime {
protected:
    void SetUp() override {
        CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                               ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents");
        // The strings table is read on first use and lives on.
        CFRelease(MyCFCopyLocalizedString(CFSTR("k_UnitString_Pix")));
        Runtime::SetUp();
        QuartzStandInUseFixedTextMetrics(true);
        prefs_ = std::make_unique<CMeasurementPrefs>();
        prefs_->Default();
    }
    void TearDown() override {
        prefs_.reset();
        QuartzStandInUseFixedTextMetrics(false);
        TextFont(applFont);
        TextSize(0);
        TextFace(normal);
        SetThemeCursor(kThemeArrowCursor);
        Runtime::TearDown();
    }
    // Adds a calibration of Pixels 0.1 (of the long side) for a Distance of 1 mm and makes it and the
    // millimetre current: with longSide 1000, 100 image pixels a millimetre.
    void useMillimetreCalibration() {
        prefs_->calibrations.AddObject(new CCalibration(CFSTR("Test"), 0.1f, 1.0f, 1, false));
        prefs_->currentCalibration.value = 1;
        prefs_->currentUnit.value = 1;
    }
    std::unique_ptr<CMeasurementPrefs> prefs_;
};
