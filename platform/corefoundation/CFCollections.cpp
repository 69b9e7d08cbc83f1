/*
 * Implements booleans, byte buffers, arrays and the larger part of dictionaries on top of
 * cf::Object, plus the text description of a value. Public functions turn an opaque reference into
 * its concrete type by checking the type id, and mostly answer a wrong type with null, zero or no
 * effect. Containers hold one reference per stored element and guard their storage with a
 * per-object mutex. Removed elements are released after unlocking, and getters return borrowed
 * pointers that callers must retain if they keep them.
 */
#include "platform/corefoundation/CFInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Two instances exist, both made in booleanOf. Equality still compares the value, and hash returns
// 0 or 1, so equal objects hash alike.
struct __CFBoolean : cf::Object {
    explicit __CFBoolean(bool v) : cf::Object(CFBooleanGetTypeID(), false), value(v) { makeImmortal(); }
    bool equals(const cf::Object& o) const override {
        return o.typeId() == typeId() && static_cast<const __CFBoolean&>(o).value == value;
    }
    CFHashCode hash() const override { return value; }
    const bool value;
};

__CFData::~__CFData() = default;
// Gives back the reference that each slot has held since the value was created in, inserted, set
// or copied into the array.
__CFArray::~__CFArray() {
    for (CFTypeRef v : values)
        CFRelease(v);
}

bool __CFData::equals(const cf::Object& o) const {
    if (o.typeId() != typeId())
        return false;
    const auto& d = static_cast<const __CFData&>(o);
    // Locks both buffers together with deadlock avoidance, so one thread comparing a with b and
    // another comparing b with a cannot block each other. Mutability is not compared: equal bytes
    // are enough.
    std::scoped_lock lock(mutex, d.mutex);
    return bytes == d.bytes;
}

bool __CFArray::equals(const cf::Object& o) const {
    if (o.typeId() != typeId())
        return false;
    const auto& a = static_cast<const __CFArray&>(o);
    // Both lists are copied under the locks and compared afterwards, because CFEqual may enter the
    // equals of nested containers, which take locks of their own.
    std::vector<CFTypeRef> x, y;
    {
        std::scoped_lock lock(mutex, a.mutex);
        x = values;
        y = a.values;
    }
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!CFEqual(x[i], y[i]))
            return false;
    return true;
}

bool __CFDictionary::equals(const cf::Object& o) const {
    if (o.typeId() != typeId())
        return false;
    const auto& d = static_cast<const __CFDictionary&>(o);
    std::vector<std::pair<CFTypeRef, CFTypeRef>> x;
    {
        std::lock_guard lock(mutex);
        x = entries;
    }
    // With equal counts, finding each of our keys in the other dictionary with an equal value is
    // enough, so the order of entries does not matter. The lookups on d do their own locking,
    // which is why only our side is copied.
    if (CFIndex(x.size()) != CFDictionaryGetCount(&d))
        return false;
    for (auto& [k, v] : x)
        if (!CFEqual(CFDictionaryGetValue(&d, k), v))
            return false;
    return true;
}

namespace {

// Checks only the type id, and serves readers as well as writers. Despite the name it does not
// test isMutable; the data functions that write do that themselves.
template <class T> T* asMutable(CFTypeRef ref, CFTypeID id) {
    const cf::Object* o = cf::fromRef(ref);
    return o && o->typeId() == id ? const_cast<T*>(static_cast<const T*>(o)) : nullptr;
}

__CFDictionary* asDict(CFTypeRef d) {
    return asMutable<__CFDictionary>(d, CFDictionaryGetTypeID());
}

} // namespace

namespace cf {

// Strings are returned as they are, and booleans and numbers as text. Any other type gives only
// its type name and address, so containers are not walked.
std::string describe(CFTypeRef o) {
    const CFTypeID t = CFGetTypeID(o);
    if (t == CFStringGetTypeID())
        return stringUtf8(o);
    if (t == CFBooleanGetTypeID())
        return CFBooleanGetValue(static_cast<CFBooleanRef>(o)) ? "true" : "false";
    if (t == CFNumberGetTypeID()) {
        char buf[40];
        auto n = static_cast<CFNumberRef>(o);
        if (CFNumberIsFloatType(n)) {
            double d = 0;
            CFNumberGetValue(n, kCFNumberFloat64Type, &d);
            // Seventeen significant digits are enough to read back the same double, at the cost of
            // longer text: 0.1 prints as 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", d);
        } else {
            int64_t i = 0;
            CFNumberGetValue(n, kCFNumberSInt64Type, &i);
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(i));
        }
        return buf;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "<%s %p>", typeName(t), o);
    return buf;
}

// Marks an object and everything reachable through arrays and dictionaries, children before their
// container. The walk takes no locks, so call it before other threads can change the object, and
// only on data without cycles, as the recursion does not track what it has visited.
void makeResident(CFTypeRef o) {
    if (!o)
        return;
    auto* obj = const_cast<Object*>(fromRef(o));
    const CFTypeID t = obj->typeId();
    if (t == CFArrayGetTypeID()) {
        for (CFTypeRef v : static_cast<__CFArray*>(obj)->values)
            makeResident(v);
    } else if (t == CFDictionaryGetTypeID()) {
        for (auto& [k, v] : static_cast<__CFDictionary*>(obj)->entries) {
            makeResident(k);
            makeResident(v);
        }
    }
    obj->makeImmortal();
}

} // namespace cf

extern "C" {

// ---- Booleans ----

CFTypeID CFBooleanGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFBoolean");
    return id;
}

// Function-local statics are built on the first call, so the two constants below and any later
// call share the same pair of objects.
static const __CFBoolean* booleanOf(bool v) {
    // Never destroyed: constants may be used from other static destructors.
    static const __CFBoolean* t = new __CFBoolean(true);
    static const __CFBoolean* f = new __CFBoolean(false);
    return v ? t : f;
}

const CFBooleanRef kCFBooleanTrue = booleanOf(true);
const CFBooleanRef kCFBooleanFalse = booleanOf(false);

Boolean CFBooleanGetValue(CFBooleanRef b) {
    const auto* v = asMutable<__CFBoolean>(b, CFBooleanGetTypeID());
    return v && v->value;
}

// ---- Data ----

CFTypeID CFDataGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFData");
    return id;
}

// The bytes are copied, so the caller's buffer may go away afterwards. A null pointer is accepted
// only with length 0, which gives an empty object.
CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    if (length < 0 || (!bytes && length > 0))
        return nullptr;
    auto* d = new __CFData(false);
    if (length)
        d->bytes.assign(bytes, bytes + length);
    return d;
}

// The capacity argument is ignored; the buffer starts empty and grows as needed.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex) {
    return new __CFData(true);
}

CFIndex CFDataGetLength(CFDataRef data) {
    const auto* d = asMutable<__CFData>(data, CFDataGetTypeID());
    if (!d)
        return 0;
    std::lock_guard lock(d->mutex);
    return CFIndex(d->bytes.size());
}

// The pointer is borrowed and belongs to the object's vector. Appending or changing the length may
// reallocate, so fetch it again after such a call.
const UInt8* CFDataGetBytePtr(CFDataRef data) {
    const auto* d = asMutable<__CFData>(data, CFDataGetTypeID());
    return d ? d->bytes.data() : nullptr;
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data) {
    auto* d = asMutable<__CFData>(data, CFDataGetTypeID());
    return d && d->isMutable ? d->bytes.data() : nullptr;
}

void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer) {
    const auto* d = asMutable<__CFData>(data, CFDataGetTypeID());
    if (!d || !buffer)
        return;
    std::lock_guard lock(d->mutex);
    // Subtracting instead of adding location and length keeps the test free of overflow. With 10
    // bytes, location 8 and length 3, 3 exceeds the remaining 2 and the buffer is left untouched.
    if (range.location < 0 || range.length < 0 || size_t(range.location) > d->bytes.size() ||
        size_t(range.length) > d->bytes.size() - size_t(range.location))
        return;
    if (range.length)
        std::memcpy(buffer, d->bytes.data() + range.location, size_t(range.length));
}

// The source must not point into this object's own bytes, because the insert may move them while
// they are being read.
void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length) {
    auto* d = asMutable<__CFData>(data, CFDataGetTypeID());
    if (!d || !d->isMutable || !bytes || length <= 0)
        return;
    std::lock_guard lock(d->mutex);
    d->bytes.insert(d->bytes.end(), bytes, bytes + length);
}

void CFDataSetLength(CFMutableDataRef data, CFIndex length) {
    auto* d = asMutable<__CFData>(data, CFDataGetTypeID());
    if (!d || !d->isMutable || length < 0)
        return;
    std::lock_guard lock(d->mutex);
    // Growing fills the new bytes with zero; shrinking drops the tail.
    d->bytes.resize(size_t(length), 0);
}

// ---- Arrays ----

const CFArrayCallBacks kCFTypeArrayCallBacks = {0};

CFTypeID CFArrayGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFArray");
    return id;
}

// The callbacks are ignored: elements are treated as CF objects and retained. Null elements are
// left out, so {a, NULL, b} gives a count of 2 and b moves to index 1.
CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks*) {
    if (numValues < 0 || (!values && numValues > 0))
        return nullptr;
    auto* a = new __CFArray;
    for (CFIndex i = 0; i < numValues; ++i) {
        if (!values[i])
            continue;
        CFRetain(values[i]);
        a->values.push_back(values[i]);
    }
    return a;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks*) {
    return new __CFArray;
}

// A shallow copy: the elements are shared, each with one more reference. Anything that is not an
// array gives an empty array rather than null.
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef array) {
    auto* a = new __CFArray;
    if (const auto* src = asMutable<__CFArray>(array, CFArrayGetTypeID())) {
        std::lock_guard lock(src->mutex);
        a->values = src->values;
        // Retained while the source is still locked, before another thread could remove an element
        // and drop its last reference.
        for (CFTypeRef v : a->values)
            CFRetain(v);
    }
    return a;
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    const auto* a = asMutable<__CFArray>(array, CFArrayGetTypeID());
    if (!a)
        return 0;
    std::lock_guard lock(a->mutex);
    return CFIndex(a->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx) {
    const auto* a = asMutable<__CFArray>(array, CFArrayGetTypeID());
    if (!a || idx < 0)
        return nullptr;
    std::lock_guard lock(a->mutex);
    // Borrowed reference; an index at or past the end gives null.
    return size_t(idx) < a->values.size() ? a->values[size_t(idx)] : nullptr;
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex idx, const void* value) {
    auto* a = asMutable<__CFArray>(array, CFArrayGetTypeID());
    if (!a || !value || idx < 0)
        return;
    std::lock_guard lock(a->mutex);
    // An index equal to the count appends, and a larger one is ignored. The retain comes after
    // this test, so a refused call leaves no stray reference.
    if (size_t(idx) > a->values.size())
        return;
    CFRetain(value);
    a->values.insert(a->values.begin() + idx, value);
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
    CFArrayInsertValueAtIndex(array, CFArrayGetCount(array), value);
}

// Replaces an element, or appends when idx equals the count; in that case old stays null.
void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex idx, const void* value) {
    auto* a = asMutable<__CFArray>(array, CFArrayGetTypeID());
    if (!a || !value || idx < 0)
        return;
    CFTypeRef old = nullptr;
    {
        std::lock_guard lock(a->mutex);
        if (size_t(idx) > a->values.size())
            return;
        // The new value is retained before the old one is released, so storing the element already
        // in the slot cannot drop its count to zero in between.
        CFRetain(value);
        if (size_t(idx) == a->values.size()) {
            a->values.push_back(value);
        } else {
            old = a->values[size_t(idx)];
            a->values[size_t(idx)] = value;
        }
    }
    CFRelease(old);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex idx) {
    auto* a = asMutable<__CFArray>(array, CFArrayGetTypeID());
    if (!a || idx < 0)
        return;
    CFTypeRef old = nullptr;
    {
        std::lock_guard lock(a->mutex);
        if (size_t(idx) >= a->values.size())
            return;
        old = a->values[size_t(idx)];
        a->values.erase(a->values.begin() + idx);
    }
    // Released outside the lock, since giving up the last reference can run a destructor, and that
    // should not happen with the array's mutex held.
    CFRelease(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef array) {
    auto* a = asMutable<__CFArray>(array, CFArrayGetTypeID());
    if (!a)
        return;
    std::vector<CFTypeRef> old;
    {
        std::lock_guard lock(a->mutex);
        // Swapping empties the array in one step under the lock and leaves the releases for
        // afterwards.
        old.swap(a->values);
    }
    for (CFTypeRef v : old)
        CFRelease(v);
}

Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void* value) {
    const auto* a = asMutable<__CFArray>(array, CFArrayGetTypeID());
    if (!a || range.location < 0 || range.length < 0)
        return false;
    std::lock_guard lock(a->mutex);
    // A range that runs past the end is cut short: {1, 10} on three elements checks indexes 1 and
    // 2.
    for (size_t i = size_t(range.location); i < a->values.size() && i < size_t(range.location + range.length); ++i)
        if (CFEqual(a->values[i], value))
            return true;
    return false;
}

// Sorts a copy of the range, so the comparator runs without the lock and may read the array
// itself. A range that does not fit the array is refused, not clipped.
void CFArraySortValues(CFMutableArrayRef array, CFRange range, CFComparatorFunction comparator, void* context) {
    auto* a = asMutable<__CFArray>(array, CFArrayGetTypeID());
    if (!a || !comparator || range.location < 0 || range.length < 0)
        return;
    std::vector<CFTypeRef> part;
    {
        std::lock_guard lock(a->mutex);
        if (size_t(range.location) > a->values.size() || size_t(range.length) > a->values.size() - size_t(range.location))
            return;
        part.assign(a->values.begin() + range.location, a->values.begin() + range.location + range.length);
    }
    // Only kCFCompareLessThan counts as "before"; equal elements keep their relative order because
    // the sort is stable.
    std::stable_sort(part.begin(), part.end(), [&](CFTypeRef x, CFTypeRef y) {
        return comparator(x, y, context) == kCFCompareLessThan;
    });
    std::lock_guard lock(a->mutex);
    if (size_t(range.location) + part.size() > a->values.size())
        return; // shrunk meanwhile by another thread
    std::copy(part.begin(), part.end(), a->values.begin() + range.location);
}

// ---- Dictionaries ----

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* kc, const CFDictionaryValueCallBacks* vc) {
    if (numValues < 0 || (numValues > 0 && (!keys || !values)))
        return nullptr;
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(alloc, numValues, kc, vc);
    for (CFIndex i = 0; i < numValues; ++i)
        CFDictionarySetValue(d, keys[i], values[i]);
    return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef alloc, CFIndex, CFDictionaryRef dict) {
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(alloc, 0, nullptr, nullptr);
    if (const auto* src = asDict(dict)) {
        std::lock_guard lock(src->mutex);
        // The new dictionary is not yet visible to other threads, so only the source needs its
        // lock. Keys and values are shared, not cloned, hence a retain for each.
        auto* dst = asDict(d);
        dst->entries = src->entries;
        for (auto& [k, v] : dst->entries) {
            CFRetain(k);
            CFRetain(v);
        }
    }
    return d;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value) {
    const auto* d = asDict(dict);
    if (!d || !key)
        return false;
    std::lock_guard lock(d->mutex);
    // Entries are a plain list searched from the front with CFEqual, so the cost grows with the
    // count. On a miss *value is not written, and value may be null when only presence matters.
    for (const auto& [k, v] : d->entries) {
        if (CFEqual(k, key)) {
            if (value)
                *value = v;
            return true;
        }
    }
    return false;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void* key) {
    return CFDictionaryGetValueIfPresent(dict, key, nullptr);
}

// Either array may be null to skip it; one that is given needs room for as many pointers as the
// dictionary has entries. keys[i] and values[i] belong together, and the references are borrowed.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values) {
    const auto* d = asDict(dict);
    if (!d)
        return;
    std::lock_guard lock(d->mutex);
    for (size_t i = 0; i < d->entries.size(); ++i) {
        if (keys)
            keys[i] = d->entries[i].first;
        if (values)
            values[i] = d->entries[i].second;
    }
}

void CFDictionaryAddValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
    // An existing key keeps its value, unlike with CFDictionarySetValue.
    if (!CFDictionaryContainsKey(dict, key))
        CFDictionarySetValue(dict, key, value);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict) {
    auto* d = asDict(dict);
    if (!d)
        return;
    std::vector<std::pair<CFTypeRef, CFTypeRef>> old;
    {
        std::lock_guard lock(d->mutex);
        old.swap(d->entries);
    }
    // Works on the swapped-out list with the lock already released, for the same reason as in the
    // array functions.
    for (auto& [k, v] : old) {
        CFRelease(k);
        CFRelease(v);
    }
}

CFStringRef CFCopyDescription(CFTypeRef o) {
    if (!o)
        return nullptr;
    return cf::makeStringUtf8(cf::describe(o));
}

} // extern "C"
