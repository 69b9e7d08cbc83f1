#pragma once
// The application's string over a mutable platform string, and the 255-character Unicode name
// record of the file system. Lengths count UTF-16 units (a character beyond the BMP counts two).

#include <cstddef>
#include <cstdint>

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/corefoundation/CoreFoundation.h"

struct TKUniStr255 {
    TKUniStr255() : length(0), unicode{} {}
    uint16_t length;
    UniChar unicode[255];
};
static_assert(sizeof(TKUniStr255) == 512);

class CAPTURE_EXPORT TKString {
public:
    TKString();
    explicit TKString(const char* macRoman);  // the bytes read as Mac Roman; null gives ""
    TKString(const TKString& other);
    TKString& operator=(const TKString& other);
    TKString& operator=(CFStringRef s);  // a copy; null gives ""
    virtual ~TKString();

    CFIndex GetLength() const;
    void Clear();
    TKString& operator+=(const TKString& other);
    // Cuts suffix when the string ends with it; true then.
    bool DeleteSuffix(const TKString& suffix);
    // False for 256 or more UTF-16 units; otherwise the units with their count.
    bool GetTKUniStr255(TKUniStr255& out) const;

    CFStringRef GetCFString() const { return string_; }  // held, never null
    // The text as UTF-8 in a buffer the string owns, valid until the next call or a change.
    const char* GetUTF8() const;

private:
    CFMutableStringRef string_;
    mutable char* utf8_ = nullptr;
    mutable size_t utf8Size_ = 0;
};
