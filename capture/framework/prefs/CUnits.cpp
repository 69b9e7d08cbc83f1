/*
 * Implements the unit and calibration elements and the two lists that hold them. An element writes
 * its members into a fresh dictionary under its own key and reads them back strictly, so its
 * dictionary constructor throws on an incomplete entry. A list adds two levels around its
 * elements: its own key, then a fixed list key that CObjectList reads and writes. CUnits and
 * CCalibrations follow the same pattern, so a change to one usually belongs in the other too.
 */
#include "capture/framework/prefs/CUnits.h"

#include <stdexcept>

#include "capture/framework/prefs/PrefsDict.h"
#include "capture/framework/util/TextNumbers.h"

namespace prefsdict {

// Falls back to a copy of the key rather than the key itself, so the caller owns the result either
// way and can release it without asking which it got.
CFStringRef localized(CFStringRef key) {
    CFStringRef s = MyCFCopyLocalizedString(key);
    return s ? s : CFStringCreateCopy(kCFAllocatorDefault, key);
}

bool sameText(CFStringRef a, CFStringRef b) {
    return a && b && CFStringCompare(a, b, 0) == kCFCompareEqualTo;
}

}  // namespace prefsdict

namespace {

// The element's own nested dictionary inside a list entry: {key: {members}}.
template <class... Parts>
void putElement(CFMutableDictionaryRef entry, CFStringRef key, const Parts&... parts) {
    if (!entry) {
        return;
    }
    // Starts empty instead of merging as the lists do, so nothing stored earlier under key
    // survives. The store call releases nested.
    CFMutableDictionaryRef nested = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
    (parts.PutToDict(nested), ...);
    prefsdict::store(entry, key, nested);
}

// Every member in order; the first that reads false stops.
template <class... Parts>
bool getElement(CFDictionaryRef entry, CFStringRef key, Parts&... parts) {
    CFDictionaryRef nested = CkeckDict(entry, key);
    // The && fold stops at the first failure, but members read before it keep their new values.
    // With Name and Millimeters present and BuiltIn missing, a unit has taken the first two and
    // still answers false.
    return nested && (parts.GetFromDict(nested) && ...);
}

void setName(CPrefsVal_String& value, CFStringRef name) {
    value.SetValue(name);
}

}  // namespace

// ---------------------------------------------------------------------------------------- CUnit

CUnit::CUnit()
    : CPrefsKey(CFSTR("Unit")), name(CFSTR("Name")), millimeters(CFSTR("Millimeters")), builtIn(CFSTR("BuiltIn")) {}

// The default constructor has finished before the checks run, so a throw from here still runs the
// destructor and releases a name already read.
CUnit::CUnit(CFDictionaryRef dict) : CUnit() {
    if (!dict) {
        throw std::invalid_argument("CUnit: no dictionary");
    }
    if (!GetFromDict(dict)) {
        throw std::runtime_error("CUnit: incomplete entry");
    }
}

// A null name leaves the member absent. PutToDict then writes no Name, and the dictionary
// constructor would reject that entry.
CUnit::CUnit(CFStringRef n, float mm, bool isBuiltIn) : CUnit() {
    setName(name, n);
    millimeters.value = mm;
    builtIn.value = isBuiltIn;
}

// The string member cannot be copy-constructed, so the default constructor sets up the keys first
// and the assignment then fills in the values.
CUnit::CUnit(const CUnit& other) : CUnit() { *this = other; }

CUnit& CUnit::operator=(const CUnit& other) {
    if (this != &other) {
        // Uses SetValue because the string's own assignment keeps the old text when the source has
        // none; here a nameless source must clear the name.
        name.SetValue(other.name.GetValue());
        millimeters.value = other.millimeters.value;
        builtIn.value = other.builtIn.value;
    }
    return *this;
}

void CUnit::PutToDict(CFMutableDictionaryRef dict) const { putElement(dict, GetKey(), name, millimeters, builtIn); }

bool CUnit::GetFromDict(CFDictionaryRef dict) { return getElement(dict, GetKey(), name, millimeters, builtIn); }

// ---------------------------------------------------------------------------------------- CCalibration

CCalibration::CCalibration()
    : CPrefsKey(CFSTR("Calibration")),
      name(CFSTR("Name")),
      pixels(CFSTR("Pixels")),
      distance(CFSTR("Distance")),
      unitID(CFSTR("UnitID")),
      builtIn(CFSTR("BuiltIn")) {}

CCalibration::CCalibration(CFDictionaryRef dict) : CCalibration() {
    if (!dict) {
        throw std::invalid_argument("CCalibration: no dictionary");
    }
    if (!GetFromDict(dict)) {
        throw std::runtime_error("CCalibration: incomplete entry");
    }
}

CCalibration::CCalibration(CFStringRef n, float px, float mm, int32_t unit, bool isBuiltIn) : CCalibration() {
    setName(name, n);
    pixels.value = px;
    distance.value = mm;
    unitID.value = unit;
    builtIn.value = isBuiltIn;
}

CCalibration::CCalibration(const CCalibration& other) : CCalibration() { *this = other; }

CCalibration& CCalibration::operator=(const CCalibration& other) {
    if (this != &other) {
        name.SetValue(other.name.GetValue());
        pixels.value = other.pixels.value;
        distance.value = other.distance.value;
        unitID.value = other.unitID.value;
        builtIn.value = other.builtIn.value;
    }
    return *this;
}

void CCalibration::PutToDict(CFMutableDictionaryRef dict) const {
    putElement(dict, GetKey(), name, pixels, distance, unitID, builtIn);
}

bool CCalibration::GetFromDict(CFDictionaryRef dict) {
    // A number that loses value in conversion also counts as a failure: a stored UnitID of 2.5
    // answers false, builtIn is not read, and the dictionary constructor throws.
    return getElement(dict, GetKey(), name, pixels, distance, unitID, builtIn);
}

// ---------------------------------------------------------------------------------------- CUnits

CUnits::CUnits(CFStringRef key) : CPrefsKey(key) {}

CUnits& CUnits::operator=(const CUnits& other) {
    // Without this test, assigning a list to itself would destroy the elements it is about to
    // copy. The key is not assigned, so the list goes on reading and writing under its own.
    if (this != &other) {
        DestroyObjects();
        for (unsigned long i = 0; i < other.GetNumObjects(); ++i) {
            if (CUnit* u = other.GetUnit(i)) {
                AddObject(new CUnit(*u));
            }
        }
    }
    return *this;
}

// Reports a bad entry by exception, not by a null result.
CListObject* CUnits::CreateListObject(CFDictionaryRef dict) { return new CUnit(dict); }

void CUnits::Default() {
    // The two tables run in parallel: index 4 pairs k_UnitString_5 with 25.4 mm. Calibrations
    // refer to a unit by its position in the list, so reordering or inserting entries would make
    // stored unitIDs mean other units.
    static const float kMillimeters[6] = {0.001f, 1.0f, 10.0f, 1000.0f, 25.4f, 0.0254f};
    static const CFStringRef kNames[6] = {CFSTR("k_UnitString_1"), CFSTR("k_UnitString_2"), CFSTR("k_UnitString_3"),
                                          CFSTR("k_UnitString_4"), CFSTR("k_UnitString_5"), CFSTR("k_UnitString_6")};
    DestroyObjects();
    for (int i = 0; i < 6; ++i) {
        CFStringRef n = prefsdict::localized(kNames[i]);
        AddObject(new CUnit(n, kMillimeters[i], true));
        // The unit holds its own copy of the text, so the local string can go.
        CFRelease(n);
    }
}

bool CUnits::GetFromDict(CFDictionaryRef dict) {
    CFDictionaryRef nested = CkeckDict(dict, GetKey());
    if (!nested) {
        return false;
    }
    // The result does not depend on this call: true means only that the outer dictionary exists,
    // even if no unit was added. The list key must match the one in PutToDict.
    CObjectList::GetFromDict(nested, CFSTR("Units"));
    return true;
}

void CUnits::PutToDict(CFMutableDictionaryRef dict) const {
    if (!dict) {
        return;
    }
    // Works on a copy of the dictionary already stored, so keys that this list does not write are
    // kept; store then puts the copy in place of the old one and releases it.
    CFMutableDictionaryRef nested = prefsdict::nestedForWrite(dict, GetKey());
    CObjectList::PutToDict(nested, CFSTR("Units"));
    prefsdict::store(dict, GetKey(), nested);
}

// Gives null for an object that is not a CUnit, which is why the loops here test the result.
CUnit* CUnits::GetUnit(unsigned long index) const { return dynamic_cast<CUnit*>(GetObjectByIndex(index)); }

bool CUnits::CheckUniqueUnitName(const CUnit* unit, CFStringRef name) const {
    for (unsigned long i = 0; i < GetNumObjects(); ++i) {
        const CUnit* other = GetUnit(i);
        // An absent name matches nothing, so a null name is reported as unique even beside a
        // nameless unit. Names differing only in case count as different.
        if (other && other != unit && prefsdict::sameText(other->name.GetValue(), name)) {
            return false;
        }
    }
    return true;
}

void CUnits::DeleteUserUnits() {
    // Runs from the end so that a deletion cannot shift entries still to be visited. The decrement
    // sits in the test because i is unsigned: three objects give 2, 1, 0, and an empty list gives
    // no pass.
    for (unsigned long i = GetNumObjects(); i-- > 0;) {
        CUnit* u = GetUnit(i);
        if (u && !u->builtIn.value) {
            DeleteObject(u);
        }
    }
}

// ---------------------------------------------------------------------------------------- CCalibrations

CCalibrations::CCalibrations(CFStringRef key) : CPrefsKey(key) {}

CCalibrations& CCalibrations::operator=(const CCalibrations& other) {
    if (this != &other) {
        DestroyObjects();
        for (unsigned long i = 0; i < other.GetNumObjects(); ++i) {
            if (CCalibration* c = other.GetCalibration(i)) {
                AddObject(new CCalibration(*c));
            }
        }
    }
    return *this;
}

CListObject* CCalibrations::CreateListObject(CFDictionaryRef dict) { return new CCalibration(dict); }

void CCalibrations::Default() {
    DestroyObjects();
    CFStringRef n = prefsdict::localized(CFSTR("k_CalibrationString_1"));
    // Refers to position 0 of the unit list, so it depends on which unit comes first there.
    AddObject(new CCalibration(n, 1.0f, 1.0f, 0, true));
    CFRelease(n);
}

bool CCalibrations::GetFromDict(CFDictionaryRef dict) {
    CFDictionaryRef nested = CkeckDict(dict, GetKey());
    if (!nested) {
        return false;
    }
    // The list key is the singular "Calibration", which is also the key of each element inside its
    // entry; the outer key defaults to the plural. The three levels are separate and must stay in
    // step with PutToDict.
    CObjectList::GetFromDict(nested, CFSTR("Calibration"));
    return true;
}

void CCalibrations::PutToDict(CFMutableDictionaryRef dict) const {
    if (!dict) {
        return;
    }
    CFMutableDictionaryRef nested = prefsdict::nestedForWrite(dict, GetKey());
    CObjectList::PutToDict(nested, CFSTR("Calibration"));
    prefsdict::store(dict, GetKey(), nested);
}

CCalibration* CCalibrations::GetCalibration(unsigned long index) const {
    return dynamic_cast<CCalibration*>(GetObjectByIndex(index));
}

bool CCalibrations::CheckUniqueCalibrationName(const CCalibration* calibration, CFStringRef name) const {
    for (unsigned long i = 0; i < GetNumObjects(); ++i) {
        const CCalibration* other = GetCalibration(i);
        // Skipping the calibration itself lets it keep its present name when an edit is checked.
        if (other && other != calibration && prefsdict::sameText(other->name.GetValue(), name)) {
            return false;
        }
    }
    return true;
}

void CCalibrations::DeleteUserCalibrations() {
    // Backwards for the same reason as in DeleteUserUnits.
    for (unsigned long i = GetNumObjects(); i-- > 0;) {
        CCalibration* c = GetCalibration(i);
        if (c && !c->builtIn.value) {
            DeleteObject(c);
        }
    }
}
