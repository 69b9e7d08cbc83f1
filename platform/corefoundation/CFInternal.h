#pragma once

// Concrete CF types shared by the stand-in's own files.

#include "platform/corefoundation/CFObject.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct __CFString : cf::Object {
    explicit __CFString(std::string t, bool counted = true)
        : cf::Object(CFStringGetTypeID(), counted), text(std::move(t)) {}
    bool equals(const cf::Object& o) const override;
    CFHashCode hash() const override;
    const std::string text;
};

struct __CFNumber : cf::Object {
    __CFNumber() : cf::Object(CFNumberGetTypeID()) {}
    bool equals(const cf::Object& o) const override;
    CFHashCode hash() const override;
    CFNumberType type = kCFNumberSInt64Type;
    bool isFloat = false;
    int64_t i = 0;
    double d = 0;
};

struct __CFUUID : cf::Object {
    __CFUUID(const std::array<uint8_t, 16>& b, bool counted) : cf::Object(CFUUIDGetTypeID(), counted), bytes(b) {}
    bool equals(const cf::Object& o) const override;
    CFHashCode hash() const override;
    const std::array<uint8_t, 16> bytes;
};

struct __CFDictionary : cf::Object {
    __CFDictionary() : cf::Object(CFDictionaryGetTypeID()) {}
    ~__CFDictionary() override;
    mutable std::mutex mutex;
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries; // retained; guarded by mutex
};
