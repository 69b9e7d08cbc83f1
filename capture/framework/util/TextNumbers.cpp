/*
 * Converts between numbers, Pascal strings and Core Foundation strings, and builds the texts shown
 * to the user. Number formatting goes through a standard string or character buffer first and
 * becomes a CFString at the end. Localized texts share one lookup that falls back to the key,
 * which the error messages rely on when they join their parts. The exposure text in turn is built
 * on the general float formatter.
 */
#include "capture/framework/util/TextNumbers.h"

#include "capture/framework/util/ApplicationBundle.h"
#include "platform/carbon/TextUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

CFStringRef fromUtf8(const std::string& text) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size()),
                                   kCFStringEncodingUTF8, false);
}

// Gives the caller a string of its own to release, so that the fallback follows the same ownership
// rule as a text found in the bundle.
CFStringRef copyOf(CFStringRef s) {
    return s ? CFStringCreateCopy(nullptr, s) : nullptr;
}

CFStringRef localized(CFStringRef key, CFStringRef table) {
    if (!key)
        return nullptr;
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    if (!bundle)
        return copyOf(key);
    // The key is also passed as the default value, so a missing entry yields the key and not an
    // empty text.
    CFStringRef text = CFBundleCopyLocalizedString(bundle, key, key, table);
    return text ? text : copyOf(key);
}

// Two digits at least, as in a clock.
void appendTwoDigits(std::string& out, int value) {
    char text[16];
    std::snprintf(text, sizeof text, value < 10 ? "0%d" : "%d", value);
    out += text;
}

} // namespace

void pstrcat(StringPtr destination, ConstStr255Param source) {
    if (!destination || !source)
        return;
    const size_t have = destination[0];
    size_t add = source[0];
    // With 250 bytes present and 10 to add, only 5 are taken and the length byte becomes 255, the
    // largest it can hold.
    if (have + add > 255)
        add = 255 - have;
    std::memmove(destination + 1 + have, source + 1, add);
    destination[0] = static_cast<unsigned char>(have + add);
}

SInt32 String2Num(ConstStr255Param text) {
    long value = 0;
    StringToNum(text, &value);
    return static_cast<SInt32>(value);
}

CFStringRef PrefixString(SInt32 number, SInt32 digitCount) {
    // The number is widened to 64 bits before the sign is dropped, because the most negative
    // 32-bit value has no positive counterpart in 32 bits. For -5 with three digits, "5" is padded
    // to "005" and the sign goes in front: "-005".
    std::string digits = std::to_string(number < 0 ? -static_cast<int64_t>(number) : static_cast<int64_t>(number));
    if (digitCount > 0 && digits.size() < size_t(digitCount))
        digits.insert(0, size_t(digitCount) - digits.size(), '0');
    return fromUtf8(number < 0 ? "-" + digits : digits);
}

CFStringRef FloatToCFString(float value, const char* format, CFStringRef suffix) {
    char buffer[256] = {0};
    // Without a format the buffer stays empty and the result is just the trimmed suffix. Longer
    // output is cut at 255 bytes by snprintf.
    if (format) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value));
#pragma GCC diagnostic pop
    }
    CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
    CFStringAppendCString(text, buffer, kCFStringEncodingUTF8);
    if (suffix)
        CFStringAppend(text, suffix);
    // Trimming comes after the suffix is added, so padding from a width such as %7.2f disappears
    // while the space between number and unit stays.
    CFStringTrimWhitespace(text);
    CFStringRef result = CFStringCreateCopy(nullptr, text);
    CFRelease(text);
    return result;
}

void BuildTimeString(SInt16 hours, SInt16 minutes, SInt16 seconds, SInt16 milliseconds, Str255 out,
                     Boolean withMilliseconds) {
    if (!out)
        return;
    std::string text;
    appendTwoDigits(text, hours);
    text += ':';
    appendTwoDigits(text, minutes);
    text += ':';
    appendTwoDigits(text, seconds);
    // Milliseconds are padded to three digits: 7, 5, 9 and 42 give "07:05:09:042".
    if (withMilliseconds) {
        char ms[16];
        std::snprintf(ms, sizeof ms, milliseconds < 10 ? ":00%d" : milliseconds < 100 ? ":0%d" : ":%d",
                      int(milliseconds));
        text += ms;
    }
    // Four 16-bit numbers take at most 27 bytes.
    out[0] = static_cast<unsigned char>(text.size());
    std::memcpy(out + 1, text.data(), text.size());
}

CFStringRef MakeFileName(CFStringRef name, CFStringRef extension) {
    if (!name || !extension)
        return nullptr;
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@.%@"), name, extension);
}

Handle DupHandle(Handle source) {
    if (!source)
        return nullptr;
    // The state is saved before locking, so a source that was already locked stays locked
    // afterwards. An empty source yields a new handle of size 0.
    const SInt8 state = HGetState(source);
    HLock(source);
    const Size size = GetHandleSize(source);
    Handle copy = NewHandle(size);
    if (copy && size > 0)
        std::memcpy(*copy, *source, size_t(size));
    HSetState(source, state);
    return copy;
}

CFStringRef MyCFCopyLocalizedString(CFStringRef key) {
    return localized(key, nullptr);
}

CFStringRef GetStringFromBundle(CFStringRef key, CFStringRef table) {
    return localized(key, table);
}

CFStringRef ErrorString_System(SInt32 code) {
    // Known codes use their own constant's name as the key into the strings table. Other codes
    // leave the key NULL and get the general message below.
    CFStringRef key = nullptr;
    switch (code) {
    case memFullErr: key = CFSTR("memFullErr"); break;
    case dskFulErr: key = CFSTR("dskFulErr"); break;
    case fBsyErr: key = CFSTR("fBsyErr"); break;
    case wPrErr: key = CFSTR("wPrErr"); break;
    case dupFNErr: key = CFSTR("dupFNErr"); break;
    case kMaxMovieSize_Error: key = CFSTR("kMaxMovieSize_Error"); break;
    case kNoSettingsFile_Error: key = CFSTR("kNoSettingsFile_Error"); break;
    case kNoCameraSettings_Error: key = CFSTR("kNoCameraSettings_Error"); break;
    case kNoCameraBalance_Error: key = CFSTR("kNoCameraBalance_Error"); break;
    default: break;
    }
    if (key)
        return MyCFCopyLocalizedString(key);
    // The general message puts the code between two localized parts. If the table lacks both, -50
    // reads "default_part1-50default_part2", since the lookup returns copies of the keys.
    CFStringRef part1 = MyCFCopyLocalizedString(CFSTR("default_part1"));
    CFStringRef part2 = MyCFCopyLocalizedString(CFSTR("default_part2"));
    CFStringRef text = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@%d%@"), part1, int(code), part2);
    CFRelease(part1);
    CFRelease(part2);
    return text;
}

CFStringRef ExposureString(float milliseconds) {
    // Exactly 1000 stays in milliseconds; 2500 is divided to 2.5 and shown as "2.50 sec".
    if (milliseconds > 1000.0f)
        return FloatToCFString(milliseconds / 1000.0f, "%7.2f", CFSTR(" sec"));
    return FloatToCFString(milliseconds, "%7.0f", CFSTR(" ms"));
}
