#pragma once
// The preference groups: each is stored as one nested dictionary under its key, its members under
// their own keys inside it. Members start at their types' defaults; a group's own defaults come only
// from Default. Reading keeps the current value of every missing or malformed member; writing merges
// into the nested dictionary already there, so keys this version does not know survive. Main thread.

#include <cstdint>

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/prefs/CFluorescencePrefs.h"
#include "capture/framework/prefs/CPrefsValues.h"
#include "capture/framework/prefs/CUnits.h"
#include "platform/carbon/Files.h"

// The window positions, modes, last camera and gallery folder; stored at the top level ("AppPrefs").
class CAPTURE_EXPORT CAppPrefs : public CPrefsKey {
public:
    explicit CAppPrefs(CFStringRef key = CFSTR("AppPrefs"));
    CAppPrefs& operator=(const CAppPrefs&) = delete;
    void Default();
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    // Keeps an alias of the folder in "Gallery"; nothing changes when the alias cannot be made.
    void SetGallery(const FSRef* folder);

    CPrefsVal_Rect mainWindowPos, infoWindowPos, measureWindowPos, fluorescenceWindowPos;
    CPrefsVal_Long mainWindowMode;  // 1 live, 2 gallery
    CPrefsVal_Long prefsWindowMode;  // page of the preferences window, 1..6
    CPrefsVal_LongLong cameraID;
    CPrefsVal_Handle gallery;  // alias record
};

class CAPTURE_EXPORT CUIPrefs : public CPrefsKey {
public:
    explicit CUIPrefs(CFStringRef key = CFSTR("UI"));
    CUIPrefs& operator=(const CUIPrefs& other);
    void Default();
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    CPrefsVal_Bool overExposureAlarm;
    CPrefsVal_Long overExposureThreshold;
    CPrefsVal_RGBColor overExposureColor;
    CPrefsVal_Bool underExposureAlarm;
    CPrefsVal_Long underExposureThreshold;
    CPrefsVal_RGBColor underExposureColor;
    CPrefsVal_RGBColor detailRectColor;
    CPrefsVal_Bool detailRectOpaque;
};

class CAPTURE_EXPORT CImageInfoPrefs : public CPrefsKey {
public:
    explicit CImageInfoPrefs(CFStringRef key = CFSTR("ImageInfo"));
    CImageInfoPrefs& operator=(const CImageInfoPrefs& other);
    void Default();
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    CPrefsVal_Bool useAuthor;
    CPrefsVal_String author;
    CPrefsVal_Bool useCopyright;
    CPrefsVal_String copyright;
    CPrefsVal_Bool useCity;
    CPrefsVal_String city;
    CPrefsVal_Bool useCountry;
    CPrefsVal_String country;
    CPrefsVal_Bool useDescription;
    CPrefsVal_String description;
};

class CAPTURE_EXPORT CAcquirePrefs : public CPrefsKey {
public:
    explicit CAcquirePrefs(CFStringRef key = CFSTR("Acquire"));
    CAcquirePrefs& operator=(const CAcquirePrefs& other);
    void Default();
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    CPrefsVal_Long exporterType;  // four-character file type
    CPrefsVal_Bool is16Bit;
    CPrefsVal_Bool autoSave;
    CPrefsVal_String prefix;
    CPrefsVal_Bool autoOpen;
    CPrefsVal_Handle exporterSettings;
    CPrefsVal_Handle autoSaveTarget;  // alias records
    CPrefsVal_Handle autoOpenTarget;
    CPrefsVal_Long loLevel, hiLevel;
    CPrefsVal_Float colorBalanceRed, colorBalanceGreen, colorBalanceBlue;
    CPrefsVal_Float contrast, brightness, gamma, saturation;
    CPrefsVal_Bool minimizeGain, optimzeGain;
};

class CAPTURE_EXPORT CTimeLapsePrefs : public CPrefsKey {
public:
    explicit CTimeLapsePrefs(CFStringRef key = CFSTR("TimeLapse"));
    CTimeLapsePrefs& operator=(const CTimeLapsePrefs& other);
    void Default();
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    // Milliseconds of a time value, in 64 bits (hours are not limited; a negative part from a foreign
    // file wraps like any unsigned sum).
    uint64_t Get_TimeLapse_TotalTime() const;
    uint64_t Get_TimeLapse_IntervalTime() const;
    uint64_t Get_TimeLapse_DelayTime() const;
    void Set_TimeLapse_TotalTime(uint64_t milliseconds);
    void Set_TimeLapse_IntervalTime(uint64_t milliseconds);
    static uint64_t Milliseconds(const Time& t);
    static Time FromMilliseconds(uint64_t milliseconds);  // hours saturate at the 32-bit maximum

    CPrefsVal_Long dealProtocol;  // 0 saved automatically, 1 not saved, 2 ask
    CPrefsVal_Bool saveAsMovie;
    CPrefsVal_Bool useMinimalInterval;
    CPrefsVal_Handle movieSettings;
    CPrefsVal_Handle autoSaveTarget;
    CPrefsVal_Time totalTime, intervalTime, delayTime;
    CPrefsVal_Long images;
    CPrefsVal_Long lockedItem;  // 0 total time, 1 interval, 2 number of images
};

class CAPTURE_EXPORT CImageViewPrefs : public CPrefsKey {
public:
    explicit CImageViewPrefs(CFStringRef key = CFSTR("ImageView"));
    CImageViewPrefs& operator=(const CImageViewPrefs& other);
    void Default();
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    CPrefsVal_Long rotation;
    CPrefsVal_Bool flipHor, flipVer;
    CPrefsVal_Float zoom, originH, originV;
    CPrefsVal_Bool showCropRect, showGraphics;
    CPrefsVal_Long graphTool;
    CPrefsVal_Bool showExposureWarning;
};

class CAPTURE_EXPORT CGalleryPrefs : public CPrefsKey {
public:
    explicit CGalleryPrefs(CFStringRef key = CFSTR("Gallery"));
    CGalleryPrefs& operator=(const CGalleryPrefs& other);
    void Default();
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    CPrefsVal_Float zoom;
    CPrefsVal_CGRect cropRect;
    CPrefsVal_Bool showExposureWarning;
};

class CAPTURE_EXPORT CMeasurementPrefs : public CPrefsKey {
public:
    explicit CMeasurementPrefs(CFStringRef key = CFSTR("Measurement"));
    CMeasurementPrefs& operator=(const CMeasurementPrefs& other);
    void Default();  // the built-in units and calibration only
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    CPrefsVal_Long lineWidth;  // points
    CPrefsVal_RGBColor lineColor;
    CPrefsVal_Float lineTransparency;
    CPrefsVal_Long fontID, fontSize;
    CPrefsVal_RGBColor fontColor;
    CPrefsVal_Float fontTransparency;
    CPrefsVal_Long subdivisons;
    CPrefsVal_Bool showFrame, showLength, showID, saveGrayAsColor;
    CPrefsVal_Long currentCalibration, currentUnit;  // positions in the lists
    CUnits units;
    CCalibrations calibrations;
};

// The platform colours of the defaults.
inline constexpr RGBColor kMacRedCol{56683, 2242, 1698};
inline constexpr RGBColor kMacBlueCol{0, 0, 54272};
inline constexpr RGBColor kMacYellowCol{64512, 62333, 1327};
inline constexpr RGBColor kMacBlackCol{0, 0, 0};
