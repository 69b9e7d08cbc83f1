#pragma once
// Fluorescence filters (dyes), the wavelength colour table and the fluorescence preference group with
// its filter list. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/prefs/CObjectList.h"
#include "capture/framework/prefs/CPrefsValues.h"

// Colour fractions 0..1 of a wavelength: true for 390..690 nm; any other gives black and false. (Not the
// platform's colour picker, which is PickColor.)
CAPTURE_EXPORT bool GetColor(unsigned long wavelength, float* red, float* green, float* blue);

class CAPTURE_EXPORT CFilter : public CPrefsKey, public CListObject {
public:
    CFilter();
    // Reads the nested "Filter" entry; throws std::invalid_argument for null, std::runtime_error unless
    // all three members were read.
    explicit CFilter(CFDictionaryRef dict);
    // The wavelength loses its fraction.
    CFilter(CFStringRef name, float wavelength, bool active);
    CFilter(const CFilter& other);
    CFilter& operator=(const CFilter& other);

    bool GetColor(float* red, float* green, float* blue) const;
    // Each component the fraction x 65535, fraction dropped; black outside the table.
    void GetRGBColor(RGBColor* colour) const;
    uint32_t GetWavelength() const { return static_cast<uint32_t>(wavelength.value); }

    void PutToDict(CFMutableDictionaryRef dict) const override;
    bool GetFromDict(CFDictionaryRef dict) override;
    bool StoreToDict() const override { return true; }

    CPrefsVal_String name;
    CPrefsVal_Long wavelength;  // nm
    CPrefsVal_Bool active;
};

class CAPTURE_EXPORT CFluorescencePrefs : public CPrefsKey, public CObjectList {
public:
    explicit CFluorescencePrefs(CFStringRef key = CFSTR("Fluorescence"));
    CFluorescencePrefs& operator=(const CFluorescencePrefs& other);

    CListObject* CreateListObject(CFDictionaryRef dict) override;
    void Default();
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    CFilter* GetFilter(unsigned long index) const;
    CFilter* GetFirstActiveFilter() const;
    CFilter* GetNextActiveFilter(const CFilter* filter) const;  // null after the last, for null or a stranger
    uint32_t CountActiveFilters() const;
    static bool CheckValidWaveLength(long wavelength) { return wavelength >= 390 && wavelength <= 690; }
    bool CheckUniqueWaveLength(const CFilter* filter, long wavelength) const;
    bool CheckUniqueDyeName(const CFilter* filter, CFStringRef name) const;

    CPrefsVal_Bool showFilterColorInLive;
    CPrefsVal_String mergePrefix;
};
