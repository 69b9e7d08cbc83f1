/*
 * Owns one mutable CFString for the life of the object and edits it in place, so a pointer from
 * GetCFString stays the same but its contents follow later changes. Each constructor first goes
 * through the default one, which throws when no string can be made, so the other methods use
 * string_ unchecked. A separate UTF-8 buffer is filled on demand.
 */
#include "capture/framework/toolkit/TKString.h"

#include <cstdlib>
#include <new>

// A maximum length of 0 means no limit for a mutable CFString.
TKString::TKString() : string_(CFStringCreateMutable(kCFAllocatorDefault, 0)) {
    if (!string_) {
        throw std::bad_alloc();
    }
}

TKString::TKString(const char* macRoman) : TKString() {
    if (macRoman && *macRoman) {
        CFStringAppendCString(string_, macRoman, kCFStringEncodingMacRoman);
    }
}

TKString::TKString(const TKString& other) : TKString() { CFStringAppend(string_, other.string_); }

TKString& TKString::operator=(const TKString& other) {
    if (this != &other) {
        CFStringReplaceAll(string_, other.string_);
    }
    return *this;
}

TKString& TKString::operator=(CFStringRef s) {
    // The string may be handed its own CFString; replacing it from itself is avoided.
    if (s != string_) {
        if (s) {
            CFStringReplaceAll(string_, s);
        } else {
            Clear();
        }
    }
    return *this;
}

TKString::~TKString() {
    std::free(utf8_);
    CFRelease(string_);
}

CFIndex TKString::GetLength() const { return CFStringGetLength(string_); }

void TKString::Clear() { CFStringDelete(string_, CFRangeMake(0, CFStringGetLength(string_))); }

TKString& TKString::operator+=(const TKString& other) {
    if (&other == this) {
        // Appending a string to itself goes through a copy, so the source does not grow while it
        // is being read.
        const TKString copy(other);
        CFStringAppend(string_, copy.string_);
    } else {
        CFStringAppend(string_, other.string_);
    }
    return *this;
}

bool TKString::DeleteSuffix(const TKString& suffix) {
    const CFIndex n = suffix.GetLength();
    if (n == 0 || !CFStringHasSuffix(string_, suffix.string_)) {
        return false;
    }
    CFStringDelete(string_, CFRangeMake(GetLength() - n, n));
    return true;
}

bool TKString::GetTKUniStr255(TKUniStr255& out) const {
    const CFIndex n = GetLength();
    // The record holds 255 units, so 255 fit and 256 do not; out is left untouched then.
    if (n >= 256) {
        return false;
    }
    CFStringGetCharacters(string_, CFRangeMake(0, n), out.unicode);
    out.length = static_cast<uint16_t>(n);
    return true;
}

const char* TKString::GetUTF8() const {
    // Worst-case size for the encoding plus the terminator. The buffer only grows, so shorter
    // texts later reuse it.
    const CFIndex n = CFStringGetMaximumSizeForEncoding(GetLength(), kCFStringEncodingUTF8) + 1;
    if (static_cast<size_t>(n) > utf8Size_) {
        // Kept in a local until checked: a failed realloc leaves the old buffer valid, and the
        // destructor still has to free it.
        char* grown = static_cast<char*>(std::realloc(utf8_, static_cast<size_t>(n)));
        if (!grown) {
            throw std::bad_alloc();
        }
        utf8_ = grown;
        utf8Size_ = static_cast<size_t>(n);
    }
    // Text that cannot be converted gives an empty string instead of leftover bytes.
    if (!CFStringGetCString(string_, utf8_, static_cast<CFIndex>(utf8Size_), kCFStringEncodingUTF8)) {
        utf8_[0] = '\0';
    }
    return utf8_;
}
