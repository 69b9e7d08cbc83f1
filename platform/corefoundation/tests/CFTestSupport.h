#pragma once

// Helpers shared by the Core Foundation stand-in's tests.

#include <string>

#include "platform/corefoundation/CoreFoundation.h"

namespace cftest {

// The string's UTF-8 text, or "<none>" for no string (or one longer than the tests use).
inline std::string utf8(CFStringRef s) {
    char buf[1024];
    return s && CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8) ? buf : "<none>";
}

} // namespace cftest
