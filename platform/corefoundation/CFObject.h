#pragma once

// The object model under the CoreFoundation stand-in, for stand-ins that add their own CF types
// (the capture application's collections, bundles, URLs). A type derives from cf::Object, gets
// its id from cf::registerType once, and hands out its objects as CF references; CFRetain,
// CFRelease, CFGetTypeID, CFEqual and CFHash then work on them.

#include "platform/corefoundation/CoreFoundation.h"

#include <atomic>

namespace cf {

class CF_EXPORT Object {
public:
    // `counted` objects take part in CFStandInLiveObjectCount; process-lifetime constants do not.
    Object(CFTypeID type, bool counted = true);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    CFTypeID typeId() const { return type_; }
    virtual bool equals(const Object& other) const { return this == &other; }
    virtual CFHashCode hash() const;

    void retain() const;
    // Frees the object when the last reference goes.
    void release() const;
    long retainCount() const { return rc_.load(std::memory_order_relaxed); }
    // Constants are never freed: retain and release leave them alone, and they leave the live count.
    void makeImmortal();

private:
    mutable std::atomic<long> rc_{1};
    const CFTypeID type_;
    bool counted_;
    bool immortal_ = false;
};

// A new type id (ids are never reused). Thread-safe.
CF_EXPORT CFTypeID registerType(const char* name);
CF_EXPORT const char* typeName(CFTypeID id);

inline const Object* fromRef(CFTypeRef ref) {
    return static_cast<const Object*>(ref);
}
inline CFTypeRef toRef(const Object* o) {
    return static_cast<const void*>(o);
}

} // namespace cf
