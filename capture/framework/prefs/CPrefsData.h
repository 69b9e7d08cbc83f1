#pragma once
// The settings container: the eight groups stored under "Settings" in the main preferences file and in
// settings files. Every operation visits the groups in the same order. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/prefs/CPrefsIF.h"

class CAPTURE_EXPORT CPrefsData : public CPrefsKey, public CPrefsIF {
public:
    explicit CPrefsData(CFStringRef key = CFSTR("Settings"));
    CPrefsData(const CPrefsData&) = delete;
    CPrefsData& operator=(const CPrefsData& other);  // group by group; the key stays

    void Default() override;
    CAcquirePrefs* GetAcquirePrefs() override { return &acquire; }
    void DefaultAcquirePrefs() override { acquire.Default(); }
    CImageInfoPrefs* GetImageInfoPrefs() override { return &imageInfo; }
    void DefaultImageInfoPrefs() override { imageInfo.Default(); }
    CUIPrefs* GetUIPrefs() override { return &ui; }
    void DefaultUIPrefs() override { ui.Default(); }
    CTimeLapsePrefs* GetTimeLapsePrefs() override { return &timeLapse; }
    void DefaultTimeLapsePrefs() override { timeLapse.Default(); }
    CMeasurementPrefs* GetMeasurementPrefs() override { return &measurement; }
    void DefaultMeasurementPrefs() override { measurement.Default(); }
    CUnits* GetUnits() override { return &measurement.units; }
    CCalibrations* GetCalibrations() override { return &measurement.calibrations; }
    void DefaultFluorescencePrefs() override { fluorescence.Default(); }
    CFluorescencePrefs* GetFluorescencePrefs() override { return &fluorescence; }
    CImageViewPrefs* GetImageViewPrefs_Live() override { return &imageView; }
    CGalleryPrefs* GetGalleryPrefs() override { return &gallery; }
    void DefaultGalleryPrefs() override { gallery.Default(); }

    // True when dict holds the container's nested dictionary; every group then reads from it.
    bool GetFromDict(CFDictionaryRef dict);
    // Merges into the nested dictionary already there (foreign keys stay).
    void PutToDict(CFMutableDictionaryRef dict) const;
    // Drops the user's units, calibrations and filters (the built-in entries stay).
    void DeleteUserEntries();

    CImageInfoPrefs imageInfo;
    CAcquirePrefs acquire;
    CUIPrefs ui;
    CTimeLapsePrefs timeLapse;
    CMeasurementPrefs measurement;
    CFluorescencePrefs fluorescence;
    CImageViewPrefs imageView;
    CGalleryPrefs gallery;
};
