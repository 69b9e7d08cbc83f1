/*
 * Turns wavelengths into colours and keeps the list of dye filters, with their conversion to and
 * from preference dictionaries. The colour table is built at compile time, and a filter looks its
 * colour up anew on each call, so changing its wavelength needs no further step. The group owns
 * its filters through the object list: reading stored filters comes back here through
 * CreateListObject, where a broken entry throws and the list skips it. Pointers handed out by the
 * lookups are borrowed and end with the next DestroyObjects, assignment or Default.
 */
#include "capture/framework/prefs/CFluorescencePrefs.h"

#include <array>
#include <stdexcept>

#include "capture/framework/prefs/PrefsDict.h"

namespace {

// Red, green, blue every 10 nm from 390 to 690.
constexpr unsigned char kRows[31][3] = {
    {10, 0, 255},  {9, 0, 255},   {8, 0, 255},   {7, 0, 255},   {3, 0, 255},   {0, 3, 255},   {0, 15, 255},
    {0, 32, 255},  {0, 61, 255},  {0, 116, 255}, {0, 208, 255}, {0, 255, 194}, {0, 255, 136}, {0, 255, 100},
    {0, 255, 71},  {0, 255, 34},  {28, 255, 0},  {118, 255, 0}, {250, 255, 0}, {255, 142, 0}, {255, 81, 0},
    {255, 47, 0},  {255, 27, 0},  {255, 16, 0},  {255, 9, 0},   {255, 5, 0},   {255, 3, 0},   {255, 2, 0},
    {255, 1, 0},   {255, 0, 0},   {255, 0, 0}};

// The three 301-byte tables: between two rows the bytes run linearly, rounded half up.
struct Table {
    std::array<unsigned char, 301> c[3];
    constexpr Table() : c{} {
        // Index i is the wavelength minus 390. For 455 nm, i is 65, so row 6 and f 5: green lies
        // between 15 and 32, and (15 * 5 + 32 * 5 + 5) / 10 gives 24, the half of 23.5 rounded up.
        for (int i = 0; i <= 300; ++i) {
            const int row = i / 10, f = i % 10;
            for (int k = 0; k < 3; ++k) {
                // The last index, 300, lands exactly on row 30, which has no successor; it is
                // paired with itself so that no row past the end is read.
                const int a = kRows[row][k], b = kRows[row < 30 ? row + 1 : 30][k];
                c[k][size_t(i)] = static_cast<unsigned char>((a * (10 - f) + b * f + 5) / 10);
            }
        }
    }
};
constexpr Table kTable;

}  // namespace

bool GetColor(unsigned long wavelength, float* red, float* green, float* blue) {
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    // Tested before the subtraction below, because an unsigned wavelength under 390 would wrap
    // round to a huge index.
    const bool inside = wavelength >= 390 && wavelength <= 690;
    if (inside) {
        for (int k = 0; k < 3; ++k) {
            rgb[k] = static_cast<float>(kTable.c[k][wavelength - 390]) / 255.0f;
        }
    }
    // Each output may be null when the caller does not want it; those given are written even
    // outside the range, as 0.
    if (red) {
        *red = rgb[0];
    }
    if (green) {
        *green = rgb[1];
    }
    if (blue) {
        *blue = rgb[2];
    }
    return inside;
}

// ---------------------------------------------------------------------------------------- CFilter

CFilter::CFilter()
    : CPrefsKey(CFSTR("Filter")), name(CFSTR("Name")), wavelength(CFSTR("Wavelength")), active(CFSTR("Active")) {}

// The delegated constructor has already finished when the body throws, so the destructor still
// runs and cleans up the members.
CFilter::CFilter(CFDictionaryRef dict) : CFilter() {
    if (!dict) {
        throw std::invalid_argument("CFilter: no dictionary");
    }
    if (!GetFromDict(dict)) {
        throw std::runtime_error("CFilter: incomplete entry");
    }
}

CFilter::CFilter(CFStringRef n, float nm, bool isActive) : CFilter() {
    name.SetValue(n);
    // Outside the 32-bit range (or NaN) no wavelength is valid; 0 keeps the conversion defined.
    wavelength.value = (nm >= 0.0f && nm < 2147483648.0f) ? static_cast<int32_t>(nm) : 0;
    active.value = isActive;
}

// The default constructor supplies the dictionary keys, then assignment copies the three values.
// The copy is a separate object that no list owns yet.
CFilter::CFilter(const CFilter& other) : CFilter() { *this = other; }

CFilter& CFilter::operator=(const CFilter& other) {
    if (this != &other) {
        name.SetValue(other.name.GetValue());
        wavelength.value = other.wavelength.value;
        active.value = other.active.value;
    }
    return *this;
}

bool CFilter::GetColor(float* red, float* green, float* blue) const {
    // The leading :: reaches the free function, which this member would otherwise hide. A negative
    // stored wavelength becomes a very large unsigned number and so comes out black.
    return ::GetColor(GetWavelength(), red, green, blue);
}

void CFilter::GetRGBColor(RGBColor* colour) const {
    if (!colour) {
        return;
    }
    float r, g, b;
    // The result can be ignored: outside the table all three fractions are still set to 0, so none
    // is used uninitialised.
    GetColor(&r, &g, &b);
    colour->red = static_cast<UInt16>(r * 65535.0f);
    colour->green = static_cast<UInt16>(g * 65535.0f);
    colour->blue = static_cast<UInt16>(b * 65535.0f);
}

void CFilter::PutToDict(CFMutableDictionaryRef dict) const {
    if (!dict) {
        return;
    }
    CFMutableDictionaryRef nested = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
    name.PutToDict(nested);
    wavelength.PutToDict(nested);
    active.PutToDict(nested);
    prefsdict::store(dict, GetKey(), nested);
}

bool CFilter::GetFromDict(CFDictionaryRef dict) {
    CFDictionaryRef nested = CkeckDict(dict, GetKey());
    // Stops at the first member that cannot be read. Those before it keep their new values, so
    // false can leave a half-read filter; the dictionary constructor discards such an object by
    // throwing.
    return nested && name.GetFromDict(nested) && wavelength.GetFromDict(nested) && active.GetFromDict(nested);
}

// ---------------------------------------------------------------------------------------- CFluorescencePrefs

CFluorescencePrefs::CFluorescencePrefs(CFStringRef key)
    : CPrefsKey(key), showFilterColorInLive(CFSTR("ShowFilterColorInLive")), mergePrefix(CFSTR("MergePrefix")) {}

// Makes a deep copy, since two lists must not own the same filter. The key is not copied, so the
// target still stores itself under its own name.
CFluorescencePrefs& CFluorescencePrefs::operator=(const CFluorescencePrefs& other) {
    // Without this test a self-assignment would destroy the filters before copying them.
    if (this != &other) {
        DestroyObjects();
        for (unsigned long i = 0; i < other.GetNumObjects(); ++i) {
            if (CFilter* f = other.GetFilter(i)) {
                AddObject(new CFilter(*f));
            }
        }
        showFilterColorInLive.value = other.showFilterColorInLive.value;
        mergePrefix.SetValue(other.mergePrefix.GetValue());
    }
    return *this;
}

CListObject* CFluorescencePrefs::CreateListObject(CFDictionaryRef dict) { return new CFilter(dict); }

void CFluorescencePrefs::Default() {
    DestroyObjects();
    showFilterColorInLive.value = true;
    CFStringRef prefix = prefsdict::localized(CFSTR("k_MergedImagePrefix_Key"));
    mergePrefix.SetValue(prefix);
    CFRelease(prefix);
}

// Only a missing group counts as failure; the results of the single reads are ignored, so true
// does not mean that every value was found.
bool CFluorescencePrefs::GetFromDict(CFDictionaryRef dict) {
    CFDictionaryRef nested = CkeckDict(dict, GetKey());
    if (!nested) {
        return false;
    }
    showFilterColorInLive.GetFromDict(nested);
    mergePrefix.GetFromDict(nested);
    // Named with its class because this class's own GetFromDict hides the two-argument one.
    CObjectList::GetFromDict(nested, CFSTR("Filters"));
    return true;
}

void CFluorescencePrefs::PutToDict(CFMutableDictionaryRef dict) const {
    if (!dict) {
        return;
    }
    CFMutableDictionaryRef nested = prefsdict::nestedForWrite(dict, GetKey());
    showFilterColorInLive.PutToDict(nested);
    mergePrefix.PutToDict(nested);
    // With no filters left this removes an existing list from the group, so deleted filters do not
    // return at the next read.
    CObjectList::PutToDict(nested, CFSTR("Filters"));
    prefsdict::store(dict, GetKey(), nested);
}

CFilter* CFluorescencePrefs::GetFilter(unsigned long index) const {
    return dynamic_cast<CFilter*>(GetObjectByIndex(index));
}

CFilter* CFluorescencePrefs::GetFirstActiveFilter() const {
    for (unsigned long i = 0; i < GetNumObjects(); ++i) {
        CFilter* f = GetFilter(i);
        if (f && f->active.value) {
            return f;
        }
    }
    return nullptr;
}

CFilter* CFluorescencePrefs::GetNextActiveFilter(const CFilter* filter) const {
    // HasObject compares addresses only, so a filter no longer in the list is turned away without
    // being looked into.
    if (!filter || !HasObject(filter)) {
        return nullptr;
    }
    // The starting filter need not be active itself. With A active, B inactive and C active, both
    // A and B lead to C.
    for (CListObject* o = GetNextObject(filter); o; o = GetNextObject(o)) {
        auto* f = dynamic_cast<CFilter*>(o);
        if (f && f->active.value) {
            return f;
        }
    }
    return nullptr;
}

uint32_t CFluorescencePrefs::CountActiveFilters() const {
    uint32_t n = 0;
    for (unsigned long i = 0; i < GetNumObjects(); ++i) {
        const CFilter* f = GetFilter(i);
        n += f && f->active.value;
    }
    return n;
}

// The filter being edited is left out of the comparison, so entering its own 520 again is
// accepted. A null filter is compared with the whole list, and inactive filters count too.
bool CFluorescencePrefs::CheckUniqueWaveLength(const CFilter* filter, long nm) const {
    for (unsigned long i = 0; i < GetNumObjects(); ++i) {
        const CFilter* f = GetFilter(i);
        if (f && f != filter && f->wavelength.value == nm) {
            return false;
        }
    }
    return true;
}

bool CFluorescencePrefs::CheckUniqueDyeName(const CFilter* filter, CFStringRef n) const {
    for (unsigned long i = 0; i < GetNumObjects(); ++i) {
        const CFilter* f = GetFilter(i);
        if (f && f != filter && prefsdict::sameText(f->name.GetValue(), n)) {
            return false;
        }
    }
    return true;
}
