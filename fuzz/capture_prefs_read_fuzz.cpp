// Any bytes through the property-list reader and then every preference value and an object list: reading
// a damaged file keeps or replaces values, never crashes, and what was read writes and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "capture/framework/prefs/CObjectList.h"
#include "capture/framework/prefs/CPrefsValues.h"
#include "platform/carbon/MacMemory.h"

namespace {

// An element with a member of each kind of component, made only from a complete entry.
class Element : public CPrefsKey, public CListObject {
public:
    Element() : CPrefsKey(CFSTR("Unit")), name(CFSTR("Name")), mm(CFSTR("Millimeters")), rect(CFSTR("Rect")) {}
    // Delegating first means the object counts as constructed when the body throws, so its
    // destructor runs and the members release what they already read.
    explicit Element(CFDictionaryRef dict) : Element() {
        if (!GetFromDict(dict)) {
            throw std::runtime_error("incomplete");
        }
    }
    // Stops at the first member that fails, leaving earlier ones already changed. The constructor
    // above discards such a half-read element by throwing.
    bool GetFromDict(CFDictionaryRef dict) override {
        CFDictionaryRef own = CkeckDict(dict, GetKey());
        return own && name.GetFromDict(own) && mm.GetFromDict(own) && rect.GetFromDict(own);
    }
    // Nests the members in a dictionary under the element's key, the same shape GetFromDict looks
    // for. The outer dictionary retains the nested one, so the local reference is released.
    void PutToDict(CFMutableDictionaryRef dict) const override {
        CFMutableDictionaryRef own =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        name.PutToDict(own);
        mm.PutToDict(own);
        rect.PutToDict(own);
        CFDictionarySetValue(dict, GetKey(), own);
        CFRelease(own);
    }
    bool StoreToDict() const override { return true; }

    CPrefsVal_String name;
    CPrefsVal_Float mm;
    CPrefsVal_CGRect rect;
};

class List : public CObjectList {
public:
    // An incomplete entry leaves through the exception from Element's constructor, and new gives
    // the memory back; otherwise the caller receives a new object.
    CListObject* CreateListObject(CFDictionaryRef dict) override { return new Element(dict); }
};

// One value of each preference type, each under its own key, plus the element list under "Units".
struct Values {
    CPrefsVal_String s{CFSTR("String")};
    CPrefsVal_Bool b{CFSTR("Bool")};
    CPrefsVal_Long l{CFSTR("Long")};
    CPrefsVal_LongLong ll{CFSTR("LongLong")};
    CPrefsVal_Float f{CFSTR("Float")};
    CPrefsVal_Double d{CFSTR("Double")};
    CPrefsVal_Data data{CFSTR("Data")};
    CPrefsVal_Handle handle{CFSTR("Handle")};
    CPrefsVal_Color color{CFSTR("Color")};
    CPrefsVal_RGBColor rgb{CFSTR("RGBColor")};
    CPrefsVal_Time time{CFSTR("Time")};
    CPrefsVal_Rect rect{CFSTR("Rect")};
    CPrefsVal_CGRect cgrect{CFSTR("CGRect")};
    CPrefsVal_CGPoint point{CFSTR("CGPoint")};
    List list;

    // Results are ignored on purpose of the test: one unreadable entry must not stop the others
    // from being read.
    void Get(CFDictionaryRef dict) {
        s.GetFromDict(dict);
        b.GetFromDict(dict);
        l.GetFromDict(dict);
        ll.GetFromDict(dict);
        f.GetFromDict(dict);
        d.GetFromDict(dict);
        data.GetFromDict(dict);
        handle.GetFromDict(dict);
        color.GetFromDict(dict);
        rgb.GetFromDict(dict);
        time.GetFromDict(dict);
        rect.GetFromDict(dict);
        cgrect.GetFromDict(dict);
        point.GetFromDict(dict);
        list.GetFromDict(dict, CFSTR("Units"));
    }
    // Has to cover the same members as Get. A value missing here would drop out of the comparison
    // without any failure.
    void Put(CFMutableDictionaryRef dict) const {
        s.PutToDict(dict);
        b.PutToDict(dict);
        l.PutToDict(dict);
        ll.PutToDict(dict);
        f.PutToDict(dict);
        d.PutToDict(dict);
        data.PutToDict(dict);
        handle.PutToDict(dict);
        color.PutToDict(dict);
        rgb.PutToDict(dict);
        time.PutToDict(dict);
        rect.PutToDict(dict);
        cgrect.PutToDict(dict);
        point.PutToDict(dict);
        list.PutToDict(dict, CFSTR("Units"));
    }
};

// The caller owns the returned dictionary and must release it.
CFMutableDictionaryRef written(const Values& v) {
    CFMutableDictionaryRef out =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    v.Put(out);
    return out;
}

}  // namespace

// Reads the input into one set of values, writes it, reads that into a second set and writes
// again; the two outputs must match. The first pass may drop or replace damaged entries, so the
// input itself is not compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long before = CFStandInLiveObjectCount();
    const long handles = CarbonStandInLiveHandleCount();
    CFIndex code = 0;
    // Gives null unless the bytes parse to a dictionary, which is what makes the cast below valid;
    // other input only goes through the leak check.
    CFTypeRef p = CFStandInPropertyListCreateFromBytes(data, CFIndex(size), CFDictionaryGetTypeID(), &code);
    if (p) {
        {
            // The block ends the life of both value sets before the parsed dictionary is released
            // and the counts are compared.
            Values first;
            first.Get(static_cast<CFDictionaryRef>(p));
            CFMutableDictionaryRef once = written(first);
            Values second;
            // Reads from the first output and not from p, so this checks that the written form
            // survives being read.
            second.Get(once);
            CFMutableDictionaryRef twice = written(second);
            // What was taken from the file is stored the same way again (compared as text: NaN is not equal
            // to itself as a number).
            CFDataRef a = CFPropertyListCreateXMLData(nullptr, once);
            CFDataRef b = CFPropertyListCreateXMLData(nullptr, twice);
            // Both conversions failing together is accepted, but only one failing is an error.
            // CFRelease must not be given null, hence the separate checks below.
            if ((a == nullptr) != (b == nullptr) || (a && !CFEqual(a, b)))
                std::abort();
            if (a)
                CFRelease(a);
            if (b)
                CFRelease(b);
            CFRelease(twice);
            CFRelease(once);
        }
        CFRelease(p);
    }
    if (CFStandInLiveObjectCount() != before || CarbonStandInLiveHandleCount() != handles)
        std::abort();
    return 0;
}
