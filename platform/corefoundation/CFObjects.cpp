/*
 * Implements reference counting, type ids and the generic calls on objects, then builds numbers,
 * UUIDs and dictionaries on top. A C entry point takes an untyped reference, recovers the
 * cf::Object behind it, checks the type id where a concrete type is needed, and works on that;
 * CFEqual and CFHash dispatch to the type's own virtual methods. Dictionaries hold references to
 * their contents and look keys up through CFEqual. The type table, the live-object counter and the
 * interned UUIDs are shared by the whole process.
 */
#include "platform/corefoundation/CFInternal.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

namespace cf {
namespace {

// Number of counted objects alive now, raised and lowered by Object's constructor and destructor
// and lowered by makeImmortal.
std::atomic<long> gLive{0};

struct TypeTable {
    std::mutex mutex;
    // Indexed by type id. The first entry takes id 0, the value CFGetTypeID returns for null, so
    // real types start at 1.
    std::vector<std::string> names{"(none)"};
};
TypeTable& types() {
    // Built on first use, so static initializers in other files can register types before this
    // file's globals are set up.
    static TypeTable t;
    return t;
}

} // namespace

Object::Object(CFTypeID type, bool counted) : type_(type), counted_(counted) {
    if (counted_)
        gLive.fetch_add(1, std::memory_order_relaxed);
}

Object::~Object() {
    if (counted_)
        gLive.fetch_sub(1, std::memory_order_relaxed);
}

CFHashCode Object::hash() const {
    // Goes with the default equals, which compares identity. The low address bits are dropped
    // because alignment leaves them mostly the same.
    return CFHashCode(reinterpret_cast<uintptr_t>(this) >> 4);
}

void Object::retain() const {
    // Relaxed order is enough: the caller already holds a reference, so the object cannot go away
    // meanwhile.
    if (!immortal_)
        rc_.fetch_add(1, std::memory_order_relaxed);
}

void Object::release() const {
    if (immortal_)
        return;
    // fetch_sub returns the count before the change, so 1 means this was the last reference. The
    // acquire-release order makes what other threads wrote before their own release visible to the
    // destructor.
    if (rc_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void Object::makeImmortal() {
    // This is a plain bool, so the call has to come before other threads can retain or release the
    // object.
    immortal_ = true;
    // Never freed, so no longer an object a caller owns.
    if (counted_) {
        // Clearing the flag makes a second call harmless to the live count and stops the
        // destructor from subtracting again.
        counted_ = false;
        gLive.fetch_sub(1, std::memory_order_relaxed);
    }
}

CFTypeID registerType(const char* name) {
    auto& t = types();
    std::lock_guard lock(t.mutex);
    t.names.emplace_back(name ? name : "");
    // The id is the new name's index. Names are not removed, so an id stays tied to its type.
    return CFTypeID(t.names.size() - 1);
}

const char* typeName(CFTypeID id) {
    auto& t = types();
    std::lock_guard lock(t.mutex);
    return id < t.names.size() ? t.names[id].c_str() : "";
}

} // namespace cf

namespace {

// Checked downcast used by the typed entry points: null or an object of another type gives
// nullptr, so T must be the class registered under id.
template <class T> const T* as(CFTypeRef ref, CFTypeID id) {
    const cf::Object* o = cf::fromRef(ref);
    return o && o->typeId() == id ? static_cast<const T*>(o) : nullptr;
}

// Hash of bytes (FNV-1a), for strings and UUIDs.
CFHashCode hashBytes(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return CFHashCode(h);
}

// Constant UUIDs: interned for the life of the process.
struct Constants {
    std::mutex mutex;
    std::map<std::array<uint8_t, 16>, std::unique_ptr<__CFUUID>> uuids;
};
Constants& constants() {
    // Never destroyed: constants may be used from other static destructors.
    static Constants* c = new Constants;
    return *c;
}

} // namespace

// Compares values and ignores the declared type: an 8-bit 5 equals a 64-bit 5. If either side is
// floating, both are compared as doubles, so 2 equals 2.0.
bool __CFNumber::equals(const cf::Object& o) const {
    if (o.typeId() != typeId())
        return false;
    const auto& n = static_cast<const __CFNumber&>(o);
    if (isFloat || n.isFloat)
        return (isFloat ? d : double(i)) == (n.isFloat ? n.d : double(n.i));
    return i == n.i;
}
CFHashCode __CFNumber::hash() const {
    // Cutting off the fraction gives 2.0 the same hash as the integer 2, as their equality
    // demands; 2.5 merely collides with them.
    return isFloat ? CFHashCode(int64_t(d)) : CFHashCode(i);
}

bool __CFUUID::equals(const cf::Object& o) const {
    return o.typeId() == typeId() && static_cast<const __CFUUID&>(o).bytes == bytes;
}
CFHashCode __CFUUID::hash() const {
    return hashBytes(bytes.data(), bytes.size());
}

// Gives back the references CFDictionarySetValue took. No lock is needed, as nobody else may hold
// the dictionary by now.
__CFDictionary::~__CFDictionary() {
    for (auto& [k, v] : entries) {
        CFRelease(k);
        CFRelease(v);
    }
}

namespace {
// Writes the nearest value that T can hold and returns whether it is exact. The output is written
// even when the result is false: 300 into int8_t stores 127, and 2.5 into int32_t stores 2.
template <class T> Boolean storeInt(const __CFNumber& n, void* out) {
    if (n.isFloat) {
        // NaN, infinities and values outside T become the nearest value of T (0 for NaN), lossy.
        const double v = n.d;
        T r;
        if (std::isnan(v))
            r = 0;
        else if (v <= double(std::numeric_limits<T>::min()))
            r = std::numeric_limits<T>::min();
        else if (v >= double(std::numeric_limits<T>::max()))
            r = std::numeric_limits<T>::max();
        else
            r = T(v);
        std::memcpy(out, &r, sizeof r);
        return double(r) == v;
    }
    const int64_t v = n.i;
    T r;
    if (v < int64_t(std::numeric_limits<T>::min()))
        r = std::numeric_limits<T>::min();
    else if (v > int64_t(std::numeric_limits<T>::max()))
        r = std::numeric_limits<T>::max();
    else
        r = T(v);
    std::memcpy(out, &r, sizeof r);
    return int64_t(r) == v;
}
template <class T> Boolean storeFloat(const __CFNumber& n, void* out) {
    if (n.isFloat) {
        // A real read into a float keeps its nearest float: loss-free when finite and in the float's range
        // (a value written as the double of a float is not the float's shortest text). Outside the range
        // it becomes the largest float of its sign, lossy.
        const double v = n.d;
        const double top = double(std::numeric_limits<T>::max());
        const T r = std::isfinite(v) && std::fabs(v) > top ? (v > 0 ? std::numeric_limits<T>::max()
                                                                     : std::numeric_limits<T>::lowest())
                                                            : T(v);
        std::memcpy(out, &r, sizeof r);
        // NaN and infinities carry over to a float as they are and count as loss-free.
        return !std::isfinite(v) || std::fabs(v) <= top;
    }
    const T r = T(n.i);
    std::memcpy(out, &r, sizeof r);
    // Exact only if the integer survives the round trip: 16777217 becomes 16777216 as a float and
    // fails the first test. The largest int64_t rounds to 2^63, passes the first test, and is
    // stopped by the second before the cast back could overflow.
    return double(r) == double(n.i) && double(r) < 9223372036854775808.0 && int64_t(double(r)) == n.i;
}
} // namespace

extern "C" {

CFTypeRef CFRetain(CFTypeRef ref) {
    if (ref)
        cf::fromRef(ref)->retain();
    return ref;
}

// Null is ignored, which CFDictionaryRemoveValue relies on when it found no entry.
void CFRelease(CFTypeRef ref) {
    if (ref)
        cf::fromRef(ref)->release();
}

CFIndex CFGetRetainCount(CFTypeRef ref) {
    return ref ? cf::fromRef(ref)->retainCount() : 0;
}

CFTypeID CFGetTypeID(CFTypeRef ref) {
    return ref ? cf::fromRef(ref)->typeId() : 0;
}

// Null equals only null. Otherwise the first object's type decides, and the equals methods here
// check the other's type id before casting.
Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return cf::fromRef(a)->equals(*cf::fromRef(b));
}

CFHashCode CFHash(CFTypeRef ref) {
    return ref ? cf::fromRef(ref)->hash() : 0;
}

long CFStandInLiveObjectCount(void) {
    return cf::gLive.load();
}

// ---- Numbers ----

CFTypeID CFNumberGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFNumber");
    return id;
}

static bool isFloatType(CFNumberType t) {
    return t == kCFNumberFloat32Type || t == kCFNumberFloat64Type || t == kCFNumberFloatType ||
           t == kCFNumberDoubleType;
}

// Reads as many bytes as type calls for, so valuePtr must point to a value of exactly that type.
// Integers are widened into i and floating values into d, while the requested type is kept for
// CFNumberGetType. A null pointer or unknown type gives nullptr.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
    if (!valuePtr)
        return nullptr;
    auto* n = new __CFNumber;
    n->type = type;
    n->isFloat = isFloatType(type);
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        n->i = *static_cast<const int8_t*>(valuePtr);
        break;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        n->i = *static_cast<const int16_t*>(valuePtr);
        break;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        n->i = *static_cast<const int32_t*>(valuePtr);
        break;
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
        n->i = *static_cast<const int64_t*>(valuePtr);
        break;
    case kCFNumberLongType:
        n->i = *static_cast<const long*>(valuePtr);
        break;
    case kCFNumberCFIndexType:
        n->i = *static_cast<const CFIndex*>(valuePtr);
        break;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        n->d = *static_cast<const float*>(valuePtr);
        break;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        n->d = *static_cast<const double*>(valuePtr);
        break;
    default:
        delete n;
        return nullptr;
    }
    return n;
}

CFNumberType CFNumberGetType(CFNumberRef number) {
    const auto* n = as<__CFNumber>(number, CFNumberGetTypeID());
    return n ? n->type : 0;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    const auto* n = as<__CFNumber>(number, CFNumberGetTypeID());
    return n && n->isFloat;
}

// Converts to any supported type, whatever the number was created with. False can mean that
// nothing was written (no number, null pointer, unknown type) or that a nearest value was stored
// with loss.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
    const auto* n = as<__CFNumber>(number, CFNumberGetTypeID());
    if (!n || !valuePtr)
        return false;
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return storeInt<int8_t>(*n, valuePtr);
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return storeInt<int16_t>(*n, valuePtr);
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return storeInt<int32_t>(*n, valuePtr);
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
        return storeInt<int64_t>(*n, valuePtr);
    case kCFNumberLongType:
        return storeInt<long>(*n, valuePtr);
    case kCFNumberCFIndexType:
        return storeInt<CFIndex>(*n, valuePtr);
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return storeFloat<float>(*n, valuePtr);
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return storeFloat<double>(*n, valuePtr);
    default:
        return false;
    }
}

// ---- UUIDs ----

CFTypeID CFUUIDGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFUUID");
    return id;
}

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4, UInt8 b5,
                                         UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10, UInt8 b11, UInt8 b12,
                                         UInt8 b13, UInt8 b14, UInt8 b15) {
    const std::array<uint8_t, 16> b{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
    auto& c = constants();
    // Held across lookup and creation, so two threads asking for the same bytes cannot make two
    // objects.
    std::lock_guard lock(c.mutex);
    auto& slot = c.uuids[b];
    if (!slot) {
        // Uncounted and immortal: the live count stays unchanged, and a caller's stray CFRelease
        // cannot free what the map owns.
        slot = std::make_unique<__CFUUID>(b, false);
        slot->makeImmortal();
    }
    return slot.get();
}

CFUUIDRef CFUUIDCreateWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4, UInt8 b5, UInt8 b6,
                                UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10, UInt8 b11, UInt8 b12, UInt8 b13, UInt8 b14,
                                UInt8 b15) {
    // A fresh object on each call, owned by the caller. It equals the constant with the same bytes
    // under CFEqual but is a different pointer.
    return new __CFUUID({b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15}, true);
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef alloc, CFUUIDBytes b) {
    return CFUUIDCreateWithBytes(alloc, b.byte0, b.byte1, b.byte2, b.byte3, b.byte4, b.byte5, b.byte6, b.byte7, b.byte8,
                                 b.byte9, b.byte10, b.byte11, b.byte12, b.byte13, b.byte14, b.byte15);
}

// Gives a zeroed struct when uuid is null or another type. The copy relies on CFUUIDBytes being 16
// single bytes in order.
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
    CFUUIDBytes out{};
    if (const auto* u = as<__CFUUID>(uuid, CFUUIDGetTypeID()))
        std::memcpy(&out, u->bytes.data(), 16);
    return out;
}

// ---- Dictionaries ----

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

CFTypeID CFDictionaryGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFDictionary");
    return id;
}

// Capacity and callbacks are ignored. Every dictionary retains its contents and compares keys with
// CFEqual, so keys and values must be CF objects, not plain pointers.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*) {
    return new __CFDictionary;
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
    auto* d = const_cast<__CFDictionary*>(as<__CFDictionary>(dict, CFDictionaryGetTypeID()));
    if (!d || !key || !value)
        return;
    // Both are retained before any old value is released, so setting the value already stored
    // cannot free it in between.
    CFRetain(key);
    CFRetain(value);
    std::lock_guard lock(d->mutex);
    for (auto& [k, v] : d->entries) {
        // An equal key keeps its old key object: the new key's reference is given back and only
        // the value changes hands. That keeps keys unique in the list.
        if (CFEqual(k, key)) {
            CFRelease(key);
            CFRelease(v);
            v = value;
            return;
        }
    }
    d->entries.emplace_back(key, value);
}

// Searches the entries in order of insertion. The result is borrowed, not retained: it is good
// while the entry stays in place, so a caller that needs it longer must retain it.
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key) {
    const auto* d = as<__CFDictionary>(dict, CFDictionaryGetTypeID());
    if (!d || !key)
        return nullptr;
    std::lock_guard lock(d->mutex);
    for (const auto& [k, v] : d->entries)
        if (CFEqual(k, key))
            return v;
    return nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) {
    const auto* d = as<__CFDictionary>(dict, CFDictionaryGetTypeID());
    if (!d)
        return 0;
    std::lock_guard lock(d->mutex);
    return CFIndex(d->entries.size());
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key) {
    auto* d = const_cast<__CFDictionary*>(as<__CFDictionary>(dict, CFDictionaryGetTypeID()));
    if (!d || !key)
        return;
    // Carries the entry's two references out of the locked block. They are released afterwards
    // because freeing an object runs its destructor, and one that came back to this dictionary
    // would block on the non-recursive mutex.
    std::pair<CFTypeRef, CFTypeRef> gone{nullptr, nullptr};
    {
        std::lock_guard lock(d->mutex);
        for (auto it = d->entries.begin(); it != d->entries.end(); ++it) {
            if (CFEqual(it->first, key)) {
                gone = *it;
                // Erasing invalidates the iterator, so the loop has to end here; keys are unique,
                // so there is no second match to look for.
                d->entries.erase(it);
                break;
            }
        }
    }
    CFRelease(gone.first);
    CFRelease(gone.second);
}

} // extern "C"
