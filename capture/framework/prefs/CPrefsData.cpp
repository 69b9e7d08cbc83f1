/*
 * Fans each settings operation out over the groups: defaults, copying, reading and writing pass
 * through here to the groups' own methods. A new group has to be added to the constructor and to
 * the lists in the four methods below it, or that operation silently skips it. GetFromDict and
 * PutToDict nest the groups under this container's key.
 */
#include "capture/framework/prefs/CPrefsData.h"

#include "capture/framework/prefs/PrefsDict.h"

CPrefsData::CPrefsData(CFStringRef key)
    : CPrefsKey(key),
      imageInfo(CFSTR("ImageInfo")),
      acquire(CFSTR("Acquire")),
      ui(CFSTR("UI")),
      timeLapse(CFSTR("TimeLapse")),
      measurement(CFSTR("Measurement")),
      fluorescence(CFSTR("Fluorescence")),
      imageView(CFSTR("ImageView")),
      gallery(CFSTR("Gallery")) {}

CPrefsData& CPrefsData::operator=(const CPrefsData& o) {
    // Stops a self-assignment before any group is assigned to itself.
    if (this != &o) {
        imageInfo = o.imageInfo;
        acquire = o.acquire;
        ui = o.ui;
        timeLapse = o.timeLapse;
        measurement = o.measurement;
        fluorescence = o.fluorescence;
        imageView = o.imageView;
        gallery = o.gallery;
    }
    return *this;
}

void CPrefsData::Default() {
    imageInfo.Default();
    acquire.Default();
    ui.Default();
    timeLapse.Default();
    measurement.Default();
    fluorescence.Default();
    imageView.Default();
    gallery.Default();
}

bool CPrefsData::GetFromDict(CFDictionaryRef dict) {
    return prefsdict::readAll(dict, GetKey(), imageInfo, acquire, ui, timeLapse, measurement, fluorescence, imageView,
                              gallery);
}

void CPrefsData::PutToDict(CFMutableDictionaryRef dict) const {
    prefsdict::writeAll(dict, GetKey(), imageInfo, acquire, ui, timeLapse, measurement, fluorescence, imageView,
                        gallery);
}

// Works on lists only: measurement's line and font settings keep their values, which Default would
// reset.
void CPrefsData::DeleteUserEntries() {
    measurement.units.DeleteUserUnits();
    measurement.calibrations.DeleteUserCalibrations();
    fluorescence.DestroyObjects();
}
