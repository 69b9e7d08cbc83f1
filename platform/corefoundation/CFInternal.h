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
    __CFString(std::u16string u, bool isMutable, bool counted = true);
    bool equals(const cf::Object& o) const override;
    CFHashCode hash() const override;
    std::u16string units; // guarded by mutex when the string is mutable
    std::string utf8;     // immutable strings only: the text for CFStringGetCStringPtr
    const bool isMutable;
    mutable std::mutex mutex;
};

struct __CFData : cf::Object {
    explicit __CFData(bool mut) : cf::Object(CFDataGetTypeID()), isMutable(mut) {}
    ~__CFData() override;
    bool equals(const cf::Object& o) const override;
    mutable std::mutex mutex;
    std::vector<uint8_t> bytes; // guarded by mutex
    const bool isMutable;
};

struct __CFArray : cf::Object {
    __CFArray() : cf::Object(CFArrayGetTypeID()) {}
    ~__CFArray() override;
    bool equals(const cf::Object& o) const override;
    mutable std::mutex mutex;
    std::vector<CFTypeRef> values; // retained; guarded by mutex
};

namespace cf {
// UTF-8 to UTF-16; false (out untouched) on a malformed sequence.
bool utf8ToUtf16(const char* p, size_t n, std::u16string& out);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const std::u16string& u);
// The string's units (a copy, safe against a concurrent edit); empty for a non-string.
std::u16string stringUnits(CFTypeRef s);
std::string stringUtf8(CFTypeRef s);
CFStringRef makeString(std::u16string u);
CFStringRef makeStringUtf8(const std::string& s);
// The text %@ prints for an object.
std::string describe(CFTypeRef o);
} // namespace cf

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
    bool equals(const cf::Object& o) const override;
    mutable std::mutex mutex;
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries; // retained; guarded by mutex
};

namespace cf {
// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d);
// "YYYY-MM-DDTHH:MM:SSZ" of an absolute time (whole seconds, rounded down), and back (false when malformed).
std::string isoDate(double at);
bool parseIsoDate(const std::string& s, double& at);
} // namespace cf

namespace cf {
// The absolute path of a file URL (empty for a non-URL), and a URL of a path.
std::string urlPath(CFTypeRef url);
CFURLRef makeURL(const std::string& path, bool isDirectory);
} // namespace cf

namespace cf {
// Makes an object and everything inside it live as long as the process (bundle data read once).
void makeResident(CFTypeRef o);
} // namespace cf
