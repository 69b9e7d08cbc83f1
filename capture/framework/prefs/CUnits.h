#pragma once
// Length units and calibrations of the length measurement, and their two lists. The built-in entries
// are made by the lists' Default and never written. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/prefs/CObjectList.h"
#include "capture/framework/prefs/CPrefsValues.h"

class CAPTURE_EXPORT CUnit : public CPrefsKey, public CListObject {
public:
    CUnit();
    // Reads the nested "Unit" entry; throws std::invalid_argument for null and std::runtime_error
    // unless all three members were read.
    explicit CUnit(CFDictionaryRef dict);
    CUnit(CFStringRef name, float millimeters, bool builtIn);
    CUnit(const CUnit& other);
    CUnit& operator=(const CUnit& other);

    void PutToDict(CFMutableDictionaryRef dict) const override;
    bool GetFromDict(CFDictionaryRef dict) override;  // true only when every member read
    bool StoreToDict() const override { return !builtIn.value; }

    CPrefsVal_String name;
    CPrefsVal_Float millimeters;
    CPrefsVal_Bool builtIn;
};

class CAPTURE_EXPORT CCalibration : public CPrefsKey, public CListObject {
public:
    CCalibration();
    explicit CCalibration(CFDictionaryRef dict);  // throws as CUnit's
    CCalibration(CFStringRef name, float pixels, float distance, int32_t unitID, bool builtIn);
    CCalibration(const CCalibration& other);
    CCalibration& operator=(const CCalibration& other);

    void PutToDict(CFMutableDictionaryRef dict) const override;
    bool GetFromDict(CFDictionaryRef dict) override;
    bool StoreToDict() const override { return !builtIn.value; }

    CPrefsVal_String name;
    CPrefsVal_Float pixels;    // fraction of the image's longer side
    CPrefsVal_Float distance;  // millimetres
    CPrefsVal_Long unitID;     // position in the unit list
    CPrefsVal_Bool builtIn;
};

class CAPTURE_EXPORT CUnits : public CPrefsKey, public CObjectList {
public:
    explicit CUnits(CFStringRef key = CFSTR("Units"));
    CUnits& operator=(const CUnits& other);  // copies of the source's elements in place of its own

    CListObject* CreateListObject(CFDictionaryRef dict) override;
    void Default();  // the six built-in units only
    // True when dict holds the list's nested dictionary; the stored units are then added.
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    CUnit* GetUnit(unsigned long index) const;
    // True when no unit other than unit (which may be null or a stranger) has exactly this name.
    bool CheckUniqueUnitName(const CUnit* unit, CFStringRef name) const;
    // Removes the units that are not built in.
    void DeleteUserUnits();
};

class CAPTURE_EXPORT CCalibrations : public CPrefsKey, public CObjectList {
public:
    explicit CCalibrations(CFStringRef key = CFSTR("Calibrations"));
    CCalibrations& operator=(const CCalibrations& other);

    CListObject* CreateListObject(CFDictionaryRef dict) override;
    void Default();  // the one built-in calibration (lengths in pixels)
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    CCalibration* GetCalibration(unsigned long index) const;
    bool CheckUniqueCalibrationName(const CCalibration* calibration, CFStringRef name) const;
    void DeleteUserCalibrations();
};
