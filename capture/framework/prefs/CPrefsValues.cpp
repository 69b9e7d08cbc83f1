/*
 * Moves preference values between typed members and a property-list dictionary. GetFromDict looks
 * up its entry through a type-checked search and reports false when nothing usable is there;
 * PutToDict writes the member back under the same key. Scalars go through the number helpers,
 * while colours, times, rectangles and points pass a nested dictionary to their component values,
 * which repeat the same two steps under their own keys. Strings, data and handles own their
 * storage and copy new contents in.
 */
#include "capture/framework/prefs/CPrefsValues.h"

#include <cstdlib>
#include <cstring>

#include "capture/framework/util/TextNumbers.h"
#include "platform/carbon/MacMemory.h"

namespace {

// Reads the number under key converted to type into out; false for no number, or a lossy conversion
// (out then holds the converted value).
bool readNumber(CFDictionaryRef dict, CFStringRef key, CFNumberType type, void* out) {
    auto number = static_cast<CFNumberRef>(CkeckDictForKey(dict, key, CFNumberGetTypeID()));
    // A false result does not prove that out is unchanged: a stored 2.5 read as a 32-bit integer
    // leaves 2 in out and still gives false. With no number under the key, out is not touched.
    return number && CFNumberGetValue(number, type, out);
}

void writeNumber(CFMutableDictionaryRef dict, CFStringRef key, CFNumberType type, const void* value) {
    if (!dict) {
        return;
    }
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, type, value);
    CFDictionarySetValue(dict, key, number);
    // Balances the create above; the entry lives on because a dictionary with the CFType callbacks
    // retains its values.
    CFRelease(number);
}

// A null value writes nothing and leaves an entry already under the key in place. Nothing is
// released here, since the caller keeps its own reference.
void writeObject(CFMutableDictionaryRef dict, CFStringRef key, CFTypeRef value) {
    if (dict && value) {
        CFDictionarySetValue(dict, key, value);
    }
}

// Components in their order; the first that reads false stops the walk.
template <class... Parts>
bool readComposite(CFDictionaryRef dict, CFStringRef key, Parts&... parts) {
    CFDictionaryRef nested = CkeckDict(dict, key);
    // The fold runs left to right and stops early: if the second of three components is missing,
    // the first already has its new value while the other two keep theirs. A false result
    // therefore does not mean that the whole composite is unchanged.
    return nested && (parts.GetFromDict(nested) && ...);
}

// Keeps the foreign keys of a nested dictionary already there. The merge goes into a mutable copy that
// replaces it, so a nested dictionary that is not mutable is never written into.
template <class... Parts>
void writeComposite(CFMutableDictionaryRef dict, CFStringRef key, const Parts&... parts) {
    if (!dict) {
        return;
    }
    // Borrowed from dict, so it has to be copied before the new dictionary takes its place under
    // the same key, which may free it.
    CFDictionaryRef old = CkeckDict(dict, key);
    // Capacity 0 sets no limit in either call. If the old dictionary holds red, green, blue and a
    // foreign alpha, the colour components overwrite their three entries and alpha is carried over
    // by the copy.
    CFMutableDictionaryRef nested =
        old ? CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, old)
            : CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                        &kCFTypeDictionaryValueCallBacks);
    (parts.PutToDict(nested), ...);
    CFDictionarySetValue(dict, key, nested);
    CFRelease(nested);
}

// An existing string is changed in place, so the pointer in held stays the same and whoever kept
// it sees the new text. An object is created only when none is held.
void replaceString(CFMutableStringRef& held, CFStringRef s) {
    if (held) {
        CFStringReplaceAll(held, s);
    } else {
        // The 0 sets no length limit, so later replacements may be longer than s.
        held = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, s);
    }
}

// A locked copy of h's bytes; null for a null handle or when memory runs out.
Handle lockedDuplicate(Handle h) {
    if (!h) {
        return nullptr;
    }
    Handle copy = DupHandle(h);
    if (copy) {
        // A locked block does not move, so a pointer got by dereferencing the handle holds until
        // the handle is unlocked or disposed.
        HLock(copy);
    }
    return copy;
}

// Going through the unsigned types keeps the low 16 bits, which are then read as signed: 70000
// gives 4464, 40000 gives -25536, and -1 stays -1.
int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

}  // namespace

// ---------------------------------------------------------------------------------------- String

CPrefsVal_String::CPrefsVal_String(CFStringRef key) : CPrefsKey(key) {}

CPrefsVal_String::~CPrefsVal_String() {
    if (value) {
        CFRelease(value);
    }
}

CPrefsVal_String& CPrefsVal_String::operator=(const CPrefsVal_String& other) {
    if (this != &other) {
        CPrefsKey::operator=(other);
        if (other.value) {
            replaceString(value, other.value);
        }
    }
    return *this;
}

// Null drops the held string, and PutToDict then writes nothing. The held string passed back in is
// skipped, so it does not become source and target of the same replacement.
void CPrefsVal_String::SetValue(CFStringRef s) {
    if (!s) {
        if (value) {
            CFRelease(value);
            value = nullptr;
        }
        return;
    }
    if (s != value) {
        replaceString(value, s);
    }
}

bool CPrefsVal_String::GetFromDict(CFDictionaryRef dict) {
    auto s = static_cast<CFStringRef>(CkeckDictForKey(dict, GetKey(), CFStringGetTypeID()));
    if (!s) {
        return false;
    }
    replaceString(value, s);
    return true;
}

void CPrefsVal_String::PutToDict(CFMutableDictionaryRef dict) const {
    if (!value || !dict) {
        return;
    }
    // A copy, so that later changes of the held string do not reach the dictionary.
    CFStringRef copy = CFStringCreateCopy(kCFAllocatorDefault, value);
    CFDictionarySetValue(dict, GetKey(), copy);
    CFRelease(copy);
}

// ---------------------------------------------------------------------------------------- Bool

bool CPrefsVal_Bool::GetFromDict(CFDictionaryRef dict) {
    // Only a real boolean counts: a number 1 under the key has another type ID and is refused,
    // leaving value alone.
    auto b = static_cast<CFBooleanRef>(CkeckDictForKey(dict, GetKey(), CFBooleanGetTypeID()));
    if (!b) {
        return false;
    }
    value = CFBooleanGetValue(b) ? 1 : 0;
    return true;
}

void CPrefsVal_Bool::PutToDict(CFMutableDictionaryRef dict) const {
    // Any nonzero value is written as true and reads back as 1. The two constants are shared
    // objects, so there is no reference to release.
    writeObject(dict, GetKey(), value ? kCFBooleanTrue : kCFBooleanFalse);
}

// ---------------------------------------------------------------------------------------- numbers

bool CPrefsVal_Long::GetFromDict(CFDictionaryRef dict) { return readNumber(dict, GetKey(), kCFNumberSInt32Type, &value); }
// The type code must match the width of value, because the number is built from the raw memory at
// that address: 32 bits here, 64 in the next type.
void CPrefsVal_Long::PutToDict(CFMutableDictionaryRef dict) const {
    writeNumber(dict, GetKey(), kCFNumberSInt32Type, &value);
}

// A stored integer that fits 64 bits converts without loss, so an entry written by the 32-bit type
// reads back here too.
bool CPrefsVal_LongLong::GetFromDict(CFDictionaryRef dict) {
    return readNumber(dict, GetKey(), kCFNumberSInt64Type, &value);
}
void CPrefsVal_LongLong::PutToDict(CFMutableDictionaryRef dict) const {
    writeNumber(dict, GetKey(), kCFNumberSInt64Type, &value);
}

// The stored type need not be a float: an integer 2 in the dictionary reads as 2.0.
bool CPrefsVal_Float::GetFromDict(CFDictionaryRef dict) {
    return readNumber(dict, GetKey(), kCFNumberFloat32Type, &value);
}
void CPrefsVal_Float::PutToDict(CFMutableDictionaryRef dict) const {
    writeNumber(dict, GetKey(), kCFNumberFloat32Type, &value);
}

bool CPrefsVal_Double::GetFromDict(CFDictionaryRef dict) {
    return readNumber(dict, GetKey(), kCFNumberFloat64Type, &value);
}
void CPrefsVal_Double::PutToDict(CFMutableDictionaryRef dict) const {
    writeNumber(dict, GetKey(), kCFNumberFloat64Type, &value);
}

// ---------------------------------------------------------------------------------------- Data

CPrefsVal_Data::~CPrefsVal_Data() {
    if (value) {
        CFRelease(value);
    }
}

void CPrefsVal_Data::SetValue(const void* bytes, long length) {
    // Null bytes or a negative length give an empty blob, not a null value, so PutToDict then
    // writes zero bytes over whatever stood under the key.
    if (!bytes || length < 0) {
        length = 0;
    }
    // Created before the old blob is released, since bytes may point into it.
    CFDataRef blob = CFDataCreate(kCFAllocatorDefault, static_cast<const UInt8*>(bytes), length);
    if (value) {
        CFRelease(value);
    }
    value = blob;
}

void CPrefsVal_Data::GetValue(void** data, long* length) const {
    // Both outputs are cleared first, so an early return leaves null and 0 in those that were
    // given. On success the caller owns the copy and must release it with std::free.
    if (data) {
        *data = nullptr;
    }
    if (length) {
        *length = 0;
    }
    if (!value || !data || !length) {
        return;
    }
    const CFIndex n = CFDataGetLength(value);
    // To the caller, an empty blob, no blob and a failed allocation all look alike.
    if (n <= 0) {
        return;
    }
    void* copy = std::malloc(static_cast<size_t>(n));
    if (!copy) {
        return;
    }
    std::memcpy(copy, CFDataGetBytePtr(value), static_cast<size_t>(n));
    *data = copy;
    *length = n;
}

// length goes in as the size of buffer and comes out as the number of bytes copied. With 10 bytes
// held, 4 yields the first 4 and stays 4, while 16 yields all 10 and becomes 10. A result equal to
// the buffer size may thus mean that more was held.
void CPrefsVal_Data::GetValue(void* buffer, long& length) const {
    if (!value || !buffer || length <= 0) {
        length = 0;
        return;
    }
    const CFIndex n = CFDataGetLength(value);
    const long copied = n < length ? n : length;
    if (copied > 0) {
        std::memcpy(buffer, CFDataGetBytePtr(value), static_cast<size_t>(copied));
    }
    length = copied;
}

bool CPrefsVal_Data::GetFromDict(CFDictionaryRef dict) {
    auto d = static_cast<CFDataRef>(CkeckDictForKey(dict, GetKey(), CFDataGetTypeID()));
    if (!d) {
        return false;
    }
    // PutToDict stores the held blob itself, so d can be that same object; the copy is made before
    // the old reference goes.
    CFDataRef copy = CFDataCreate(kCFAllocatorDefault, CFDataGetBytePtr(d), CFDataGetLength(d));
    if (value) {
        CFRelease(value);
    }
    value = copy;
    return true;
}

// The dictionary shares the held blob. No copy is needed, because SetValue and GetFromDict put a
// new blob in place instead of changing the bytes of the old one.
void CPrefsVal_Data::PutToDict(CFMutableDictionaryRef dict) const { writeObject(dict, GetKey(), value); }

// ---------------------------------------------------------------------------------------- Handle

CPrefsVal_Handle::~CPrefsVal_Handle() {
    if (value) {
        DisposeHandle(value);
    }
}

void CPrefsVal_Handle::SetValue(Handle h) {
    // Duplicate before disposing: h may be the handle held.
    Handle copy = lockedDuplicate(h);
    // If the duplicate failed for lack of memory, the old handle still goes and value ends as
    // null, unlike GetFromDict, which keeps the old one.
    if (value) {
        DisposeHandle(value);
    }
    value = copy;
}

CPrefsVal_Handle& CPrefsVal_Handle::operator=(const CPrefsVal_Handle& other) {
    if (this != &other) {
        CPrefsKey::operator=(other);
        // SetValue duplicates the bytes, so each object later disposes a handle of its own.
        SetValue(other.value);
    }
    return *this;
}

bool CPrefsVal_Handle::GetFromDict(CFDictionaryRef dict) {
    auto d = static_cast<CFDataRef>(CkeckDictForKey(dict, GetKey(), CFDataGetTypeID()));
    if (!d) {
        return false;
    }
    const CFIndex n = CFDataGetLength(d);
    // Empty data gives a handle of size 0, not null, so an empty entry still replaces the old
    // value.
    Handle h = NewHandleClear(n);
    if (!h) {
        return false;  // no memory: the value stays as it was
    }
    HLock(h);
    if (n > 0) {
        std::memcpy(*h, CFDataGetBytePtr(d), static_cast<size_t>(n));
    }
    // The old handle goes only once the new one is filled, so the failures above leave value
    // untouched.
    if (value) {
        DisposeHandle(value);
    }
    value = h;
    return true;
}

void CPrefsVal_Handle::PutToDict(CFMutableDictionaryRef dict) const {
    if (!value || !dict) {
        return;
    }
    const Size n = GetHandleSize(value);
    // Written as data, the form GetFromDict reads. CFDataCreate copies the bytes, which keeps
    // later changes of the handle out of the dictionary; a size below 0 counts as 0.
    CFDataRef d = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(*value), n > 0 ? n : 0);
    CFDictionarySetValue(dict, GetKey(), d);
    CFRelease(d);
}

// ---------------------------------------------------------------------------------------- Color

CPrefsVal_Color::CPrefsVal_Color(CFStringRef key)
    : CPrefsKey(key), red(CFSTR("red")), green(CFSTR("green")), blue(CFSTR("blue")) {}
bool CPrefsVal_Color::GetFromDict(CFDictionaryRef dict) { return readComposite(dict, GetKey(), red, green, blue); }
void CPrefsVal_Color::PutToDict(CFMutableDictionaryRef dict) const { writeComposite(dict, GetKey(), red, green, blue); }
// Changes only the components; a dictionary sees the new colour at the next PutToDict.
void CPrefsVal_Color::SetValue(const Color& c) {
    red.value = c.red;
    green.value = c.green;
    blue.value = c.blue;
}
Color CPrefsVal_Color::GetValue() const { return Color{red.value, green.value, blue.value}; }

// ---------------------------------------------------------------------------------------- RGBColor

CPrefsVal_RGBColor::CPrefsVal_RGBColor(CFStringRef key)
    : CPrefsKey(key), red(CFSTR("red")), green(CFSTR("green")), blue(CFSTR("blue")) {}
bool CPrefsVal_RGBColor::GetFromDict(CFDictionaryRef dict) { return readComposite(dict, GetKey(), red, green, blue); }
void CPrefsVal_RGBColor::PutToDict(CFMutableDictionaryRef dict) const {
    writeComposite(dict, GetKey(), red, green, blue);
}
void CPrefsVal_RGBColor::SetValue(const RGBColor& c) {
    red.value = c.red;
    green.value = c.green;
    blue.value = c.blue;
}
RGBColor CPrefsVal_RGBColor::GetValue() const {
    RGBColor c;
    // Only the low 16 bits of a component survive: 56683 comes back as it is, 65536 gives 0 and -1
    // gives 65535. A foreign entry out of range therefore wraps and is not clamped.
    c.red = static_cast<UInt16>(static_cast<uint32_t>(red.value));
    c.green = static_cast<UInt16>(static_cast<uint32_t>(green.value));
    c.blue = static_cast<UInt16>(static_cast<uint32_t>(blue.value));
    return c;
}

// ---------------------------------------------------------------------------------------- Time

CPrefsVal_Time::CPrefsVal_Time(CFStringRef key)
    : CPrefsKey(key),
      hours(CFSTR("Hours")),
      minutes(CFSTR("Minutes")),
      seconds(CFSTR("Seconds")),
      milliSeconds(CFSTR("MilliSeconds")) {}
bool CPrefsVal_Time::GetFromDict(CFDictionaryRef dict) {
    return readComposite(dict, GetKey(), hours, minutes, seconds, milliSeconds);
}
void CPrefsVal_Time::PutToDict(CFMutableDictionaryRef dict) const {
    writeComposite(dict, GetKey(), hours, minutes, seconds, milliSeconds);
}
// The parts are taken as they are, with no carry: 90 seconds stays 90 seconds and does not become
// 1 minute 30.
void CPrefsVal_Time::SetValue(const Time& t) {
    hours.value = t.hours;
    minutes.value = t.minutes;
    seconds.value = t.seconds;
    milliSeconds.value = t.milliseconds;
}
Time CPrefsVal_Time::GetValue() const { return Time{hours.value, minutes.value, seconds.value, milliSeconds.value}; }

// ---------------------------------------------------------------------------------------- Rect

CPrefsVal_Rect::CPrefsVal_Rect(CFStringRef key)
    : CPrefsKey(key), top(CFSTR("Top")), left(CFSTR("Left")), bottom(CFSTR("Bottom")), right(CFSTR("Right")) {}
bool CPrefsVal_Rect::GetFromDict(CFDictionaryRef dict) {
    return readComposite(dict, GetKey(), top, left, bottom, right);
}
void CPrefsVal_Rect::PutToDict(CFMutableDictionaryRef dict) const {
    writeComposite(dict, GetKey(), top, left, bottom, right);
}
void CPrefsVal_Rect::SetValue(const Rect& r) {
    top.value = r.top;
    left.value = r.left;
    bottom.value = r.bottom;
    right.value = r.right;
}
Rect CPrefsVal_Rect::GetValue() const {
    Rect r;
    // The edges of a Rect are signed 16-bit. What SetValue stored comes back unchanged; only
    // larger numbers, such as those read from a dictionary, are cut.
    r.top = low16(top.value);
    r.left = low16(left.value);
    r.bottom = low16(bottom.value);
    r.right = low16(right.value);
    return r;
}

// ---------------------------------------------------------------------------------------- CGRect

CPrefsVal_CGRect::CPrefsVal_CGRect(CFStringRef key)
    : CPrefsKey(key), x(CFSTR("X")), y(CFSTR("Y")), width(CFSTR("Width")), height(CFSTR("Height")) {}
bool CPrefsVal_CGRect::GetFromDict(CFDictionaryRef dict) { return readComposite(dict, GetKey(), x, y, width, height); }
void CPrefsVal_CGRect::PutToDict(CFMutableDictionaryRef dict) const {
    writeComposite(dict, GetKey(), x, y, width, height);
}
void CPrefsVal_CGRect::SetValue(const CGRect& r) {
    // A negative size is made positive and the origin moved to match: x 10 with width -4 is stored
    // as x 6, width 4. GetValue then returns this form, not the rectangle passed in.
    const CGRect s = CGRectStandardize(r);
    x.value = static_cast<float>(CGRectGetMinX(s));
    y.value = static_cast<float>(CGRectGetMinY(s));
    width.value = static_cast<float>(s.size.width);
    height.value = static_cast<float>(s.size.height);
}
// Components read from a dictionary are not standardized, so a negative width stored there comes
// out negative.
CGRect CPrefsVal_CGRect::GetValue() const { return CGRectMake(x.value, y.value, width.value, height.value); }

// ---------------------------------------------------------------------------------------- CGPoint

CPrefsVal_CGPoint::CPrefsVal_CGPoint(CFStringRef key) : CPrefsKey(key), x(CFSTR("X")), y(CFSTR("Y")) {}
bool CPrefsVal_CGPoint::GetFromDict(CFDictionaryRef dict) { return readComposite(dict, GetKey(), x, y); }
void CPrefsVal_CGPoint::PutToDict(CFMutableDictionaryRef dict) const { writeComposite(dict, GetKey(), x, y); }
void CPrefsVal_CGPoint::SetValue(const CGPoint& p) {
    // Where CGFloat is a double, this narrowing rounds: a float holds whole numbers exactly only
    // up to 16777216, so a point need not come back bit for bit.
    x.value = static_cast<float>(p.x);
    y.value = static_cast<float>(p.y);
}
CGPoint CPrefsVal_CGPoint::GetValue() const { return CGPointMake(x.value, y.value); }
